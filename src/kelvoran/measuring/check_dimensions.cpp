/*
 * Builds the JSON record of a measured line and later turns such a record back into shapes to
 * draw. Reading does not measure again: it takes the label as stored, and checks page, points and
 * range before it computes any geometry.
 */
#include "kelvoran/measuring/check_dimensions.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/models.h"

#include <cmath>
#include <numbers>

namespace kelvoran::check_dimensions {

namespace {

bool drawable(const Point& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::abs(p.x) <= kMaxCoordinate &&
           std::abs(p.y) <= kMaxCoordinate;
}

// The tick through p, across the direction to the other end.
Segment tick_at(const Point& p, const Point& other)
{
    // A quarter turn from the line's direction: for a line from (0, 0) to (100, 0) the tick at the
    // first end runs from about (0, -6) to (0, 6). When both points coincide, atan2 gives 0 and
    // the tick stands along y.
    const double angle = std::atan2(other.y - p.y, other.x - p.x) + std::numbers::pi / 2.0;
    const Point n{std::cos(angle), std::sin(angle)};
    return {Point{p.x - kTickHalfLength * n.x, p.y - kTickHalfLength * n.y},
            Point{p.x + kTickHalfLength * n.x, p.y + kTickHalfLength * n.y}};
}

} // namespace

Json make_dimension(const QString& pdf_path, int page_index, const Point& a, const Point& b, double scale,
                    const QString& unit_system)
{
    // A distance of 200 at a scale of 50 gives 4 metres; a zero, negative, NaN or infinite scale
    // gives 0.
    const double metres = scale > 0.0 && std::isfinite(scale) ? dist(a, b) / scale : 0.0;
    Json record = Json::object();
    record["pdf_path"] = to_json(pdf_path);
    record["page_index"] = page_index;
    record["points"] = points_to_json({a, b});
    record["value_m"] = std::isfinite(metres) ? metres : 0.0;
    record["label"] = to_json(format_length(std::isfinite(metres) ? metres : 0.0, unit_system));
    return record;
}

std::optional<DimensionShape> dimension_shape(const Json& record, const QString& pdf_path, int page_index)
{
    if (!record.is_object())
        return std::nullopt;
    const auto key = record.find("pdf_path");
    if (key == record.end() || read_text(*key).value_or(QString()) != pdf_path)
        return std::nullopt;
    const auto page = record.find("page_index");
    // A missing or unreadable page reads as -1, which matches no real page index.
    if ((page == record.end() ? -1 : read_int(*page).value_or(-1)) != page_index)
        return std::nullopt;
    const auto points = record.find("points");
    if (points == record.end() || !points->is_array() || points->size() < 2)
        return std::nullopt;
    const auto a = read_point((*points)[0]);
    const auto b = read_point((*points)[1]);
    if (!a || !b || !drawable(*a) || !drawable(*b))
        return std::nullopt;
    DimensionShape shape;
    shape.line = {*a, *b};
    // Swapping the arguments reverses the direction, which still leaves both ticks parallel.
    shape.ticks = {tick_at(*a, *b), tick_at(*b, *a)};
    shape.label_at = Point{(a->x + b->x) / 2.0, (a->y + b->y) / 2.0};
    const auto label = record.find("label");
    shape.label = label == record.end() ? QString() : read_text(*label).value_or(QString());
    return shape;
}

} // namespace kelvoran::check_dimensions
