#pragma once
// The room outline plausibility test of geometry_utils on a shape the caller holds already, so that
// an outline tested against many labels is built once.

#include "kelvoran/geometry/geometry_utils.h"

namespace kelvoran {

// auto_room_polygon_plausible on the outline's shape as valid_polygon_shape gives it.
bool auto_room_shape_plausible(const RoomLabelFacts& label, const Shape& shape, double pxpm);

} // namespace kelvoran
