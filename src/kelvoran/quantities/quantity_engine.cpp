/*
 * Turns a project's measurements and items into quantities: heights, areas, lengths, volumes,
 * counts, wall footprints and the openings that belong to them. A measurement leads to its item by
 * position, its PDF gives the scale, and the small length, area and height helpers feed wall_face,
 * the contexts and the effective values that the item totals are summed from. Look-ups of other
 * measurements go through the index taken at construction, so the list must keep its order and ids
 * while an engine is in use. Const methods fill memo fields (scales, item readings, page factors,
 * a shared wall buffer), and the pass caches take precedence when a pass is running. Non-finite
 * numbers are mostly turned into 0 on the way, so one bad record does not spoil a sum.
 */
#include "kelvoran/quantities/quantity_engine.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/base/finite_sum.h"
#include "kelvoran/base/held_text.h"
#include "kelvoran/base/list_place.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/wall_snapshot.h"
#include "kelvoran/quantities/convex_clip.h"
#include "kelvoran/quantities/item_type.h"
#include "kelvoran/quantities/page_factors.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

// NaN and both infinities become 0, so a later comparison or sum sees an ordinary number. Negative
// values pass through; use non_negative where they must not.
double fin(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// The cleaning comes first because std::max alone would let positive infinity through. So -3, NaN
// and infinity all give 0.
double non_negative(double value)
{
    return std::max(0.0, fin(value));
}

// The comparison is exact and case-sensitive, so "wall" is not "Wall".
bool is_type(const QString& typ, const char* name)
{
    return typ == QLatin1String(name);
}

// Goes by the item's unit text, not its type: a wall item can be counted in a volume unit.
// item_in_volume_unit keeps the answer per item, so prefer that in loops.
bool is_volume_unit(const Item& item)
{
    return unit_measurement_type(item.unit) == QLatin1String("Volume");
}

// Whether some segment of the polyline comes within the margin of the box. A wall whose box meets
// an area's box often runs past the area's corner; when no segment reaches even the area's box its
// length inside the area is 0, and the geometry engine need not be asked.
bool polyline_reaches_box(const PointList& points, double min_x, double min_y, double max_x, double max_y)
{
    // The margin grows with the coordinates, as rounding errors do: a box reaching to 1000 gets
    // about 0.001. It makes the test err towards true, which costs just an exact check, while a
    // wrong false would lose wall length.
    const double margin =
        1e-6 * (1.0 + std::max({std::abs(min_x), std::abs(max_x), std::abs(min_y), std::abs(max_y)}));
    min_x -= margin;
    min_y -= margin;
    max_x += margin;
    max_y += margin;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1];
        // A segment with a non-finite end cannot be clipped, so the answer is the cautious true
        // and the caller's exact step decides.
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
            return true;
        // Clip the segment a + t (b - a), t in [0, 1], against the four sides.
        double t0 = 0.0, t1 = 1.0;
        const double dx = b.x - a.x, dy = b.y - a.y;
        // Each side of the box holds where p * t <= q. For a box from 0 to 10 and a segment from
        // (-5, 5) to (15, 5), ignoring the margin, p is {-20, 20, 0, 0} and q is {-5, 15, 5, 5}:
        // the left side gives t0 = 0.25, the right side t1 = 0.75, so the middle half lies inside.
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {a.x - min_x, max_x - a.x, a.y - min_y, max_y - a.y};
        bool outside = false;
        for (int k = 0; k < 4 && !outside; ++k) {
            // Parallel to this side there is no t to solve for, and dividing would fail; the
            // segment is out just when it starts beyond the side. A segment of zero length takes
            // this branch four times and becomes a point-in-box test.
            if (p[k] == 0.0) {
                outside = q[k] < 0.0;
                continue;
            }
            const double t = q[k] / p[k];
            // A negative p means the segment is entering through this side, which raises the start
            // of the inside part; a positive p means it is leaving, which lowers the end.
            if (p[k] < 0.0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            // The strict comparison lets a segment that touches a corner in one point (t0 equal to
            // t1) count as reaching the box.
            outside = t0 > t1;
        }
        if (!outside)
            return true;
    }
    return false;
}

// Decides in _effective_wall_measurement_height_m whether a wall may take its height from the wall
// it was offset from.
bool is_finish_layer_item(const Item& item)
{
    return item.wall_draw_mode == QLatin1String("finish_layer");
}

// Case-sensitive, and a longer code matches its group: "3211" starts with "321". An empty text
// matches none of the prefixes passed here.
bool starts_with_any(const QString& text, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// Finds the words anywhere in the text, also inside longer words. The search is case-sensitive, so
// pass text already in lower case and words written in lower case.
bool contains_any(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// The sign of the cross product tells on which side of the line a-b the point c lies: for a (0,
// 0), b (1, 0) and c (0, 1) it compares 1 > 0 and gives true. Three points on one line give false.
bool ccw(const Point& a, const Point& b, const Point& c)
{
    return (c.y - a.y) * (b.x - a.x) > (b.y - a.y) * (c.x - a.x);
}

// Two segments cross when the ends of each lie on different sides of the other. Segments on one
// common line give false, since every ccw is then false.
bool segment_crosses(const Point& a, const Point& b, const Point& c, const Point& d)
{
    return ccw(a, c, d) != ccw(b, c, d) && ccw(a, b, c) != ccw(a, b, d);
}

// Testing the two ends first catches a segment wholly inside, which crosses no edge; the edge loop
// then catches one that passes right through with both ends outside.
bool segment_touches_polygon(const Point& a, const Point& b, const PointList& polygon)
{
    if (point_in_polygon(a, polygon) || point_in_polygon(b, polygon))
        return true;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The modulo closes the outline: with four points the last edge runs from point 3 back to
        // point 0, so the polygon need not repeat its first point.
        if (segment_crosses(a, b, polygon[i], polygon[(i + 1) % n]))
            return true;
    }
    return false;
}

} // namespace

// Either a note or a positive stored gross area is enough. With a note alone, wall_face falls back
// to the measurement's value for the gross area. A snapshot wall skips the calculation from height
// and linked openings.
bool has_wall_area_snapshot(const Measurement& m)
{
    return !m.manual_wall_net_note.isEmpty() || fin(m.manual_wall_gross_area) > 0.0;
}

// Gives (masonry, light). An explicit kind settles it; "auto", an empty kind or an unknown text
// falls through to the class code and the name. Both flags can then be true, as for class "321"
// with "kips" in the name, so callers must choose an order: the footprint sums here test masonry
// first.
std::pair<bool, bool> wall_kind_flags(const Item& item)
{
    QString kind = item.wall_kind.trimmed().toLower();
    if (kind.isEmpty())
        kind = QStringLiteral("auto");
    if (kind == QLatin1String("masonry") || kind == QLatin1String("concrete"))
        return {true, false};
    if (kind == QLatin1String("light"))
        return {false, true};
    // The code counts just when the class is blank; a filled-in class hides it even if that class
    // matches no group below.
    const QString cls = (item.evs_class.trimmed().isEmpty() ? item.evs_code : item.evs_class).trimmed();
    const QString name = item.name.toLower();
    const bool masonry =
        starts_with_any(cls, {"321", "322", "323", "324"}) ||
        contains_any(name, {"kivi", "betoon", "raudbetoon", "concrete", "plokk", "fibo", "tellis"});
    const bool light = starts_with_any(cls, {"311", "325", "326", "516"}) ||
                       contains_any(name, {"kips", "kergsein", "karkass", "stud"});
    return {masonry, light};
}

