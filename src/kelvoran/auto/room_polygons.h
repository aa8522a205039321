#pragma once
// Filled room outlines from a page's vector drawings: each closed sub-path of a filled drawing that
// is opaque enough, lies around a label (or anywhere, on a page of several labels), repairs into one
// polygon of a room's size and shape becomes a candidate, and the candidates are matched to the
// labels. The scan is bounded by a candidate cap and a time budget, read from a clock the caller
// gives, and stops early when asked to.

#include "kelvoran/auto/room_matching.h"
#include "kelvoran/pdf/pdf_drawing.h"
#include "kelvoran/project/pdf_geometry.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

struct VectorScanStats
{
    int draw_seen = 0;
    int fill_seen = 0;
    int rect_hit = 0;
    int candidates = 0;
    int matches = 0;
};

// Fills below this opacity take no part in detection.
inline constexpr double kMinDetectionOpacity = 0.15;

struct RoomScanLimits
{
    int max_candidates = 0;
    double seconds = 0.0;
    // Every filled drawing is scanned, not only those around a label.
    bool full_page = false;
};
// One label: 40 candidates in 2 s; n labels: max(160, min(1200, 12 n)) in 5 s over the whole page.
RoomScanLimits room_scan_limits(std::size_t label_count);

// The scene square searched around a single label: half side max(3 m, min(18 m, 2.4 x sqrt(A))),
// 4 m standing for sqrt(A) without a printed area; 900 units without a scale.
double single_label_search_radius(const RoomLabel& label, double pxpm);

struct RoomScanInput
{
    const std::vector<PdfDrawing>* drawings = nullptr;
    std::vector<RoomLabel> labels;
    PageMapping mapping;
    double pxpm = 0.0;
    // Seconds on a monotonic clock; tests give their own.
    std::function<double()> clock;
    const std::atomic<bool>* cancel = nullptr;
};

struct RoomScanResult
{
    std::vector<RoomMatch> matches;
    // None when there was nothing to scan (no labels or no drawings list).
    std::optional<VectorScanStats> stats;
    enum class Stop { None, Time, Candidates };
    Stop stopped = Stop::None;
    int drawings_total = 0;
    bool cancelled = false;
    // The steps for the run's log, in order.
    QStringList log;
};

RoomScanResult detect_filled_room_polygons(const RoomScanInput& input);

// "The scan stopped at its <time|candidate> limit after <d> of <n> drawings; rooms beyond it were
// not looked for." for a scan a budget ended; empty otherwise.
QString scan_stop_note(const RoomScanResult& result);

} // namespace kelvoran
