#pragma once
// Putting a page on the plan: the full-page raster under a pixel cap with its quality levels and
// message, a small cache of the rasters already shown, and the background tiles that add detail
// where the user zooms in (the planner with its generations, and the worker-side renderer).
//
// Nothing here starts a thread or a timer: the window runs the debounce timer and the thread pools
// and forwards their events to these objects; a full-page render may spread its bands over a pool
// it is handed.

#include "kelvoran/geometry/point.h"
#include "kelvoran/pdf/pdf_types.h"

#include <QByteArray>
#include <QImage>
#include <QString>

QT_BEGIN_NAMESPACE
class QThreadPool;
QT_END_NAMESPACE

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
class RasterMemoryPool;
class RenderCancel;
struct PdfRaster;

// ---- Render quality and the pixel cap -------------------------------------------------------------

inline constexpr double kRenderPixelCap = 120000000.0;
inline constexpr int kDefaultRenderDpi = 220;
// The quality at or below which no tiles are wanted (the scene's own resolution).
inline constexpr int kTileBaseDpi = 150;

struct QualityLevel
{
    QString label;
    int dpi = 0;
};

// The seven entries of the quality list, "Fast - 150 dpi" to "Max zoom - 1000 dpi".
const std::vector<QualityLevel>& quality_levels();
// "Custom (180 dpi)", for a quality that the list lacks.
QString custom_quality_label(int dpi);
// Position of the level with this dpi, -1 when none has it.
int quality_index_for_dpi(int dpi);

// The largest whole dpi at which a page of this area (square points) stays within the cap.
int safe_render_dpi(double page_area);
// The dpi a full-page raster is rendered at: the requested one (220 for 0 or less, at least 72)
// when the page fits the cap; else the largest common level (150, 180, 220, 300, 400, 600) at or
// below both the safe and the requested dpi; else the larger of 96 and the smaller of the two, but
// never above the safe dpi, so that no full page is rendered above the cap.
int effective_render_dpi(double page_width, double page_height, int requested_dpi);
// The same for a document's page; the requested dpi (as above) when the page cannot be read.
int effective_render_dpi(const PdfDocument& doc, int page_index, int requested_dpi);
// The status line when the raster was limited below the selection, else empty.
QString quality_limited_message(int effective_dpi, int requested_dpi);

// ---- Full-page rasters ------------------------------------------------------------------------------

struct PageRasterKey
{
    QString pdf_key;
    int page_index = 0;
    int rotation = 0;
    int dpi = 0;

    friend bool operator==(const PageRasterKey&, const PageRasterKey&) = default;
};

// The rasters of pages already shown, so that coming back to a page at the same quality does not
// render it again. Bounded by entries and bytes, least recently used out first; a raster larger
// than the byte budget is not kept.
class PageRasterCache
{
public:
    explicit PageRasterCache(qint64 max_bytes = qint64(384) << 20, int max_entries = 6);

    std::optional<QImage> find(const PageRasterKey& key);
    // The sharpest raster kept of that page at that rotation, at any dpi; none when none is kept.
    std::optional<std::pair<PageRasterKey, QImage>> find_page(const QString& pdf_key, int page_index,
                                                              int rotation);
    void insert(const PageRasterKey& key, const QImage& image);
    void drop_pdf(const QString& pdf_key);
    void clear();

    int size() const { return static_cast<int>(entries_.size()); }
    qint64 bytes() const { return bytes_; }

private:
    struct Entry
    {
        PageRasterKey key;
        QImage image;
    };
    qint64 max_bytes_;
    int max_entries_;
    qint64 bytes_ = 0;
    // Most recently used first.
    std::list<Entry> entries_;
};

struct PageRender
{
    QImage image;
    int requested_dpi = kDefaultRenderDpi;
    int effective_dpi = kDefaultRenderDpi;
    // Raster pixels per PDF point, and the scale that takes the raster into the scene.
    double raster_zoom = kDefaultRenderDpi / 72.0;
    double scene_scale = 1.0;
    // The raster was capped below the selection, so tiles are wanted.
    bool tiles_wanted = false;
    QString message;
    bool from_cache = false;
};

// What a full-page render of a page of these bounds will be (quality under the cap, zooms, whether
// tiles are wanted, the status message), decided at once and without a raster.
PageRender plan_page_render(const PdfRect& page, int requested_dpi, double scene_zoom);

// The raster cache's key of that render: the rotation as a quarter turn (anything else counts as 0).
PageRasterKey page_raster_key(const QString& pdf_key, int page_index, int rotation, int effective_dpi);

