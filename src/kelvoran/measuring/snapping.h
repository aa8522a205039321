#pragma once
// Snapping a pressed point onto the drawing's own line work. A page's vector paths become a list of
// scene segments; a press is pulled onto the best target within a tolerance of about ten screen
// pixels: a segment end point beats a crossing of two segments, which beats the nearest point on a
// segment, however much nearer the weaker target is.
//
// A dense sheet holds up to about 120,000 segments and snapping runs on every press, so each page's
// segments sit behind a uniform grid: a query reads only the cells around the pointer, yet sees its
// nearby segments in their original order, on which "the first 90 nearby segments" and "among
// equals the first considered wins" depend. Pages are kept in a bounded cache, least recently used
// first out.

#include "kelvoran/geometry/point.h"
#include "kelvoran/pdf/pdf_drawing.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvoran {

class PdfDocument;
struct PdfDrawing;
struct PageMapping;

// One straight stroke of line work in scene units of a page.
struct SnapSegment
{
    Point a;
    Point b;

    friend bool operator==(const SnapSegment&, const SnapSegment&) = default;
};

// Segments shorter than this (scene units) are never snap targets.
inline constexpr double MIN_SNAP_SEGMENT_LENGTH = 2.0;
// Crossings are looked for among this many nearby segments only (at most 4,005 pairs).
inline constexpr std::size_t SNAP_CROSSING_SEGMENTS = 90;

// --- Rules -----------------------------------------------------------------------------------

// What a press's snapping depends on besides the drawing. The caller fills mode_snaps from the tool
// mode's row (tool_mode.h has the form that takes the mode).
struct SnapConditions
{
    bool snap_switch_on = false;
    bool shift_held = false;
    bool current_pdf_open = false;
    bool mode_snaps = false;
};

// Snap switch on, Shift not held, a current PDF that is open, and a mode that snaps its presses.
bool vector_snap_allowed(const SnapConditions& conditions);
// Ten screen pixels in scene units at a view zoom (a zoom that is not a positive number counts as
// 1), never less than 4 nor more than 24.
double snap_tolerance_scene(double view_zoom);

// --- Segment arithmetic ----------------------------------------------------------------------

struct SegmentProjection
{
    Point point;
    double distance_squared = 0.0;
};

// The nearest point of a segment; a segment of (almost) no length gives its first point.
SegmentProjection project_point_to_segment(const Point& p, const SnapSegment& segment);
// The crossing of two segments (ends included, with a little slack), or nothing; parallel segments
// never cross.
std::optional<Point> segment_intersection_point(const SnapSegment& first, const SnapSegment& second);

// The segments that can be snap targets, in order: at least two units long and with finite
// coordinates.
std::vector<SnapSegment> usable_snap_segments(const std::vector<SnapSegment>& segments);

// The snap segments of a page's drawings in scene units, in drawing order: every step between
// consecutive points of the drawings' snap paths (closing edges included, curves left out), mapped
// into the scene, that is usable.
std::vector<SnapSegment> snap_segments_from_drawings(const std::vector<PdfDrawing>& drawings,
                                                     const PageMapping& mapping);
// Reads a page's drawings, stopping once about 120,000 segments are in, and returns their snap
// segments. Throws PdfError when the page cannot be read.
std::vector<SnapSegment> read_page_snap_segments(const PdfDocument& document, int page_index,
                                                 const PageMapping& mapping);

// --- One page's segments ---------------------------------------------------------------------

// A page's snap segments with a uniform grid over their bounding boxes.
class SnapSegmentIndex
{
public:
    // Keeps only the usable segments, in the order given.
    explicit SnapSegmentIndex(const std::vector<SnapSegment>& segments = {});

    const std::vector<SnapSegment>& segments() const noexcept { return segments_; }
    std::size_t size() const noexcept { return segments_.size(); }
    bool empty() const noexcept { return segments_.empty(); }