// The footprint thickness wins when it is not 0, else the plain thickness is used: 0 and 0.2 give
// 0.2. A negative footprint thickness does not fall back, it gives 0. Callers read 0 as having no
// width.
double wall_footprint_width(const Item& item)
{
    const double footprint = fin(item.footprint_thickness);
    return std::max(0.0, footprint != 0.0 ? footprint : fin(item.thickness));
}

// Gives a share of a context, for example half of it at ratio 0.5. Missing figures are first
// filled from related ones and then scaled, so the result has them all set. The facade figures and
// source_measurement are not carried over.
MeasurementContext _scale_context(const MeasurementContext& c, double ratio)
{
    // A non-finite ratio becomes 0, which empties every quantity but leaves the pitch angle.
    ratio = fin(ratio);
    // A stored NaN or infinity is treated like an absent value, so the fallbacks below apply to
    // both.
    const auto present = [](const std::optional<double>& v) -> std::optional<double> {
        if (v && std::isfinite(*v))
            return v;
        return std::nullopt;
    };
    const double area = fin(c.wall_area);
    const double length = fin(c.wall_length);
    // Kept unscaled because item_qty and projection_qty fall back to it and multiply by the ratio
    // themselves. With area 10, no parent quantity and ratio 0.5, all three become 5; a parent
    // scaled here would bring them to 2.5.
    const double parent = present(c.parent_qty).value_or(area);
    MeasurementContext out;
    out.wall_area = area * ratio;
    out.wall_length = length * ratio;
    out.volume = fin(c.volume) * ratio;
    out.count = fin(c.count) * ratio;
    out.masonry_fp = present(c.masonry_fp).value_or(0.0) * ratio;
    out.lightwall_fp = present(c.lightwall_fp).value_or(0.0) * ratio;
    out.wall_area_gross = present(c.wall_area_gross).value_or(area) * ratio;
    out.wall_area_net = present(c.wall_area_net).value_or(area) * ratio;
    out.parent_qty = parent * ratio;
    out.item_qty = present(c.item_qty).value_or(parent) * ratio;
    out.projection_qty = present(c.projection_qty).value_or(parent) * ratio;
    out.plan_area = present(c.plan_area).value_or(area) * ratio;
    out.plan_length = present(c.plan_length).value_or(length) * ratio;
    // An angle stays the same for any share of the surface, so it is copied without the ratio.
    out.pitch_deg = present(c.pitch_deg).value_or(0.0);
    if (c.item_type)
        out.item_type = c.item_type;
    else if (c.source_type)
        out.item_type = c.source_type;
    return out;
}

// The index is brought up to date here, and the methods below read index_ without asking index_for
// again. Bump the cache's revision before building an engine over changed measurements, and do not
// reorder or remove measurements while it is in use.
QuantityEngine::QuantityEngine(const ProjectState& state, QuantityCache& cache)
    : state_(state)
    , cache_(cache)
    , index_(cache.index_for(state.measurements))
    , display_names_(state._pdf_state.display_names())
{
    // Gathered once as a set because _page_typical_factor passes it, with the display names, to
    // each project look-up.
    for (const QString& key : state._pdf_state.order)
        loaded_pdf_keys_.insert(key);
}

// item_idx is a position in the item list. A negative or too large one gives null, and each caller
// in this code tests for it, treating the measurement as one without an item.
const Item* QuantityEngine::item_for(const Measurement& measurement) const
{
    const int idx = measurement.item_idx;
    if (idx < 0 || static_cast<std::size_t>(idx) >= state_.items.size())
        return nullptr;
    return &state_.items[static_cast<std::size_t>(idx)];
}

namespace {

// What read gives for an item (0 or more), read once per item of the project into cache (-1 where
// not read yet); an item that is not the project's is read every time.
template <typename Read>
signed char read_once_per_item(const std::vector<Item>& items, std::vector<signed char>& cache,
                               const Item& item, const Read& read)
{
    // The cache goes by position, so it can serve just the list's own records. A copy, such as the
    // completed item of _finish_layer_effective_source_item, has no place and is read afresh.
    const std::optional<std::size_t> place = place_in_list(items, item);
    if (!place)
        return read(item);
    const std::size_t at = *place;
    // A changed item count drops all readings. An item edited in place is not noticed and keeps
    // its first reading, so the engine should not be kept across edits of units, kinds, classes or
    // names.
    if (cache.size() != items.size())
        cache.assign(items.size(), -1);
    // The type must stay signed char: plain char is unsigned on some platforms, and -1 would then
    // not test below 0, so nothing would be read.
    if (cache[at] < 0)
        cache[at] = read(item);
    return cache[at];
}

} // namespace

// The unit text is looked up once per item and kept as 1 or 0, since every wall value asks this
// question.
bool QuantityEngine::item_in_volume_unit(const Item& item) const
{
    return read_once_per_item(state_.items, volume_unit_, item, [](const Item& one) {
               return static_cast<signed char>(is_volume_unit(one) ? 1 : 0);
           }) == 1;
}

std::pair<bool, bool> QuantityEngine::item_wall_kinds(const Item& item) const
{
    // Each area asks for the kinds of every wall near it: the item's texts are read once.
    const signed char kinds = read_once_per_item(state_.items, wall_kinds_, item, [](const Item& one) {
        // Both flags are packed in one small number: masonry is 1, light is 2, both together 3,
        // neither 0. Any of these differs from the -1 that marks an unread item.
        const auto [masonry, light] = wall_kind_flags(one);
        return static_cast<signed char>((masonry ? 1 : 0) | (light ? 2 : 0));
    });
    return {(kinds & 1) != 0, (kinds & 2) != 0};
}

// Tries the last PDF asked for, then the map by path, then the project. A missing, negative or
// non-finite scale is given as 0, and code that divides by the result must test for that first.
double QuantityEngine::scale_of(const Measurement& measurement) const
{
    // Measurements of one PDF mostly follow each other, so this answers whole runs of them without
    // a map look-up.
    if (last_scale_ && is_held_text(last_scale_->first, measurement.pdf_path))
        return last_scale_->second;
    double usable = 0.0;
    const auto it = scales_.find(measurement.pdf_path);
    if (it != scales_.end()) {
        usable = it->second;
    } else {
        const double scale = scale_for(state_._pdf_state, measurement.pdf_path);
        usable = std::isfinite(scale) && scale > 0.0 ? scale : 0.0;
        // An unusable scale is stored as 0 too, so a PDF without a scale is asked for just once
        // per engine.
        scales_.emplace(measurement.pdf_path, usable);
    }
    last_scale_ = std::make_pair(held_text(measurement.pdf_path), usable);
    return usable;
}

