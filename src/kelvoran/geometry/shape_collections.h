#pragma once
// Shapes gathered without an overlay.

#include "kelvoran/geometry/geometry_utils.h"

#include <optional>
#include <vector>

namespace kelvoran {

// The polygons gathered into one multipolygon as they stand, with no union: for the parts of one
// valid shape, which never overlap. None when one of them is not a polygon or GEOS fails.
std::optional<Shape> disjoint_polygons_shape(const std::vector<Shape>& polygons);
// The same for polygons held elsewhere, read where they stand.
std::optional<Shape> disjoint_polygons_shape_by_address(const std::vector<const Shape*>& polygons);

} // namespace kelvoran
