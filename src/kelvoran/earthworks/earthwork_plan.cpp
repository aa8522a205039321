/*
 * Turns one earthwork into plain drawing data. earthwork_plan_drawing picks a form from the kind
 * and the point count: an open line, a one-point marker or a closed polygon, and returns early for
 * the first two. A polygon gets its main path and label, then the helpers append to the same
 * drawing: slope sides and net overlaps for excavations, offset outlines whatever the kind, kerbs
 * for roads. The z values spread over these functions form one scale, so a change to one has to be
 * checked against the others. No state is kept between calls.
 */
#include "kelvoran/earthworks/earthwork_plan.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/sub_component.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvoran {

namespace {

// The bases lie 0.5 apart while the size bonus adds up to 4, so size can outweigh kind: a tiny
// stripping comes close to 5.0 and lies over a huge road at 2.5. A kind not named here shares the
// base of fill.
double kind_base_z(const QString& kind)
{
    if (kind == QLatin1String("stripping"))
        return 1.0;
    if (kind == QLatin1String("excavation"))
        return 1.5;
    if (kind == QLatin1String("fill"))
        return 2.0;
    if (kind == QLatin1String("road") || kind == QLatin1String("area"))
        return 2.5;
    return 2.0;
}

QString two(double value)
{
    // Format 'f' keeps large values out of exponent notation: 1234567 gives "1234567.00".
    return QString::number(earthwork_finite(value), 'f', 2);
}

bool finite_point(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The outer rings of a shape's polygon parts with three corners or more.
std::vector<PointList> outer_rings(const std::optional<Shape>& shape)
{
    std::vector<PointList> rings;
    if (!shape || shape->is_empty())
        return rings;
    for (const Polygon& part : shape->polygons()) {
        // A shell of one or two points encloses nothing to fill. Callers take an empty result as
        // nothing to draw and add no path.
        if (part.shell.size() >= 3)
            rings.push_back(part.shell);
    }
    return rings;
}

// The centroid serves when the outline has an area and the result is finite; otherwise the label
// goes to the plain mean of the corners, as for points that all lie on one line.
Point label_point(const PointList& points)
{
    if (polygon_area(points) > 0.0) {
        const Point c = polygon_centroid(points);
        if (finite_point(c))
            return c;
    }
    Point sum{0.0, 0.0};
    for (const Point& p : points) {
        sum.x += p.x;
        sum.y += p.y;
    }
    // At least 1, so an empty list gives the origin instead of a division by zero.
    const double n = static_cast<double>(std::max<std::size_t>(points.size(), 1));
    return {sum.x / n, sum.y / n};
}

std::optional<Rgb> parse_hex_colour(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(0, 1);
    // Exactly six digits are taken, so the short form "#fc0" gives no colour and the caller's
    // default applies.
    if (hex.size() != 6)
        return std::nullopt;
    bool ok = false;
    const uint value = hex.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // One byte per channel, red highest: "ffcc00" gives 255, 204, 0.
    return Rgb{static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
               static_cast<int>(value & 0xff)};
}

// Whether the left-hand normal (−dy, dx) of the outline's edges points into the polygon, so that
// ticks must turn round to point away from it. For a simple outline the inside lies on one side of
// every edge, given by the sign of its shoelace sum; a self-crossing outline has no footprint and
// keeps the normal as it is.
bool outward_flip(const EarthworkMeasurement& e)
{
    const std::size_t n = e.points.size();
    if (n < 3 || !earthwork_shape(e))
        return false;
    double twice_area = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& p = e.points[i];
        const Point& q = e.points[(i + 1) % n];
        twice_area += p.x * q.y - q.x * p.y;
    }
    // For the corners (0,0), (1,0), (1,1), (0,1) the sum is 2, so the answer is true: the normal
    // of the first edge is (0, 1), which points into the square, and turning it gives (0, -1),
    // away from it.
    return twice_area > 0.0;
}

// Takes the flip as an argument because finding it builds the earthwork's shape; callers with
// several edges work it out once and pass it to each call.
std::vector<PointList> slope_side_ticks(const EarthworkMeasurement& e, int edge, double pxpm, bool flip)
{
    std::vector<PointList> ticks;
    const std::size_t n = e.points.size();
    if (n < 3 || edge < 0 || static_cast<std::size_t>(edge) >= n || !earthwork_usable_scale(pxpm))
        return ticks;
    const Point& a = e.points[static_cast<std::size_t>(edge)];
    const Point& b = e.points[(static_cast<std::size_t>(edge) + 1) % n];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    // The length is a divisor below, and a NaN would pass through the clamp into the cast to int,
    // so both cases end here with no ticks.
    if (!std::isfinite(length) || length <= 1e-6)
        return ticks;
    const double sign = flip ? -1.0 : 1.0;
    const double nx = sign * -dy / length;
    const double ny = sign * dx / length;
    // Tick length and spacing follow the scale but have a floor in drawing units, so they stay
    // visible at small scales: the floors apply below a pxpm of 40 for the length and 37.5 for the
    // spacing.
    const double tick = std::max(0.45 * pxpm, 18.0);
    const double spacing = std::max(1.2 * pxpm, 45.0);
    // Clamped as a double: an edge far longer than any page would overflow the int first.
    const int count = static_cast<int>(std::clamp(std::floor(length / spacing) + 1.0, 2.0, 18.0));
    ticks.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Each tick stands in the middle of its share of the edge, so none falls on a corner where
        // two sides meet. With a pxpm of 50 the spacing is 60, and an edge of 300 gets 5 + 1 = 6
        // ticks, at 25, 75 and so on up to 275.
        const double t = (i + 0.5) / count;
        const Point p{a.x + dx * t, a.y + dy * t};
        ticks.push_back({p, Point{p.x + nx * tick, p.y + ny * tick}});
    }
    return ticks;
}