// The scale is drawing units per metre: a polyline 500 units long at scale 50 is 10 m. Fewer than
// two points or no usable scale give 0, which also keeps the division from hitting zero.
double QuantityEngine::_wall_polyline_length_m(const Measurement& measurement) const
{
    const double scale = scale_of(measurement);
    if (measurement.points.size() < 2 || scale <= 0.0)
        return 0.0;
    return non_negative(polyline_length(measurement.points) / scale);
}

// Here an unusable scale is handed on as 0 and left to the shared helper; the result is cleaned,
// so the caller gets a finite number of 0 or more.
double QuantityEngine::_area_perimeter_m(const Measurement& measurement) const
{
    return non_negative(measurement_perimeter_m(measurement, scale_of(measurement)));
}

// The plain area that pitch factors, depths and openings are applied to. It is the net counterpart
// of _measurement_area_gross, as the facade modes show.
double QuantityEngine::_measurement_area_m2(const Measurement& measurement) const
{
    return non_negative(measurement_area_m2(measurement, scale_of(measurement)));
}

double QuantityEngine::_measurement_area_gross(const Measurement& measurement) const
{
    return non_negative(measurement_area_gross_m2(measurement, scale_of(measurement)));
}

double QuantityEngine::_measurement_length_m(const Measurement& measurement) const
{
    return non_negative(measurement_length_value(measurement.typ, measurement.points, fin(measurement.value),
                                                 scale_of(measurement)));
}

double QuantityEngine::_measurement_area_with_offset_m2(const Measurement& measurement, double offset_m,
                                                        bool include_holes) const
{
    return non_negative(measurement_area_with_offset_m2(measurement, scale_of(measurement), offset_m,
                                                        include_holes, std::nullopt));
}

// A page without an entry gives 0, the same as a stored zero, negative or non-finite height.
// _effective_item_floor_height_m reads 0 as unknown.
double QuantityEngine::_floor_height_for_page(const QString& pdf_key, int page_index) const
{
    const auto it = state_.page_floor_heights.find(page_factor_key(pdf_key, page_index));
    if (it == state_.page_floor_heights.end())
        return 0.0;
    return non_negative(it->second);
}

// Uses the page's floor height when the item asks for it and the page has one, else the item's own
// height. A floor of 3.0 with an offset of -0.2 gives 2.8; an offset below -3.0 is stopped at 0.
double QuantityEngine::_effective_item_floor_height_m(const Measurement& measurement, const Item& item) const
{
    const double own = non_negative(item.height);
    if (item.height_source != QLatin1String("floor"))
        return own;
    const double floor = _floor_height_for_page(measurement.pdf_path, measurement.page_index);
    if (floor <= 0.0)
        return own;
    return std::max(0.0, floor + fin(item.floor_height_offset));
}

// Returns a copy of the wall's item with a missing width or height filled in from the wall it was
// itself offset from. One step back is taken, not a chain, and the project's own items stay
// unchanged.
Item QuantityEngine::_finish_layer_effective_source_item(const Measurement& source_wall) const
{
    const Item* own = item_for(source_wall);
    if (!own) {
        Item blank;
        blank.typ = QStringLiteral("Wall");
        blank.color = {};
        return blank;
    }
    if (wall_footprint_width(*own) > 0.0 && fin(own->height) > 0.0)
        return *own;
    Item completed = *own;
    if (source_wall.offset_source_mid) {
        if (const auto at = index_.position_of(state_.measurements, *source_wall.offset_source_mid)) {
            if (const Item* origin = item_for(state_.measurements[*at])) {
                // Both thickness fields are written because wall_footprint_width prefers the
                // footprint one: a negative value left there would go on giving 0.
                if (wall_footprint_width(completed) <= 0.0) {
                    const double width = wall_footprint_width(*origin);
                    completed.footprint_thickness = width;
                    completed.thickness = width;
                }
                // Height, its source and the floor offset move together, since
                // _effective_item_floor_height_m reads the three as one setting; a height alone
                // would lose that the origin follows the floor.
                if (fin(completed.height) <= 0.0) {
                    completed.height = non_negative(origin->height);
                    completed.height_source =
                        origin->height_source.isEmpty() ? QStringLiteral("fixed") : origin->height_source;
                    completed.floor_height_offset = fin(origin->floor_height_offset);
                }
            }
        }
    }
    return completed;
}

// The item's height comes first; without one it is worked back from a stored area: 30 over a
// length of 12 m gives 2.5. Gross is tried before net because openings make the net area too small
// for the full height.
double QuantityEngine::_source_wall_height_for_finish_layer(const Measurement& source_wall,
                                                            const Item& item) const
{
    if (fin(item.height) > 0.0)
        return item.height;
    const double length = _wall_polyline_length_m(source_wall);
    // Without a real length there is nothing to divide by, and a tiny one would give an enormous
    // height.
    if (length <= 1e-9)
        return 0.0;
    for (const double area :
         {source_wall.manual_wall_gross_area, source_wall.manual_wall_net_area, source_wall.value}) {
        if (fin(area) > 0.0)
            return non_negative(area / length);
    }
    return 0.0;
}

// For a finish layer the order is custom height, then the height of the source wall, then the
// item's own or floor height. Other walls go straight to the last. A result of 0 tells callers to
// use the stored value.
double QuantityEngine::_effective_wall_measurement_height_m(const Measurement& measurement,
                                                            const Item& item) const
{
    if (is_finish_layer_item(item)) {
        // The custom mode ends the search even when it comes to 0; the source wall is then not
        // asked.
        if (item.finish_height_mode == QLatin1String("custom")) {
            const double custom = fin(item.finish_custom_height);
            return std::max(0.0, custom != 0.0 ? custom : fin(item.height));
        }
        if (measurement.offset_source_mid && *measurement.offset_source_mid >= 0) {
            if (const auto at = index_.position_of(state_.measurements, *measurement.offset_source_mid)) {
                const Measurement& source = state_.measurements[*at];
                // A source wall without an item would give just a blank wall from the call below,
                // so it is passed over and the layer's own height is used.
                if (item_for(source)) {
                    const double height = _source_wall_height_for_finish_layer(
                        source, _finish_layer_effective_source_item(source));
                    if (height > 0.0)
                        return height;
                }
            }
        }
    }
    return _effective_item_floor_height_m(measurement, item);
}