// Renders a page for the plan at the capped quality, turned by the user rotation, reusing the cache
// when given. A requested dpi of 0 or less means 220.
PageRender render_page_for_scene(const PdfDocument& doc, const QString& pdf_key, int page_index, int rotation,
                                 int requested_dpi, double scene_zoom, PageRasterCache* cache = nullptr);

// The full-page render in flight, if any. Every render begun, and every abandon (the page cleared),
// raises the generation and cancels the render before it, so a finished render is used only when
// it is the one wanted now.
class PageRenderJobs
{
public:
    struct Job
    {
        int generation = 0;
        PageRasterKey key;
        std::shared_ptr<RenderCancel> cancel;
    };

    Job begin(const PageRasterKey& key);
    void abandon();
    // Whether a finished render of this generation is the one in flight; if so nothing is pending.
    bool finish(int generation);

    bool pending() const { return pending_.has_value(); }
    const std::optional<Job>& pending_job() const { return pending_; }
    int generation() const { return generation_; }

private:
    int generation_ = 0;
    std::optional<Job> pending_;
};

// Bands worth drawing a raster of this size in with this many threads: one for a single thread,
// otherwise a few per thread (parts of a sheet differ in density) of at least 64 rows and about
// 1.5 million pixels each.
int page_render_bands(int threads, int width, int height);
// Threads of the band pool of full-page renders: the cores but the one of the rendering thread, at
// least one.
int band_pool_thread_count(int cores);
// Threads that draw a full page: the rendering thread and the band pool's.
int page_render_threads(const QThreadPool* band_pool);
// Runs band(0) ... band(count - 1) on the pool and on the calling thread, which takes bands too, so
// the work ends even when the pool is busy; bands start in their order, and the call returns when
// every band has run. Without a pool, in turn on the calling thread.
void run_bands_on_pool(QThreadPool* pool, int count, const std::function<void(int)>& band);

// ---- Background tiles -------------------------------------------------------------------------------

inline constexpr int kTileSizePx = 1024;
inline constexpr int kTileMarginPx = 160;
inline constexpr int kTileCacheLimit = 72;
inline constexpr int kTileDebounceMs = 650;
inline constexpr int kMaxTilesPerView = 14;
inline constexpr int kTileTaskBudget = 8;
inline constexpr double kTileMinViewScale = 0.85;

struct TileKey
{
    QString pdf_path;
    int page_index = 0;
    int tile_x = 0;
    int tile_y = 0;
    int dpi = 0;
    int rotation = 0;

    friend bool operator==(const TileKey&, const TileKey&) = default;
    friend bool operator<(const TileKey& a, const TileKey& b)
    {
        return std::tie(a.pdf_path, a.page_index, a.tile_x, a.tile_y, a.dpi, a.rotation) <
               std::tie(b.pdf_path, b.page_index, b.tile_x, b.tile_y, b.dpi, b.rotation);
    }
};

// The tile dpi for a view: the selection but at least 220, limited by the view scale to 400 below
// 1.6, 600 below 2.4, 800 below 3.5 and 1200 above; never below 220.
int tile_dpi_for(int selected_dpi, double view_scale);

// What the user is doing on the plan, as far as the tiles are concerned. The caller fills
// mode_pauses_tiles from the tool mode's row (tool_mode.h has the form that takes the mode).
struct PlanInteraction
{
    bool mode_pauses_tiles = false;
    bool has_temp_points = false;
    bool dragging_handle = false;
    bool panning = false;
};

// A mode that pauses tiles, a drawing under way, a handle being dragged or a pan: no tiles are
// planned then.
bool interaction_pauses_tiles(const PlanInteraction& interaction);

// Where a finished tile goes in the scene: its top-left corner and the one scale for both axes.
struct TilePlacement
{
    Point position;
    double scale = 1.0;
};
TilePlacement place_tile(const PdfRect& page, double scene_zoom, int rotation, const PdfRect& clip,
                         int pixel_width);

// One tile to render. The id tells this task from a later one for the same tile.
struct TileTask
{
    std::uint64_t id = 0;
    TileKey key;
    PdfRect clip;
    int generation = 0;
};

// What the planner needs to know of the view.
struct TileView
{
    QString pdf_path;
    int page_index = 0;
    int rotation = 0;
    // The page rectangle and the visible part of it, in page coordinates.
    PdfRect page;
    std::optional<PdfRect> visible;
    // The larger scale factor of the view's transform.
    double view_scale = 1.0;
    int selected_dpi = kDefaultRenderDpi;
};

