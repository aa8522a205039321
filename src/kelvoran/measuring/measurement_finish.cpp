/*
 * Checks and measures drawn shapes before they are stored. Outline and hole checks return a
 * cleaned or clipped outline with a refusal reason, which a matching function turns into status
 * text. The value functions pass the scale through usable_scale and their results through
 * finite_or_zero, so a bad scale or an overflow gives 0 instead of NaN or infinity. Nothing is
 * kept between calls and the inputs are only read, so storing a result is up to the caller.
 * area_value_with_holes reads the holes from the measurement, so a new hole counts only once it
 * has been added there.
 */
#include "kelvoran/measuring/measurement_finish.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/measuring/measurement_drawing.h"
#include "kelvoran/measuring/measurement_labels.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvoran::measurement_finish {

namespace {

// Twice the signed area of the triangle o, a, b: the sign tells on which side of the line o-a the
// point b lies, and 0 means all three are in line. For (0,0), (4,0), (4,3) it is 12.
double cross_of(const Point& o, const Point& a, const Point& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Only a bounding box test. It is right for points already known to lie on the line through a and
// b, so segments_meet checks the cross product first.
bool on_segment(const Point& a, const Point& b, const Point& p, double eps)
{
    return std::min(a.x, b.x) - eps <= p.x && p.x <= std::max(a.x, b.x) + eps &&
           std::min(a.y, b.y) - eps <= p.y && p.y <= std::max(a.y, b.y) + eps;
}

// Whether the closed segments a-b and c-d meet (touching counts).
bool segments_meet(const Point& a, const Point& b, const Point& c, const Point& d)
{
    // Quick way out when the bounding boxes are apart. The comparisons are strict, so boxes that
    // merely touch go on to the full test.
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    // Cross products grow with length squared and coordinates with length, hence two tolerances.
    // For segments of 1000 units, eps is 0.001 and tol is 0.000001. The floor of 1.0 keeps very
    // short segments from shrinking both to nothing.
    const double scale = std::max({dist(a, b), dist(c, d), 1.0});
    const double eps = 1e-9 * scale * scale;
    const double d1 = cross_of(c, d, a);
    const double d2 = cross_of(c, d, b);
    const double d3 = cross_of(a, b, c);
    const double d4 = cross_of(a, b, d);
    // A true crossing: the ends of each segment lie clearly on opposite sides of the other.
    if (((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) &&
        ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps)))
        return true;
    const double tol = 1e-9 * scale;
    // The touching cases: an end of one segment lies on the other. This also catches segments that
    // overlap along one line, where all four products are near 0.
    return (std::abs(d1) <= eps && on_segment(c, d, a, tol)) ||
           (std::abs(d2) <= eps && on_segment(c, d, b, tol)) ||
           (std::abs(d3) <= eps && on_segment(a, b, c, tol)) ||
           (std::abs(d4) <= eps && on_segment(a, b, d, tol));
}

// The largest polygon part's outline, open.
PointList largest_shell(const Shape& shape)
{
    PointList best;
    // Starts below zero so that even a part of area 0 is taken. Among equal parts the first stays,
    // and a shape without polygons gives an empty outline.
    double best_area = -1.0;
    for (const Polygon& part : shape.polygons()) {
        const double area = polygon_area(part.shell);
        if (area > best_area) {
            best_area = area;
            best = part.shell;
        }
    }
    return best;
}

} // namespace

double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// Returns 0 for every scale that cannot be used, so callers test for 0 before dividing.
double usable_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0 ? pxpm : 0.0;
}

// The finite check runs before the clamp, which would let NaN through. An infinite height
// therefore becomes 0, not the maximum.
double sane_height_m(double height_m)
{
    return std::clamp(finite_or_zero(height_m), 0.0, kMaxWallHeightM);
}