void add_slope_sides(EarthworkPlanDrawing& out, const EarthworkMeasurement& e, double pxpm,
                     const EarthworkPlanState& state)
{
    // A positive slope angle shows the sides by itself; the two state flags show them even for an
    // earthwork without one, so that its sides can be seen while they are chosen.
    const bool shown = earthwork_finite(e.slope_angle) > 0.0 || state.slope_sides_shown || state.in_edit;
    if (!shown)
        return;
    const bool marked = state.in_edit || state.slope_sides_shown;
    const bool strong = marked || state.in_focus;
    const double width = strong ? 10.5 : 7.0;
    const double underlay = width + (strong ? 6.0 : 3.5);
    // Marked sides go to 98, over the level marks at 70 and the overlaps at 94. Otherwise 48 keeps
    // them over lines at 44 but under the marks. Focus alone widens the strokes and does not raise
    // them.
    const double base_z = marked ? 98.0 : 48.0;
    const std::size_t n = e.points.size();
    // Three paths share the same edges: a wider dark stroke half a layer below, which shows as a
    // border on both sides of the red one, and the ticks just above. At full strength the widths
    // are 16.5 and 10.5, so 3 units of border show on each side.
    EarthworkPlanPath under{.pen = kEarthworkSlopeUnderlay, .width = underlay, .z = base_z - 0.5};
    EarthworkPlanPath side{.pen = kEarthworkSlopeSide, .width = width, .z = base_z};
    EarthworkPlanPath ticks{.pen = kEarthworkSlopeTick, .width = 3.2, .z = base_z + 0.4};
    // The effective segments fall back to all edges when none are chosen, so their list can't tell
    // the two cases apart; the stored list is read separately to pick the label wording.
    const bool stored = !earthwork_slope_segments_from_measurement(e).empty();
    const bool flip = outward_flip(e);
    for (const int i : earthwork_effective_slope_segments(e)) {
        // Stored indexes may be older than the outline, so one outside it is skipped before it is
        // used to read the points.
        if (i < 0 || static_cast<std::size_t>(i) >= n)
            continue;
        const Point& a = e.points[static_cast<std::size_t>(i)];
        const Point& b = e.points[(static_cast<std::size_t>(i) + 1) % n];
        under.parts.push_back({a, b});
        side.parts.push_back({a, b});
        for (PointList& tick : slope_side_ticks(e, i, pxpm, flip))
            ticks.parts.push_back(std::move(tick));
        if (marked) {
            // Numbered from 1 for the reader, so edge 0 is "Slope side 1". The last value takes
            // these labels out of the label rule, so they show even when ordinary labels are off.
            out.labels.push_back({stored ? QStringLiteral("Slope side %1").arg(i + 1) : QStringLiteral("Slope all sides"),
                                  Point{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}, 8, false});
        }
    }
    // Collected over all edges first, so a side set costs at most three paths however many edges
    // it has. Empty ones are left out, and the locals are spent after the move.
    for (EarthworkPlanPath* path : {&under, &side, &ticks}) {
        if (!path->parts.empty())
            out.paths.push_back(std::move(*path));
    }
}

