#pragma once
// The rules of a selection rectangle on plain values: a window takes what lies wholly inside (edges
// included), a crossing also what its outline touches or what encloses the rectangle.

#include <QString>

#include "kelvoran/project/measurement_record.h"
#include <set>

namespace kelvoran {

// A rectangle by its edges (left <= right, top <= bottom).
struct SelectRect
{
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    // The rectangle two corners span, in either order.
    static SelectRect spanning(const Point& a, const Point& b);
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

bool rect_contains_point(const SelectRect& rect, const Point& point);
// Whether segment a-b meets segment c-d; collinear touches within 1e-9 count.
bool segments_intersect(const Point& a, const Point& b, const Point& c, const Point& d);
bool polyline_intersects_rect(const PointList& points, const SelectRect& rect, bool closed);
bool measurement_matches_rect(const Measurement& measurement, const SelectRect& rect, bool crossing);

// The copy rectangle's rule: the ids of the page's measurements, hidden items aside, with at least
// one outer or hole point in the rectangle (a line crossing it without a vertex inside is not taken).
std::set<int> measurements_with_point_in_rect(const std::vector<Measurement>& measurements,
                                              const QString& pdf_path, int page_index,
                                              const std::set<int>& hidden_items, const SelectRect& rect);

// Below this width or height a rectangle selects nothing.
inline constexpr double kMinSelectRectSize = 2.0;

} // namespace kelvoran