    // Indices, ascending, of the segments whose bounding box grown by tolerance on every side holds
    // the point. Replaces the contents of out.
    void nearby(const Point& p, double tolerance, std::vector<std::uint32_t>& out) const;
    std::vector<std::uint32_t> nearby(const Point& p, double tolerance) const;

private:
    struct Box
    {
        double min_x, min_y, max_x, max_y;
    };
    // One grid of the hierarchy: a segment lives in the finest grid in which its box spans few
    // cells, so long diagonals do not fill thousands of fine cells.
    struct Grid
    {
        double cell = 0.0;
        int columns = 0;
        int rows = 0;
        // Cell c holds members[starts[c] .. starts[c + 1]), in segment order.
        std::vector<std::uint32_t> starts;
        std::vector<std::uint32_t> members;
    };

    int column_of(const Grid& grid, double x) const;
    int row_of(const Grid& grid, double y) const;

    std::vector<SnapSegment> segments_;
    std::vector<Box> boxes_;
    double origin_x_ = 0.0;
    double origin_y_ = 0.0;
    std::vector<Grid> grids_;
};

// The snapping outcome: the point to use and what it was pulled onto.
struct SnapResult
{
    enum class Target { None = -1, EndPoint = 0, Crossing = 1, Edge = 2 };

    Point point;
    Target target = Target::None;

    bool snapped() const { return target != Target::None; }
};

// The best target within tolerance of p (the point itself when nothing is in reach).
SnapResult snap_to_segments(const SnapSegmentIndex& index, const Point& p, double tolerance);

// --- The per-page cache ----------------------------------------------------------------------

// A page's segments are valid for one PDF content (the PDF key changes with it), page, render zoom
// and user rotation.
struct SnapCacheKey
{
    QString pdf_key;
    int page_index = 0;
    // The render zoom rounded to six decimals, in millionths.
    std::int64_t zoom_micro = 0;
    int rotation = 0;

    static SnapCacheKey make(const QString& pdf_key, int page_index, double render_zoom, int rotation);

    friend bool operator<(const SnapCacheKey& a, const SnapCacheKey& b)
    {
        return std::tie(a.pdf_key, a.page_index, a.zoom_micro, a.rotation) <
               std::tie(b.pdf_key, b.page_index, b.zoom_micro, b.rotation);
    }
    friend bool operator==(const SnapCacheKey&, const SnapCacheKey&) = default;
};

// Segment indices of visited pages, bounded both in pages and in segments held: the least recently
// used page goes first, but the page just used always stays. The program's PDFs and projects come
// and go, so a PDF's pages are dropped when the PDF is removed, and everything when a project is
// opened.
class SnapSegmentCache
{
public:
    struct Limits
    {
        std::size_t max_pages = 24;
        std::size_t max_segments = 600000;
    };
    using Loader = std::function<std::vector<SnapSegment>()>;

    SnapSegmentCache();
    explicit SnapSegmentCache(Limits limits);

    // The page's index, read through loader on a miss. A loader that throws gives an empty page,
    // which is kept as well: a page whose drawings cannot be read is not read again.
    std::shared_ptr<const SnapSegmentIndex> get(const SnapCacheKey& key, const Loader& loader);
    // The page's index when cached (counting as a use), else null.
    std::shared_ptr<const SnapSegmentIndex> find(const SnapCacheKey& key);
    bool contains(const SnapCacheKey& key) const;

    void drop_pdf(const QString& pdf_key);
    void clear();

    std::size_t page_count() const noexcept { return entries_.size(); }
    std::size_t segment_count() const noexcept { return segments_held_; }
    const Limits& limits() const noexcept { return limits_; }

private:
    struct Entry
    {
        SnapCacheKey key;
        std::shared_ptr<const SnapSegmentIndex> index;
    };
    using Order = std::list<Entry>;

    void touch(Order::iterator it);
    void evict();
    void erase(Order::iterator it);

    Limits limits_;
    // Most recently used first.
    Order order_;
    std::map<SnapCacheKey, Order::iterator> entries_;
    std::size_t segments_held_ = 0;
};

} // namespace kelvoran