void add_net_overlaps(EarthworkPlanDrawing& out, const EarthworkMeasurement& e, const EarthworkCalculator& calculator,
                      const EarthworkPlanState& state)
{
    // Overlaps are worked out only for a net earthwork in focus or under edit, since each one
    // compares it with the whole list of earthworks.
    if (!e.net || !(state.in_focus || state.in_edit))
        return;
    const std::optional<Shape> own = earthwork_shape(e);
    if (!own)
        return;
    const std::optional<ShapeBounds> own_box = shape_bounds(*own);
    // One scale is enough for both shapes, because the loop keeps only earthworks of the same PDF
    // and page.
    const double pxpm = calculator.scale(e);
    for (const EarthworkMeasurement& other : calculator.earthworks()) {
        // The point count first: the thousands of height marks go without their kind compared.
        if (other.points.size() < 3 || other.id == e.id || other.pdf_path != e.pdf_path ||
            other.page_index != e.page_index)
            continue;
        const QString kind = earthwork_key(other.kind);
        if (kind != QLatin1String("stripping") && kind != QLatin1String("excavation"))
            continue;
        if (own_box) {
            // Most pairs are far apart: their boxes tell so without a shape.
            double x0 = other.points.front().x, x1 = x0, y0 = other.points.front().y, y1 = y0;
            for (const Point& p : other.points) {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
            // Strict comparisons, so boxes that merely touch still go on to the exact overlap.
            // Without a box for the own shape this shortcut is left out and each remaining
            // candidate is tested exactly.
            if (x1 < own_box->min_x || x0 > own_box->max_x || y1 < own_box->min_y || y0 > own_box->max_y)
                continue;
        }
        const std::optional<Shape> overlap = earthwork_overlap_shape(e, other, pxpm);
        std::vector<PointList> rings = outer_rings(overlap);
        if (rings.empty())
            continue;
        // One path for each overlapping earthwork, so where several overlap the same spot their
        // translucent fills build up. The outline's alpha comes to 152. Layers 94 and 44 keep the
        // fill under the slope sides at 98 and 48.
        out.paths.push_back({.parts = std::move(rings),
                             .closed = true,
                             .pen = kEarthworkOverlapFill,
                             .pen_alpha = std::min(82 + 70, 220),
                             .width = 1.4,
                             .fill = kEarthworkOverlapFill,
                             .fill_alpha = 82,
                             .z = state.in_edit ? 94.0 : 44.0});
    }
}

void add_offset_outlines(EarthworkPlanDrawing& out, const EarthworkMeasurement& e, double pxpm)
{
    const bool excavation = earthwork_key(e.kind) == QLatin1String("excavation");
    std::set<long long> seen;
    for (const Json& row : e.subcomponents) {
        if (!row.is_object())
            continue;
        const Json& parameters = member(row, "parameters");
        if (!parameters.is_object())
            continue;
        // A missing or unreadable offset becomes 0 and the row is skipped, as its outline would
        // only repeat the polygon's own. Negative offsets pass, because the test takes the
        // absolute value.
        const double offset = earthwork_finite(engine_real(member(parameters, "offset")).value_or(0.0));
        if (std::abs(offset) <= 1e-9)
            continue;
        // Rows often share an offset, and repeated dashes on one line would darken it. The key is
        // the offset in millionths, which avoids comparing doubles for equality: 0.3 becomes
        // 300000, and a second row with 0.3 adds nothing.
        if (!seen.insert(std::llround(offset * 1e6)).second)
            continue;
        std::vector<PointList> rings = outer_rings(earthwork_shape_with_offset(e, pxpm, offset, excavation));
        if (rings.empty())
            continue;
        out.paths.push_back({.parts = std::move(rings),
                             .closed = true,
                             .pen = e.color,
                             .pen_alpha = 125,
                             .width = 1.2,
                             .dashed = true,
                             .z = 24.0});
    }
}

void add_kerbs(EarthworkPlanDrawing& out, const EarthworkMeasurement& e, const EarthworkPlanState& state)
{
    const int n = static_cast<int>(e.points.size());
    for (std::size_t index = 0; index < e.subcomponents.size(); ++index) {
        const Json& row = e.subcomponents[index];
        if (!row.is_object() || !truthy(member(row, "edge_feature")))
            continue;
        // The index counts all sub-rows, those without the edge feature included, so it must be
        // the position in the full list and not a count of kerbs. The row under edit is left out
        // of this drawing.
        if (state.edge_row_under_edit && *state.edge_row_under_edit == static_cast<int>(index))
            continue;
        const Rgb colour =
            parse_hex_colour(json_string(row, "edge_color")).value_or(kEarthworkDefaultEdge);
        // One path for each row, so each keeps its own colour. Layer 45 puts kerbs just over lines
        // at 44.
        EarthworkPlanPath path{.pen = colour, .width = 4.0, .z = 45.0};
        for (const int i : earthwork_edge_segments_from_payload(row, n)) {
            if (i < 0 || i >= n)
                continue;
            path.parts.push_back({e.points[static_cast<std::size_t>(i)],
                                  e.points[static_cast<std::size_t>((i + 1) % n)]});
        }
        if (!path.parts.empty())
            out.paths.push_back(std::move(path));
    }
}

} // namespace