int fill_alpha_for_opacity(double opacity_percent)
{
    // Limited to 0 to 100 before the cast, so the number always fits an int. 50 percent gives 127,
    // as the fraction is cut off.
    const double alpha = std::trunc(std::clamp(finite_or_zero(opacity_percent), 0.0, 100.0) * 2.55);
    return std::clamp(static_cast<int>(alpha), 0, 255);
}

// ---- Points --------------------------------------------------------------------------------------

bool repeats_last_point(const PointList& points, const Point& point)
{
    // An empty list repeats nothing, so a first point is never taken for a repeat.
    return !points.empty() && dist(points.back(), point) <= kRepeatedPointTolerance;
}

// Compares each edge with the next one for spikes and with the edges that are not its neighbours
// for contact, the closing edge included. The ring must not repeat its first point at the end: the
// edge before the repeat would then touch the first edge and count as a crossing.
// check_area_outline removes such points beforehand.
bool ring_edges_cross(const PointList& ring)
{
    const std::size_t n = ring.size();
    if (n < 3)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = ring[i];
        const Point& b = ring[(i + 1) % n];
        // A spike: the next edge runs straight back along this one.
        const Point& c = ring[(i + 2) % n];
        const double turn = cross_of(a, b, c);
        const double along = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
        // In line and pointing backwards. From (0,0) to (10,0) and back to (4,0), turn is 0 and
        // along is -60, a spike. A repeated point gives along 0 and is not one.
        if (std::abs(turn) <= 1e-9 * std::max(1.0, dist(a, b) * dist(b, c)) && along < 0.0)
            return true;
        // Starts two edges on, because neighbouring edges share a corner and would always meet.
        for (std::size_t j = i + 2; j < n; ++j) {
            // The first and the last edge are neighbours too, through the ring's starting corner.
            if (i == 0 && j == n - 1)
                continue;
            if (segments_meet(a, b, ring[j], ring[(j + 1) % n]))
                return true;
        }
    }
    return false;
}

