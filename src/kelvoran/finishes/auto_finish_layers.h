#pragma once
// The queue of an automatic finish-layer run on plain copies of rooms and walls: per room and wall
// segment the face parts, end caps and the boundary and interior parts moved onto the finish
// line; per room edge the perimeter lines; the test that leaves out a part already lying along
// layers of the target item; and the clip of cleaned-up chains back to their rooms. Nothing here
// reads the window: opening areas come through a callback, so the caller decides where they are
// looked up.
//
// Lengths written max(a m, b px) are the larger of a times the scale (scene units per metre) and
// b scene units.

#include "kelvoran/finishes/auto_finish_merge.h"
#include "kelvoran/finishes/finish_parts.h"
#include "kelvoran/project/measurement_record.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kelvoran::finishes {

using FinishSegment = std::pair<Point, Point>;

// The layers a new part is tested against: their keys and their straight segments.
struct ExistingFinishLayers
{
    std::set<FinishSegmentKey> keys;
    std::vector<FinishSegment> segments;
};

// A room as the run uses it: a copy of its Area measurement.
struct AutoFinishRoom
{
    Measurement area;
};

// A chosen source wall, with what the window worked out for it.
struct AutoFinishWall
{
    int id = -1;
    QString pdf;
    int page = 0;
    PointList points;
    // The effective source item's footprint and the wall's height, metres (0 when unknown).
    double footprint_m = 0.0;
    double height_m = 0.0;
    // Other normal walls of its page, which stop its end caps.
    std::vector<PointList> blocking_walls;
};

struct AutoFinishSettings
{
    double pxpm = 0.0;
    bool net_basis = false;
    std::optional<double> custom_offset_m;
    std::optional<double> custom_height_m;
    SegmentKeyOwner owner;
};

// The openings deducted from one queued piece of a wall (-1 for none: every nearby opening).
using PieceOpeningSummary =
    std::function<ChainOpenings(const PointList& piece, int wall_id, const QString& pdf, int page)>;

struct AutoFinishQueue
{
    std::vector<AutoFinishPayload> payloads;
    // The height of the first wall that was used, when no custom height was given; 0 for none.
    double first_wall_height_m = 0.0;
    // True when the run was cancelled through the flag.
    bool cancelled = false;
};

// The share (0 to 1) of the piece lying along the existing segments: within 10 degrees of each of
// its segments and with both ends within line_tol of its line, the covered stretches united and
// weighted by segment length. 0 for a piece of no length or no existing segments.
double share_along_existing(const PointList& piece, const std::vector<FinishSegment>& existing,
                            double line_tol);

// The part moved along the segment a-b by offset at both ends, clamped to the segment, its own
// order kept; unchanged for a zero-length segment or part, an offset of 0 or an empty span.
PointList extend_part_along_segment(const PointList& part, const Point& a, const Point& b, double offset);

// The source-walls queue: rooms in order, walls in order, then face parts, end caps, projected
// boundary, boundary and interior parts. progress(k) is called before room k (from 0); a set
// cancel flag stops the run with cancelled set.
AutoFinishQueue queue_auto_finish_wall_parts(
    const std::vector<AutoFinishRoom>& rooms, const std::vector<AutoFinishWall>& walls,
    const AutoFinishSettings& settings, ExistingFinishLayers existing, const PieceOpeningSummary& openings,
    const std::function<void(std::size_t)>& progress = {}, const std::atomic<bool>* cancel = nullptr);

// The room-perimeter queue: every ring edge of each room moved inward by the custom offset. The
// existing layers are kept per (PDF key, page). Empty without a scale or a custom height above 0.
std::vector<AutoFinishPayload>
queue_auto_finish_room_perimeter(const std::vector<AutoFinishRoom>& rooms, const AutoFinishSettings& settings,
                                 std::map<std::pair<QString, int>, ExistingFinishLayers> existing,
                                 const PieceOpeningSummary& openings);

// Each payload clipped to its room; a payload of a room without a shape passes unchanged, one that
// leaves nothing is dropped. Areas and deductions follow the pieces.
std::vector<AutoFinishPayload>
clip_auto_finish_payloads_to_rooms(const std::vector<AutoFinishPayload>& payloads,
                                   const std::vector<AutoFinishRoom>& rooms, double pxpm, bool net_basis,
                                   const ChainOpeningSummary& openings);

} // namespace kelvoran::finishes