// The tile tables of the current page: tiles shown (least recently shown first out), tasks in
// flight by generation, and the generation in force, which every reset, every unpaused request and
// the entry into a pause raise so that results planned before are dropped.
class TilePlanner
{
public:
    explicit TilePlanner(int cache_limit = kTileCacheLimit);

    enum class Request {
        Ignored,     // tiles are not wanted now
        Pause,       // an interaction began: stop the timer (results in flight are now stale)
        StillPaused, // nothing to do
        Restart,     // (re)start the debounce timer
    };
    // A request for tiles (a zoom, pan or scroll). `tiles_possible`: a current PDF, a page raster,
    // a capped raster and a selection above 150 dpi.
    Request request(bool tiles_possible, bool interaction_busy);

    // Plans the tiles of the view and records them as pending; the caller starts one task for each.
    // Tiles already shown that the view covers count as shown again.
    std::vector<TileTask> plan(const TileView& view, bool interaction_busy);

    struct Arrival
    {
        bool accepted = false;
        // Tiles to take off the scene: the one replaced, and those evicted by this arrival.
        std::vector<TileKey> removed;
    };
    // A finished task. Results for another PDF or page, or from an older generation, are dropped; a
    // key's pending entry goes only with the task it belongs to, so a newer task for the same tile
    // stays pending.
    Arrival receive(std::uint64_t task_id, const TileKey& key, int generation, const QString& current_pdf,
                    int current_page);
    // A failed task: the tile is planned again at the next refresh.
    void fail(std::uint64_t task_id, const TileKey& key);

    // Forgets every tile and task; returns the tiles to take off the scene.
    std::vector<TileKey> reset();

    int generation() const { return generation_; }
    bool paused() const { return paused_; }
    bool is_shown(const TileKey& key) const { return shown_.count(key) > 0; }
    std::optional<int> pending_generation(const TileKey& key) const;
    int shown_count() const { return static_cast<int>(shown_.size()); }
    int pending_count() const { return static_cast<int>(pending_.size()); }
    // Shown tiles, least recently shown first.
    std::vector<TileKey> shown_keys() const;

private:
    struct Pending
    {
        std::uint64_t task_id = 0;
        int generation = 0;
    };
    void touch(const TileKey& key);
    void drop_pending(std::uint64_t task_id, const TileKey& key);

    int cache_limit_;
    int generation_ = 0;
    bool paused_ = false;
    std::uint64_t next_task_id_ = 1;
    std::map<TileKey, Pending> pending_;
    std::list<TileKey> lru_;
    std::map<TileKey, std::list<TileKey>::iterator> shown_;
};

// The worker side of the tiles and of full-page renders: thread-safe, called from the pools' threads. Each
// thread clones its own context from one locked base and keeps its own open copy of every PDF it renders.
// Tiles are rendered only from the bytes they are handed, never from a file. The window forgets a PDF's
// documents when the PDF is removed, and all of them when a project is opened; each thread closes
// them at its next task.
class TileRenderService
{
public:
    TileRenderService();
    ~TileRenderService();
    TileRenderService(const TileRenderService&) = delete;
    TileRenderService& operator=(const TileRenderService&) = delete;

    // Renders the clip at the key's dpi and rotation. PdfError when the bytes are missing or refused.
    PdfRaster render(const TileKey& key, const PdfRect& clip, const QByteArray& pdf_bytes) const;
    QByteArray render_png(const TileKey& key, const PdfRect& clip, const QByteArray& pdf_bytes) const;
    // A full page for the plan at the key's dpi and rotation, as 32-bit pixels, drawn in bands over
    // the pool when given. PdfRenderCancelled once cancelled.
    QImage render_page(const PageRasterKey& key, const QByteArray& pdf_bytes, const RenderCancel* cancel,
                       QThreadPool* band_pool) const;

    // Opens the calling thread's copy of the PDF now, ahead of its first render. PdfError when the
    // bytes are missing or refused.
    void open_document(const QString& pdf_key, const QByteArray& pdf_bytes) const;

    void forget_pdf(const QString& pdf_key);
    void forget_all();

    // Documents the calling thread holds open for this service (after its last forget was applied).
    int documents_on_this_thread() const;
    // The memory of full-page rasters gone from the window, which the next page's render takes.
    RasterMemoryPool& raster_memory() const;

    struct Shared;

private:
    // The calling thread's own copy of the PDF, opened from the bytes when it has none.
    const PdfDocument& document(const QString& pdf_key, const QByteArray& pdf_bytes) const;
    std::shared_ptr<Shared> shared_;
};

} // namespace kelvoran
