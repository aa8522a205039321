/*
 * Turns earthwork outlines into shapes, and these into areas, lengths and volumes. Points and
 * shapes are in page pixels and pxpm is pixels per metre, so metre inputs are multiplied by it,
 * lengths divided by it and areas divided by its square. Overlaps build on a chain: the plain
 * footprint, widened by excavation slopes when the calculation shape is asked for, then grown or
 * shrunk by an offset, then intersected. A slope widening that cannot be built falls back to the
 * footprint.
 */
#include "kelvoran/earthworks/earthwork_geometry.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/project/earthwork_record.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>

namespace kelvoran {

namespace {

// Edge indexes as stored: numbers that are whole and inside 0..n-1, each kept once.
std::vector<int> filtered_edges(const std::vector<int>& values, int point_count)
{
    std::vector<int> out;
    if (point_count < 3)
        return out;
    std::set<int> seen;
    for (const int v : values) {
        if (v >= 0 && v < point_count && seen.insert(v).second)
            out.push_back(v);
    }
    return out;
}

// Numbers and numeric text both count: 2, 2.0 and " 2 " give edge 2, while 2.5 and other text are
// skipped and the rest of the list is still read.
std::vector<int> edges_from_json(const Json& list, int point_count)
{
    std::vector<int> values;
    if (!list.is_array())
        return values;
    for (const Json& v : list) {
        std::optional<double> number;
        if (v.is_number())
            number = v.get<double>();
        else if (v.is_string()) {
            bool ok = false;
            const double parsed = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
            if (ok)
                number = parsed;
        }
        if (!number || !std::isfinite(*number) || std::floor(*number) != *number)
            continue;
        // The range is tested while the value is still a double, because converting one that does
        // not fit an int is undefined.
        if (*number >= 0.0 && *number < static_cast<double>(point_count))
            values.push_back(static_cast<int>(*number));
    }
    return filtered_edges(values, point_count);
}

std::optional<Shape> buffered(const Shape& shape, double distance, BufferJoin join, BufferCap cap)
{
    BufferOptions options;
    options.join = join;
    options.cap = cap;
    return buffer_shape(shape, distance, options);
}

double clamp_angle(double angle)
{
    return std::clamp(earthwork_finite(angle), 0.0, 90.0);
}

} // namespace

QString earthwork_kind_label(const QString& kind)
{
    static const std::map<QString, QString> labels{
        {QStringLiteral("stripping"), QStringLiteral("Stripping")},
        {QStringLiteral("excavation"), QStringLiteral("Excavation")},
        {QStringLiteral("fill"), QStringLiteral("Fill")},
        {QStringLiteral("road"), QStringLiteral("Road/Area")},
        {QStringLiteral("pipe"), QStringLiteral("Pipe/Cable")},
        {QStringLiteral("cable"), QStringLiteral("Cable")},
        {QStringLiteral("existing_level"), QStringLiteral("Existing level")},
        {QStringLiteral("planned_level"), QStringLiteral("Planned level")},
    };
    const auto it = labels.find(kind);
    return it == labels.end() ? kind : it->second;
}

QString earthwork_display_tool(const QString& kind)
{
    return earthwork_display_type(kind.toLower());
}

QString earthwork_display_tool(const EarthworkMeasurement& earthwork)
{
    return earthwork_display_tool(earthwork.kind);
}

bool earthwork_is_level_mark_kind(const QString& kind)
{
    // Written as compared, the common case, it needs no lowering: a site holds thousands of marks.
    if (kind == QLatin1String("existing_level") || kind == QLatin1String("planned_level"))
        return true;
    const QString k = earthwork_key(kind);
    return k == QLatin1String("existing_level") || k == QLatin1String("planned_level");
}

bool earthwork_is_line_kind(const QString& kind)
{
    const QString k = earthwork_key(kind);
    return k == QLatin1String("pipe") || k == QLatin1String("cable");
}

QString earthwork_names_for_ids(const std::vector<EarthworkMeasurement>& earthworks,
                                const std::vector<int>& ids)
{
    // Matches are counted, not requests: ids {3, 3, 99} with just earthwork 3 in the list give
    // that one's name. Negative ids are dropped.
    std::set<int> wanted;
    for (const int id : ids) {
        if (id >= 0)
            wanted.insert(id);
    }
    QStringList names;
    for (const EarthworkMeasurement& ew : earthworks) {
        if (wanted.contains(ew.id))
            names << (ew.name.isEmpty() ? earthwork_kind_label(ew.kind) : ew.name);
    }
    if (names.isEmpty())
        return QStringLiteral("selected earthworks");
    if (names.size() == 1)
        return names.front();
    return QStringLiteral("%1 earthwork items").arg(names.size());
}

std::vector<int> earthwork_slope_segments_from_measurement(const EarthworkMeasurement& earthwork)
{
    return filtered_edges(earthwork.slope_segments, static_cast<int>(earthwork.points.size()));
}

std::vector<int> earthwork_all_edge_indices(const EarthworkMeasurement& earthwork)
{
    std::vector<int> all;
    if (earthwork.points.size() < 3)
        return all;
    for (int i = 0; i < static_cast<int>(earthwork.points.size()); ++i)
        all.push_back(i);
    return all;
}

// No valid chosen side means every side, so this list cannot say that none slopes; a slope run of
// zero says that.
std::vector<int> earthwork_effective_slope_segments(const EarthworkMeasurement& earthwork)
{
    std::vector<int> chosen = earthwork_slope_segments_from_measurement(earthwork);
    return chosen.empty() ? earthwork_all_edge_indices(earthwork) : chosen;
}

std::vector<int> earthwork_edge_segments_from_payload(const Json& payload, int point_count)
{
    if (point_count < 3 || !payload.is_object())
        return {};
    const auto non_empty = [](const Json* list) {
        return list != nullptr && list->is_array() && !list->empty();
    };
    // The first non-empty list decides, even when none of its entries is valid: [9] at the top on
    // an outline of 4 points gives no edges, though params may hold [1].
    if (const Json* own = find_member(payload, "segments"); non_empty(own))
        return edges_from_json(*own, point_count);
    for (const char* holder : {"parameters", "params"}) {
        const Json* map = find_member(payload, holder);
        if (map == nullptr || !map->is_object())
            continue;
        if (const Json* list = find_member(*map, "segments"); non_empty(list))
            return edges_from_json(*list, point_count);
    }
    return {};
}

// Joins neighbouring chosen edges into one line, so that a later buffer treats them as connected.
// With 5 points and edges {4, 0, 2} the walk starts after edge 1 and gives the chains p2-p3 and
// p4-p0-p1.
std::vector<PointList> earthwork_selected_edge_chains(const EarthworkMeasurement& earthwork,
                                                      const std::vector<int>& segments)
{
    std::vector<PointList> chains;
    const PointList& pts = earthwork.points;
    const int n = static_cast<int>(pts.size());
    const std::vector<int> chosen = filtered_edges(segments, n);
    if (chosen.empty())
        return chains;
    std::vector<bool> selected(static_cast<std::size_t>(n), false);
    for (const int e : chosen)
        selected[static_cast<std::size_t>(e)] = true;
    // With every edge chosen there is no gap to start from; the ring repeats its first point to
    // include the closing edge.
    if (static_cast<int>(chosen.size()) == n) {
        PointList ring = pts;
        ring.push_back(pts.front());
        chains.push_back(std::move(ring));
        return chains;
    }
    // start becomes an edge that is not chosen but whose successor is, so a run passing over edge
    // 0 is not cut in two. The walk ends on start again, which closes the last run.
    int start = 0;
    for (int e = 0; e < n; ++e) {
        if (!selected[static_cast<std::size_t>(e)] && selected[static_cast<std::size_t>((e + 1) % n)]) {
            start = e;
            break;
        }
    }
    PointList open;
    for (int step = 1; step <= n; ++step) {
        const int e = (start + step) % n;
        if (selected[static_cast<std::size_t>(e)]) {
            if (open.empty())
                open.push_back(pts[static_cast<std::size_t>(e)]);
            open.push_back(pts[static_cast<std::size_t>((e + 1) % n)]);
        } else if (!open.empty()) {
            if (open.size() >= 2)
                chains.push_back(open);
            open.clear();
        }
    }
    if (open.size() >= 2)
        chains.push_back(open);
    return chains;
}

std::optional<Shape> earthwork_shape(const EarthworkMeasurement& earthwork)
{
    if (earthwork.points.size() < 3)
        return std::nullopt;
    return strict_polygon_shape(earthwork.points);
}

// Widens the footprint by the bottom offset all round and by the slope run along the chosen sides.
// A step that fails returns the plain footprint rather than a partly widened one.
std::optional<Shape> earthwork_selected_slope_shape(const EarthworkMeasurement& earthwork, double pxpm,
                                                    double bottom_offset_m, double slope_run_m)
{
    std::optional<Shape> footprint = earthwork_shape(earthwork);
    if (!footprint || !earthwork_usable_scale(pxpm))
        return footprint;
    const double b = std::max(0.0, earthwork_finite(bottom_offset_m)) * pxpm;
    const double r = std::max(0.0, earthwork_finite(slope_run_m)) * pxpm;
    std::optional<Shape> base = footprint;
    if (b > 0.0) {
        base = buffered(*footprint, b, BufferJoin::Round, BufferCap::Round);
        if (!base)
            return footprint;
    }
    if (!(r > 0.0))
        return base;
    const std::vector<int> sides = earthwork_effective_slope_segments(earthwork);
    if (sides.size() >= earthwork.points.size()) {
        std::optional<Shape> grown = buffered(*footprint, b + r, BufferJoin::Mitre, BufferCap::Flat);
        return grown ? grown : footprint;
    }
    std::vector<Shape> parts{*base};
    for (const PointList& chain : earthwork_selected_edge_chains(earthwork, sides)) {
        const std::optional<Shape> line = polyline_shape(chain);
        if (!line)
            return footprint;
        // The band is measured from the original edge, not from the widened base, hence b + r: an
        // offset of 0.5 m and a run of 2 m at 10 pixels per metre give 25 pixels. The line grows
        // to both sides, and the union merges the inner half with the base. Flat caps end the band
        // square at the ends of the chain, where round ones would reach past them.
        std::optional<Shape> band = buffered(*line, b + r, BufferJoin::Mitre, BufferCap::Flat);
        if (!band)
            return footprint;
        parts.push_back(std::move(*band));
    }
    if (parts.size() == 1)
        return base;
    std::optional<Shape> joined = unary_union(parts);
    return joined && !joined->is_empty() ? joined : footprint;
}

std::optional<Shape> earthwork_calculation_shape(const EarthworkMeasurement& earthwork, double pxpm)
{
    std::optional<Shape> footprint = earthwork_shape(earthwork);
    if (!footprint)
        return std::nullopt;
    if (earthwork_key(earthwork.kind) != QLatin1String("excavation") || !earthwork_usable_scale(pxpm))
        return footprint;
    const double depth = std::max(0.0, earthwork_finite(earthwork.depth));
    const double offset = std::max(0.0, earthwork_finite(earthwork.bottom_offset));
    // For a depth of 2 m at 45 degrees and a bottom offset of 0.5 m the run is 2 m, and the top
    // lies 2.5 m outside the outline, 25 pixels at 10 pixels per metre.
    const double run = earthwork_slope_run_m(depth, earthwork.slope_angle);
    const double top = earthwork_top_offset_m(offset, run);
    if (!(top > 0.0))
        return footprint;
    std::optional<Shape> result;
    // The stored sides are asked for here, not the effective ones, which are never empty for a
    // polygon and would hide that no side was chosen. Without a run the offset applies all round,
    // chosen sides or not.
    if (!earthwork_slope_segments_from_measurement(earthwork).empty() && run > 0.0)
        result = earthwork_selected_slope_shape(earthwork, pxpm, offset, run);
    else
        result = buffered(*footprint, top * pxpm, BufferJoin::Round, BufferCap::Round);
    if (!result || result->is_empty())
        return footprint;
    return result;
}

std::optional<Shape> earthwork_shape_with_offset(const EarthworkMeasurement& earthwork, double pxpm,
                                                 double offset_m, bool calculation)
{
    std::optional<Shape> shape =
        calculation ? earthwork_calculation_shape(earthwork, pxpm) : earthwork_shape(earthwork);
    const double offset = earthwork_finite(offset_m);
    if (!shape || !earthwork_usable_scale(pxpm) || std::abs(offset) <= 1e-9)
        return shape;
    std::optional<Shape> moved = buffered(*shape, offset * pxpm, BufferJoin::Mitre, BufferCap::Flat);
    // A buffer that fails leaves the shape as it was, while one that shrinks it to nothing gives
    // none: a square of 3 m with an offset of -2 m has no area left.
    if (!moved)
        return shape;
    if (moved->is_empty() || !(moved->area() > 0.0))
        return std::nullopt;
    return moved;
}

double earthwork_area_with_offset_m2(const EarthworkMeasurement& earthwork, double pxpm, double offset_m,
                                     bool calculation)
{
    if (!earthwork_usable_scale(pxpm))
        return 0.0;
    const std::optional<Shape> shape = earthwork_shape_with_offset(earthwork, pxpm, offset_m, calculation);
    if (!shape)
        return earthwork_area_m2(earthwork, pxpm);
    // Area scales with the square: 400 square pixels at 10 pixels per metre are 4 m2.
    return std::max(0.0, earthwork_finite(shape->area() / (pxpm * pxpm)));
}

std::optional<Shape> earthwork_overlap_shape(const EarthworkMeasurement& a, const EarthworkMeasurement& b,
                                             double pxpm, double a_offset_m, double b_offset_m,
                                             bool a_calculation_shape, bool b_calculation_shape)
{
    // Coordinates can be compared within one page only; the same numbers on another page mean
    // another place.
    if (a.pdf_path != b.pdf_path || a.page_index != b.page_index)
        return std::nullopt;
    const std::optional<Shape> sa = earthwork_shape_with_offset(a, pxpm, a_offset_m, a_calculation_shape);
    if (!sa)
        return std::nullopt;
    const std::optional<Shape> sb = earthwork_shape_with_offset(b, pxpm, b_offset_m, b_calculation_shape);
    if (!sb)
        return std::nullopt;
    // Most pairs on a page lie apart; their boxes tell so far cheaper than an overlay.
    const auto ba = shape_bounds(*sa);
    const auto bb = shape_bounds(*sb);
    // The comparisons are strict, so boxes that just touch still go to the overlay, and a shape
    // without bounds is not ruled out.
    if (ba && bb &&
        (ba->max_x < bb->min_x || bb->max_x < ba->min_x || ba->max_y < bb->min_y || bb->max_y < ba->min_y))
        return std::nullopt;
    std::optional<Shape> common = shape_intersection(*sa, *sb);
    if (!common || common->is_empty())
        return std::nullopt;
    return common;
}

double earthwork_overlap_area_m2(const EarthworkMeasurement& a, const EarthworkMeasurement& b, double pxpm,
                                 double a_offset_m, double b_offset_m, bool a_calculation_shape,
                                 bool b_calculation_shape)
{
    if (!earthwork_usable_scale(pxpm))
        return 0.0;
    const std::optional<Shape> common =
        earthwork_overlap_shape(a, b, pxpm, a_offset_m, b_offset_m, a_calculation_shape, b_calculation_shape);
    if (!common)
        return 0.0;
    return std::max(0.0, earthwork_finite(common->area() / (pxpm * pxpm)));
}

// One depth holds for the whole overlap, and the caller chooses it: 5 m2 at 1.2 m give 6 m3. A
// negative depth counts as 0.
double earthwork_overlap_volume_m3(const EarthworkMeasurement& a, const EarthworkMeasurement& b, double pxpm,
                                   double depth, double a_offset_m, double b_offset_m,
                                   bool a_calculation_shape, bool b_calculation_shape)
{
    const double area = earthwork_overlap_area_m2(a, b, pxpm, a_offset_m, b_offset_m, a_calculation_shape,
                                                  b_calculation_shape);
    if (!(area > 0.0))
        return 0.0;
    return earthwork_finite(area * std::max(0.0, earthwork_finite(depth)));
}

// The two earthworks are not interchangeable: the first is measured as a line, the second as an
// area in its calculation shape, so a pipe also counts where it runs through the slope of an
// excavation.
double earthwork_overlap_length_m(const EarthworkMeasurement& line_earthwork,
                                  const EarthworkMeasurement& area_earthwork, double pxpm,
                                  double area_offset_m)
{
    if (line_earthwork.pdf_path != area_earthwork.pdf_path ||
        line_earthwork.page_index != area_earthwork.page_index || !earthwork_usable_scale(pxpm) ||
        line_earthwork.points.size() < 2)
        return 0.0;
    const std::optional<Shape> area = earthwork_shape_with_offset(area_earthwork, pxpm, area_offset_m, true);
    if (!area)
        return 0.0;
    const std::optional<double> inside = polyline_length_inside(*area, line_earthwork.points);
    if (!inside)
        return 0.0;
    return std::max(0.0, earthwork_finite(*inside / pxpm));
}

// The absolute value makes the result the same whether the outline was drawn clockwise or not.
double earthwork_area_m2(const EarthworkMeasurement& earthwork, double pxpm)
{
    if (!earthwork_usable_scale(pxpm) || earthwork.points.size() < 3)
        return 0.0;
    return earthwork_finite(std::abs(polygon_area(earthwork.points)) / (pxpm * pxpm));
}

double earthwork_length_m(const EarthworkMeasurement& earthwork, double pxpm)
{
    if (!earthwork_usable_scale(pxpm) || earthwork.points.size() < 2)
        return 0.0;
    return earthwork_finite(polyline_length(earthwork.points) / pxpm);
}

// The list should name each edge once, since a repeated number adds its length again.
double earthwork_edge_length_m(const EarthworkMeasurement& earthwork, const std::vector<int>& segments,
                               double pxpm)
{
    const PointList& pts = earthwork.points;
    if (!earthwork_usable_scale(pxpm) || pts.size() < 3)
        return 0.0;
    const int n = static_cast<int>(pts.size());
    double total = 0.0;
    for (const int e : segments) {
        if (e < 0 || e >= n)
            continue;
        // An edge with a point that is no number adds nothing; the others still count.
        const double part =
            dist(pts[static_cast<std::size_t>(e)], pts[static_cast<std::size_t>((e + 1) % n)]);
        if (std::isfinite(part) && std::isfinite(total + part))
            total += part;
    }
    return earthwork_finite(total / pxpm);
}

// The run is the depth divided by the tangent of the angle from the horizontal: 2 m at 45 degrees
// gives 2 m, 3 m at 60 degrees about 1.73 m.
double earthwork_slope_run_m(double depth, double slope_angle_deg)
{
    const double d = std::max(0.0, earthwork_finite(depth));
    const double angle = clamp_angle(slope_angle_deg);
    // A wall at 89.999 degrees or more counts as vertical and has no run. An angle of 0 also gives
    // none, where the formula would give an endless slope.
    if (!(d > 0.0) || !(angle > 0.0) || !(angle < 89.999))
        return 0.0;
    const double tangent = std::max(std::tan(angle * std::numbers::pi / 180.0), 1e-9);
    return earthwork_finite(d / tangent);
}

// Both parts are cut off at 0 separately, so a negative offset does not eat into the run: -1 and 2
// give 2, not 1.
double earthwork_top_offset_m(double bottom_offset_m, double slope_run_m)
{
    return std::max(0.0, earthwork_finite(bottom_offset_m)) + std::max(0.0, earthwork_finite(slope_run_m));
}

// The cell limits count cells along the longer side of the bounds, not in the whole grid. A result
// of 0 means no cell size could be chosen, so a caller must test for it before dividing.
double earthwork_volume_sample_cell_px(const ShapeBounds& bounds, double pxpm, double target_m, double min_px,
                                       double max_cells, double min_cells)
{
    if (!earthwork_usable_scale(pxpm))
        return 0.0;
    const double w = bounds.width();
    const double h = bounds.height();
    if (!std::isfinite(w) || !std::isfinite(h))
        return 0.0;
    // At 10 pixels per metre, a target of 0.5 m and a minimum of 4 pixels give 5. A longer side of
    // 2000 pixels would then need 400 cells; with a maximum of 200 the cell grows to 10.
    double cell = std::max(pxpm * std::max(0.0, earthwork_finite(target_m)), min_px);
    const double longer = std::max(w, h);
    // A small shape gets finer cells, but not below 4 pixels: with a cell of 5, a side of 50
    // pixels and at least 20 cells wanted, 2.5 would be needed and 4 is used, so the minimum count
    // can be missed.
    if (longer / cell > max_cells)
        cell = longer / max_cells;
    else if (longer / cell < min_cells && longer > 0.0)
        cell = std::max(longer / min_cells, 4.0);
    return cell;
}

} // namespace kelvoran
