#pragma once
// One vocabulary for the special Area and Wall measurements of the page shown, on the take-off
// state: the rooms the automatic tools solve from, the gross areas, the wall footprints, the
// automatic walls a new run replaces, and the wall-footprint item. No undo, no redraw: the callers
// push their snapshot before a clean-up and redraw and refresh after it.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/items/item_order.h"

#include <cstddef>
#include <vector>

namespace kelvoran {

struct ProjectState;

// The visible Areas of the page shown (its PDF and page, type "Area", 3 points or more, item not
// hidden; no other visibility is read) as indices into state.measurements, in list order.
std::vector<std::size_t> visible_page_area_indices(const ProjectState& state);

// Of those: the rooms of the automatic tools (no Room Perimeter, no wall footprint, no gross area; a
// measurement without an item is a room), the gross areas, the wall footprints.
std::vector<std::size_t> visible_non_wall_footprint_areas(const ProjectState& state);
std::vector<std::size_t> visible_gross_areas(const ProjectState& state);
std::vector<std::size_t> visible_wall_footprint_areas(const ProjectState& state);

// The polygon of an Area (room, gross area, footprint or any other) with its holes of 3 points or
// more; none for fewer than 3 points, an empty or zero-area shape or a failure.
std::optional<Shape> shape_from_area_measurement(const Measurement& measurement);

// One descriptor per visible wall-footprint Area of the page that gives one, in list order, each
// carrying its measurement's id; computed afresh on every call.
std::vector<WallFootprintDescriptor> visible_wall_footprint_descriptors(const ProjectState& state,
                                                                        double pxpm);

// Drops the page's marked automatic walls, or its wall-footprint Areas, keeping the others in order; the
// list is left untouched when nothing matches. The number dropped. Links other measurements hold to
// the dropped ones are left for the caller.
int remove_current_page_auto_room_walls(ProjectState& state);
int remove_current_page_wall_footprint_areas(ProjectState& state);

// The first wall-footprint item reset (named "Wall width", the default area unit, colour
// (80, 150, 245), opacity 28, kind "wall_footprint"), or such an item created; the items re-sorted
// with every stored index translated. Its index after the sort.
int ensure_wall_footprint_area_item(ProjectState& state, ItemFocusIndices& focus);

} // namespace kelvoran