OutlineCheck check_area_outline(const PointList& points)
{
    OutlineCheck check;
    check.points = points;
    // A loop, since several final points may sit on the first one. It stops at one point, and a
    // distance of NaN ends it as well.
    while (check.points.size() > 1 &&
           dist(check.points.front(), check.points.back()) <= kRepeatedPointTolerance)
        check.points.pop_back();
    const bool finite = std::all_of(check.points.begin(), check.points.end(),
                                    [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
    // The order decides which reason is given. Points that are not finite are reported as too few
    // and never reach the geometry. Crossing is tested before area, because the halves of a figure
    // eight can cancel out and would otherwise be reported as too small.
    if (check.points.size() < 3 || !finite)
        check.refusal = OutlineRefusal::TooFewPoints;
    else if (ring_edges_cross(check.points))
        check.refusal = OutlineRefusal::SelfCrossing;
    else if (polygon_area(check.points) < kMinOutlineArea)
        check.refusal = OutlineRefusal::TooSmall;
    return check;
}

QString outline_refusal_status(OutlineRefusal refusal)
{
    switch (refusal) {
    case OutlineRefusal::None:
        return {};
    case OutlineRefusal::TooFewPoints:
        return QStringLiteral("The outline needs at least 3 different points; keep drawing.");
    case OutlineRefusal::TooSmall:
        return QStringLiteral("The outline encloses no area; keep drawing or press Esc.");
    case OutlineRefusal::SelfCrossing:
        return QStringLiteral("The outline crosses itself and was not stored; press Esc and draw it again.");
    }
    return {};
}

// ---- Ids -------------------------------------------------------------------------------------------

int free_measurement_id(const std::vector<Measurement>& measurements, int counter)
{
    // One pass is enough because id only rises: counter 3 with ids 2, 7 and 5 gives 8. Gaps are
    // not filled, and the largest int is passed over because adding 1 would overflow.
    int id = std::max(counter, 1);
    for (const Measurement& m : measurements) {
        if (m.id >= id && m.id < std::numeric_limits<int>::max())
            id = m.id + 1;
    }
    return id;
}

// ---- Values ------------------------------------------------------------------------------------

WallValues wall_values(const PointList& points, double pxpm, double height_m)
{
    WallValues values;
    const double scale = usable_scale(pxpm);
    // 500 units at 50 per metre is 10 m, and with a height of 2.5 the area is 25. Without a scale
    // the length and area are 0, but the height is still returned.
    values.length_m = scale > 0.0 ? finite_or_zero(polyline_length(points) / scale) : 0.0;
    values.height_m = sane_height_m(height_m);
    values.area_m2 = values.length_m * values.height_m;
    return values;
}

LineValues line_values(const PointList& points, const Item& item, double pxpm)
{
    LineValues values;
    const double scale = usable_scale(pxpm);
    values.plan_length_m = scale > 0.0 ? finite_or_zero(polyline_length(points) / scale) : 0.0;
    // The pitch factor goes into the value only; plan_length_m stays the flat length.
    values.value = finite_or_zero(values.plan_length_m * item_pitch_factor(item));
    return values;
}

AreaValues area_values(const PointList& outline, const std::optional<std::vector<PointList>>& holes,
                       const Item& item, double pxpm)
{
    AreaValues values;
    const double scale = usable_scale(pxpm);
    // Without a scale every quantity keeps its default. A caller that wants to keep a stored value
    // has to handle this first, as area_value_with_holes does.
    if (scale <= 0.0)
        return values;
    // Summed in place: a gross area can hold a thousand room holes, not worth copying each time.
    double net = polygon_area(outline);
    if (holes) {
        for (const PointList& hole : *holes) {
            if (hole.size() >= 3)
                net -= polygon_area(hole);
        }
    }
    // With a scale of 100, an outline of 200000 square units and a hole of 50000 give 15 m2 plan
    // and 20 m2 gross.
    values.plan_area_m2 = std::max(0.0, finite_or_zero(std::max(0.0, net) / (scale * scale)));
    values.gross_area_m2 = finite_or_zero(polygon_area(outline) / (scale * scale));
    // A copy with the first point repeated, so that the polyline length includes the closing edge.
    PointList closed = outline;
    if (closed.size() >= 2)
        closed.push_back(closed.front());
    values.perimeter_m = finite_or_zero(polyline_length(closed) / scale);
    if (item.typ == QLatin1String("Area") || item.typ == QLatin1String("Roof"))
        values.value = finite_or_zero(values.plan_area_m2 * item_pitch_factor(item));
    else if (item.typ == QLatin1String("Volume"))
        values.value = finite_or_zero(values.plan_area_m2 * std::max(0.0, finite_or_zero(item.depth)));
    else
        values.value = values.plan_area_m2;
    return values;
}

QString cutout_applied_status(const Item& cutout_item, double area_m2, const QString& base_name,
                              const QString& unit_system)
{
    return QStringLiteral("Cut-out '") + cutout_item.name + QStringLiteral("' (") +
           measurement_labels::fixed2(
               convert_value_for_display(QStringLiteral("Area"), area_m2, unit_system)) +
           QLatin1Char(' ') + cutout_item.unit + QStringLiteral(") applied to ") + base_name +
           QStringLiteral(". Draw next cut-out or press Esc to stop.");
}

// ---- Cut-outs ----------------------------------------------------------------------------------

bool is_cutout_base_type(const QString& typ)
{
    // Walls and cut-outs are not accepted as a base here.
    return typ == QLatin1String("Area") || typ == QLatin1String("Roof") || typ == QLatin1String("Volume") ||
           typ == QLatin1String("Facade");
}

// Keeps the part of a drawn hole that lies in the base and refuses it if that part overlaps an
// earlier hole. Callers should read the refusal before the outline, since some refusals may leave
// points in it.
HoleClip clip_hole_to_base(const Measurement& base, const PointList& drawn)
{
    HoleClip clip;
    const std::optional<Shape> base_shape = measurement_polygon_shape(base, false);
    const std::optional<Shape> drawn_shape = valid_polygon_shape(drawn);
    if (!base_shape || !drawn_shape) {
        // A base without a usable shape is reported as OutsideBase, even when the drawn outline is
        // unusable too.
        clip.refusal = base_shape ? HoleRefusal::BadOutline : HoleRefusal::OutsideBase;
        return clip;
    }
    const std::optional<Shape> inside = shape_intersection(*base_shape, *drawn_shape);
    if (!inside) {
        clip.refusal = HoleRefusal::BadOutline;
        return clip;
    }
    const double inside_area = inside->area();
    // The negated form also refuses an area of NaN.
    if (!(inside_area >= kMinOutlineArea)) {
        clip.refusal = HoleRefusal::OutsideBase;
        return clip;
    }
    // The areas may differ by about a millionth: 0.01 for a hole of 10000. Within that the drawn
    // points are kept; beyond it the hole is cut at the base's edge. If a concave base splits it
    // into pieces, only the largest is kept.
    const double drawn_area = drawn_shape->area();
    // Wholly inside: the points as drawn, in their order.
    clip.outline =
        std::abs(inside_area - drawn_area) <= 1e-6 * drawn_area + 1e-9 ? drawn : largest_shell(*inside);
    if (clip.outline.size() < 3) {
        clip.refusal = HoleRefusal::OutsideBase;
        return clip;
    }
    if (base.holes) {
        // Built from the clipped outline, so whatever was drawn outside the base cannot cause an
        // overlap.
        const std::optional<Shape> hole_shape = valid_polygon_shape(clip.outline);
        for (const PointList& earlier : *base.holes) {
            if (earlier.size() < 3 || !hole_shape)
                continue;
            const std::optional<Shape> earlier_shape = valid_polygon_shape(earlier);
            if (!earlier_shape)
                continue;
            const std::optional<Shape> overlap = shape_intersection(*hole_shape, *earlier_shape);
            // Overlaps smaller than the minimum outline area are allowed, so holes may share an
            // edge.
            if (overlap && overlap->area() >= kMinOutlineArea) {
                clip.refusal = HoleRefusal::OverEarlierHole;
                clip.outline.clear();
                return clip;
            }
        }
    }
    return clip;
}

QString hole_refusal_status(HoleRefusal refusal)
{
    switch (refusal) {
    case HoleRefusal::None:
        return {};
    case HoleRefusal::BadOutline:
        return QStringLiteral("Cut-out: the hole outline could not be read; draw it again.");
    case HoleRefusal::OutsideBase:
        return QStringLiteral("Cut-out: the hole lies outside the base; draw it inside the base.");
    case HoleRefusal::OverEarlierHole:
        return QStringLiteral("Cut-out: the hole overlaps an earlier hole of the base; draw it beside it.");
    }
    return {};
}

double area_value_with_holes(const Measurement& measurement, const Item& item, double pxpm)
{
    double scale = usable_scale(pxpm);
    if (scale <= 0.0) {
        // A base drawn before its scale was lost keeps the scale its stored value implies.
        const double scene = polygon_area(measurement.points);
        const double stored = finite_or_zero(measurement.value);
        // The scale follows from the stored value: 10000 square units stored as 4 m2 imply the
        // square root of 2500, so 50 units per metre. For a flat Area whose stored value counts no
        // hole yet, a new hole of 2500 then leaves 3 m2.
        if (measurement.points.size() >= 3 && scene > 0.0 && stored > 0.0)
            scale = usable_scale(std::sqrt(scene / stored));
        // With no scale to be had, the stored value stays, floored at 0, instead of the 0 that
        // area_values would give.
        if (scale <= 0.0)
            return std::max(0.0, stored);
    }
    return area_values(measurement.points, measurement.holes, item, scale).value;
}

} // namespace kelvoran::measurement_finish
