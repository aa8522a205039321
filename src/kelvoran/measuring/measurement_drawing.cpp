/*
 * Decides what to draw for one measurement and returns it as a plain DrawPlan. plan_measurement
 * refuses points that are not finite, lets draw_kind choose the case, fills in style, geometry and
 * metre quantities, and passes the finished plan to plan_label when a label is wanted. plan_label
 * reads the plan's kind, outline and quantities, so it needs a plan that plan_measurement has
 * filled; it can be called again with another effective value to rewrite the label. Nothing is
 * kept between calls, and the measurement and item are only read.
 */
#include "kelvoran/measuring/measurement_drawing.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"
#include "kelvoran/project/wall_snapshot.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::measurement_drawing {

namespace ml = measurement_labels;

namespace {

// The types drawn as a filled polygon with holes. A cut-out is left out, so draw_kind gives it a
// case of its own.
bool is_area_like(const QString& typ)
{
    return typ == QLatin1String("Area") || typ == QLatin1String("Roof") || typ == QLatin1String("Volume") ||
           typ == QLatin1String("Facade");
}

// Turns NaN and both infinities into 0. Negative numbers pass unchanged, so a caller that needs a
// floor adds its own std::max.
double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

Rgb clamped_colour(const Rgb& c)
{
    return Rgb{std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255)};
}

// Perimeter of an outline stored without a repeated first point: the open path plus the edge from
// last to first. A 4 by 3 rectangle gives 11 + 3 = 14.
double closed_length(const PointList& pts)
{
    if (pts.size() < 2)
        return 0.0;
    double total = polyline_length(pts);
    total += std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y);
    return total;
}

// Plain average of the points, not an area centroid. It divides by the count and so needs at least
// one point, which draw_kind requires of an opening.
Point mean_point(const PointList& pts)
{
    double x = 0.0;
    double y = 0.0;
    for (const Point& p : pts) {
        x += p.x;
        y += p.y;
    }
    const double n = static_cast<double>(pts.size());
    return Point{x / n, y / n};
}

QString unit_suffix(const Item& item)
{
    return QLatin1Char(' ') + item.unit;
}

QString perimeter_part(double perimeter_m, const QString& system)
{
    // Written as a negated comparison so that NaN is dropped along with zero. Without a scale the
    // perimeter is 0 and the label leaves this part out.
    if (!(perimeter_m > 0.0))
        return {};
    return QStringLiteral(" - Perim: ") + format_length(perimeter_m, system);
}

// Shared by openings and counts. The outline becomes the single marker point, even for an opening
// drawn with several points.
void plan_markers(DrawPlan& plan, const Item& item, const Point& at)
{
    plan.marker = at;
    plan.outer = {at};
    plan.marker_style.icon = item.count_marker_icon.trimmed().toLower();
    // Only a blank icon name is replaced; an unknown name passes through as it is.
    if (plan.marker_style.icon.isEmpty())
        plan.marker_style.icon = QStringLiteral("circle");
    plan.marker_style.radius = item_visuals::item_count_size(item);
    plan.marker_style.pen_width = std::clamp(item_visuals::item_line_width(item, 1.2), 1.0, 6.0);
    plan.fill_alpha = 255;
}

} // namespace