double earthwork_plan_z(const EarthworkMeasurement& earthwork)
{
    const QString kind = earthwork_key(earthwork.kind);
    if (earthwork_is_level_mark_kind(kind) || earthwork.points.size() == 1)
        return 70.0;
    if (earthwork_is_line_kind(kind))
        return 44.0;
    const double area = earthwork.points.size() >= 3 ? std::abs(polygon_area(earthwork.points)) : 0.0;
    double bonus = 8.0;
    if (std::isfinite(area) && area > 0.0)
        bonus = std::clamp(8.0 - std::log10(area + 1.0), 0.0, 8.0);
    // An excavation with an outline area of 999 gets a bonus of 8 − log10(1000) = 5, so its layer
    // is 1.5 + 2.5 = 4.0. An outline without area keeps the full bonus. The result stays between
    // 1.0 and 6.5, below the outlines at 23 and 24.
    return kind_base_z(kind) + 0.5 * bonus;
}

QString earthwork_polygon_label_text(const EarthworkMeasurement& e, double area_m2,
                                     const std::optional<LevelSummary>& levels, const QString& system)
{
    const QString tool = earthwork_display_tool(e);
    // The unit conversion gets "Linear" in place of "Level"; other tool names are passed on as
    // they are.
    const QString type = tool == QLatin1String("Level") ? QStringLiteral("Linear") : tool;
    // All four values go into one arg call, which fills the markers in a single pass, so a "%2"
    // inside the earthwork's name stays as typed. The later parts are formatted by themselves and
    // then appended for the same reason.
    QString text = QStringLiteral("%1: %2 / %3 %4")
                       .arg(e.name, format_area(earthwork_finite(area_m2), system),
                            two(convert_value_for_display(type, earthwork_finite(e.value), system)), e.unit);
    if (earthwork_finite(e.deducted) > 0.0)
        text += QStringLiteral(" (deducted %1)").arg(two(convert_value_for_display(type, e.deducted, system)));
    if (levels && earthwork_key(e.kind) == QLatin1String("excavation")) {
        text += QStringLiteral("\nAvg levels: existing %1 / bottom %2 / depth %3 %4")
                    .arg(two(length_to_display(levels->existing, system)),
                         two(length_to_display(levels->bottom, system)),
                         two(length_to_display(levels->depth, system)), length_unit_label(system));
    }
    return text;
}

std::vector<PointList> earthwork_slope_side_ticks(const EarthworkMeasurement& e, int edge, double pxpm)
{
    return slope_side_ticks(e, edge, pxpm, outward_flip(e));
}

