#include "kelvoran/measuring/pitch.h"
#include "kelvoran/geometry/point.h"

#include <cmath>
#include <numbers>

namespace kelvoran::pitch {

std::optional<double> pitch_angle_degrees(const Point& a, const Point& b)
{
    const double run = std::abs(b.x - a.x);
    const double rise = std::abs(b.y - a.y);
    if (!std::isfinite(run) || !std::isfinite(rise) || std::hypot(run, rise) < kMinPointDistance)
        return std::nullopt;
    // The page's scale divides rise and run alike, so the angle does not depend on it.
    if (!(run > 0.0))
        return 90.0;
    return std::atan2(rise, run) * 180.0 / std::numbers::pi;
}

QString measured_status(double degrees)
{
    const double percent = std::tan(degrees * std::numbers::pi / 180.0) * 100.0;
    return QStringLiteral("Slope/pitch measured: %1\u00b0 (%2%)")
        .arg(degrees, 0, 'f', 2)
        .arg(percent, 0, 'f', 1);
}

} // namespace kelvoran::pitch
