/*
 * Finds doors by sampling the segments of Wall measurements against one union of the page's rooms,
 * and builds the name, defaults and measurement for a door. door_candidates_on_page drives the
 * search: it collects the rooms, joins them, then hands each wall to door_candidates_on_wall,
 * which turns covered samples into spans, merges them and keeps those of door width. One list of
 * taken points runs through all walls, starting with the page's openings and growing with each
 * door, so an earlier wall wins a spot. The naming and record functions work on a finished
 * candidate. The scope's records are only read.
 */
#include "kelvoran/auto/auto_openings.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvoran {

namespace {

constexpr double kThicknessFallbackM = 0.12;
constexpr double kThicknessMinM = 0.03;
constexpr double kThicknessMaxM = 1.2;

bool on_page(const Measurement& m, const QString& pdf_key, int page_index)
{
    return m.pdf_path == pdf_key && m.page_index == page_index;
}

// Room Perimeter traces, wall footprints and gross areas outline something other than a room.
bool outlines_other_than_room(const Item& item)
{
    if (item.typ != QLatin1String("Area"))
        return false;
    const QString kind = area_kind(item);
    if (kind == QLatin1String("gross") || kind == QLatin1String("wall_footprint"))
        return true;
    // The name is a second way in for Areas whose kind is neither of the two above. "Wall width
    // 0,2 m" is caught by its prefix, while "room perimeter" has to match whole after trimming and
    // lower-casing.
    const QString name = unicode_lower(item.name.trimmed());
    return name == QLatin1String("room perimeter") || name.startsWith(QLatin1String("wall width")) ||
           name.startsWith(QLatin1String("wall footprint"));
}

// Turns NaN and infinities into 0, so that the greater-than-zero tests that follow treat an
// unusable number like a missing one.
double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

// The last four lengths have a floor in scene units, so a coarse scale cannot shrink them to
// nothing; the door widths have none. At 100 units per metre the widths are 30 to 350, the step 4
// (3.5 raised), the merge gap 8, the margin 2.5 and the duplicate distance 18. At 50 the last four
// sit on their floors: 4, 7, 2 and 14.
DoorSearchLimits door_search_limits(double scale)
{
    const double s = finite_or_zero(scale);
    DoorSearchLimits limits;
    limits.min_width = 0.3 * s;
    limits.max_width = 3.5 * s;
    limits.step = std::max(0.035 * s, 4.0);
    limits.merge_gap = std::max(0.08 * s, 7.0);
    limits.end_margin = std::max(0.025 * s, 2.0);
    limits.duplicate_distance = std::max(0.18 * s, 14.0);
    return limits;
}

// Scans the samples in order and opens or closes a span where the answer changes. With length 100
// and step 4 there are 25 intervals; if the samples from 20 to 60 are covered, the span opens at
// 18, and sample 64 closes it at 62.
std::vector<DoorSpan> covered_spans(double length, const DoorSearchLimits& limits,
                                    const std::function<bool(double t)>& covered)
{
    std::vector<DoorSpan> spans;
    // The negated comparisons also turn away NaN, and the step has to be above 0 because it
    // divides the length.
    if (!(length > 0.0) || !std::isfinite(length) || !(limits.step > 0.0))
        return spans;
    // Two intervals at least give a short segment one sample between its ends, which the margins
    // would otherwise leave without any.
    const double intervals = std::max(2.0, std::ceil(length / limits.step));
    // A segment of a few kilometres at a fine scale still ends in bounded work.
    const int n = static_cast<int>(std::min(intervals, 1.0e6));
    const double half_step = limits.step / 2.0;
    bool inside_before = false;
    double open_at = 0.0;
    double last_inside = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double t = std::clamp(length * i / n, 0.0, length);
        // The margin also makes the last sample, at t = length, count as outside as long as
        // end_margin is above 0. The loop depends on that: a span is pushed only at a sample that
        // is not inside, so one still open after the last sample would be lost.
        bool inside = t >= limits.end_margin && t <= length - limits.end_margin;
        if (inside) {
            try {
                inside = covered(t);
            } catch (...) {
                inside = false;
            }
        }
        if (inside && !inside_before)
            open_at = std::max(0.0, t - half_step);
        if (!inside && inside_before)
            spans.push_back({open_at, std::min(length, last_inside + half_step)});
        if (inside)
            last_inside = t;
        inside_before = inside;
    }
    return spans;
}

