/*
 * Turns the points a drawing tool has collected into a corrected pointer or click position and
 * into the label text beside the pointer. The position functions look up the mode's rule through
 * traits_of and pull the point with ortho_point, which leaves it alone unless the switches act.
 * The text starts in preview_measure_text: it branches by mode and point count, asks for the
 * item's or the earthwork's own text where the mode has one, and builds a plain length or area
 * when that comes back empty. Lengths in scene units are divided by pxpm and areas by its square
 * before they are formatted. No state is kept between calls.
 */
#include "kelvoran/measuring/plan_preview.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelvoran {

namespace {

// Numbers read from project files may be missing or broken; such a number counts as 0 so that no
// label ever reads "nan" or "inf".
double finite_or_zero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// NaN, infinity, zero and negative scales all fail here, so code behind this test may divide by
// pxpm.
bool has_scale(double pxpm)
{
    return std::isfinite(pxpm) && pxpm > 0.0;
}

// A broken number still gives a full label: NaN with two decimals reads "0.00".
QString fixed(double value, int decimals)
{
    return QString::number(finite_or_zero(value), 'f', decimals);
}

// The 1e-9 allowance is per axis and absorbs rounding only; poly_ortho_point uses it to tell
// whether the ortho pull moved the point.
bool same_point(const Point& a, const Point& b)
{
    return std::abs(a.x - b.x) <= 1e-9 && std::abs(a.y - b.y) <= 1e-9;
}

// The collected points do not repeat the first one, so the closing edge is added here: four
// corners of a 10 by 10 square give 30 along the points plus 10 back to the start, 40 in all.
double closed_outline_length(const PointList& points)
{
    if (points.size() < 2)
        return 0.0;
    return polyline_length(points) + dist(points.back(), points.front());
}

// Blanks and hyphens off both ends, as a name-less "{name} - {value} {unit}" would leave them.
QString strip_blanks_and_hyphens(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto strip = [](QChar c) { return c.isSpace() || c == QLatin1Char('-'); };
    // Both loops stop where the two ends meet, so a text of nothing but blanks and hyphens comes
    // out empty instead of running past its bounds.
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The modes whose points are read as a closed outline; preview_measure_text asks for three points
// before it treats them so.
bool polygon_mode(ToolMode mode)
{
    return mode == ToolMode::Phase || mode == ToolMode::Polygon || mode == ToolMode::CutoutDraw ||
           mode == ToolMode::ReferenceApply || mode == ToolMode::EarthworkPolygon;
}

// An unsaved record for the quantity services to work on, with the points so far and the plain
// quantity as its value. The type is a parameter because Wall mode measures as a wall whatever
// type the item has.
Measurement temporary_measurement(const PreviewTextInput& input, const QString& typ, double seed)
{
    Measurement m;
    m.id = -1;
    m.item_idx = input.active_item_index;
    m.pdf_path = input.pdf_path;
    m.page_index = input.page_index;
    m.typ = typ;
    m.points = input.points;
    m.value = seed;
    return m;
}

QString earthwork_text(const PreviewTextInput& input)
{
    if (!input.services.earthwork_text)
        return {};
    // An exception from the service counts as "no text", so the caller goes on to the generic
    // length or area.
    try {
        return input.services.earthwork_text(input.mode, input.points, input.pxpm);
    } catch (...) {
        return {};
    }
}

// Lets exceptions from the services through; preview_active_item_quantity_text is the wrapper that
// catches them. An empty result means there is no item, too few points or no scale.
QString item_text_or_throw(const PreviewTextInput& input)
{
    const Item* item = input.active_item;
    if (item == nullptr)
        return {};
    const QString typ = input.mode == ToolMode::Wall ? QStringLiteral("Wall") : item->typ;
    const bool linear_kind = typ == QLatin1String("Wall") || typ == QLatin1String("Linear");
    // Two points already make a length, while an area needs three.
    const std::size_t needed = linear_kind ? 2 : 3;
    if (input.points.size() < needed || !has_scale(input.pxpm))
        return {};

    // A missing, broken, zero or negative factor becomes 1, which leaves the length as drawn.
    const double pitch_factor =
        finite_or_zero(item_pitch_factor(*item)) > 0.0 ? item_pitch_factor(*item) : 1.0;
    const QString name = item->name.trimmed();
    const QString unit = item->unit;
    const QString prefix = name.isEmpty() ? QString() : name + QStringLiteral(" - ");
    const double pxpm = input.pxpm;
    const double length_m = polyline_length(input.points) / pxpm;
    // The sign of the area is dropped, so drawing direction does not matter. The scale divides
    // twice: 5000 square units at 50 units per metre are 2 square metres.
    const double plan_area_m2 = std::abs(polygon_area(input.points)) / (pxpm * pxpm);
    const double seed = finite_or_zero(linear_kind ? length_m : plan_area_m2);

    // Without a service, or when it gives no value, the seed stays. A value that is given but not
    // finite becomes 0, not the seed.
    double value = seed;
    if (input.services.effective_value) {
        if (const auto effective = input.services.effective_value(temporary_measurement(input, typ, seed)))
            value = finite_or_zero(*effective);
    }
    const QString display_type = display_type_for_item_unit(*item, typ);
    const QString& system = input.unit_system;

    // A linear run shows its drawn length times the pitch factor. With 10 m drawn and a factor of
    // 1.25, the main number is converted from 12.5 and the plan part shows the 10 m.
    if (typ == QLatin1String("Linear")) {
        const double shown = convert_value_for_display(display_type, seed * pitch_factor, system);
        QString text = (prefix + fixed(shown, 2) + QLatin1Char(' ') + unit).trimmed();
        if (pitch_factor > 1.0)
            text += QStringLiteral(" / plan ") + format_length(seed, system);
        return text;
    }

    QStringList parts;
    const QString number = fixed(convert_value_for_display(display_type, value, system), 2);
    // An empty unit would leave a trailing blank, and a name may itself begin with hyphens; both
    // are stripped from the joined text.
    if (!name.isEmpty())
        parts << strip_blanks_and_hyphens(name + QStringLiteral(" - ") + number + QLatin1Char(' ') + unit);
    else
        parts << (number + QLatin1Char(' ') + unit).trimmed();
    if (typ == QLatin1String("Wall")) {
        parts << QStringLiteral("length ") + format_length(length_m, system);
        const double thickness = finite_or_zero(item_visuals::wall_footprint_thickness_m(*item));
        // The volume is added only when the main number is not one already: a value of 12 with a
        // thickness of 0.24 adds 2.88.
        if (thickness > 0.0 && display_type != QLatin1String("Volume"))
            parts << format_volume(value * thickness, system);
    }
    const bool area_kind = typ == QLatin1String("Area") || typ == QLatin1String("Roof") ||
                           typ == QLatin1String("Facade") || typ == QLatin1String("Volume");
    // When the main number is already an area, the plan area is not added beside it.
    if (area_kind && display_type != QLatin1String("Area"))
        parts << QStringLiteral("area ") + format_area(plan_area_m2, system);
    return parts.join(QStringLiteral(" / "));
}

} // namespace

Point ortho_point(const Point& point, const Point& reference, OrthoSwitches switches)
{
    if (!switches.acts())
        return point;
    return ortho_constrained_point(point, reference, kOrthoToleranceDeg);
}

Point ortho_start_line_corner(const Point& point, const PointList& points, OrthoSwitches switches,
                              double tolerance)
{
    if (points.size() < 2 || !switches.acts())
        return point;
    // A NaN or infinite tolerance gives no usable reach, so 10 takes its place.
    if (!std::isfinite(tolerance))
        tolerance = 10.0;
    return ortho_start_line_intersection_point(point, points.front(), points.back(), tolerance);
}

Point poly_ortho_point(const Point& point, const PointList& points, OrthoSwitches switches, double tolerance)
{
    if (points.empty())
        return point;
    const Point squared = ortho_point(point, points.back(), switches);
    // An unmoved point ends the work here, and that includes one already exactly on the axis. With
    // the last point at (0, 0), a pointer at (100, 3) is under 2 degrees off, so its y goes from 3
    // to 0 and the start-line corner is tried next.
    if (same_point(squared, point))
        return squared;
    return ortho_start_line_corner(squared, points, switches, tolerance);
}

Point constrained_click_point(std::optional<ToolMode> mode, const Point& point, const PointList& points,
                              OrthoSwitches switches, double tolerance)
{
    if (points.empty())
        return point;
    switch (traits_of(mode).click_rule) {
    case ClickRule::PolyOrtho:
        return poly_ortho_point(point, points, switches, tolerance);
    case ClickRule::OrthoToFirst:
        return ortho_point(point, points.front(), switches);
    case ClickRule::Free:
        break;
    }
    return point;
}

Point constrained_pointer_point(std::optional<ToolMode> mode, const Point& point, const PointList& points,
                                OrthoSwitches switches, double tolerance)
{
    if (points.empty())
        return point;
    // This reads preview_rule where constrained_click_point reads click_rule. The previewed and
    // the stored point agree only as long as a mode's two rules in its traits match.
    switch (traits_of(mode).preview_rule) {
    case PreviewRule::LineFromLast:
    case PreviewRule::SegmentsAndPolygon:
        return poly_ortho_point(point, points, switches, tolerance);
    case PreviewRule::LineFromFirstOrtho:
        return ortho_point(point, points.front(), switches);
    case PreviewRule::LineFromFirst:
    case PreviewRule::None:
        break;
    }
    return point;
}

QString display_type_for_item_unit(const Item& item, const QString& fallback)
{
    return unit_measurement_type(item.unit, fallback);
}

QString preview_active_item_quantity_text(const PreviewTextInput& input)
{
    // Whatever a service throws ends as an empty text, which preview_measure_text takes as the
    // sign to use its generic text.
    try {
        return item_text_or_throw(input);
    } catch (...) {
        return {};
    }
}

QString preview_measure_text(const PreviewTextInput& input)
{
    if (input.points.empty() || !input.mode)
        return {};
    const ToolMode mode = *input.mode;
    const PointList& pts = input.points;
    // Unusable scales become 0, so the plain "pxpm <= 0.0" tests below also cover NaN, which would
    // slip through them.
    const double pxpm = has_scale(input.pxpm) ? input.pxpm : 0.0;
    const QString& system = input.unit_system;

    // These modes measure straight from the first point to the last; points between them do not
    // count.
    if ((mode == ToolMode::Pitch || mode == ToolMode::Scale || mode == ToolMode::Dimension) &&
        pts.size() >= 2) {
        const double d = dist(pts.front(), pts.back());
        if (pxpm <= 0.0)
            return fixed(d, 1) + QStringLiteral(" px");
        return format_length(finite_or_zero(d / pxpm), system);
    }

    if ((mode == ToolMode::Wall || mode == ToolMode::EarthworkLinear) && pts.size() >= 2) {
        const QString own =
            mode == ToolMode::Wall ? preview_active_item_quantity_text(input) : earthwork_text(input);
        if (!own.isEmpty())
            return own;
        const double length_px = polyline_length(pts);
        if (pxpm <= 0.0)
            return fixed(length_px, 1) + QStringLiteral(" px");
        const double length_m = finite_or_zero(length_px / pxpm);
        // With an item and a scale the item's own text is empty only after an exception, so this
        // is the fallback for a service that failed.
        if (mode == ToolMode::Wall && input.active_item != nullptr) {
            // The item's height holds unless the service returns one. A returned height that is
            // not finite becomes 0, and the label then shows the length alone.
            double height = finite_or_zero(input.active_item->height);
            if (input.services.wall_height_m) {
                try {
                    const Measurement wall = temporary_measurement(input, QStringLiteral("Wall"), length_m);
                    if (const auto h = input.services.wall_height_m(wall))
                        height = finite_or_zero(*h);
                } catch (...) {
                    // The item's own height then.
                }
            }
            if (height > 0.0)
                return format_length(length_m, system) + QStringLiteral(" / ") +
                       format_area(length_m * height, system);
        }
        return format_length(length_m, system);
    }

    if (polygon_mode(mode) && pts.size() >= 3) {
        QString own;
        // Phase and ReferenceApply ask for no text of their own and go straight to the generic
        // area and perimeter.
        if (mode == ToolMode::Polygon || mode == ToolMode::CutoutDraw)
            own = preview_active_item_quantity_text(input);
        else if (mode == ToolMode::EarthworkPolygon)
            own = earthwork_text(input);
        if (!own.isEmpty())
            return own;
        const double area_px = std::abs(polygon_area(pts));
        if (pxpm <= 0.0)
            return fixed(area_px, 1) + QStringLiteral(" px^2");
        const double area = finite_or_zero(area_px / (pxpm * pxpm));
        const double perimeter = finite_or_zero(closed_outline_length(pts) / pxpm);
        const Item* item = input.active_item;
        if (mode == ToolMode::Polygon && item != nullptr) {
            // A linear item is measured along its open line here, without the closing edge that
            // the perimeter includes.
            if (item->typ == QLatin1String("Linear"))
                return format_length(finite_or_zero(polyline_length(pts) / pxpm), system);
            if (item->typ == QLatin1String("Volume")) {
                // A negative depth counts as 0, so the volume never turns negative.
                const double depth = std::max(finite_or_zero(item->depth), 0.0);
                return format_volume(area * depth, system) + QStringLiteral(" / area ") +
                       format_area(area, system);
            }
            if (item->typ == QLatin1String("Roof")) {
                const double pitch = std::clamp(finite_or_zero(item->pitch_deg), 0.0, kMaxPitchDeg);
                // The roof surface is the plan area over the cosine of the pitch: 100 at 30
                // degrees gives about 115.5.
                const double sloped = pitch > 0.0 ? area / std::cos(pitch * std::numbers::pi / 180.0) : area;
                return format_area(sloped, system) + QStringLiteral(" / plan ") + format_area(area, system);
            }
        }
        return format_area(area, system) + QStringLiteral(" / perim ") + format_length(perimeter, system);
    }
    return {};
}

} // namespace kelvoran
