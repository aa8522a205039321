#pragma once
// Sums over measurements that one bad number cannot poison. A project file written by hand, by
// another program or damaged can hold a NaN, an infinite or a huge coordinate (1e308); the value
// derived from it would turn every total, preview and price built on the sum into "nan" or "inf".
// Such a term is left out instead, so it spoils only its own measurement.

#include <cmath>

namespace kelvoran {

// Adds term to sum unless term is NaN or infinite or the sum would overflow; returns whether it
// was added.
inline bool add_finite(double& sum, double term) noexcept
{
    const double next = sum + term;
    if (!std::isfinite(next))
        return false;
    sum = next;
    return true;
}

} // namespace kelvoran