std::vector<DoorSpan> merge_door_spans(const std::vector<DoorSpan>& spans, double length, double merge_gap)
{
    std::vector<DoorSpan> merged;
    for (DoorSpan span : spans) {
        span.start = std::clamp(span.start, 0.0, length);
        span.end = std::clamp(span.end, 0.0, length);
        if (!(span.end > span.start))
            continue;
        if (!merged.empty() && span.start - merged.back().end <= merge_gap)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }
    return merged;
}

// The first positive source wins and the range is tested once, at the end. A footprint thickness
// of 5 therefore gives 0.12 without a look at the other thickness or the name.
double door_search_wall_thickness(const Item* item)
{
    if (item == nullptr)
        return kThicknessFallbackM;
    double thickness = finite_or_zero(item->footprint_thickness);
    if (!(thickness > 0.0))
        thickness = finite_or_zero(item->thickness);
    if (!(thickness > 0.0)) {
        static const QRegularExpression number(QStringLiteral("(\\d+(?:[.,]\\d+)?)\\s*m"));
        const QRegularExpressionMatch match = number.match(item->name);
        if (match.hasMatch())
            thickness = match.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    }
    if (!(thickness >= kThicknessMinM && thickness <= kThicknessMaxM))
        return kThicknessFallbackM;
    return thickness;
}

// The pointers refer into scope.measurements, so they hold only while that vector is neither
// resized nor destroyed.
std::vector<const Measurement*> visible_room_areas_of_page(const DoorPageScope& scope)
{
    std::vector<const Measurement*> rooms;
    for (const Measurement& m : scope.measurements) {
        if (!on_page(m, scope.pdf_key, scope.page_index) || m.typ != QLatin1String("Area") ||
            m.points.size() < 3)
            continue;
        if (scope.hidden_items.count(m.item_idx) > 0)
            continue;
        const Item* item = item_for_measurement(m, scope.items);
        if (item != nullptr && outlines_other_than_room(*item))
            continue;
        rooms.push_back(&m);
    }
    return rooms;
}

bool is_balcony_or_terrace(const Measurement& measurement, const std::vector<Item>& items)
{
    const Item* item = item_for_measurement(measurement, items);
    if (item == nullptr)
        return false;
    static const std::array<QString, 5> tokens{QStringLiteral("RÕDU"), QStringLiteral("RODU"),
                                               QStringLiteral("TERRASS"), QStringLiteral("TERASS"),
                                               QStringLiteral("BALCONY")};
    // The tokens are upper-case, so the name has to be folded before the search; "Terrass 2" then
    // matches TERRASS.
    const QString name = unicode_upper(item->name.trimmed());
    return std::any_of(tokens.begin(), tokens.end(),
                       [&name](const QString& token) { return name.contains(token); });
}

// With one joined shape, a stretch that passes from one room into the next counts as a single
// covered run, and a sample needs one covers test instead of one per room.
std::optional<PreparedShape> door_room_union(const std::vector<const Measurement*>& rooms,
                                             const std::vector<Item>& items)
{
    std::vector<Shape> shapes;
    shapes.reserve(rooms.size());
    for (const Measurement* room : rooms) {
        if (is_balcony_or_terrace(*room, items))
            continue;
        std::optional<Shape> shape = measurement_polygon_shape(*room, true);
        // An unusable room costs only itself here, whereas a failed union further down ends the
        // search for the whole page.
        if (!shape || shape->is_empty() || !(shape->area() > 0.0))
            continue;
        shapes.push_back(std::move(*shape));
    }
    if (shapes.empty())
        return std::nullopt;
    const std::optional<Shape> joined = unary_union(shapes);
    if (!joined || joined->is_empty())
        return std::nullopt;
    // A zero-width buffer settles any seam the union left between touching rooms.
    std::optional<Shape> repaired = grow_shape(*joined, 0.0);
    if (!repaired || repaired->is_empty())
        return std::nullopt;
    return PreparedShape(std::move(*repaired));
}

