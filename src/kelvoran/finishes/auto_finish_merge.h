#pragma once
// The clean-up of the queued straight finish lines of an automatic run before anything is made:
// the corner join moves line ends of one room to where their lines cross (so layers meet exactly
// at corners, stop where they run into another and reach one they stop just short of), and the
// merge chains lines whose ends touch into one polyline per room, page, height and offset, closes
// rings, trims spurs and small detours and drops a chain that mostly repeats one already kept.
// Both bring lengths, areas and deductions up to date and return new lists.
//
// Lengths written max(a m, b px) are the larger of a times the scale (scene units per metre) and
// b scene units.

#include <QString>

#include "kelvoran/geometry/point.h"
#include <functional>
#include <set>
#include <vector>

namespace kelvoran::finishes {

// One queued finish line.
struct AutoFinishPayload
{
    PointList points;
    // The room it belongs to; -1 for none (pairs with any room).
    int room_id = -1;
    QString target_pdf;
    int target_page = 0;
    double height_m = 0.0;
    double offset_m = 0.0;
    double length_m = 0.0;
    double gross_area = 0.0;
    double deducted = 0.0;
    int opening_count = 0;
    double opening_total_area = 0.0;
    double net_area = 0.0;
    int parts_count = 1;
    // The source Wall measurement: its id (-1 for none), PDF and page.
    int source_wall_id = -1;
    QString source_wall_pdf;
    int source_wall_page = 0;
    // Set by the merge: the ids of the source walls of every line in the chain.
    std::set<int> source_wall_ids;
};

// The openings deducted from a merged chain: those linked to any of the walls, near the chain's
// points, on the PDF and page given.
struct ChainOpenings
{
    int count = 0;
    double area = 0.0;
};
using ChainOpeningSummary = std::function<ChainOpenings(const PointList& chain, const std::set<int>& wall_ids,
                                                        const QString& pdf, int page)>;

// Each end of a line of one room moved to the crossing with another line of the room: the overrun
// and T rule and the corner rule, each end keeping the proposal nearest to where it was. Lines
// under 18 degrees apart never join. Once an end moves every line becomes its two end points, with
// length, gross area and deduction (scaled with the length) brought up to date.
std::vector<AutoFinishPayload> join_auto_finish_layer_corners(const std::vector<AutoFinishPayload>& pending,
                                                              double pxpm);

// The lines chained per room, page, height and offset; spurs trimmed, rings closed, and a chain
// that repeats more than 55 % of an earlier one of its group dropped. In the net basis the
// deduction of a chain is recomputed through openings from all its source walls; in the gross
// basis deductions are 0.
std::vector<AutoFinishPayload>
merge_auto_finish_layer_polylines(const std::vector<AutoFinishPayload>& pending, double pxpm,
                                  bool use_net_snapshot, const ChainOpeningSummary& openings = {});

// The part of the chain's length (0 to 1) that runs along the accepted segments: within 12 degrees
// and max(0.03 m, 3 px) of each chain segment. 0 for a chain of no length.
double duplicate_share(const PointList& chain, const std::vector<std::pair<Point, Point>>& accepted,
                       double pxpm);

// Inner points of spurs (a fold-back of more than about 110 degrees) and small detours removed.
PointList trim_finish_chain_spurs(const PointList& chain, double pxpm);

} // namespace kelvoran::finishes
