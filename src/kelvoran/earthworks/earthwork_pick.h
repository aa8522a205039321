#pragma once
// Which earthwork a point on the plan means: a level mark within its marker's reach, a pipe or cable
// within a line's reach, any other earthwork whose outline holds the point; ranked like the
// measurements' pick (markers, then lines by distance, then areas by size), so the two merge into
// one answer for the plan object under a click.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/earthwork_record.h"

#include <QString>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kelvoran {

inline constexpr double kEarthworkMarkerReach = 11.0;
inline constexpr double kEarthworkLineReach = 6.0;

// The part of the window's state the pick reads.
struct EarthworkPickScope
{
    QString pdf_path;
    int page_index = 0;
    std::set<int> hidden;
    // Empty: every earthwork may be picked.
    std::set<int> isolate;
    bool level_marks_visible = true;
    // Scene units that a few screen pixels span at the view's zoom; no reach is shorter. 0 without a
    // view.
    double screen_reach = 0.0;
};

// Distance to the single point of a one-point earthwork when within the reach, else none.
std::optional<double> earthwork_marker_hit_distance(const EarthworkMeasurement& e, const Point& point,
                                                    double reach = kEarthworkMarkerReach);
// Smallest distance to the segments between consecutive points (no closing one) within the
// tolerance, else none; none below 2 points.
std::optional<double> earthwork_line_hit_distance(const EarthworkMeasurement& e, const Point& point,
                                                  double tolerance = kEarthworkLineReach);
// The outline (three points or more) holds the point; a point on the outline counts as inside. A
// self-crossing outline is decided by the even-odd rule.
bool earthwork_contains_point(const EarthworkMeasurement& e, const Point& point);

// Whether the scope lets the earthwork be picked (page, hidden, isolate, height marks).
bool earthwork_pickable(const EarthworkMeasurement& e, const EarthworkPickScope& scope);

struct EarthworkPickEntry
{
    // 0 marker, 2 line, 3 area; the second value is the distance or the plan area in px².
    int rank = 0;
    double value = 0.0;
    int id = 0;
};

// Every candidate's entry in list order; at most one per earthwork.
std::vector<EarthworkPickEntry> earthwork_pick_entries(const std::vector<EarthworkMeasurement>& earthworks,
                                                       const EarthworkPickScope& scope, const Point& point);

// The entry with the smallest rank, then the smallest value; equal entries keep list order.
std::optional<int> earthwork_at_point(const std::vector<EarthworkMeasurement>& earthworks,
                                      const EarthworkPickScope& scope, const Point& point);

// The best entry of earthwork_pick_entries, or none.
std::optional<EarthworkPickEntry> earthwork_best_entry(const std::vector<EarthworkMeasurement>& earthworks,
                                                       const EarthworkPickScope& scope, const Point& point);

// Which of the measurement's and the earthwork's pick a click means: the smaller (rank, metric);
// on a full tie the measurement. Under a measurement focus filter no earthwork is picked.
enum class PlanPickSource { None, Measurement, Earthwork };
PlanPickSource plan_pick_source(const std::optional<std::pair<int, double>>& measurement,
                                const std::optional<EarthworkPickEntry>& earthwork,
                                bool measurement_focus_filter);

} // namespace kelvoran