std::vector<Point> taken_opening_points(const DoorPageScope& scope)
{
    std::vector<Point> taken;
    for (const Measurement& m : scope.measurements) {
        // auto_door_measurement stores the door's anchor as its first point, so a door made by an
        // earlier run blocks its own spot in the next.
        if (!m.opening_kind.isEmpty() && !m.points.empty() && on_page(m, scope.pdf_key, scope.page_index))
            taken.push_back(m.points.front());
    }
    return taken;
}

void door_candidates_on_wall(const Measurement& wall, double wall_width_m, const PreparedShape& rooms,
                             double scale, double height_m, std::vector<Point>& taken,
                             std::vector<DoorCandidate>& out)
{
    if (!(scale > 0.0) || !std::isfinite(scale) || rooms.is_empty())
        return;
    const DoorSearchLimits limits = door_search_limits(scale);
    for (std::size_t i = 0; i + 1 < wall.points.size(); ++i) {
        const Point a = wall.points[i];
        const Point b = wall.points[i + 1];
        const double length = dist(a, b);
        // The scale is above 0 here, so min_width is too, and repeated points are skipped before
        // the length is used as a divisor.
        if (!std::isfinite(length) || length < limits.min_width)
            continue;
        const Point u{(b.x - a.x) / length, (b.y - a.y) / length};
        const auto at = [&a, &u](double t) { return Point{a.x + u.x * t, a.y + u.y * t}; };
        // Merging comes before the width test, so that a doorway broken by a stray uncovered
        // sample is measured whole. At 100 units per metre one such sample leaves a gap of about
        // 4, within the 8 allowed.
        const std::vector<DoorSpan> spans = merge_door_spans(
            covered_spans(length, limits, [&rooms, &at](double t) { return rooms.covers(at(t)); }), length,
            limits.merge_gap);
        for (const DoorSpan& span : spans) {
            const double width = span.end - span.start;
            // A span that is too wide is dropped, not cut down: a wall line running 5 m inside the
            // rooms gives no door.
            if (width < limits.min_width || width > limits.max_width)
                continue;
            const Point door = at((span.start + span.end) / 2.0);
            const bool near_other = std::any_of(taken.begin(), taken.end(), [&door, &limits](const Point& p) {
                return dist(p, door) <= limits.duplicate_distance;
            });
            if (near_other)
                continue;
            taken.push_back(door);
            DoorCandidate candidate;
            candidate.measurement_id = wall.id;
            candidate.u = u;
            candidate.n = Point{-u.y, u.x};
            candidate.start = span.start;
            candidate.end = span.end;
            candidate.width_m = wall_width_m;
            candidate.width_px = wall_width_m * scale;
            candidate.centroid = door;
            candidate.opening_width_m = width / scale;
            candidate.opening_height_m = height_m;
            out.push_back(std::move(candidate));
        }
    }
}

std::vector<DoorCandidate> door_candidates_on_page(const DoorPageScope& scope, double scale, double height_m)
{
    std::vector<DoorCandidate> candidates;
    if (!(scale > 0.0) || !std::isfinite(scale))
        return candidates;
    const std::optional<PreparedShape> rooms =
        door_room_union(visible_room_areas_of_page(scope), scope.items);
    if (!rooms)
        return candidates;
    // The existing openings have to be in the list before the first wall is searched, or a
    // repeated run would offer the same doors again.
    std::vector<Point> taken = taken_opening_points(scope);
    for (const Measurement& wall : scope.measurements) {
        if (wall.typ != QLatin1String("Wall") || wall.points.size() < 2 ||
            !on_page(wall, scope.pdf_key, scope.page_index))
            continue;
        const double width_m = door_search_wall_thickness(item_for_measurement(wall, scope.items));
        door_candidates_on_wall(wall, width_m, *rooms, scale, height_m, taken, candidates);
    }
    return candidates;
}