// True for an empty list, so too few points must be caught separately, as draw_kind does.
bool all_points_finite(const PointList& points)
{
    return std::all_of(points.begin(), points.end(),
                       [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// One bad point drops its whole hole. Positions in the result can therefore differ from those in
// measurement.holes: if hole 0 has two points, hole 1 comes out first.
std::vector<PointList> valid_holes(const Measurement& measurement)
{
    std::vector<PointList> out;
    if (!measurement.holes)
        return out;
    for (const PointList& hole : *measurement.holes) {
        if (hole.size() >= 3 && all_points_finite(hole))
            out.push_back(hole);
    }
    return out;
}

// Subtracts each hole in full, taking the holes to lie inside the outline and apart from each
// other. The floor turns 100 - 30 - 80 into 0 instead of -10.
double net_scene_area(const PointList& outer, const std::vector<PointList>& holes)
{
    double area = polygon_area(outer);
    for (const PointList& hole : holes)
        area -= polygon_area(hole);
    return std::max(0.0, area);
}

DrawKind draw_kind(const Measurement& measurement, const Item& item)
{
    const std::size_t n = measurement.points.size();
    // The opening kind decides before the type is looked at. An opening without points draws
    // nothing and does not fall back to its item's type.
    if (!measurement.opening_kind.isEmpty())
        return n >= 1 ? DrawKind::Opening : DrawKind::Nothing;
    const QString& typ = item.typ;
    if (is_area_like(typ))
        return n >= 3 ? DrawKind::AreaLike : DrawKind::Nothing;
    if (typ == QLatin1String("Linear") || typ == QLatin1String("Wall"))
        return n >= 2 ? DrawKind::Line : DrawKind::Nothing;
    // Exactly one point, unlike the minimums of the other cases: a count holding two points is not
    // drawn.
    if (typ == QLatin1String("Count"))
        return n == 1 ? DrawKind::Count : DrawKind::Nothing;
    if (typ == QLatin1String("Cutout"))
        return n >= 3 ? DrawKind::Cutout : DrawKind::Nothing;
    return DrawKind::Nothing;
}

int opacity_alpha(int item_opacity, double factor, int low, int high)
{
    // Clamped while still a double, so the cast never sees a value outside int. Opacity 50 with
    // factor 2.55 gives 127; opacity 20 with factor 0.55 gives 11, which a low bound of 18 raises
    // to 18.
    const double raw = std::trunc(static_cast<double>(item_opacity) * factor);
    return static_cast<int>(std::clamp(raw, static_cast<double>(low), static_cast<double>(high)));
}

DrawPlan plan_measurement(const Measurement& m, const Item& item, const DrawInputs& in)
{
    DrawPlan plan;
    // Must come first: draw_kind looks only at the number of points, and one NaN would spread into
    // areas, anchors and the value to store. The default plan returned here has kind Nothing and
    // no label.
    if (!all_points_finite(m.points))
        return plan;
    plan.kind = draw_kind(m, item);
    if (plan.kind == DrawKind::Nothing)
        return plan;

    // Every unusable scale becomes 0, the one value the divisions below test for. The shapes are
    // planned even then; only the metre quantities stay 0.
    const double pxpm = std::isfinite(in.pxpm) && in.pxpm > 0.0 ? in.pxpm : 0.0;
    plan.colour = clamped_colour(item.color);
    plan.line_width = item_visuals::item_line_width(item, 0.5);
    plan.z = item_visuals::measurement_layer_z(m, &item);
    plan.label_size = item_visuals::item_label_size(item);

    switch (plan.kind) {
    case DrawKind::Opening:
        plan_markers(plan, item, m.points.size() == 1 ? m.points.front() : mean_point(m.points));
        // Replaces the layer set from measurement_layer_z above, so it has to follow that
        // assignment.
        plan.z = 70.0;
        break;
    case DrawKind::Count:
        // No value is planned for a count, so the stored count stays.
        plan_markers(plan, item, m.points.front());
        break;
    case DrawKind::AreaLike: {
        plan.outer = m.points;
        plan.holes = valid_holes(m);
        plan.fill_alpha = opacity_alpha(item.opacity, 2.55, 0, 255);
        plan.hole_outline_width = std::max(0.5, plan.line_width);
        const double scene_net = net_scene_area(plan.outer, plan.holes);
        // Areas divide by the scale squared, lengths by the scale. At 50 units per metre, an
        // outline of 10000 square units with a hole of 2500 is 4 m2 gross and 3 m2 net.
        if (pxpm > 0.0) {
            plan.net_plan_area_m2 = scene_net / (pxpm * pxpm);
            plan.gross_plan_area_m2 = polygon_area(plan.outer) / (pxpm * pxpm);
            plan.perimeter_m = closed_length(plan.outer) / pxpm;
        }
        const QString& typ = item.typ;
        // Starts from the net plan area: 3 m2 with a depth of 0.5 stores 1.5 for a volume. A
        // facade stores the net plan area itself; its linked openings appear only in the label.
        // Without a scale the value is 0, not none.
        double value = plan.net_plan_area_m2;
        if (typ == QLatin1String("Area") || typ == QLatin1String("Roof"))
            value *= item_pitch_factor(item);
        else if (typ == QLatin1String("Volume"))
            value *= std::max(0.0, finite_or_zero(item.depth));
        plan.value = finite_or_zero(value);
        break;
    }
    case DrawKind::Line: {
        plan.outer = m.points;
        if (pxpm > 0.0)
            plan.length_m = polyline_length(plan.outer) / pxpm;
        if (item.typ == QLatin1String("Wall")) {
            const double computed = plan.length_m * std::max(0.0, finite_or_zero(in.wall_height_m));
            const double thickness = item_visuals::wall_footprint_thickness_m(item);
            // Without a scale a wall plans no value, which keeps the stored one.
            if (pxpm > 0.0) {
                // A manual gross area wins only when positive. For 5 m by 2.5 m, a manual 14
                // stores 14, while a manual 0 falls back to the computed 12.5.
                if (ml::wall_has_manual_area(m)) {
                    const double manual = finite_or_zero(m.manual_wall_gross_area);
                    plan.value = std::max(0.0, manual > 0.0 ? manual : computed);
                } else {
                    plan.value = computed;
                }
                if (thickness > 0.0) {
                    // Metres to scene units: 0.2 m at 50 units per metre makes a band 10 wide.
                    plan.footprint_width = thickness * pxpm;
                    plan.footprint_fill_alpha = opacity_alpha(item.opacity, 0.55, 18, 70);
                }
            }
        } else {
            plan.value = plan.length_m * item_pitch_factor(item);
        }
        // Tests whether a value is present, not whether it is nonzero.
        if (plan.value)
            plan.value = finite_or_zero(*plan.value);
        break;
    }
    case DrawKind::Cutout:
        plan.outer = m.points;
        // Alpha 1 of 255 is almost invisible but not fully transparent. The value stays empty, so
        // the stored one is kept.
        plan.fill_alpha = 1;
        break;
    case DrawKind::Nothing:
        break;
    }
    // Last, because the label reads the kind, outline and quantities set above.
    if (in.build_label)
        plan_label(plan, m, item, in, plan.value.value_or(finite_or_zero(m.value)));
    return plan;
}

void plan_label(DrawPlan& plan, const Measurement& m, const Item& item, const DrawInputs& in,
                double effective_value)
{
    const QString& sys = in.unit_system;
    const QString name = measurement_label_name(m.display_name, item.name, item.typ);
    // Prefers the value just planned, since the measurement passed in may still hold the older
    // one.
    const double stored = plan.value.value_or(finite_or_zero(m.value));
    const double effective = finite_or_zero(effective_value);
    switch (plan.kind) {
    case DrawKind::Opening:
        plan.label_text = item.name;
        plan.label_anchor = Point{plan.marker.x + ml::kPointLabelDx, plan.marker.y + ml::kPointLabelDy};
        break;
    case DrawKind::Count:
        plan.label_text = ml::count_label_text(item, finite_or_zero(m.value));
        plan.label_anchor = Point{plan.marker.x + ml::kPointLabelDx, plan.marker.y + ml::kPointLabelDy};
        break;
    case DrawKind::AreaLike: {
        const QString& typ = item.typ;
        const double shown = convert_value_for_display(typ, effective, sys);
        const bool projected = typ == QLatin1String("Area") || typ == QLatin1String("Roof");
        QString text = name + QStringLiteral(" - ") + ml::fixed2(shown) + unit_suffix(item) +
                       ml::pitch_projection_suffix(item, projected ? plan.net_plan_area_m2 : 0.0, sys) +
                       QStringLiteral(" (NET)");
        if (typ == QLatin1String("Roof")) {
            text += perimeter_part(plan.perimeter_m, sys);
        } else if (typ == QLatin1String("Facade")) {
            // Starts from the area already less its holes: 36 m2 net with 6 m2 of linked openings
            // shows 30. Openings larger than the facade show 0.
            const double net_openings =
                std::max(0.0, plan.net_plan_area_m2 - finite_or_zero(in.linked_opening_m2));
            text += QStringLiteral(" - gross: ") + format_area(plan.gross_plan_area_m2, sys) +
                    QStringLiteral(" - net openings: ") + format_area(net_openings, sys) +
                    perimeter_part(plan.perimeter_m, sys);
        } else if (typ == QLatin1String("Volume")) {
            text += QStringLiteral(" - area: ") + format_area(plan.net_plan_area_m2, sys) +
                    perimeter_part(plan.perimeter_m, sys);
        }
        plan.label_text = text;
        plan.label_anchor = polygon_centroid(plan.outer);
        break;
    }
    case DrawKind::Line: {
        if (item.typ == QLatin1String("Wall")) {
            // Length times height is worked out even when a manual area exists, because the finish
            // suffix is given both.
            const double computed = plan.length_m * std::max(0.0, finite_or_zero(in.wall_height_m));
            const double thickness = item_visuals::wall_footprint_thickness_m(item);
            const QString display_type = unit_measurement_type(item.unit, QStringLiteral("Wall"));
            QString text = name + QStringLiteral(" - ") +
                           ml::fixed2(convert_value_for_display(display_type, effective, sys)) +
                           unit_suffix(item);
            if (thickness > 0.0)
                text += QStringLiteral(" - Wall width ") + format_length(thickness, sys);
            if (ml::wall_has_manual_area(m)) {
                const double gross = finite_or_zero(m.manual_wall_gross_area);
                const double shown_area = item.wall_use_net ? snapshot_net_area(m, gross) : gross;
                text += ml::finish_snapshot_label_suffix(m, item, computed, shown_area, sys);
            } else {
                text += ml::wall_gross_net_label_suffix(
                    ml::WallAreas{computed, in.linked_opening_m2, thickness}, sys);
            }
            plan.label_text = text;
        } else {
            // A line shows the value just computed, not the engine's.
            const double shown = convert_value_for_display(QStringLiteral("Linear"), stored, sys);
            plan.label_text = name + QStringLiteral(" - ") + ml::fixed2(shown) + unit_suffix(item) +
                              ml::pitch_projection_suffix(item, plan.length_m, sys);
        }
        plan.label_anchor = ml::half_length_point(plan.outer);
        break;
    }
    case DrawKind::Cutout: {
        // The plan holds no value for a cut-out, so this is the measurement's stored one. The
        // label uses the item's name and ignores display_name.
        const double shown = convert_value_for_display(QStringLiteral("Cutout"), stored, sys);
        plan.label_text = item.name + QStringLiteral(" - ") + ml::fixed2(shown) + unit_suffix(item);
        plan.label_anchor = polygon_centroid(plan.outer);
        break;
    }
    case DrawKind::Nothing:
        break;
    }
}

} // namespace kelvoran::measurement_drawing
