#pragma once
// Wall footprint shapes for the exterior walls: the free space that walls occupy (the gross
// outlines less the rooms, or without a gross outline the room union closed over narrow gaps less
// the rooms) cut into wall strips, cleaned, bridged across door openings and filtered, and the
// temporary footprint measurements the centre-line stage reads. On plain values, so that it can
// run off the GUI thread. `pxpm` is the scale in scene units per metre.

#include "kelvoran/geometry/geometry_utils.h"

#include <QString>

#include <atomic>
#include <vector>

namespace kelvoran::walls {

// A room Area's shape with its holes; external rooms (balconies, terraces) are never cut out of a
// gross outline's free space but always kept out of it.
struct FootprintRoom
{
    Shape shape;
    bool external = false;
};

// The footprint shapes of the page's walls; `gross_shells` are the outer rings of the Gross Areas
// (holes ignored). Empty without rooms and shells, for a scale of 0 or below, or when the free
// space cannot be built. A set `cancel` stops it early with nothing.
std::vector<Shape> wall_footprint_gap_shapes_from_areas(const std::vector<FootprintRoom>& rooms, double pxpm,
                                                        const std::vector<Shape>& gross_shells = {},
                                                        const std::atomic<bool>* cancel = nullptr);

// The shapes followed by the rectangles that close the gap between two collinear footprints of one
// width whose ends face each other across 0.08 to 1.2 m.
std::vector<Shape> bridge_wall_footprint_openings(const std::vector<Shape>& shapes, double pxpm);

// Each shape less the rooms; parts with holes cut into rectangles, so that none keeps a hole.
std::vector<Shape> finalize_wall_footprint_shapes(const std::vector<Shape>& shapes, const Shape& room_union,
                                                  double pxpm);

// Every part of 0.001 m^2 or more and 0.015 to 1.25 m wide.
std::vector<Shape> filter_auto_wall_footprint_shapes(const std::vector<Shape>& shapes, double pxpm);

// One Area measurement per shape part, never stored: ids -1, -2, ... without gaps, no item (-1),
// the part's outer ring and holes, its area in m^2.
std::vector<Measurement> temporary_wall_footprint_measurements_from_shapes(const std::vector<Shape>& shapes,
                                                                           double pxpm,
                                                                           const QString& pdf_path,
                                                                           int page_index);

} // namespace kelvoran::walls
