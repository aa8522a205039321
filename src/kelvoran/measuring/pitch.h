#pragma once
// A slope taken from a section drawing by two clicks: the angle of the line between them against
// the horizontal, 0 to 90 degrees whichever way the clicks go. Two clicks on (nearly) one spot have
// no direction: the item form clamps 90 degrees to its maximum, where the pitch factor runs into
// the millions, so such a pair gives no angle.

#include <QString>

#include "kelvoran/geometry/point.h"
#include <optional>

namespace kelvoran::pitch {

// Clicks closer than this (scene units) measure nothing.
inline constexpr double kMinPointDistance = 1.0;

// The angle in degrees; none for points closer than kMinPointDistance or not finite.
std::optional<double> pitch_angle_degrees(const Point& a, const Point& b);

// "Slope/pitch measured: 45.00° (100.0%)".
QString measured_status(double degrees);

inline constexpr const char* kStartStatus =
    "Measure slope/pitch from section: click two points on the slope; quantity is corrected by 1/cos(pitch).";
inline constexpr const char* kCancelledStatus = "Pitch measurement cancelled.";
inline constexpr const char* kTooCloseStatus =
    "Pitch: the two points are on the same spot; click the second point further along the slope.";

} // namespace kelvoran::pitch