// Gives a wall's gross and net area. Live walls are length times height less linked openings: 10 m
// by 3 m with 4 of openings gives 30 and 26. Both contexts take their wall areas from here, so a
// change shows in each.
WallFace QuantityEngine::wall_face(const Measurement& measurement, const Item& item) const
{
    WallFace face;
    // Snapshot walls return early: neither the present height nor _linked_opening_area touches
    // them, and snapshot_net_area settles the net from the stored record.
    if (has_wall_area_snapshot(measurement)) {
        const double stored_gross = fin(measurement.manual_wall_gross_area);
        face.gross = non_negative(stored_gross != 0.0 ? stored_gross : measurement.value);
        face.net = snapshot_net_area(measurement, face.gross);
        return face;
    }
    // The stored value stands as the gross area unless a positive height is known; the product
    // then replaces it, even when the length comes out as 0.
    face.gross = non_negative(measurement.value);
    const double height = _effective_wall_measurement_height_m(measurement, item);
    if (height > 0.0)
        face.gross = non_negative(_wall_polyline_length_m(measurement) * height);
    // Openings larger than the wall stop the net at 0, so a wall does not take quantity away from
    // others.
    face.net = std::max(0.0, face.gross - _linked_opening_area(measurement.id));
    return face;
}

// Outside a pass the sum is taken from the index for this one parent; during a pass it is read
// from the prepared caches. Both ways leave out a parent that excludes its links, and an unknown
// id gives 0.
double QuantityEngine::_linked_opening_area(int measurement_id) const
{
    if (cache_.pass) {
        const std::vector<double>& by_id = cache_.pass->linked_opening_area_by_id;
        // The table already has the exclusions worked in, so its entry is final. Ids past its end,
        // or negative ones, go on to the set and the map.
        if (measurement_id >= 0 && static_cast<std::size_t>(measurement_id) < by_id.size())
            return by_id[static_cast<std::size_t>(measurement_id)];
        // Must be asked before the map: add_linked_opening_area sums openings without looking at
        // the parent, so the map can hold an area for an excluded one.
        if (cache_.pass->linked_opening_excluded.count(measurement_id) != 0)
            return 0.0;
        const auto it = cache_.pass->linked_opening_area.find(measurement_id);
        return it == cache_.pass->linked_opening_area.end() ? 0.0 : it->second;
    }
    const auto at = index_.position_of(state_.measurements, measurement_id);
    if (!at)
        return 0.0;
    const Measurement& parent = state_.measurements[*at];
    // Just walls and facades have openings taken off; a link to any other type of measurement
    // counts for nothing.
    if ((!is_type(parent.typ, "Wall") && !is_type(parent.typ, "Facade")) || parent.exclude_opening_links)
        return 0.0;
    double area = 0.0;
    for (const std::size_t i : index_.openings_of_parent(measurement_id))
        add_finite(area, non_negative(opening_area_val(state_.measurements[i])));
    return area;
}

// Adds one opening to its parent's sum and does nothing for other records or for unlinked
// openings, including a negative link. The parent's type and exclusion are not checked here, so
// readers of the map must do that.
void QuantityEngine::add_linked_opening_area(std::unordered_map<int, double>& areas, const Measurement& m)
{
    if (m.opening_kind.isEmpty() || !m.opening_link_mid || *m.opening_link_mid < 0)
        return;
    add_finite(areas[*m.opening_link_mid], non_negative(opening_area_val(m)));
}

// One walk over the list covers every parent at once. Parents without openings get no entry, which
// reads as 0.
std::unordered_map<int, double> QuantityEngine::_build_linked_opening_area_cache() const
{
    std::unordered_map<int, double> areas;
    for (const Measurement& m : state_.measurements)
        add_linked_opening_area(areas, m);
    return areas;
}

std::pair<double, double> QuantityEngine::_area_wall_footprint(const Measurement& area) const
{
    const std::vector<Measurement>& list = state_.measurements;
    // Only a record of the list has a place in the pass's table; any other is worked out each time.
    const std::optional<std::size_t> place = cache_.pass ? place_in_list(list, area) : std::nullopt;
    if (!place) {
        const FootprintDetails details = _area_wall_footprint_details(area);
        return {details.masonry, details.light};
    }
    std::vector<std::pair<double, double>>& known = cache_.pass->area_wall_footprint;
    // A table of another length belongs to another list state, so all its entries are reset to
    // NaN, the mark for not computed.
    if (known.size() != list.size())
        known.assign(list.size(), {std::nan(""), std::nan("")});
    // The reference is held across the calculation below, so _area_wall_footprint_details must not
    // resize or clear this table.
    std::pair<double, double>& slot = known[*place];
    // Testing the first number is enough, as both are written together. An area with no walls
    // stores 0, not NaN, and so is not computed again.
    if (std::isnan(slot.first)) {
        const FootprintDetails details = _area_wall_footprint_details(area);
        slot = {details.masonry, details.light};
    }
    return slot;
}

