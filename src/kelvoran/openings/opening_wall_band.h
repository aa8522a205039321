#pragma once
#include "kelvoran/project/item_record.h"
// The band of a wall that a door or window must touch to belong to that wall: the parent rule links
// an opening only to a wall whose band holds its point, and the phase rule deducts a linked opening
// only where it sits in the band, so an opening inside the building, away from the only wall drawn,
// is deducted from no wall.

namespace kelvoran {

// Without a footprint width of its own a wall's band is this wide (m).
inline constexpr double kOpeningWallBandM = 0.15;

// How far from a wall's line (scene units) an opening still sits in the wall: the wall item's
// footprint width (kOpeningWallBandM without one, or without an item) at the PDF's scale, at least
// 2 units; 8 units on a PDF without a scale.
double opening_wall_band(const Item* wall_item, double scale);

} // namespace kelvoran
