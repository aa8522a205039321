#pragma once
// Rooms as holes of the gross area, one room at a time: a finished room that lies at least 80 % in
// a visible gross area of its page becomes (or replaces) one of that area's holes, and the gross
// area's value drops by it. Every hole keeps its position, so the hole indices that cut-outs and
// other rooms hold stay true; a hole that belongs to a cut-out is never taken for a room's.

#include "kelvoran/project/models.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

// A room covers a gross area when this share of its area lies inside it.
inline constexpr double kRoomInGrossCover = 0.8;
// A hole is the room's own when its points lie this close to the room's, in order ...
inline constexpr double kRoomHoleMatchTolerance = 2.0;
// ... or when the two overlap by this share of the smaller one.
inline constexpr double kRoomHoleOverlap = 0.82;

struct GrossCutoutScope
{
    QString pdf_path;
    int page_index = 0;
    std::set<int> hidden_items;
    // Scene units per metre of a PDF; 0 without a scale.
    std::function<double(const QString& pdf_path)> scale_of;
};

// Links the room at room_index as a hole of the gross area that covers it best; the gross area's
// index, or none when the room is no room or no gross area covers it.
std::optional<std::size_t> apply_room_as_gross_cutout(std::vector<Measurement>& measurements,
                                                      const std::vector<Item>& items, std::size_t room_index,
                                                      const GrossCutoutScope& scope);

} // namespace kelvoran