// Finds how much floor the walls take up inside an area: each nearby wall's length inside the
// outline times its width, split into masonry and light with one row per wall. Fewer than three
// points or any non-finite point gives an empty result.
FootprintDetails QuantityEngine::_area_wall_footprint_details(const Measurement& area,
                                                              bool use_geometry_engine) const
{
    FootprintDetails details;
    if (area.points.size() < 3)
        return details;
    double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
    bool first = true;
    for (const Point& p : area.points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return details;
        if (first) {
            min_x = max_x = p.x;
            min_y = max_y = p.y;
            first = false;
        } else {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
    }
    // The outer optional says whether the shape was tried, the inner whether it exists. An outline
    // that cannot be built is therefore tried once, not again for every wall.
    std::optional<std::optional<Shape>> outline;
    std::optional<std::optional<ConvexOutline>> convex;
    const QString page = page_key_of(area);
    const std::vector<IndexedWall>& walls = index_.walls_on_page(page);
    // The engine's shared buffer saves an allocation per area. walls_near overwrites it, so
    // nothing called in the loop below may come back into this method.
    std::vector<std::size_t>& near = near_walls_;
    index_.walls_near(page, min_x, min_y, max_x, max_y, near);
    for (const std::size_t at : near) {
        // The numbers from walls_near are places in the page's wall list; only candidate.position
        // is a place in the measurement list. Mixing the two would read the wrong record.
        const IndexedWall& candidate = walls[at];
        // A wall whose box misses the area's box cannot run inside it.
        if (candidate.max_x < min_x || candidate.min_x > max_x || candidate.max_y < min_y ||
            candidate.min_y > max_y)
            continue;
        const Measurement& wall = state_.measurements[candidate.position];
        const Item* item = item_for(wall);
        if (!item)
            continue;
        const auto [masonry, light] = item_wall_kinds(*item);
        if (!masonry && !light)
            continue;
        double width = wall_footprint_width(*item);
        // A wall without a width still takes up floor, so an assumed one is used: a 4 m masonry
        // wall counts as 4 * 0.25 = 1.0. A wall flagged as both kinds is treated as masonry here
        // and in the sums.
        if (width == 0.0)
            width = masonry ? 0.25 : 0.1;
        const double scale = scale_of(wall);
        double length = 0.0;
        if (use_geometry_engine) {
            // The cheap tests stand first, so that a wall that cannot add length does not cause an
            // outline to be built.
            if (wall.points.size() >= 2 && scale > 0.0 &&
                polyline_reaches_box(wall.points, min_x, min_y, max_x, max_y)) {
                // A convex room is clipped against directly; the geometry engine takes the rest.
                if (!convex)
                    convex = convex_outline(area.points);
                std::optional<double> inside;
                if (*convex)
                    inside = clipped_length_inside(**convex, wall.points);
                // Reached when the room is not convex or the direct clipping gave no answer. If
                // the outline is unusable as well, the length stays 0 and the wall drops out
                // below.
                if (!inside) {
                    if (!outline)
                        outline = valid_polygon_shape(area.points);
                    if (*outline)
                        inside = polyline_length_inside(**outline, wall.points);
                }
                if (inside)
                    length = non_negative(*inside / scale);
            }
        } else if (scale > 0.0) {
            // The simple way counts a segment in full as soon as it touches the area: an 8 m
            // segment with 1 m inside adds 8 m. It can therefore give more than the geometry
            // engine does.
            for (std::size_t i = 0; i + 1 < wall.points.size(); ++i) {
                const Point& a = wall.points[i];
                const Point& b = wall.points[i + 1];
                if (segment_touches_polygon(a, b, area.points))
                    length += non_negative(dist(a, b) / scale);
            }
        }
        const double footprint = length * width;
        // Written as a negated comparison so that NaN is dropped along with 0 and negative
        // products.
        if (!(footprint > 0.0) || !std::isfinite(footprint))
            continue;
        if (masonry)
            details.masonry += footprint;
        else
            details.light += footprint;
        // The rows follow the order of the measurement list, because walls_near sorts its result,
        // so details listed from them keep a steady order.
        details.rows.push_back({item->name, length, width, footprint});
    }
    return details;
}

// Adds up whole walls per item index, without regard to areas. Here a wall without a width is left
// out, since no width is assumed as in _area_wall_footprint_details, and page factors are not
// applied.
std::pair<std::map<int, double>, std::map<int, double>> QuantityEngine::_wall_footprint_areas() const
{
    std::map<int, double> masonry_by_item;
    std::map<int, double> light_by_item;
    for (const Measurement& wall : state_.measurements) {
        if (!is_type(wall.typ, "Wall") || wall.points.size() < 2 || scale_of(wall) <= 0.0)
            continue;
        const Item* item = item_for(wall);
        if (!item)
            continue;
        const double footprint = _wall_polyline_length_m(wall) * wall_footprint_width(*item);
        if (!(footprint > 0.0) || !std::isfinite(footprint))
            continue;
        const auto [masonry, light] = item_wall_kinds(*item);
        // The order decides for an item flagged as both kinds: it goes to masonry alone and is not
        // counted twice.
        if (masonry)
            masonry_by_item[wall.item_idx] += footprint;
        else if (light)
            light_by_item[wall.item_idx] += footprint;
    }
    return {masonry_by_item, light_by_item};
}

// Folds the sums per item into one masonry and one light total for the project.
std::pair<double, double> QuantityEngine::_global_wall_footprints() const
{
    const auto [masonry, light] = _wall_footprint_areas();
    double m = 0.0, l = 0.0;
    for (const auto& [idx, value] : masonry)
        m += value;
    for (const auto& [idx, value] : light)
        l += value;
    return {m, l};
}

// Counts the openings lying along one stretch of a finish layer and sums their area. An opening
// must be close to a segment, within its ends, and not belong clearly to another wall. Source ids
// narrow the ownership test; the PDF and page, when given, narrow the search.
OpeningSummary QuantityEngine::_linked_opening_summary_for_finish_layer_part(
    const std::set<int>& source_ids, const PointList& points, double scale,
    const std::optional<QString>& pdf_key, std::optional<int> page_index) const
{
    OpeningSummary summary;
    if (points.size() < 2)
        return summary;
    bool any_segment = false;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double dx = points[i + 1].x - points[i].x;
        const double dy = points[i + 1].y - points[i].y;
        // A part made of repeated points has no direction to measure against. The comparison is on
        // squared length, and NaN also fails it.
        if (dx * dx + dy * dy > 1e-9)
            any_segment = true;
    }
    if (!any_segment)
        return summary;
    // An unusable scale becomes 0, leaving the fixed minimums of 4, 14 and 8 drawing units. At
    // scale 50 the results are 4 (over 2), 22.5 (over 14) and 8 (over 6).
    const double s = std::isfinite(scale) && scale > 0.0 ? scale : 0.0;
    const double end_tol = std::max(0.04 * s, 4.0);
    const double side_tol = std::max(0.45 * s, 14.0);
    const double near_tol = std::max(0.12 * s, 8.0);

    std::set<int> sources;
    for (const int id : source_ids) {
        if (id < 0)
            continue;
        if (const auto at = index_.position_of(state_.measurements, id)) {
            const Measurement& wall = state_.measurements[*at];
            // Just existing walls with at least one segment count as sources. If none remains, the
            // ownership test is skipped and every opening within reach counts.
            if (is_type(wall.typ, "Wall") && wall.points.size() >= 2)
                sources.insert(id);
        }
    }
    // The openings of the part's page when it is known, else of every page.
    std::vector<std::size_t> all_openings;
    const std::vector<std::size_t>* openings = nullptr;
    if (pdf_key && page_index) {
        // Only openings within the side tolerance of the part's box can count.
        double min_x = points.front().x, max_x = min_x, min_y = points.front().y, max_y = min_y;
        for (const Point& p : points) {
            min_x = std::min(min_x, p.x);
            max_x = std::max(max_x, p.x);
            min_y = std::min(min_y, p.y);
            max_y = std::max(max_y, p.y);
        }
        // The box is widened by the larger tolerance so that the grid search cannot miss an
        // opening that the exact tests below would accept.
        const double reach = std::max(side_tol, end_tol);
        // A box with a non-finite side cannot be searched by cells, so the whole page's openings
        // are taken and sorted out below.
        if (std::isfinite(min_x) && std::isfinite(max_x) && std::isfinite(min_y) && std::isfinite(max_y)) {
            index_.openings_near(page_factor_key(*pdf_key, *page_index), min_x - reach, min_y - reach,
                                 max_x + reach, max_y + reach, all_openings);
        } else {
            all_openings = index_.openings_on_page(page_factor_key(*pdf_key, *page_index));
        }
        openings = &all_openings;
    } else {
        for (std::size_t i = 0; i < state_.measurements.size(); ++i) {
            if (!state_.measurements[i].opening_kind.isEmpty())
                all_openings.push_back(i);
        }
        openings = &all_openings;
    }
    // Keeps ids, not positions, so records sharing an id are counted once.
    std::set<int> counted;
    for (const std::size_t at : *openings) {
        const Measurement& opening = state_.measurements[at];
        if (opening.points.empty() || counted.count(opening.id) != 0)
            continue;
        // Needed for the search over all pages, where one of PDF and page may still be known; each
        // given one is applied by itself.
        if (pdf_key && opening.pdf_path != *pdf_key)
            continue;
        if (page_index && opening.page_index != *page_index)
            continue;
        const Point& o = opening.points.front();
        if (!std::isfinite(o.x) || !std::isfinite(o.y))
            continue;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const Point& a = points[i];
            const Point& b = points[i + 1];
            const double abx = b.x - a.x;
            const double aby = b.y - a.y;
            const double length_sq = abx * abx + aby * aby;
            if (!(length_sq > 1e-9))
                continue;
            const double length = std::sqrt(length_sq);
            // t is the opening's place along the segment, 0 at a and 1 at b. It is multiplied by
            // the length to compare with the tolerance in drawing units: on a segment of 100 with
            // tolerance 4, a place at 103 passes and 105 does not.
            const double t = ((o.x - a.x) * abx + (o.y - a.y) * aby) / length_sq;
            if (t * length < -end_tol || t * length > length + end_tol)
                continue;
            // Clamping measures the distance to the segment itself, not to the endless line
            // through it: an opening at 103 on a segment of 100 is at least 3 away.
            const double tc = std::clamp(t, 0.0, 1.0);
            const Point c{a.x + tc * abx, a.y + tc * aby};
            const double off = dist(o, c);
            if (off > side_tol)
                continue;
            // An unlinked opening, or one linked to a source wall, may lie as far off as side_tol.
            // One linked to another wall must be within near_tol: at scale 50, an opening 15 units
            // off counts in the first case but not in the second.
            bool owned = true;
            if (!sources.empty()) {
                const bool linked_elsewhere = opening.opening_link_mid && *opening.opening_link_mid >= 0 &&
                                              sources.count(*opening.opening_link_mid) == 0;
                owned = !linked_elsewhere || off <= near_tol;
            }
            // Goes on to the next segment instead of giving up the opening, as another segment may
            // pass closer to it.
            if (!owned)
                continue;
            counted.insert(opening.id);
            ++summary.count;
            add_finite(summary.area, non_negative(opening_area_val(opening)));
            // Stops at the first segment that accepts the opening, so one near a corner is not
            // counted for both sides.
            break;
        }
    }
    return summary;
}

