#pragma once
// The arithmetic and the texts of the read-only reference viewer's one straight measurement: the
// real distance from the PDF's scale, the direction angle on screen and the slope, with the labels
// the viewer shows and the bare numbers it copies. Points are scene points (y downwards).

#include <QString>

#include "kelvoran/geometry/point.h"
#include <optional>

namespace kelvoran {

// Below this horizontal run (scene units) a pair of points has no slope.
inline constexpr double REFERENCE_SLOPE_MIN_RUN = 1e-9;

struct ReferenceMeasurement
{
    // Metres (in both unit systems); none when the PDF has no scale.
    std::optional<double> distance_m;
    // Degrees from the direction to the right, counter-clockwise as seen on screen, in (-180, 180].
    double angle_deg = 0.0;
    // Percent, positive when the second point lies higher on screen; none for a vertical pair.
    std::optional<double> slope_percent;
    // "Distance: 5.000 m" ("Distance: 16.404 ft" in an imperial project) or "Distance: scale not set".
    QString distance_text;
    // "Angle: 45.00 deg", with " | Slope: 100.00%" when there is a slope.
    QString angle_text;

    // The result line: "Distance: 5.000 m | Angle: 45.00 deg | Slope: 100.00%".
    QString result_text() const;
    // The label beside the line: the distance text and the angle text on two lines.
    QString label_text() const;
};

// The measurement between two scene points on a PDF of `scale` scene units per metre; a scale that
// is not a positive finite number counts as not set. The distance text is in the project's unit
// system, as the scale label beside it; distance_m stays in metres.
ReferenceMeasurement measure_reference(const Point& first, const Point& second, double scale,
                                       const QString& unit_system = QStringLiteral("metric"));

// A value with fixed decimals that never reads as a signed zero: "-0.00" is shown as "0.00".
QString unsigned_zero_fixed(double value, int precision);

// "Scale: 59.06 px/m" (the scale per display length unit, two decimals), or "Scale: Not set" for a
// scale that is not a positive finite number.
QString reference_scale_label(double scale, const QString& unit_system);
// "Page: 2/5" for a page index from 0, or "Page: 0/0" without a document (page_count 0 or less).
QString reference_page_label(int page_index, int page_count);

// The bare numbers that are copied: metres and degrees with four decimals ("5.0000", "-30.0000").
QString reference_copy_distance_text(double metres);
QString reference_copy_angle_text(double degrees);

} // namespace kelvoran
