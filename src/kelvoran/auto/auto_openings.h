#pragma once
// Interior doors found where the walls of a page run over its rooms. Each Wall centre line is walked
// in small steps; a stretch of a segment that lies inside the union of the page's rooms and is as
// wide as a door becomes one door, placed in the middle of the stretch and named after the rooms
// found a little to either side of the wall line. Everything here is a plain rule on the records of
// one page; the window's controller asks for the height, pushes the undo step and makes the doors.
//
// Lengths are scene units unless a name says metres; the scale is scene units per metre.

#include "kelvoran/base/json_io.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/item_record.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kelvoran {

// The height the action offers, in metres.
inline constexpr double kAutoDoorDefaultHeightM = 2.1;
// Where every candidate of this search comes from.
inline constexpr const char* kAutoDoorSource = "wall_room_overlap";

// One doorway found on a wall segment.
struct DoorCandidate
{
    // The Wall measurement whose segment holds the span.
    int measurement_id = 0;
    // Unit direction of the segment (first point to second) and its normal (-uy, ux).
    Point u;
    Point n;
    // The span along the segment, from its first point; start < end.
    double start = 0.0;
    double end = 0.0;
    // The wall's thickness in metres and in scene units.
    double width_m = 0.0;
    double width_px = 0.0;
    // The door's anchor: the segment point in the middle of the span.
    Point centroid;
    double opening_width_m = 0.0;
    double opening_height_m = 0.0;
    QString source = QString::fromLatin1(kAutoDoorSource);
};

// The search's lengths at a scale: door widths accepted 0.3 m to 3.5 m, a sampling step of
// 3.5 cm (at least 4 units), gaps up to 8 cm (at least 7) merged, 2.5 cm (at least 2) kept free at
// each segment end, and no door within 18 cm (at least 14) of another opening.
struct DoorSearchLimits
{
    double min_width = 0.0;
    double max_width = 0.0;
    double step = 0.0;
    double merge_gap = 0.0;
    double end_margin = 0.0;
    double duplicate_distance = 0.0;
};
DoorSearchLimits door_search_limits(double scale);

struct DoorSpan
{
    double start = 0.0;
    double end = 0.0;
    friend bool operator==(const DoorSpan&, const DoorSpan&) = default;
};

// The stretches of a segment of length `length` that the rooms cover, from samples at about
// limits.step apart (n = max(2, ceil(length / step)) intervals). A sample inside the end margins
// is never inside; `covered(t)` answers for the segment point at distance t (a throw counts as not
// covered). A span runs half a step beyond its first and last inside samples, within 0 .. length.
std::vector<DoorSpan> covered_spans(double length, const DoorSearchLimits& limits,
                                    const std::function<bool(double t)>& covered);

// Spans clamped to 0 .. length, empty ones dropped; a span starting no more than merge_gap after the
// end of the one before joins it.
std::vector<DoorSpan> merge_door_spans(const std::vector<DoorSpan>& spans, double length, double merge_gap);

// The thickness of a wall item in metres as the door search reads it: the footprint thickness, else
// the thickness, else a number followed by "m" in its name ("Wall 0,25 m"); outside 0.03 .. 1.2 m,
// or without any, 0.12 m.
double door_search_wall_thickness(const Item* item);

// The records of one page and what is hidden on it.
struct DoorPageScope
{
    const std::vector<Measurement>& measurements;
    const std::vector<Item>& items;
    const std::set<int>& hidden_items;
    QString pdf_key;
    int page_index = 0;
};

// The rooms of the automatic tools on the page: its Areas of three or more points whose item is not
// hidden, less Room Perimeter traces, wall footprints and gross areas (an Area without an item
// stays), in measurement order. Balconies and terraces are among them.
std::vector<const Measurement*> visible_room_areas_of_page(const DoorPageScope& scope);

// Whether the measurement's item is named as a balcony or terrace (RÕDU, RODU, TERRASS, TERASS,
// BALCONY anywhere in its trimmed, upper-cased name).
bool is_balcony_or_terrace(const Measurement& measurement, const std::vector<Item>& items);

// The union of the rooms that may hold doors (balconies and terraces left out), each with its
// holes and repaired, indexed for many covers tests. Rooms without a usable shape are left out;
// none when no shape remains or the union fails.
std::optional<PreparedShape> door_room_union(const std::vector<const Measurement*>& rooms,
                                             const std::vector<Item>& items);

// The first point of every opening of the page (windows too): no door is placed near one.
std::vector<Point> taken_opening_points(const DoorPageScope& scope);

// The doors one Wall measurement gives, appended to `out`; each one's point joins `taken`.
void door_candidates_on_wall(const Measurement& wall, double wall_width_m, const PreparedShape& rooms,
                             double scale, double height_m, std::vector<Point>& taken,
                             std::vector<DoorCandidate>& out);

// Every door of the page, in the order of its Wall measurements (hidden items' walls too), their
// segments, then along each segment. Empty when the scale is not above 0 or no room union exists.
std::vector<DoorCandidate> door_candidates_on_page(const DoorPageScope& scope, double scale, double height_m);

// The name of the first area (list order) whose outer outline holds the point: its display name
// trimmed, else its item's name, else "Room"; empty when none holds it.
QString room_name_for_opening_side(const Point& point, const std::vector<const Measurement*>& areas,
                                   const std::vector<Item>& items);

// "Door - A / B" from the rooms on the normal side (A) and the other side (B) of the wall, looked
// for max(1.25 x wall width, 0.18 m) away (the wall at least 0.08 m); "Door - A" when only one is
// found or both are the same, "Door" when none is.
QString door_name_from_rooms(const DoorCandidate& candidate, double scale,
                             const std::vector<const Measurement*>& rooms, const std::vector<Item>& items);

// The window's remembered opening defaults as a door of this size is made with: an interior door
// counted by the unit ("pcs"), without a sill.
Json auto_door_opening_defaults(const Json& remembered, double width_m, double height_m);

// Runs settle() while `defaults` (the window's remembered opening defaults) are overlaid for a door
// of this size, and puts them back as they were afterwards, also when settle throws.
template <class Settle>
decltype(auto) with_door_opening_defaults(Json& defaults, double width_m, double height_m, Settle&& settle)
{
    struct Restore
    {
        Json& target;
        Json kept;
        ~Restore() { target = std::move(kept); }
    } restore{defaults, defaults};
    defaults = auto_door_opening_defaults(restore.kept, width_m, height_m);
    return std::forward<Settle>(settle)();
}

// The door measurement: one point at the candidate's anchor, a count of 1, linked to `parent`. Id 0:
// the caller gives the next free one.
Measurement auto_door_measurement(const DoorCandidate& candidate, const QString& name, int item_index,
                                  const QString& pdf_key, int page_index, const QString& evs_class,
                                  std::optional<int> parent);

} // namespace kelvoran