// Works out the quantities of one measurement by its item's type, not the measurement's own.
// Without an item just the source pointer is set, and a type with no branch below keeps the
// default quantities. Page factors are not included.
MeasurementContext QuantityEngine::_measurement_context_single(const Measurement& m) const
{
    MeasurementContext c;
    c.source_measurement = &m;
    const Item* item = item_for(m);
    if (!item)
        return c;
    const QString& typ = item->typ;
    const ItemType type = item_type_of(typ);
    // Turns a flat plan figure into the sloped one. With plan 100 and factor 1.2, wall_area is 120
    // while plan_area and projection_qty stay 100.
    const double f = item_pitch_factor(*item);
    if (type == ItemType::Wall) {
        const WallFace face = wall_face(m, *item);
        c.wall_area = item->wall_use_net ? face.net : face.gross;
        c.wall_area_gross = face.gross;
        c.wall_area_net = face.net;
        c.wall_length = _wall_polyline_length_m(m);
        const double width = wall_footprint_width(*item);
        c.volume = width > 0.0 ? c.wall_area * width : 0.0;
        // An item in a volume unit is counted by volume, so its parent quantity is 0 when the wall
        // has no width.
        const double parent = item_in_volume_unit(*item) ? c.volume : c.wall_area;
        c.parent_qty = parent;
        c.item_qty = parent;
        c.projection_qty = parent;
    } else if (type == ItemType::Facade) {
        const double gross = _measurement_area_gross(m);
        const double net_cutouts = _measurement_area_m2(m);
        const double openings = _linked_opening_area(m.id);
        double area = 0.0;
        // With a gross of 100, 90 after cut-outs and 15 of linked openings, the modes give 100,
        // 90, 85 and, for any other text, 75. Keep this in step with the same choice in
        // _effective_measurement_value.
        if (item->facade_area_mode == QLatin1String("gross"))
            area = gross;
        else if (item->facade_area_mode == QLatin1String("net_cutouts"))
            area = net_cutouts;
        else if (item->facade_area_mode == QLatin1String("net_openings"))
            area = std::max(0.0, gross - openings);
        else
            area = std::max(0.0, net_cutouts - openings);
        c.wall_area = std::max(0.0, area);
        c.wall_area_net = c.wall_area;
        c.wall_area_gross = gross;
        c.facade_area_net_cutouts = std::max(0.0, net_cutouts);
        c.facade_opening_area = std::max(0.0, openings);
        c.wall_length = _area_perimeter_m(m);
        c.parent_qty = c.wall_area;
        c.item_qty = c.wall_area;
        c.projection_qty = c.wall_area;
    } else if (type == ItemType::Area) {
        const double plan = _measurement_area_m2(m);
        c.wall_area = fin(plan * f);
        c.wall_area_net = c.wall_area;
        c.wall_area_gross = fin(_measurement_area_gross(m) * f);
        c.wall_length = _area_perimeter_m(m);
        c.plan_length = c.wall_length;
        c.parent_qty = c.wall_area;
        c.item_qty = c.wall_area;
        c.projection_qty = plan;
        c.plan_area = plan;
        const auto [masonry, light] = _area_wall_footprint(m);
        // The footprints get the same pitch factor as the area, so that taking them off wall_area
        // compares like with like.
        c.masonry_fp = fin(masonry * f);
        c.lightwall_fp = fin(light * f);
        c.pitch_deg = fin(item->pitch_deg);
    } else if (type == ItemType::Roof) {
        const double plan = _measurement_area_m2(m);
        c.wall_area = fin(plan * f);
        c.wall_area_gross = c.wall_area;
        c.wall_area_net = c.wall_area;
        c.parent_qty = c.wall_area;
        c.item_qty = c.wall_area;
        c.wall_length = _area_perimeter_m(m);
        c.plan_length = c.wall_length;
        c.plan_area = plan;
        c.projection_qty = plan;
        c.pitch_deg = fin(item->pitch_deg);
    } else if (type == ItemType::Volume) {
        c.wall_area = _measurement_area_m2(m);
        c.wall_area_net = c.wall_area;
        c.wall_area_gross = _measurement_area_gross(m);
        c.wall_length = _area_perimeter_m(m);
        // A negative or non-finite depth gives volume 0, while the area and perimeter stay
        // available.
        c.volume = c.wall_area * non_negative(item->depth);
        c.parent_qty = c.volume;
        c.item_qty = c.volume;
        c.projection_qty = c.wall_area;
    } else if (type == ItemType::Linear) {
        const double plan = _measurement_length_m(m);
        c.wall_area = 0.0;
        c.wall_length = fin(plan * f);
        c.parent_qty = c.wall_length;
        c.item_qty = c.wall_length;
        c.projection_qty = plan;
        c.plan_length = plan;
        c.pitch_deg = fin(item->pitch_deg);
    } else if (type == ItemType::Count) {
        double quantity = fin(m.value);
        // A positive fixed quantity replaces the measured one. Whatever is still 0 or less then
        // becomes 1, so a placed count is worth at least something; 0.5 stays 0.5.
        if (item->use_fixed_quantity && fin(item->fixed_quantity) > 0.0)
            quantity = item->fixed_quantity;
        if (quantity <= 0.0)
            quantity = 1.0;
        c.wall_area = quantity;
        c.count = quantity;
        c.parent_qty = quantity;
        c.item_qty = quantity;
        c.projection_qty = quantity;
        c.wall_length = 0.0;
    }
    c.item_type = typ;
    return c;
}

