#pragma once
// Plane geometry on scene points. Polygon operations go through GEOS (its reentrant C API), which
// only this module's implementation talks to.

#include "kelvoran/models.h"

#include <vector>

namespace kelvoran {

enum class BufferJoin { Round, Mitre, Bevel };
enum class BufferCap { Round, Flat, Square };

struct BufferOptions
{
    BufferJoin join = BufferJoin::Mitre;
    BufferCap cap = BufferCap::Flat;
    double mitre_limit = 5.0;
    int quadrant_segments = 8;
};

// A polygon given by its outer ring (closed implicitly) and its holes.
struct Polygon
{
    PointList shell;
    std::vector<PointList> holes;
};

// Grows (distance > 0) or shrinks (distance < 0) a polygon; the result may fall apart into several
// polygons or vanish. Rings with fewer than three points give no polygons.
std::vector<Polygon> buffer_polygon(const Polygon& polygon, double distance,
                                    const BufferOptions& options = {});

// The area enclosed by a polygon less its holes, through GEOS (0 for degenerate input).
double polygon_area(const Polygon& polygon);

} // namespace kelvoran
