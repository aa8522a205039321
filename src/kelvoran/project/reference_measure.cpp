/*
 * Turns two scene points and a PDF scale into a distance, a direction and a slope, and into the
 * texts that show them. measure_reference does the arithmetic once and stores numbers and texts
 * together; result_text and label_text only join the stored texts, so both show the same values.
 * Angle and slope do not depend on the scale, so they are filled even when the distance is left
 * empty.
 */
#include "kelvoran/project/reference_measure.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/project/scale_utils.h"

#include <cmath>
#include <numbers>

namespace kelvoran {

namespace {

bool scale_is_set(double scale)
{
    // Infinity passes the > 0 test and would turn each distance into 0, so finiteness is tested
    // too.
    return std::isfinite(scale) && scale > 0.0;
}

} // namespace

QString ReferenceMeasurement::result_text() const
{
    return distance_text + QStringLiteral(" | ") + angle_text;
}

QString ReferenceMeasurement::label_text() const
{
    return distance_text + QLatin1Char('\n') + angle_text;
}

QString unsigned_zero_fixed(double value, int precision)
{
    QString text = format_fixed(value, precision);
    // A negative value that rounds to zero would read as "-0.00"; a zero has no sign.
    if (text.startsWith(QLatin1Char('-'))) {
        // The sign goes only if every digit left is 0: at two decimals -0.004 gives "-0.00" and
        // becomes "0.00", while "-0.01" keeps its sign.
        bool all_zero = true;
        for (qsizetype i = 1; i < text.size() && all_zero; ++i)
            all_zero = text.at(i) == QLatin1Char('0') || text.at(i) == QLatin1Char('.');
        if (all_zero)
            text.remove(0, 1);
    }
    return text;
}

ReferenceMeasurement measure_reference(const Point& first, const Point& second, double scale,
                                       const QString& unit_system)
{
    ReferenceMeasurement out;
    const double dx = second.x - first.x;
    const double dy = second.y - first.y;
    if (scale_is_set(scale)) {
        // Scene units divided by scene units per metre: (0, 0) to (300, 400) at scale 100 is 500
        // units, so 5 m. Only the text below is converted to the display unit.
        out.distance_m = std::hypot(dx, dy) / scale;
        out.distance_text = QStringLiteral("Distance: ") +
                            unsigned_zero_fixed(length_to_display(*out.distance_m, unit_system), 3) +
                            QLatin1Char(' ') + length_unit_label(unit_system);
    } else {
        out.distance_text = QStringLiteral("Distance: scale not set");
    }
    // The scene's y axis points down, so the rise on screen is -dy. Adding +0.0 turns a negative
    // zero into a positive one: a horizontal pair then reads 0 to the right and 180 to the left,
    // never -0 or -180.
    const double rise = -dy + 0.0;
    out.angle_deg = std::atan2(rise, dx) * 180.0 / std::numbers::pi + 0.0;
    out.angle_text =
        QStringLiteral("Angle: ") + unsigned_zero_fixed(out.angle_deg, 2) + QStringLiteral(" deg");
    // Dividing by the absolute run lets the rise alone decide the sign: from (0, 0) to (-10, -5)
    // the rise is 5 and the slope +50%. The minimum run keeps a vertical pair from dividing by
    // zero.
    if (std::abs(dx) > REFERENCE_SLOPE_MIN_RUN) {
        out.slope_percent = rise / std::abs(dx) * 100.0 + 0.0;
        out.angle_text +=
            QStringLiteral(" | Slope: ") + unsigned_zero_fixed(*out.slope_percent, 2) + QStringLiteral("%");
    }
    return out;
}

QString reference_scale_label(double scale, const QString& unit_system)
{
    if (!scale_is_set(scale))
        return QStringLiteral("Scale: Not set");
    return QStringLiteral("Scale: ") + format_fixed(displayed_scale(scale, unit_system), 2) +
           QStringLiteral(" px/") + length_unit_label(unit_system);
}

QString reference_page_label(int page_index, int page_count)
{
    if (page_count <= 0)
        return QStringLiteral("Page: 0/0");
    return QStringLiteral("Page: %1/%2").arg(page_index + 1).arg(page_count);
}

QString reference_copy_distance_text(double metres)
{
    // No unit conversion happens here: the number copied is in metres even where the distance
    // label reads in feet.
    return unsigned_zero_fixed(metres, 4);
}

QString reference_copy_angle_text(double degrees)
{
    return unsigned_zero_fixed(degrees, 4);
}

} // namespace kelvoran
