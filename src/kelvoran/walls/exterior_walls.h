#pragma once
// The project side of Auto Walls with exterior walls: the page's rooms and Gross Area outlines
// read into plain values, solved off the GUI thread into wall centre lines through temporary
// footprints that are never stored, and the gross areas' room holes rebuilt on a copy so that the
// window applies holes and walls together in one undo step.

#include "kelvoran/project/record_values.h"
#include "kelvoran/walls/exterior_footprints.h"
#include "kelvoran/walls/wall_segments.h"

#include <QString>

#include <atomic>
#include <set>
#include <vector>

namespace kelvoran {
struct ProjectState;
} // namespace kelvoran

namespace kelvoran::walls {

// The colour of every automatic wall item an exterior run uses.
inline constexpr Rgb kExteriorWallColor{80, 150, 245};

struct ExteriorWallInput
{
    std::vector<FootprintRoom> rooms;
    // The outer rings of the page's visible Gross Areas, holes ignored.
    std::vector<Shape> gross_shells;
    WallSegments blockers;
    double scale = 0.0;
    QString pdf_path;
    int page_index = 0;
    // Set from another thread to stop the run early.
    const std::atomic<bool>* cancel = nullptr;
};

struct ExteriorWallResult
{
    int shape_count = 0;
    int footprint_count = 0;
    WallSegments segments;
    double footprint_area_m2 = 0.0;
    bool cancelled = false;
};

ExteriorWallInput capture_exterior_wall_input(const ProjectState& state, double scale);

ExteriorWallResult solve_exterior_walls(const ExteriorWallInput& input);

// Two strips of one band can each give a wall along the same stretch: a short piece left at a
// junction inside the band of the wall it meets, or a piece of one width on the line of a wall of
// another. A wall whose centre line lies in another's footprint, its own footprint within that
// footprint grown by the tolerance and its length within the other's, is that wall there and is
// dropped. Walls lying side by side, footprint against footprint, are two walls, and a wall running
// on past another's end (into a junction) is no duplicate: this pass leaves both alone.
WallSegments without_walls_lying_within_others(const WallSegments& segments, double scale);

// What is left lying on another wall over more than the tolerance (two pieces of one band
// staggered across it, a wall running on into the end of a wider one) is counted twice. Of two such
// nearly parallel walls, the narrower (then the shorter, then the later) keeps only the stretches
// running on past the other's ends, each at least as long as a wall; walls side by side, footprint
// against footprint, and chained walls are left alone.
WallSegments without_walls_lying_on_others(const WallSegments& segments, double scale);

// Removes the footprint Areas of these ids (links that other measurements hold to them are cleared
// as a deletion clears them); the number removed. Footprints not named stay, hidden ones among them.
int remove_wall_footprint_areas(ProjectState& state, const std::set<int>& ids);

// The measurements with the page's gross areas holding its rooms as holes, and the ids of the gross
// areas that changed; the state itself is left alone.
struct RebuiltGrossHoles
{
    std::vector<Measurement> measurements;
    std::set<int> changed;
};
RebuiltGrossHoles rebuilt_gross_holes(const ProjectState& state);

} // namespace kelvoran::walls
