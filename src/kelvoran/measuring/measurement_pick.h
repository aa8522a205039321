#pragma once
// Which measurement a point on the plan means, on plain values: the point-in-polygon test with
// holes, the focus filter of isolated items and of a finish-overlap review, and the pick by layer
// priority (markers before cut-outs before lines before areas; the nearest or smallest first).

#include "kelvoran/project/models.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// The part of the window's state a pick reads.
struct PickScope
{
    QString pdf_path;
    int page_index = 0;
    std::set<int> hidden_items;
    // The isolated item indices (the single index included); empty when none is isolated.
    std::set<int> isolated_items;
    // The measurement ids under a finish-overlap review; empty when none runs.
    std::set<int> review_ids;
};

inline constexpr double kLinePickTolerance = 6.0;

// Inside the outline (its boundary included) and in none of its holes of three points or more (a
// hole's boundary counts as outside).
bool measurement_contains_point(const Measurement& measurement, const Point& point);

// Whether the focus filter lets the measurement be picked.
bool selectable_in_focus(const Measurement& measurement, const PickScope& scope);

// The id of the measurement picked at the point by layer priority, or none.
std::optional<int> measurement_at_point(const std::vector<Measurement>& measurements,
                                        const std::vector<Item>& items, const PickScope& scope,
                                        const Point& point);

} // namespace kelvoran