// The same figures for a whole item, summed over its measurements through the index. Gives nothing
// for an index out of range, a type not handled here, or sums that all come to 0. Page factors are
// not applied.
std::optional<MeasurementContext> QuantityEngine::_item_measurement_context(int item_index) const
{
    if (item_index < 0 || static_cast<std::size_t>(item_index) >= state_.items.size())
        return std::nullopt;
    const Item& item = state_.items[static_cast<std::size_t>(item_index)];
    const QString& typ = item.typ;
    const std::vector<std::size_t>& positions = index_.measurements_of_item(item_index);
    if (is_type(typ, "Facade")) {
        // The facade's single contexts summed: its area by the facade mode, gross, the facade values
        // and the perimeter.
        MeasurementContext c;
        double gross = 0.0, net = 0.0, net_cutouts = 0.0, openings = 0.0;
        for (const std::size_t at : positions) {
            // Reuses the single contexts so that the facade mode is applied to each measurement
            // before summing. Applying it to the totals would let surplus openings of one facade
            // reduce another.
            const MeasurementContext one = _measurement_context_single(state_.measurements[at]);
            add_finite(c.wall_area, one.wall_area);
            add_finite(c.wall_length, one.wall_length);
            add_finite(gross, one.wall_area_gross.value_or(0.0));
            add_finite(net, one.wall_area_net.value_or(0.0));
            add_finite(net_cutouts, one.facade_area_net_cutouts.value_or(0.0));
            add_finite(openings, one.facade_opening_area.value_or(0.0));
        }
        if (gross <= 0.0 && c.wall_length <= 0.0 && c.wall_area <= 0.0)
            return std::nullopt;
        c.wall_area_gross = gross;
        c.wall_area_net = net;
        c.facade_area_net_cutouts = net_cutouts;
        c.facade_opening_area = openings;
        c.parent_qty = c.wall_area;
        c.item_qty = c.wall_area;
        c.projection_qty = c.wall_area;
        c.plan_area = gross;
        c.plan_length = c.wall_length;
        c.item_type = typ;
        c.pitch_deg = fin(item.pitch_deg);
        return c;
    }
    static const std::set<QString> kinds = {QStringLiteral("Wall"),   QStringLiteral("Area"),
                                            QStringLiteral("Roof"),   QStringLiteral("Volume"),
                                            QStringLiteral("Linear"), QStringLiteral("Count")};
    if (kinds.count(typ) == 0)
        return std::nullopt;
    const double f = item_pitch_factor(item);
    const double width = wall_footprint_width(item);
    double gross = 0.0, net = 0.0, plan_area = 0.0, length = 0.0, plan_length = 0.0, volume = 0.0,
           count = 0.0;
    double masonry = 0.0, light = 0.0;
    for (const std::size_t at : positions) {
        const Measurement& m = state_.measurements[at];
        if (is_type(typ, "Count")) {
            // A count without a positive value stands for one piece.
            add_finite(count, fin(m.value) > 0.0 ? m.value : 1.0);
        } else if (is_type(typ, "Wall")) {
            const WallFace face = wall_face(m, item);
            add_finite(gross, face.gross);
            add_finite(net, face.net);
            add_finite(length, _wall_polyline_length_m(m));
            // Uses the face that wall_use_net selects, so the volume matches the area reported as
            // wall_area below.
            if (width > 0.0)
                add_finite(volume, (item.wall_use_net ? face.net : face.gross) * width);
        } else if (is_type(typ, "Area")) {
            const double plan = _measurement_area_m2(m);
            add_finite(plan_area, plan);
            add_finite(gross, fin(_measurement_area_gross(m) * f));
            add_finite(net, fin(plan * f));
            const double perimeter = _area_perimeter_m(m);
            add_finite(length, perimeter);
            add_finite(plan_length, perimeter);
            const auto [mfp, lfp] = _area_wall_footprint(m);
            add_finite(masonry, fin(mfp * f));
            add_finite(light, fin(lfp * f));
        } else if (is_type(typ, "Roof")) {
            const double plan = _measurement_area_m2(m);
            add_finite(plan_area, plan);
            add_finite(gross, fin(plan * f));
            add_finite(net, fin(plan * f));
            const double perimeter = _area_perimeter_m(m);
            add_finite(length, perimeter);
            add_finite(plan_length, perimeter);
        } else if (is_type(typ, "Volume")) {
            const double area = _measurement_area_m2(m);
            add_finite(gross, area);
            add_finite(length, _area_perimeter_m(m));
            const double depth = fin(item.depth);
            // Without a positive depth the stored value is taken as the volume.
            add_finite(volume, depth > 0.0 ? area * depth : fin(m.value));
        } else if (is_type(typ, "Linear")) {
            const double plan = _measurement_length_m(m);
            add_finite(plan_length, plan);
            add_finite(length, fin(plan * f));
        }
    }
    // The fixed quantity stands for the whole item and replaces the sum: five points with a fixed
    // 3 give 3, not 15.
    if (is_type(typ, "Count") && item.use_fixed_quantity && fin(item.fixed_quantity) > 0.0)
        count = item.fixed_quantity;
    if (gross <= 0.0 && volume <= 0.0 && length <= 0.0 && count <= 0.0)
        return std::nullopt;
    double used = gross;
    if (is_type(typ, "Count"))
        used = count;
    else if (is_type(typ, "Wall"))
        used = item.wall_use_net ? net : gross;
    MeasurementContext c;
    c.wall_area = used;
    c.wall_length = length;
    c.volume = volume;
    c.count = count;
    c.wall_area_gross = gross;
    c.wall_area_net = net;
    // The parent quantity is what the item is counted in: the used area by default, volume for
    // volume items and walls in a volume unit, length for linear items.
    double parent = used;
    if (is_type(typ, "Wall") && item_in_volume_unit(item))
        parent = volume;
    else if (is_type(typ, "Linear"))
        parent = length;
    else if (is_type(typ, "Volume"))
        parent = volume;
    else if (is_type(typ, "Count"))
        parent = count;
    c.parent_qty = parent;
    c.item_qty = parent;
    // The projection is the flat figure before the pitch factor. Types without a pitch use their
    // base area or the parent quantity.
    if (is_type(typ, "Area") || is_type(typ, "Roof"))
        c.projection_qty = plan_area;
    else if (is_type(typ, "Linear"))
        c.projection_qty = plan_length;
    else if (is_type(typ, "Volume"))
        c.projection_qty = gross;
    else
        c.projection_qty = parent;
    c.masonry_fp = masonry;
    c.lightwall_fp = light;
    c.item_type = typ;
    c.pitch_deg = fin(item.pitch_deg);
    c.plan_area = (is_type(typ, "Area") || is_type(typ, "Roof")) ? plan_area : gross;
    c.plan_length = plan_length;
    return c;
}