// Every area that holds the point yields a non-empty text, "Room" at the least, so an empty result
// can only mean that no area was found. door_name_from_rooms relies on this.
QString room_name_for_opening_side(const Point& point, const std::vector<const Measurement*>& areas,
                                   const std::vector<Item>& items)
{
    for (const Measurement* area : areas) {
        if (!point_in_polygon(point, area->points))
            continue;
        const QString own = area->display_name.trimmed();
        if (!own.isEmpty())
            return own;
        const Item* item = item_for_measurement(*area, items);
        if (item != nullptr && !item->name.isEmpty())
            return item->name;
        return QStringLiteral("Room");
    }
    return QString();
}

QString door_name_from_rooms(const DoorCandidate& candidate, double scale,
                             const std::vector<const Measurement*>& rooms, const std::vector<Item>& items)
{
    const QString plain = QStringLiteral("Door");
    if (rooms.empty() || !std::isfinite(scale))
        return plain;
    const double wall = std::max(candidate.width_px, 0.08 * scale);
    // The test point has to clear the wall: half a thickness reaches its face and 1.25 go well
    // past it. At 100 units per metre a 0.12 m wall gives 15, raised to 18, and a 0.25 m wall
    // gives 31.25.
    const double d = std::max(1.25 * wall, 0.18 * scale);
    const Point c = candidate.centroid;
    const Point n = candidate.n;
    const QString first = room_name_for_opening_side({c.x + d * n.x, c.y + d * n.y}, rooms, items);
    const QString second = room_name_for_opening_side({c.x - d * n.x, c.y - d * n.y}, rooms, items);
    // Equal names fall through to the single form, so two unnamed rooms give "Door - Room" and not
    // the same word twice.
    if (!first.isEmpty() && !second.isEmpty() && first != second)
        return plain + QStringLiteral(" - ") + first + QStringLiteral(" / ") + second;
    const QString one = first.isEmpty() ? second : first;
    if (!one.isEmpty())
        return plain + QStringLiteral(" - ") + one;
    return plain;
}

// Remembered keys other than the six set here keep their values; anything but an object is
// replaced by an empty one first.
Json auto_door_opening_defaults(const Json& remembered, double width_m, double height_m)
{
    Json defaults = remembered.is_object() ? remembered : Json::object();
    defaults["kind"] = "door";
    defaults["width"] = width_m;
    defaults["height"] = height_m;
    defaults["main_mode"] = "pcs";
    defaults["include_sill"] = false;
    defaults["door_group"] = "interior";
    return defaults;
}

// The count and the size are kept apart: value is the one piece, while width and height go into
// the opening fields in metres. Without a parent the link stays empty.
Measurement auto_door_measurement(const DoorCandidate& candidate, const QString& name, int item_index,
                                  const QString& pdf_key, int page_index, const QString& evs_class,
                                  std::optional<int> parent)
{
    Measurement m;
    m.item_idx = item_index;
    m.pdf_path = pdf_key;
    m.page_index = page_index;
    m.typ = QStringLiteral("Count");
    m.points = {candidate.centroid};
    m.value = 1.0;
    m.holes.reset();
    m.opening_kind = QStringLiteral("door");
    m.opening_width = candidate.opening_width_m;
    m.opening_height = candidate.opening_height_m;
    m.opening_shape = QStringLiteral("rectangle");
    m.opening_mode = QStringLiteral("pcs");
    m.opening_include_sill = false;
    m.opening_name = name;
    m.opening_evs_class = evs_class;
    m.opening_link_mid = parent;
    return m;
}

} // namespace kelvoran
