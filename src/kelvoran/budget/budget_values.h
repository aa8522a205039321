#pragma once
// How the budget's quantity code reads a number that may be missing or not finite: a file may hold
// NaN, infinity or 1e308, and none of it may reach a quantity or a note.

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kelvoran::budget_values {

// The value, or 0 when it is not finite.
inline double fin(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

inline double non_negative(double value)
{
    return std::max(0.0, fin(value));
}

// A share: 0 to 1, 0 when it is not finite.
inline double clamp01(double value)
{
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// A present, finite value, else the fallback.
inline double opt(const std::optional<double>& value, double fallback)
{
    return value && std::isfinite(*value) ? *value : fallback;
}

// To that many decimals by the program's one rounding rule (round_half_away: 2.675 gives 2.68, as
// every figure that leaves the program is rounded); 0 when not finite.
inline double rounded(double value, int places)
{
    return round_half_away(fin(value), places);
}

} // namespace kelvoran::budget_values