// The one number a measurement adds to its item's total, in the item's own unit and before the
// page factor. Without an item, or for a type not handled here, it is the stored value.
double QuantityEngine::_effective_measurement_value(const Measurement& m) const
{
    const Item* item = item_for(m);
    if (!item)
        return fin(m.value);
    const QString& typ = item->typ;
    if (is_type(typ, "Facade")) {
        const double gross = _measurement_area_gross(m);
        const QString& mode = item->facade_area_mode;
        if (mode == QLatin1String("gross"))
            return gross;
        if (mode == QLatin1String("net_cutouts"))
            return _measurement_area_m2(m);
        // Asked for after the two modes that do not need it, which saves the look-up for those
        // facades.
        const double openings = _linked_opening_area(m.id);
        if (mode == QLatin1String("net_openings"))
            return std::max(0.0, gross - openings);
        return std::max(0.0, _measurement_area_m2(m) - openings);
    }
    if (is_type(typ, "Wall")) {
        double area = 0.0;
        if (has_wall_area_snapshot(m)) {
            const WallFace face = wall_face(m, *item);
            area = item->wall_use_net ? face.net : face.gross;
        } else {
            // Follows the live part of wall_face, but looks up the openings just when the net area
            // is wanted. A change to one must be made in the other, or totals and contexts drift
            // apart.
            const double height = _effective_wall_measurement_height_m(m, *item);
            area = height > 0.0 ? _wall_polyline_length_m(m) * height : fin(m.value);
            if (item->wall_use_net)
                area = std::max(0.0, area - _linked_opening_area(m.id));
        }
        // The area is chosen and reduced by openings first, then multiplied: 26 at a width of 0.2
        // gives 5.2. Without a width the value is 0.
        if (item_in_volume_unit(*item))
            area *= wall_footprint_width(*item);
        return fin(area);
    }
    if (is_type(typ, "Area") || is_type(typ, "Roof"))
        return fin(_measurement_area_m2(m) * item_pitch_factor(*item));
    if (is_type(typ, "Volume"))
        return fin(_measurement_area_m2(m) * non_negative(item->depth));
    if (is_type(typ, "Linear"))
        return fin(_measurement_length_m(m) * item_pitch_factor(*item));
    if (is_type(typ, "Count") && !m.opening_kind.isEmpty()) {
        // An opening is counted by its area in this mode, whatever the case of the text, and as
        // one piece in any other; its stored value is not used.
        if (m.opening_mode.toLower() == QLatin1String("m2"))
            return non_negative(opening_metrics_from_measurement(m).area);
        return 1.0;
    }
    return fin(m.value);
}

// Tries the pass cache, then the engine's own map, and just then the project. The result is
// written to both, so later engines in the same pass find it too.
double QuantityEngine::_page_typical_factor(const QString& pdf_key, int page_index) const
{
    const QString key = page_factor_key(pdf_key, page_index);
    if (cache_.pass) {
        const auto it = cache_.pass->page_typical_factor.find(key);
        if (it != cache_.pass->page_typical_factor.end())
            return it->second;
    }
    const auto it = factors_.find(key);
    if (it != factors_.end())
        return it->second;
    double factor = page_typical_factor_in_project(state_.page_typical_factors, pdf_key, page_index,
                                                   display_names_, loaded_pdf_keys_);
    // An unusable factor becomes 1, which counts the page once; 0 would drop its quantities from
    // every total.
    if (!std::isfinite(factor) || factor <= 0.0)
        factor = 1.0;
    factors_.emplace(key, factor);
    if (cache_.pass)
        cache_.pass->page_typical_factor.emplace(key, factor);
    return factor;
}

double QuantityEngine::_measurement_typical_factor(const Measurement& measurement) const
{
    // The records of a page mostly share its key's text.
    KnownPage* const known = known_page(measurement);
    if (known && known->factor)
        return *known->factor;
    // A walk over the measurements asks for every page many times; its key is built once per page.
    const std::pair<QString, int> page{measurement.pdf_path, measurement.page_index};
    const auto found = factor_by_page_.constFind(page);
    double factor = 0.0;
    if (found != factor_by_page_.constEnd()) {
        factor = *found;
    } else {
        factor = _page_typical_factor(measurement.pdf_path, measurement.page_index);
        factor_by_page_.insert(page, factor);
    }
    if (known)
        known->factor = factor;
    return factor;
}

// Finds or adds the small record that keeps a page's factor and key. The list is searched from the
// front and stops growing at kKnownPages, after which new pages get null and callers take their
// slower way. Use the pointer at once: a later call may add to the list.
QuantityEngine::KnownPage* QuantityEngine::known_page(const Measurement& measurement) const
{
    for (KnownPage& known : known_pages_) {
        if (known.page_index == measurement.page_index && is_held_text(known.pdf_path, measurement.pdf_path))
            return &known;
    }
    if (known_pages_.size() >= kKnownPages)
        return nullptr;
    // The empty factor and key mean not asked yet; _measurement_typical_factor and page_key_of
    // each fill their own when first needed.
    known_pages_.push_back(
        {held_text(measurement.pdf_path), measurement.page_index, std::nullopt, QString()});
    return &known_pages_.back();
}

// Builds the key once per remembered page, as every area asks for it before its wall search. A
// page that is not remembered gets its key built on each call.
QString QuantityEngine::page_key_of(const Measurement& measurement) const
{
    KnownPage* const known = known_page(measurement);
    if (!known)
        return page_factor_key(measurement.pdf_path, measurement.page_index);
    if (known->key.isEmpty())
        known->key = page_factor_key(measurement.pdf_path, measurement.page_index);
    return known->key;
}

// Passes the value and the page factor as separate functions, because _effective_measurement_value
// does not contain the factor. Working it in there as well would count repeated pages twice over.
ItemTotals QuantityEngine::_aggregate_totals_by_item() const
{
    return aggregate_totals_by_item(
        state_.items, state_.measurements,
        [this](const Measurement& m) -> std::optional<double> { return _effective_measurement_value(m); },
        [this](const Measurement& m) -> std::optional<double> { return _measurement_typical_factor(m); });
}

} // namespace kelvoran