std::vector<PointList> earthwork_slope_side_ticks(const EarthworkMeasurement& e, const std::vector<int>& edges,
                                                  double pxpm)
{
    std::vector<PointList> out;
    const bool flip = outward_flip(e);
    // Ticks come in the order of the edges given. An edge that yields none leaves no gap, so
    // positions in the result don't map back to edges.
    for (const int edge : edges) {
        for (PointList& tick : slope_side_ticks(e, edge, pxpm, flip))
            out.push_back(std::move(tick));
    }
    return out;
}

EarthworkPlanDrawing earthwork_plan_drawing(const EarthworkMeasurement& e, const EarthworkCalculator& calculator,
                                            const EarthworkPlanState& state)
{
    EarthworkPlanDrawing out;
    out.color = e.color;
    const QString kind = earthwork_key(e.kind);
    const QString& system = state.unit_system;
    const double pxpm = calculator.scale(e);
    const double z = earthwork_plan_z(e);
    const bool focus = state.in_focus;
    // Under edit the label shows even where the label mode would hide it.
    const bool label = state.label_allowed || state.in_edit;
    for (const Point& p : e.points) {
        // One non-finite point leaves the drawing with its colour only, so the geometry below can
        // count on finite coordinates.
        if (!finite_point(p))
            return out;
    }
    // Tested before the one-point case, so a line kind with a single point draws nothing rather
    // than a marker.
    if (earthwork_is_line_kind(kind)) {
        if (e.points.size() < 2)
            return out;
        out.paths.push_back({.parts = {e.points}, .pen = e.color, .width = focus ? 5.0 : 3.0, .z = z, .main = true});
        if (label) {
            out.labels.push_back({QStringLiteral("%1: %2").arg(e.name, format_length(earthwork_length_m(e, pxpm), system)),
                                  e.points[e.points.size() / 2]});
        }
        return out;
    }
    if (e.points.size() == 1) {
        out.marker = EarthworkPlanMarker{e.points.front(), focus ? 7.0 : 5.0, focus ? 2.2 : 1.5, z};
        if (label) {
            // Other one-point kinds than the existing level show the planned level.
            const double level = kind == QLatin1String("existing_level") ? e.existing_level : e.planned_level;
            const Point& p = e.points.front();
            out.labels.push_back({two(length_to_display(earthwork_finite(level), system)), Point{p.x + 8.0, p.y - 8.0}});
        }
        return out;
    }
    if (e.points.size() < 3)
        return out;
    out.paths.push_back({.parts = {e.points},
                         .closed = true,
                         .pen = e.color,
                         .width = focus ? 4.0 : 2.0,
                         .fill = e.color,
                         .fill_alpha = focus ? 120 : 70,
                         .z = z,
                         .main = true});
    if (label) {
        const bool excavation = kind == QLatin1String("excavation");
        std::optional<LevelSummary> levels;
        // The level summary is asked for only when a label will show it.
        if (excavation)
            levels = calculator.excavation_level_summary(e);
        out.labels.push_back({earthwork_polygon_label_text(e, earthwork_area_m2(e, pxpm), levels, system),
                              label_point(e.points)});
    }
    if (kind == QLatin1String("excavation")) {
        const std::optional<Shape>& calc = calculator.calculation_shape(e);
        const std::optional<Shape> drawn = earthwork_shape(e);
        // The dashed outline appears only where the calculation shape is larger than the drawn
        // one. The margin of 1e-6 absorbs rounding, so two equal shapes don't get a second outline
        // on top of the first.
        if (calc && drawn && calc->area() > drawn->area() + 1e-6) {
            std::vector<PointList> rings = outer_rings(calc);
            if (!rings.empty()) {
                out.paths.push_back({.parts = std::move(rings),
                                     .closed = true,
                                     .pen = kEarthworkCalcOutline,
                                     .width = 1.2,
                                     .dashed = true,
                                     .z = 23.0});
            }
        }
        add_slope_sides(out, e, pxpm, state);
        add_net_overlaps(out, e, calculator, state);
    }
    add_offset_outlines(out, e, pxpm);
    if (kind == QLatin1String("road"))
        add_kerbs(out, e, state);
    return out;
}

} // namespace kelvoran
