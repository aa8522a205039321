#include "wall_drawings.h"

namespace kelvoran::guide {

namespace {

// The first floor plan (sheet A-101). The heavy pen (0.57 pt) draws the cut walls; the rooms' corners
// are where those lines meet on the room side. The kitchen takes in the stair down to the basement,
// as a user drawing its floor would; the pantry and the kitchen meet on the door's line, the kitchen
// and the living room on the line of the kitchen's south wall across the wide opening between them.
WallSheet first_floor()
{
    WallSheet s;
    s.file = "house-first-floor.pdf";
    s.label = "floor";
    s.rooms = {
        // Garage, with the jog of its west wall.
        {{207.27, 102.00},
         {452.58, 102.00},
         {452.58, 251.37},
         {237.06, 251.37},
         {237.06, 176.13},
         {207.27, 176.13}},
        // Basement stair hall, less the landing wall in its south-east corner.
        {{468.12, 115.35},
         {538.92, 115.35},
         {538.92, 234.15},
         {520.86, 234.15},
         {520.86, 248.04},
         {468.12, 248.04}},
        // Pantry, closed on the line of its door.
        {{547.83, 116.52}, {585.21, 116.52}, {585.21, 131.08}, {565.89, 150.42}, {547.83, 150.42}},
        // Kitchen with the stair.
        {{587.70, 116.52},
         {699.48, 116.52},
         {699.48, 251.37},
         {607.35, 251.37},
         {606.78, 255.81},
         {575.04, 255.81},
         {575.04, 254.70},
         {570.48, 254.70},
         {570.48, 250.11},
         {547.89, 250.11},
         {547.89, 152.94},
         {563.34, 152.94},
         {569.19, 147.12},
         {587.70, 128.58}},
        // Living room: its east wall leans 7.3 degrees, the fireplace cuts its north-west corner.
        {{502.53, 298.08},
         {502.53, 364.86},
         {592.82, 364.86},
         {606.78, 255.81},
         {575.04, 255.81},
         {575.04, 264.66},
         {535.95, 264.66},
         {510.84, 289.77}},
    };
    s.room_names = {"Garage", "Basement", "Pantry", "Kitchen", "Living room"};
    // The west face is 0.21 pt further out along the chimney's masonry (up from y 301.8) than along
    // the living room's wall (up to y 307.38): the Gross Area takes the two faces' ends as corners,
    // so the living room's west band is the wall's own 6.69 pt.
    s.gross = {{201.72, 97.56},  {457.02, 97.56},  {457.02, 108.66}, {703.92, 108.66}, {703.92, 255.81},
               {611.25, 255.81}, {596.50, 371.52}, {495.84, 371.52}, {495.84, 307.38}, {495.63, 301.80},
               {495.63, 275.88}, {516.81, 254.70}, {457.02, 254.70}, {457.02, 256.92}, {231.51, 256.92},
               {231.51, 181.68}, {201.72, 181.68}};
    // Between the rooms: each pair's facing sides, the centre line midway over their common length,
    // the gap as the width.
    s.interior = {
        {"garage | basement", {460.35, 115.35}, {460.35, 248.04}, 15.54},
        {"basement | pantry", {543.375, 116.52}, {543.375, 150.42}, 8.91},
        {"basement | kitchen", {543.405, 152.94}, {543.405, 234.15}, 8.97},
        {"basement landing | kitchen stair", {534.375, 234.15}, {534.375, 248.04}, 27.03},
        {"pantry | kitchen partition", {586.455, 116.52}, {586.455, 128.58}, 2.49},
        {"pantry | kitchen south wall", {547.89, 151.68}, {563.34, 151.68}, 2.52},
        {"kitchen stair | living room", {547.89, 257.385}, {570.48, 257.385}, 14.55},
    };
    // The outer band between the rooms and the Gross Area, each side from the centre of one corner to
    // the next, and the walls between the rooms as far as the band.
    s.exterior = {
        {"garage north", {204.495, 99.78}, {457.02, 99.78}, 4.44, 0.10},
        {"garage west, upper", {204.495, 99.78}, {204.495, 178.905}, 5.55},
        {"garage west jog", {204.495, 178.905}, {234.285, 178.905}, 5.55},
        {"garage west, lower", {234.285, 178.905}, {234.285, 254.145}, 5.55},
        {"garage south", {234.285, 254.145}, {457.02, 254.145}, 5.55, 0.10},
        {"basement north", {457.02, 112.005}, {543.375, 112.005}, 6.69, 0.10},
        {"pantry and kitchen north", {543.375, 112.59}, {701.70, 112.59}, 7.86},
        {"kitchen east", {701.70, 112.59}, {701.70, 253.59}, 4.44},
        {"kitchen south", {609.30, 253.59}, {701.70, 253.59}, 4.44},
        {"living room east (7.3 deg)", {609.30, 253.59}, {594.645, 368.19}, 4.44},
        {"living room south", {499.185, 368.19}, {594.645, 368.19}, 6.66},
        // A wall is as wide as its band's full depth: this band runs its last 9 pt along the
        // chimney's masonry, 0.21 pt deeper than the 6.69 pt of the wall below.
        {"living room west", {499.185, 294.7}, {499.185, 368.19}, 6.90, 0.15},
        {"fireplace (45 deg)", {499.19, 286.87}, {526.6, 259.46}, 20.58, 0.20},
        {"basement south", {460.35, 251.37}, {518.8, 251.37}, 6.66, 0.10},
        {"garage | basement", {460.35, 105.0}, {460.35, 251.37}, 15.54, 0.15},
        {"basement | pantry", {543.375, 116.52}, {543.375, 150.42}, 8.91},
        {"basement | kitchen", {543.405, 152.94}, {543.405, 234.15}, 8.97},
        {"basement landing | kitchen stair", {534.375, 234.15}, {534.375, 248.04}, 27.03, 0.10},
        {"pantry | kitchen partition", {586.455, 116.52}, {586.455, 128.58}, 2.49},
        {"pantry | kitchen south wall", {547.89, 151.68}, {563.34, 151.68}, 2.52},
        {"kitchen stair | living room", {547.89, 257.385}, {570.48, 257.385}, 14.55, 0.10},
    };
    s.view_from = {195.0, 90.0};
    s.view_to = {712.0, 378.0};
    s.close_ups = {{"garage", {195.0, 90.0}, {475.0, 265.0}},
                   {"stair-and-pantry", {445.0, 95.0}, {600.0, 270.0}},
                   {"kitchen", {560.0, 100.0}, {712.0, 262.0}},
                   {"living-room", {480.0, 240.0}, {625.0, 378.0}}};
    return s;
}

// The south elevation (sheet A-201): the two garage doors as the "rooms", the stone pier between
// them, and a Gross Area over the doors' trims. The trim is 3.06 pt (0.052 m) on the left and over
// the doors, 1.86 pt (0.0315 m, just over the narrowest wall) on the right, and the right door stands
// 0.15 pt (0.0025 m) above the Gross Area's foot, a gap far under any wall.
WallSheet south_elevation()
{
    WallSheet s;
    s.file = "house-elevations.pdf";
    s.label = "elevation";
    s.rooms = {
        {{365.67, 219.45}, {425.67, 219.45}, {425.67, 264.33}, {365.67, 264.33}},
        {{447.51, 219.30}, {507.54, 219.30}, {507.54, 264.18}, {447.51, 264.18}},
    };
    s.room_names = {"Garage door west", "Garage door east"};
    s.gross = {{362.61, 216.24}, {509.40, 216.24}, {509.40, 264.33}, {362.61, 264.33}};
    s.interior = {
        {"pier between the doors", {436.59, 219.45}, {436.59, 264.18}, 21.84},
    };
    s.exterior = {
        {"trim west", {364.14, 217.8}, {364.14, 264.33}, 3.06},
        {"trim over the doors", {364.14, 217.8}, {508.47, 217.8}, 3.13, 0.08},
        {"trim east", {508.47, 217.8}, {508.47, 264.33}, 1.86},
        {"pier between the doors", {436.59, 217.8}, {436.59, 264.33}, 21.84, 0.08},
    };
    s.view_from = {352.0, 206.0};
    s.view_to = {520.0, 272.0};
    s.close_ups = {{"west-door", {355.0, 210.0}, {442.0, 268.0}},
                   {"east-door", {430.0, 210.0}, {515.0, 268.0}}};
    return s;
}

} // namespace

const std::vector<WallSheet>& wall_sheets()
{
    static const std::vector<WallSheet> sheets{first_floor(), south_elevation()};
    return sheets;
}

} // namespace kelvoran::guide
