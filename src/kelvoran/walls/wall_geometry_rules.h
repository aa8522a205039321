#pragma once
// What holds for any automatic walls, whatever the drawing: no two lying on each other over more
// than the junction tolerance, none narrower than the narrowest wall, and no footprint reaching into
// a room by more than that tolerance. The walls walk and the benchmark both count by these rules.

#include "kelvoran/geometry/geometry_utils.h"

#include <cstddef>
#include <vector>

namespace kelvoran::walls {

// One straight piece of a wall's centre line, in scene units.
struct WallPiece
{
    Point a;
    Point b;
    double width_m = 0.0;
};

struct PiecesLyingOn
{
    std::size_t first = 0;
    std::size_t second = 0;
    // How far the second runs along the first, in metres.
    double common_m = 0.0;
};

struct WallGeometryBreaks
{
    // Pairs nearly parallel (within 4 degrees), the midpoint of the second within half their summed
    // widths of the first's line, running along each other over more than 0.04 m.
    std::vector<PiecesLyingOn> lying_on;
    // Pieces narrower than 0.03 m.
    std::vector<std::size_t> narrow;
    // Pieces whose footprint meets a room shrunk by 0.04 m.
    std::vector<std::size_t> entering;
    // The largest part of one such footprint inside one room's core, in square metres.
    double deepest_m2 = 0.0;
};

// How far, in scene units, `q` runs along `p` where the two lie on each other: nearly parallel
// (within 4 degrees), the middle of `q` nearer the line of `p` than half their summed widths (two
// walls whose footprints only touch lie side by side). 0 where they do not, or where either has no
// length.
double length_lying_on(const WallPiece& p, const WallPiece& q, double scale);

WallGeometryBreaks wall_geometry_breaks(const std::vector<WallPiece>& pieces, const std::vector<Shape>& rooms,
                                        double scale);

} // namespace kelvoran::walls
