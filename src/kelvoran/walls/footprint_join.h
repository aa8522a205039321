#pragma once
// Editing wall-footprint Areas on plain values: bridges that close the gaps (door openings, breaks
// in a drawn wall) between collinear footprints of the same width, and footprints lengthened along
// their own axis until they meet the next one. The window reads the page into these values and
// turns the shapes that come back into footprint Areas.
//
// pxpm is the page's scale in scene units per metre; every distance parameter is in metres.

#include "kelvoran/geometry/geometry_utils.h"

#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvoran::walls {

// How the join looks for gaps; defaults are those of a programmatic call.
struct FootprintJoinParams
{
    // "both", "interior" or "exterior".
    QString mode = QStringLiteral("both");
    double max_gap_m = 1.2;
    double exterior_max_gap_m = 3.0;
    // Never acts below 0.08 m.
    double width_tolerance_m = 0.04;
    double angle_tolerance_deg = 5.0;
    double perimeter_distance_m = 1.0;
    // Only the footprints matching the selection take part.
    bool selection_only = false;
    // Exactly the two chosen footprints, whatever the mode.
    bool manual_only = false;
};

// What is selected on the page: the ids of the selected footprint Areas and the polygons of the other
// selected Areas, which act as search areas.
struct FootprintSelection
{
    std::set<int> footprint_ids;
    std::vector<Shape> masks;
};

// A selected footprint, or one whose centroid lies in a mask or whose shape meets one; with nothing
// selected at all every footprint matches.
bool descriptor_matches_selection(const WallFootprintDescriptor& descriptor, const FootprintSelection& selection);

// Whether the nearest edge of the gross outlines lies within max(0.01, distance) m of the
// footprint's centroid and runs within the angle tolerance of its axis.
bool descriptor_near_gross_perimeter(const WallFootprintDescriptor& descriptor, const std::vector<Shape>& gross_shells,
                                     double pxpm, double distance_m, double angle_tolerance_deg);

// The rectangle filling the gap between two footprints on one line and of one width (within the
// tolerances), along a's axis, centred between their offsets, the wider one's width; none when they
// do not qualify, overlap, or the gap is 0.015 m or less or longer than the maximum.
std::optional<Shape> bridge_shape_between_footprint_descriptors(const WallFootprintDescriptor& a,
                                                                const WallFootprintDescriptor& b, double pxpm,
                                                                double max_gap_m, double width_tolerance_m,
                                                                double angle_tolerance_deg);

// The shape cut to the union of the gross outlines; the shape unchanged when there are none or the
// cut fails.
Shape clip_bridge_to_gross_shells(const Shape& shape, const std::vector<Shape>& gross_shells);

// The page as the join reads it.
struct FootprintJoinInput
{
    // One per visible footprint, in list order.
    std::vector<WallFootprintDescriptor> descriptors;
    // The shapes of all visible footprints (what the bridges must not cover).
    std::vector<Shape> footprint_shapes;
    // The outlines of the visible gross areas, holes left out.
    std::vector<Shape> gross_shells;
    FootprintSelection selection;
    FootprintJoinParams params;
    double pxpm = 0.0;
};

// The accepted bridge parts (each 0.002 m² or more), clear of the footprints and of each other, in the
// order the pairs were found.
std::vector<Shape> footprint_gap_bridges(const FootprintJoinInput& input);

// The rectangle the footprint becomes when it is lengthened at either end, by at most the maximum
// extension (never below 0.05 m), to the near face of the next footprint in its corridor (an end that
// meets a footprint already stays where it is); none when
// neither end moves by 0.002 m or more.
std::optional<Shape> extended_wall_footprint_shape_to_next_fp(const WallFootprintDescriptor& descriptor,
                                                              const std::vector<Shape>& other_shapes, double pxpm,
                                                              double max_extension_m);

// A footprint of the page with its id.
struct FootprintShape
{
    int id = 0;
    Shape shape;
};

// Each candidate lengthened against every other footprint of the page (only those whose boxes reach
// its corridors are looked at); one entry per candidate, none where it did not move or the result is
// not a plausible footprint.
std::vector<std::optional<Shape>> extend_wall_footprints(const std::vector<WallFootprintDescriptor>& candidates,
                                                         const std::vector<FootprintShape>& page_footprints,
                                                         double pxpm, double max_extension_m);

// The outline key by which an existing footprint is recognised: the points rounded to 2 decimals.
std::string footprint_outline_key(const PointList& points);

// A footprint Area to create: outer ring without its closing point, holes the same way.
struct PlannedFootprint
{
    PointList points;
    std::vector<PointList> holes;
    double area_m2 = 0.0;
};

// The parts of the shapes that become footprint Areas: 0.002 m² or more, plausible as automatic
// footprints, with an outer ring of 3 points or more, and not already on the page (the keys) or
// planned before. The keys of the planned ones are added.
std::vector<PlannedFootprint> plan_footprint_areas(const std::vector<Shape>& shapes, std::set<std::string>& outline_keys,
                                                   double pxpm);

} // namespace kelvoran::walls
