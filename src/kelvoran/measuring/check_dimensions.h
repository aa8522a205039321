#pragma once
// Check dimensions on plain values: the record a two-point dimension stores (its length and label
// fixed when drawn, so a later scale or unit change leaves it as the user saw it), and what the plan
// draws for a record of the page shown (the line, a tick across each end, the label at the middle).
// Records that cannot be read, or whose points are not finite or lie absurdly far off any page,
// draw nothing.

#include "kelvoran/base/json_io.h"
#include "kelvoran/geometry/point.h"

#include <QString>

#include <array>
#include <optional>
#include <utility>

namespace kelvoran::check_dimensions {

// The stored record: the PDF key, the page, both points, the metres (0 without a scale) and the
// length formatted in the unit system.
Json make_dimension(const QString& pdf_path, int page_index, const Point& a, const Point& b, double scale,
                    const QString& unit_system);

using Segment = std::pair<Point, Point>;

struct DimensionShape
{
    Segment line;
    std::array<Segment, 2> ticks;
    Point label_at;
    QString label;
};

// What to draw for the record on that PDF page; none for a record of another page or one that
// cannot be drawn.
std::optional<DimensionShape> dimension_shape(const Json& record, const QString& pdf_path, int page_index);

// Beyond this many scene units from the origin no page reaches.
inline constexpr double kMaxCoordinate = 1e7;
inline constexpr double kTickHalfLength = 6.0;
inline constexpr const char* kColour = "#00b4ff";
inline constexpr double kPenWidth = 1.6;
inline constexpr double kLineZ = 88.0;
inline constexpr double kLabelZ = 89.0;
inline constexpr int kLabelSize = 9;
inline constexpr const char* kTag = "dimension";

inline constexpr const char* kAddUndoNote = "Add dimension";
inline constexpr const char* kClearUndoNote = "Clear dimensions";
inline constexpr const char* kStartStatus = "Dimension: click two points.";
inline constexpr const char* kNothingToClearStatus = "No dimensions to remove.";
inline constexpr const char* kClearedStatus = "Dimensions removed.";

} // namespace kelvoran::check_dimensions
