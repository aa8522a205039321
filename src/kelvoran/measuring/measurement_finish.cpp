#include "kelvoran/measuring/measurement_finish.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_visuals.h"

#include <QPainterPathStroker>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvoran::measurement_finish {

namespace {

QString fixed2(double value)
{
    return format_fixed(finite_or_zero(value), 2);
}

// Scene area less the holes of three points or more, never below 0.
double net_scene_area(const PointList& outline, const std::optional<std::vector<PointList>>& holes)
{
    double area = polygon_area(outline);
    if (holes) {
        for (const PointList& hole : *holes) {
            if (hole.size() >= 3)
                area -= polygon_area(hole);
        }
    }
    return std::max(0.0, finite_or_zero(area));
}

double cross_of(const Point& o, const Point& a, const Point& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool on_segment(const Point& a, const Point& b, const Point& p, double eps)
{
    return std::min(a.x, b.x) - eps <= p.x && p.x <= std::max(a.x, b.x) + eps &&
           std::min(a.y, b.y) - eps <= p.y && p.y <= std::max(a.y, b.y) + eps;
}

// Whether the closed segments a-b and c-d meet (touching counts).
bool segments_meet(const Point& a, const Point& b, const Point& c, const Point& d)
{
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return false;
    const double scale = std::max({dist(a, b), dist(c, d), 1.0});
    const double eps = 1e-9 * scale * scale;
    const double d1 = cross_of(c, d, a);
    const double d2 = cross_of(c, d, b);
    const double d3 = cross_of(a, b, c);
    const double d4 = cross_of(a, b, d);
    if (((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) &&
        ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps)))
        return true;
    const double tol = 1e-9 * scale;
    return (std::abs(d1) <= eps && on_segment(c, d, a, tol)) ||
           (std::abs(d2) <= eps && on_segment(c, d, b, tol)) ||
           (std::abs(d3) <= eps && on_segment(a, b, c, tol)) ||
           (std::abs(d4) <= eps && on_segment(a, b, d, tol));
}

QString perimeter_text(double perimeter_m, const QString& system)
{
    return perimeter_m > 0.0 ? QStringLiteral(" - Perim: ") + format_length(perimeter_m, system) : QString();
}

QString wall_gross_net_suffix(double gross, double deduction, double thickness, const QString& system)
{
    gross = std::max(0.0, finite_or_zero(gross));
    deduction = std::clamp(finite_or_zero(deduction), 0.0, gross);
    const double net = gross - deduction;
    QStringList parts{QStringLiteral("Gross ") + format_area(gross, system),
                      QStringLiteral("Net ") + format_area(net, system)};
    if (deduction > 0.0)
        parts << QStringLiteral("Openings -") + format_area(deduction, system);
    if (thickness > 0.0) {
        parts << QStringLiteral("Gross ") + format_volume(gross * thickness, system)
              << QStringLiteral("Net ") + format_volume(net * thickness, system);
    }
    return QStringLiteral(" - ") + parts.join(QStringLiteral(" / "));
}

QString finish_snapshot_suffix(const Measurement& wall, const Item& item, double gross, double net,
                               const QString& system)
{
    const QString tail = QStringLiteral(" - FINISH SNAPSHOT");
    if (item.finish_area_basis != QLatin1String("net_snapshot"))
        return tail;
    double g = finite_or_zero(wall.manual_wall_gross_area);
    if (g <= 0.0)
        g = finite_or_zero(gross);
    g = std::max(0.0, g);
    double n = finite_or_zero(wall.manual_wall_net_area);
    if (n <= 0.0)
        n = finite_or_zero(net);
    if (n <= 0.0)
        n = g;
    n = std::max(0.0, n);
    QString text = QStringLiteral(" - Gross ") + format_area(g, system) + QStringLiteral(" / Net ") +
                   format_area(n, system);
    if (g - n > 0.0)
        text += QStringLiteral(" / Openings -") + format_area(g - n, system);
    return text + tail;
}

bool has_manual_wall_area(const Measurement& wall)
{
    return !wall.manual_wall_net_note.isEmpty() || finite_or_zero(wall.manual_wall_gross_area) > 0.0;
}

// The largest polygon part's outline, open.
PointList largest_shell(const Shape& shape)
{
    PointList best;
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

double usable_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0 ? pxpm : 0.0;
}

double sane_height_m(double height_m)
{
    return std::clamp(finite_or_zero(height_m), 0.0, kMaxWallHeightM);
}

int fill_alpha_for_opacity(double opacity_percent)
{
    const double alpha = std::trunc(std::clamp(finite_or_zero(opacity_percent), 0.0, 100.0) * 2.55);
    return std::clamp(static_cast<int>(alpha), 0, 255);
}

// ---- Points --------------------------------------------------------------------------------------

bool repeats_last_point(const PointList& points, const Point& point)
{
    return !points.empty() && dist(points.back(), point) <= kRepeatedPointTolerance;
}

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
        if (std::abs(turn) <= 1e-9 * std::max(1.0, dist(a, b) * dist(b, c)) && along < 0.0)
            return true;
        for (std::size_t j = i + 2; j < n; ++j) {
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
    while (check.points.size() > 1 &&
           dist(check.points.front(), check.points.back()) <= kRepeatedPointTolerance)
        check.points.pop_back();
    const bool finite = std::all_of(check.points.begin(), check.points.end(),
                                    [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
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
    int id = std::max(counter, 1);
    for (const Measurement& m : measurements) {
        if (m.id >= id && m.id < std::numeric_limits<int>::max())
            id = m.id + 1;
    }
    return id;
}

// ---- Values ------------------------------------------------------------------------------------

Point half_length_point(const PointList& points)
{
    if (points.empty())
        return {};
    const double total = polyline_length(points);
    if (!(total > 0.0))
        return points.front();
    const double half = total / 2.0;
    double walked = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double segment = dist(points[i], points[i + 1]);
        if (segment <= 0.0)
            continue;
        if (walked + segment >= half) {
            const double t = (half - walked) / segment;
            return {points[i].x + (points[i + 1].x - points[i].x) * t,
                    points[i].y + (points[i + 1].y - points[i].y) * t};
        }
        walked += segment;
    }
    return points.back();
}

WallValues wall_values(const PointList& points, double pxpm, double height_m)
{
    WallValues values;
    const double scale = usable_scale(pxpm);
    values.length_m = scale > 0.0 ? finite_or_zero(polyline_length(points) / scale) : 0.0;
    values.height_m = sane_height_m(height_m);
    values.area_m2 = values.length_m * values.height_m;
    values.label_pos = half_length_point(points);
    return values;
}

LineValues line_values(const PointList& points, const Item& item, double pxpm)
{
    LineValues values;
    const double scale = usable_scale(pxpm);
    values.plan_length_m = scale > 0.0 ? finite_or_zero(polyline_length(points) / scale) : 0.0;
    values.value = finite_or_zero(values.plan_length_m * item_pitch_factor(item));
    if (!points.empty())
        values.label_pos = points[points.size() / 2];
    return values;
}

AreaValues area_values(const PointList& outline, const std::optional<std::vector<PointList>>& holes,
                       const Item& item, double pxpm)
{
    AreaValues values;
    const double scale = usable_scale(pxpm);
    values.label_pos = polygon_centroid(outline);
    if (scale <= 0.0)
        return values;
    values.plan_area_m2 = finite_or_zero(net_scene_area(outline, holes) / (scale * scale));
    values.gross_area_m2 = finite_or_zero(polygon_area(outline) / (scale * scale));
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

// ---- Labels ------------------------------------------------------------------------------------

QString pitch_projection_suffix(const Item& item, double plan_value, const QString& unit_system)
{
    const double pitch = std::clamp(finite_or_zero(item.pitch_deg), 0.0, kMaxPitchDeg);
    const bool line = item.typ == QLatin1String("Linear");
    if (pitch <= 0.0001 ||
        !(line || item.typ == QLatin1String("Area") || item.typ == QLatin1String("Roof")) ||
        !(finite_or_zero(plan_value) > 0.0))
        return {};
    const double shown = convert_value_for_display(line ? QStringLiteral("Linear") : QStringLiteral("Area"),
                                                   plan_value, unit_system);
    return QStringLiteral(" (proj ") + fixed2(shown) + QLatin1Char(' ') + item.unit + QLatin1Char(')');
}

QString wall_label_text(const Item& item, const Measurement& wall, double area_m2, double shown_m2,
                        double linked_opening_m2, const QString& unit_system)
{
    const double thickness = item_visuals::wall_footprint_thickness_m(item);
    const double shown = std::max(0.0, finite_or_zero(shown_m2));
    double number = convert_value_for_display(QStringLiteral("Area"), shown, unit_system);
    if (unit_measurement_type(item.unit, QStringLiteral("Wall")) == QLatin1String("Volume"))
        number = convert_value_for_display(QStringLiteral("Volume"), shown * thickness, unit_system);
    QString text = item.name + QStringLiteral(" - ") + fixed2(number) + QLatin1Char(' ') + item.unit;
    if (thickness > 0.0)
        text += QStringLiteral(" - Wall width ") + format_length(thickness, unit_system);
    if (item.wall_draw_mode == QLatin1String("finish_layer")) {
        double gross = area_m2;
        double net = shown;
        if (has_manual_wall_area(wall)) {
            gross = std::max(0.0, finite_or_zero(wall.manual_wall_gross_area));
            net = std::max(0.0, finite_or_zero(wall.manual_wall_net_area));
            if (gross <= 0.0)
                gross = area_m2;
            if (net <= 0.0)
                net = shown;
        }
        text += finish_snapshot_suffix(wall, item, gross, net, unit_system);
    } else {
        text += wall_gross_net_suffix(area_m2, linked_opening_m2, thickness, unit_system);
    }
    return text;
}

QString line_label_text(const Item& item, const Measurement&, const LineValues& values,
                        const QString& unit_system)
{
    const double shown = convert_value_for_display(QStringLiteral("Linear"), values.value, unit_system);
    return item.name + QStringLiteral(" - ") + fixed2(shown) + QLatin1Char(' ') + item.unit +
           pitch_projection_suffix(item, values.plan_length_m, unit_system);
}

QString area_label_text(const Item& item, const Measurement& area, const AreaValues& values,
                        const QString& unit_system)
{
    const QString name = measurement_label_name(area.display_name, item.name, item.typ);
    const QString number = fixed2(convert_value_for_display(item.typ, values.value, unit_system));
    QString extra = perimeter_text(values.perimeter_m, unit_system);
    if (item.typ == QLatin1String("Volume"))
        extra = QStringLiteral(" - area: ") + format_area(values.plan_area_m2, unit_system) + extra;
    if (item.typ == QLatin1String("Facade"))
        return name + QStringLiteral(" - gross ") + number + QLatin1Char(' ') + item.unit + extra;
    const bool projected = item.typ == QLatin1String("Area") || item.typ == QLatin1String("Roof");
    return name + QStringLiteral(" - ") + number + QLatin1Char(' ') + item.unit +
           (projected ? pitch_projection_suffix(item, values.plan_area_m2, unit_system) : QString()) + extra;
}

QString cutout_label_text(const Item& item, double area_m2, const QString& unit_system)
{
    return item.name + QStringLiteral(" - ") +
           fixed2(convert_value_for_display(QStringLiteral("Area"), area_m2, unit_system)) +
           QLatin1Char(' ') + item.unit;
}

QString cutout_applied_status(const Item& cutout_item, double area_m2, const QString& base_name,
                              const QString& unit_system)
{
    return QStringLiteral("Cut-out '") + cutout_item.name + QStringLiteral("' (") +
           fixed2(convert_value_for_display(QStringLiteral("Area"), area_m2, unit_system)) +
           QLatin1Char(' ') + cutout_item.unit + QStringLiteral(") applied to ") + base_name +
           QStringLiteral(". Draw next cut-out or press Esc to stop.");
}

// ---- Marker and footprint shapes ---------------------------------------------------------------

CountMarker count_marker(double x, double y, const Item& item)
{
    CountMarker marker;
    x = finite_or_zero(x);
    y = finite_or_zero(y);
    const double r = item_visuals::item_count_size(item);
    marker.pen_width = std::clamp(item_visuals::clamp_line_width(item.line_width, 1.2), 1.0, 6.0);
    const QString icon = item.count_marker_icon.trimmed().toLower();
    if (icon == QLatin1String("square")) {
        marker.shapes.push_back({MarkerShapeKind::Rect, {{x - r, y - r}, {x + r, y + r}}});
    } else if (icon == QLatin1String("diamond")) {
        marker.shapes.push_back({MarkerShapeKind::Polygon, {{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}}});
    } else if (icon == QLatin1String("triangle")) {
        marker.shapes.push_back({MarkerShapeKind::Polygon, {{x, y - r}, {x + r, y + r}, {x - r, y + r}}});
    } else if (icon == QLatin1String("cross")) {
        marker.filled = false;
        marker.shapes.push_back({MarkerShapeKind::Line, {{x - r, y - r}, {x + r, y + r}}});
        marker.shapes.push_back({MarkerShapeKind::Line, {{x - r, y + r}, {x + r, y - r}}});
    } else {
        marker.shapes.push_back({MarkerShapeKind::Ellipse, {{x - r, y - r}, {x + r, y + r}}});
    }
    return marker;
}

std::optional<WallFootprint> wall_footprint(const PointList& points, const Item& item, double pxpm)
{
    const double scale = usable_scale(pxpm);
    const double thickness = item_visuals::wall_footprint_thickness_m(item);
    if (scale <= 0.0 || !(thickness > 0.0) || points.size() < 2)
        return std::nullopt;
    const double width = thickness * scale;
    if (!std::isfinite(width) || width <= 0.0)
        return std::nullopt;
    QPainterPath centre(QPointF(points.front().x, points.front().y));
    for (std::size_t i = 1; i < points.size(); ++i)
        centre.lineTo(points[i].x, points[i].y);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(8.0);
    WallFootprint band;
    band.outline = stroker.createStroke(centre);
    band.fill_alpha = std::clamp(static_cast<int>(std::trunc(finite_or_zero(item.opacity) * 0.55)), 18, 70);
    return band;
}

// ---- Cut-outs ----------------------------------------------------------------------------------

bool is_cutout_base_type(const QString& typ)
{
    return typ == QLatin1String("Area") || typ == QLatin1String("Roof") || typ == QLatin1String("Volume") ||
           typ == QLatin1String("Facade");
}

HoleClip clip_hole_to_base(const Measurement& base, const PointList& drawn)
{
    HoleClip clip;
    const std::optional<Shape> base_shape = measurement_polygon_shape(base, false);
    const std::optional<Shape> drawn_shape = valid_polygon_shape(drawn);
    if (!base_shape || !drawn_shape) {
        clip.refusal = base_shape ? HoleRefusal::BadOutline : HoleRefusal::OutsideBase;
        return clip;
    }
    const std::optional<Shape> inside = shape_intersection(*base_shape, *drawn_shape);
    if (!inside) {
        clip.refusal = HoleRefusal::BadOutline;
        return clip;
    }
    const double inside_area = inside->area();
    if (!(inside_area >= kMinOutlineArea)) {
        clip.refusal = HoleRefusal::OutsideBase;
        return clip;
    }
    const double drawn_area = drawn_shape->area();
    // Wholly inside: the points as drawn, in their order.
    clip.outline =
        std::abs(inside_area - drawn_area) <= 1e-6 * drawn_area + 1e-9 ? drawn : largest_shell(*inside);
    if (clip.outline.size() < 3) {
        clip.refusal = HoleRefusal::OutsideBase;
        return clip;
    }
    if (base.holes) {
        const std::optional<Shape> hole_shape = valid_polygon_shape(clip.outline);
        for (const PointList& earlier : *base.holes) {
            if (earlier.size() < 3 || !hole_shape)
                continue;
            const std::optional<Shape> earlier_shape = valid_polygon_shape(earlier);
            if (!earlier_shape)
                continue;
            const std::optional<Shape> overlap = shape_intersection(*hole_shape, *earlier_shape);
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
        if (measurement.points.size() >= 3 && scene > 0.0 && stored > 0.0)
            scale = usable_scale(std::sqrt(scene / stored));
        if (scale <= 0.0)
            return std::max(0.0, stored);
    }
    return area_values(measurement.points, measurement.holes, item, scale).value;
}

} // namespace kelvoran::measurement_finish
