/*
 * Turns a requested resolution into page images that fit a pixel cap, and adds sharper tiles where
 * the cap bites. A page render is planned first, then served from the raster cache or drawn, and
 * its plan says whether tiles are wanted. TilePlanner hands out tile tasks stamped with an id and
 * a generation, and accepts a result only while both are still current. TileRenderService does the
 * drawing with documents private to each worker thread. Forgetting a PDF only records an epoch
 * under the mutex; each thread closes its own outdated documents the next time it looks.
 */
#include "kelvoran/project/pdf_renderer.h"

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_geometry.h"

#include <QBuffer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace kelvoran {

// ---- Render quality and the pixel cap -------------------------------------------------------------

const std::vector<QualityLevel>& quality_levels()
{
    static const std::vector<QualityLevel> levels = {
        {QStringLiteral("Fast - 150 dpi"), 150},       {QStringLiteral("Standard - 220 dpi"), 220},
        {QStringLiteral("Sharp - 300 dpi"), 300},      {QStringLiteral("Detailed - 400 dpi"), 400},
        {QStringLiteral("Site plan - 600 dpi"), 600},  {QStringLiteral("Deep zoom - 800 dpi"), 800},
        {QStringLiteral("Max zoom - 1000 dpi"), 1000},
    };
    return levels;
}

QString custom_quality_label(int dpi)
{
    return QStringLiteral("Custom (%1 dpi)").arg(dpi);
}

int quality_index_for_dpi(int dpi)
{
    // Only an exact match counts: 150 gives 0 and 1000 gives 6, while 250 gives -1, meaning a
    // custom resolution.
    const auto& levels = quality_levels();
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (levels[i].dpi == dpi)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

// The steps a capped page falls back to. They differ from the selectable levels: 180 is here but
// not there, so a capped dpi may have no quality index.
constexpr int kCommonLevels[] = {150, 180, 220, 300, 400, 600};
constexpr int kFullPageFloorDpi = 96;

int requested_or_default(int requested_dpi)
{
    return requested_dpi <= 0 ? kDefaultRenderDpi : requested_dpi;
}

} // namespace

int safe_render_dpi(double page_area)
{
    // The area is in square points, so a raster has area * (dpi / 72)^2 pixels, and this solves
    // for dpi at the cap. An area one quarter of the cap gives 72 * 2 = 144. The minimum of 1.0
    // prevents a division by zero, and rounding down keeps the result within the cap.
    const double area = std::max(page_area, 1.0);
    return static_cast<int>(std::floor(72.0 * std::sqrt(kRenderPixelCap / area)));
}

int effective_render_dpi(double page_width, double page_height, int requested_dpi)
{
    // Requests between 1 and 71 are raised to 72, while zero and negative ones take the default
    // first.
    const int requested = std::max(requested_or_default(requested_dpi), 72);
    const double area = std::max(page_width * page_height, 1.0);
    const double ratio = requested / 72.0;
    if (area * ratio * ratio <= kRenderPixelCap)
        return requested;
    const int safe = safe_render_dpi(area);
    // With a limit of 250 and a request of 300, the levels 150, 180 and 220 fit and 220 wins. With
    // a limit of 140 no level fits, and the fallback below gives 140; with a limit of 80 the floor
    // of 96 is cut back to 80.
    int best = 0;
    for (int level : kCommonLevels) {
        if (level <= safe && level <= requested)
            best = std::max(best, level);
    }
    if (best > 0)
        return best;
    // The 96 dpi floor gives way on pages so large that even 96 dpi would pass the cap.
    return std::max(1, std::min(std::max(kFullPageFloorDpi, std::min(requested, safe)), safe));
}

int effective_render_dpi(const PdfDocument& doc, int page_index, int requested_dpi)
{
    // A page whose bounds cannot be read gets the request back without the cap applied, since
    // there is no area to measure.
    try {
        const PdfRect page = doc.page_bounds(page_index);
        return effective_render_dpi(page.width(), page.height(), requested_dpi);
    } catch (const PdfError&) {
        return std::max(requested_or_default(requested_dpi), 72);
    }
}

QString quality_limited_message(int effective_dpi, int requested_dpi)
{
    // An empty text means the request was met. Pass a resolved request, as plan_page_render does,
    // because zero or a negative value would look met.
    if (effective_dpi >= requested_dpi)
        return QString();
    QString text = QStringLiteral("Quality limited to %1 dpi for this large PDF page (selected %2 dpi).")
                       .arg(effective_dpi)
                       .arg(requested_dpi);
    if (effective_dpi < kFullPageFloorDpi)
        text +=
            QStringLiteral(" The page is too large for %1 dpi within the pixel limit; zoom in for detail.")
                .arg(kFullPageFloorDpi);
    return text;
}

// ---- Full-page rasters ------------------------------------------------------------------------------

PageRasterCache::PageRasterCache(qint64 max_bytes, int max_entries)
    : max_bytes_(max_bytes)
    , max_entries_(std::max(0, max_entries))
{
}

std::optional<QImage> PageRasterCache::find(const PageRasterKey& key)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            // The list runs from most to least recently used. Splicing moves the node without
            // copying it, so the hit is now at the front, furthest from eviction.
            entries_.splice(entries_.begin(), entries_, it);
            return entries_.front().image;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<PageRasterKey, QImage>> PageRasterCache::find_page(const QString& pdf_key,
                                                                           int page_index, int rotation)
{
    // Picks the sharpest raster of the page at this rotation, whatever dpi was asked for. Unlike
    // find, it leaves the order of use alone.
    const Entry* best = nullptr;
    for (const Entry& entry : entries_) {
        if (entry.key.pdf_key == pdf_key && entry.key.page_index == page_index &&
            entry.key.rotation == rotation && (best == nullptr || entry.key.dpi > best->key.dpi))
            best = &entry;
    }
    if (best == nullptr)
        return std::nullopt;
    return std::pair<PageRasterKey, QImage>(best->key, best->image);
}

void PageRasterCache::insert(const PageRasterKey& key, const QImage& image)
{
    // The old raster goes first, even if the new image is then refused, so the key cannot keep
    // returning an outdated picture. Its size is subtracted before the erase, which ends the
    // iterator.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key == key) {
            bytes_ -= it->image.sizeInBytes();
            entries_.erase(it);
            break;
        }
    }
    const qint64 size = image.sizeInBytes();
    // An image larger than the whole budget is refused up front; admitting it would push out every
    // other entry and then itself.
    if (image.isNull() || size > max_bytes_ || max_entries_ == 0)
        return;
    entries_.push_front(Entry{key, image});
    bytes_ += size;
    // The new entry sits at the front and fits both limits alone, so eviction from the back stops
    // before reaching it.
    while (static_cast<int>(entries_.size()) > max_entries_ || bytes_ > max_bytes_) {
        bytes_ -= entries_.back().image.sizeInBytes();
        entries_.pop_back();
    }
}

void PageRasterCache::drop_pdf(const QString& pdf_key)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->key.pdf_key == pdf_key) {
            bytes_ -= it->image.sizeInBytes();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void PageRasterCache::clear()
{
    entries_.clear();
    bytes_ = 0;
}

PageRender plan_page_render(const PdfRect& page, int requested_dpi, double scene_zoom)
{
    PageRender out;
    out.requested_dpi = requested_or_default(requested_dpi);
    out.effective_dpi = effective_render_dpi(page.width(), page.height(), out.requested_dpi);
    out.raster_zoom = out.effective_dpi / 72.0;
    // A zoom of zero or below counts as 1.0. For example, a request of 300 capped to 150 at scene
    // zoom 2 gives raster zoom 2.083 and scene scale 0.96, with tiles wanted.
    const double zoom = scene_zoom > 0.0 ? scene_zoom : 1.0;
    out.scene_scale = zoom / out.raster_zoom;
    out.tiles_wanted = out.requested_dpi > out.effective_dpi;
    out.message = quality_limited_message(out.effective_dpi, out.requested_dpi);
    return out;
}

PageRasterKey page_raster_key(const QString& pdf_key, int page_index, int rotation, int effective_dpi)
{
    int turn = normalize_pdf_rotation(rotation);
    // An angle that is not a quarter turn becomes 0. The page is drawn with the key's rotation
    // too, so the cached image and its key agree.
    if (turn % 90 != 0)
        turn = 0;
    return PageRasterKey{pdf_key, page_index, turn, effective_dpi};
}

PageRender render_page_for_scene(const PdfDocument& doc, const QString& pdf_key, int page_index, int rotation,
                                 int requested_dpi, double scene_zoom, PageRasterCache* cache)
{
    PageRender out = plan_page_render(doc.page_bounds(page_index), requested_dpi, scene_zoom);
    // The key holds the effective dpi, so requests for 400 and 600 that are both capped to 220
    // share one raster.
    const PageRasterKey key = page_raster_key(pdf_key, page_index, rotation, out.effective_dpi);
    if (cache != nullptr) {
        if (auto hit = cache->find(key)) {
            out.image = *hit;
            out.from_cache = true;
            return out;
        }
    }
    out.image = doc.render(page_index, out.raster_zoom, key.rotation).image;
    if (cache != nullptr)
        cache->insert(key, out.image);
    return out;
}

PageRenderJobs::Job PageRenderJobs::begin(const PageRasterKey& key)
{
    // At most one job is pending. Abandoning the old one first cancels it and raises the
    // generation, so the new job's number differs from its predecessor's.
    abandon();
    pending_ = Job{generation_, key, std::make_shared<RenderCancel>()};
    return *pending_;
}

void PageRenderJobs::abandon()
{
    // The worker's copy of the job shares this cancel object, so the object outlives the reset
    // below and the worker can still read it.
    if (pending_)
        pending_->cancel->cancel();
    pending_.reset();
    ++generation_;
}

bool PageRenderJobs::finish(int generation)
{
    // Returns true once per job. A job that was replaced or abandoned gets false, which tells the
    // caller that its result is outdated.
    if (!pending_ || pending_->generation != generation)
        return false;
    pending_.reset();
    return true;
}

int page_render_bands(int threads, int width, int height)
{
    if (threads <= 1 || height <= 0 || width <= 0)
        return 1;
    // A band of a whole page draws from its own strip of the page, but every strip takes the
    // page's clips and the lines that cross it, and every band a thread's start: on a small sheet
    // those, not the pixels, are what a band costs, so bands are kept to a size worth it.
    constexpr double kPixelsPerBand = 1.5e6;
    // The render ends with the interpretation of the page plus the drawing of the lists it published
    // last, which is one band's: with two or three bands that tail is a good part of the render (a
    // sheet of 4 million pixels ends sooner in four bands than in two), so a page worth banding at
    // all gets four.
    constexpr int kFewestBands = 4;
    // The product is taken in double because large sides could overflow an int.
    const double pixels = static_cast<double>(width) * height;
    const int by_area =
        pixels < 2 * kPixelsPerBand
            ? 1
            : std::max(kFewestBands, static_cast<int>(std::min(pixels / kPixelsPerBand, 256.0)));
    // The smallest of three limits wins: three bands per thread, 64 rows per band, and the area. A
    // 2000 by 2000 page on 4 threads has limits 12, 31 and 4, so it gets 4 bands. A page under 64
    // rows high yields 0 here, which the clamp turns into 1.
    return std::clamp(std::min({threads * 3, height / 64, by_area}), 1, 256);
}

int band_pool_thread_count(int cores)
{
    // Leaves one core for the thread that starts the render, and still gives one thread when the
    // core count is 0 or 1.
    return std::max(1, cores - 1);
}

int page_render_threads(const QThreadPool* band_pool)
{
    // The extra one is the calling thread, which draws bands itself in run_bands_on_pool.
    return band_pool == nullptr ? 1 : 1 + std::max(0, band_pool->maxThreadCount());
}

void run_bands_on_pool(QThreadPool* pool, int count, const std::function<void(int)>& band)
{
    if (count <= 0)
        return;
    // Without a pool, or with a single band, the bands run in order on the calling thread.
    if (pool == nullptr || count == 1) {
        for (int i = 0; i < count; ++i)
            band(i);
        return;
    }
    // Helpers that start late, when every band is taken, only look at the counter: what they share
    // with this call lives as long as the last of them.
    struct Shared
    {
        std::atomic<int> next{0};
        int count = 0;
        // Points at the caller's function, which is valid only until the call returns. A late
        // helper draws an index of count or more and leaves before reading it.
        const std::function<void(int)>* band = nullptr;
        std::mutex mutex;
        std::condition_variable all_done;
        int done = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->band = &band;
    const auto work = [shared] {
        for (;;) {
            // Each index goes to exactly one thread. With 4 bands, the draws 0 to 3 are work and a
            // draw of 4 or more ends the loop.
            const int i = shared->next.fetch_add(1);
            if (i >= shared->count)
                return;
            (*shared->band)(i);
            // Counting under the mutex keeps the last notification from falling between the
            // waiter's check and its sleep.
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (++shared->done == shared->count)
                shared->all_done.notify_all();
        }
    };
    // One fewer than the bands, because the caller takes part as well.
    const int helpers = std::min(pool->maxThreadCount(), count - 1);
    for (int i = 0; i < helpers; ++i)
        pool->start(work);
    // The caller's own work guarantees progress: if the pool is fully busy, this thread draws all
    // the bands. The wait below is for finished bands, not for helpers to start, so a queued
    // helper cannot hold it up.
    work();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->all_done.wait(lock, [&] { return shared->done == shared->count; });
}

// ---- Background tiles -------------------------------------------------------------------------------

int tile_dpi_for(int selected_dpi, double view_scale)
{
    const int dpi = std::max(selected_dpi, 220);
    // The limit grows with the view scale. A selection of 600 gives 400 at scale 1.0 and 600 at
    // scale 2.0, while a selection of 150 is raised to 220 at either.
    const int limit = view_scale < 1.6 ? 400 : view_scale < 2.4 ? 600 : view_scale < 3.5 ? 800 : 1200;
    return std::max(std::min(dpi, limit), 220);
}

bool interaction_pauses_tiles(const PlanInteraction& interaction)
{
    return interaction.mode_pauses_tiles || interaction.has_temp_points || interaction.dragging_handle ||
           interaction.panning;
}

TilePlacement place_tile(const PdfRect& page, double scene_zoom, int rotation, const PdfRect& clip,
                         int pixel_width)
{
    const PageMapping mapping{page, scene_zoom, rotation};
    const QRectF box = mapping.pdf_rect_to_scene(clip);
    const double width = std::max(box.width(), 1.0);
    // Scene units per raster pixel: a box 300 units wide drawn with 600 pixels gives 0.5. The
    // negated test below also catches a NaN.
    double scale = width / (pixel_width == 0 ? 1 : pixel_width);
    if (!(scale > 0.0))
        scale = 1.0;
    return TilePlacement{Point{box.left(), box.top()}, scale};
}

// A limit of at least 1 keeps receive from evicting the tile it has just accepted.
TilePlanner::TilePlanner(int cache_limit)
    : cache_limit_(std::max(1, cache_limit))
{
}

TilePlanner::Request TilePlanner::request(bool tiles_possible, bool interaction_busy)
{
    if (!tiles_possible)
        return Request::Ignored;
    // Only the first busy request raises the generation, which makes running tasks outdated;
    // further ones change nothing until the interaction ends. Each idle request raises it again,
    // so tiles still pending can be planned anew.
    if (interaction_busy) {
        if (paused_)
            return Request::StillPaused;
        paused_ = true;
        ++generation_;
        return Request::Pause;
    }
    paused_ = false;
    ++generation_;
    return Request::Restart;
}

std::vector<TileTask> TilePlanner::plan(const TileView& view, bool interaction_busy)
{
    std::vector<TileTask> tasks;
    if (interaction_busy || !view.visible)
        return tasks;
    const PdfRect& page = view.page;
    if (page.width() <= 0.0 || page.height() <= 0.0)
        return tasks;
    if (view.view_scale < kTileMinViewScale)
        return tasks;
    const int dpi = tile_dpi_for(view.selected_dpi, view.view_scale);
    // A tile has a fixed size in pixels, so its side in points shrinks as dpi grows: at 144 dpi it
    // is half of kTileSizePx.
    const double side = kTileSizePx / (dpi / 72.0);
    const double margin = kTileMarginPx / (dpi / 72.0);
    // The grid starts at the page rectangle's own origin.
    const double x0 = std::max(view.visible->x0 - margin, page.x0) - page.x0;
    const double y0 = std::max(view.visible->y0 - margin, page.y0) - page.y0;
    const double x1 = std::min(view.visible->x1 + margin, page.x1) - page.x0;
    const double y1 = std::min(view.visible->y1 + margin, page.y1) - page.y0;
    // Columns and rows are half-open ranges covering partly visible tiles. With a side of 100 and
    // a view from 130 to 310, c0 is 1 and c1 is 4, giving columns 1, 2 and 3.
    const int c0 = static_cast<int>(std::floor(x0 / side));
    const int c1 = static_cast<int>(std::ceil(x1 / side));
    const int r0 = static_cast<int>(std::floor(y0 / side));
    const int r1 = static_cast<int>(std::ceil(y1 / side));
    // A view beside the page gives a reversed range, which counts as zero. The wider type keeps
    // the product from overflowing.
    const long long count = static_cast<long long>(std::max(0, c1 - c0)) * std::max(0, r1 - r0);
    if (count <= 0 || count > kMaxTilesPerView)
        return tasks;
    // Pending tasks use up the budget, but at least one new task may still be planned.
    int budget = std::max(1, kTileTaskBudget - pending_count());
    for (int row = r0; row < r1; ++row) {
        for (int col = c0; col < c1; ++col) {
            const TileKey key{view.pdf_path, view.page_index, col, row, dpi, view.rotation};
            // Touching the tiles in view makes eviction take those outside it first.
            if (is_shown(key)) {
                touch(key);
                continue;
            }
            // A tile pending from an older generation is planned again. The new task id then
            // replaces the old one, so the older result is turned away when it arrives.
            const auto pending = pending_.find(key);
            if (pending != pending_.end() && pending->second.generation >= generation_)
                continue;
            // The loop goes on without a budget because later tiles may already be shown and still
            // need their touch.
            if (budget <= 0)
                continue;
            // Tiles at the far edges are cut to the page: with a page width of 250 and a side of
            // 100, column 2 spans 200 to 250.
            const PdfRect clip{page.x0 + col * side, page.y0 + row * side,
                               std::min(page.x0 + (col + 1) * side, page.x1),
                               std::min(page.y0 + (row + 1) * side, page.y1)};
            if (clip.is_empty())
                continue;
            const TileTask task{next_task_id_++, key, clip, generation_};
            pending_[key] = Pending{task.id, task.generation};
            tasks.push_back(task);
            --budget;
        }
    }
    return tasks;
}

void TilePlanner::touch(const TileKey& key)
{
    const auto it = shown_.find(key);
    // Splicing keeps the list iterators stored in shown_ valid. The back of the list is the most
    // recently used tile.
    if (it != shown_.end())
        lru_.splice(lru_.end(), lru_, it->second);
}

void TilePlanner::drop_pending(std::uint64_t task_id, const TileKey& key)
{
    const auto it = pending_.find(key);
    // The id must match because a newer task may have taken over the key, and a late old result
    // must not remove that task's record.
    if (it != pending_.end() && it->second.task_id == task_id)
        pending_.erase(it);
}

TilePlanner::Arrival TilePlanner::receive(std::uint64_t task_id, const TileKey& key, int generation,
                                          const QString& current_pdf, int current_page)
{
    Arrival arrival;
    if (key.pdf_path != current_pdf || key.page_index != current_page) {
        drop_pending(task_id, key);
        return arrival;
    }
    const auto pending = pending_.find(key);
    // For example, task 7 is planned in generation 3 and a request then raises the generation to
    // 4: its result is discarded, although the key and id still match.
    const bool fresh = pending != pending_.end() && pending->second.task_id == task_id &&
                       pending->second.generation == generation && generation == generation_;
    if (!fresh) {
        drop_pending(task_id, key);
        return arrival;
    }
    pending_.erase(pending);
    // A tile already shown under this key is replaced. The key then appears in removed while
    // accepted is true, so the caller must take away the old image before placing the new one.
    if (const auto shown = shown_.find(key); shown != shown_.end()) {
        lru_.erase(shown->second);
        shown_.erase(shown);
        arrival.removed.push_back(key);
    }
    lru_.push_back(key);
    // The map holds iterators into the list, so both must change together.
    shown_[key] = std::prev(lru_.end());
    while (static_cast<int>(shown_.size()) > cache_limit_) {
        // Copied because pop_front destroys the element while the key is still needed.
        const TileKey oldest = lru_.front();
        lru_.pop_front();
        shown_.erase(oldest);
        arrival.removed.push_back(oldest);
    }
    arrival.accepted = true;
    return arrival;
}

void TilePlanner::fail(std::uint64_t task_id, const TileKey& key)
{
    drop_pending(task_id, key);
}

std::vector<TileKey> TilePlanner::reset()
{
    // The keys are collected before the list is cleared so that the caller can take their images
    // away. Tasks still running find no pending record and are rejected in receive.
    std::vector<TileKey> removed(lru_.begin(), lru_.end());
    lru_.clear();
    shown_.clear();
    pending_.clear();
    ++generation_;
    return removed;
}

std::optional<int> TilePlanner::pending_generation(const TileKey& key) const
{
    const auto it = pending_.find(key);
    if (it == pending_.end())
        return std::nullopt;
    return it->second.generation;
}

std::vector<TileKey> TilePlanner::shown_keys() const
{
    return {lru_.begin(), lru_.end()};
}

// ---- The worker side ----------------------------------------------------------------------------

struct TileRenderService::Shared
{
    PdfContext base = PdfContext::create_locked_base();
    // The memory of full-page rasters that the window no longer holds, for the next page.
    RasterMemoryPool rasters;
    std::mutex mutex;
    // Raised by every forget; a document opened before a forget that concerns it is closed.
    std::uint64_t epoch = 0;
    std::uint64_t cleared_at = 0;
    // The epoch of each key's latest forget. A document opened at epoch 5 is outdated by a forget
    // at 6; reopened at 6 it stays, because the comparison is strict.
    std::map<QString, std::uint64_t> forgotten_at;
};

namespace {

struct CachedDocument
{
    PdfDocument doc;
    std::uint64_t opened_epoch = 0;
};

struct ThreadDocuments
{
    // A weak pointer, so a thread's leftover set does not keep a destroyed service's state alive.
    std::weak_ptr<TileRenderService::Shared> owner;
    // Declared before docs: members are destroyed in reverse order, so the documents close before
    // the context they were opened with.
    PdfContext context;
    std::map<QString, CachedDocument> docs;
};

// Each worker thread's own contexts and documents, one set per service. MuPDF documents are never
// shared between threads, so they live in thread-local storage and close when the thread ends.
thread_local std::map<const void*, ThreadDocuments> t_documents;

ThreadDocuments& documents_for(const std::shared_ptr<TileRenderService::Shared>& shared)
{
    // Sets of services that are gone are closed here; a new service may reuse an old address.
    for (auto it = t_documents.begin(); it != t_documents.end();) {
        if (it->second.owner.expired())
            it = t_documents.erase(it);
        else
            ++it;
    }
    auto it = t_documents.find(shared.get());
    if (it == t_documents.end())
        it = t_documents.emplace(shared.get(), ThreadDocuments{shared, shared->base.clone(), {}}).first;
    return it->second;
}

// Applies the forgets made since the thread's documents were opened; returns the epoch in force.
std::uint64_t apply_forgets(TileRenderService::Shared& shared, ThreadDocuments& documents)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (auto it = documents.docs.begin(); it != documents.docs.end();) {
        const auto forgotten = shared.forgotten_at.find(it->first);
        const bool stale =
            shared.cleared_at > it->second.opened_epoch ||
            (forgotten != shared.forgotten_at.end() && forgotten->second > it->second.opened_epoch);
        if (stale)
            it = documents.docs.erase(it);
        else
            ++it;
    }
    // Read under the same lock as the sweep. If a forget arrives while the caller is opening a
    // document, that document carries the earlier epoch and is closed on the next sweep.
    return shared.epoch;
}

} // namespace

TileRenderService::TileRenderService()
    : shared_(std::make_shared<Shared>())
{
}
TileRenderService::~TileRenderService() = default;

const PdfDocument& TileRenderService::document(const QString& pdf_key, const QByteArray& pdf_bytes) const
{
    // The bytes are used only to open. A document already cached under this key is returned
    // whatever bytes are passed, so changed contents need forget_pdf first. The returned reference
    // belongs to this thread's cache and lasts until a later call on the thread closes the
    // document.
    if (pdf_bytes.isEmpty())
        throw PdfError("The PDF's data is not available for this render");
    ThreadDocuments& documents = documents_for(shared_);
    const std::uint64_t epoch = apply_forgets(*shared_, documents);
    auto it = documents.docs.find(pdf_key);
    if (it != documents.docs.end()) {
        // Reading the page count probes the cached document; if that throws a PdfError, the
        // document is dropped and reopened from the bytes.
        try {
            (void)it->second.doc.page_count();
        } catch (const PdfError&) {
            documents.docs.erase(it);
            it = documents.docs.end();
        }
    }
    if (it == documents.docs.end()) {
        PdfDocument doc = PdfDocument::open(documents.context, pdf_bytes);
        it = documents.docs.emplace(pdf_key, CachedDocument{std::move(doc), epoch}).first;
    }
    return it->second.doc;
}

PdfRaster TileRenderService::render(const TileKey& key, const PdfRect& clip,
                                    const QByteArray& pdf_bytes) const
{
    return document(key.pdf_path, pdf_bytes).render(key.page_index, key.dpi / 72.0, key.rotation, clip);
}

QImage TileRenderService::render_page(const PageRasterKey& key, const QByteArray& pdf_bytes,
                                      const RenderCancel* cancel, QThreadPool* band_pool) const
{
    const PdfDocument& doc = document(key.pdf_key, pdf_bytes);
    const double zoom = key.dpi / 72.0;
    const PdfRect page = doc.page_bounds(key.page_index);
    // At 90 or 270 degrees the raster's width comes from the page's height and the reverse. These
    // sizes only decide the number of bands.
    const bool sideways = key.rotation % 180 != 0;
    const int height = static_cast<int>(std::ceil((sideways ? page.width() : page.height()) * zoom));
    const int width = static_cast<int>(std::ceil((sideways ? page.height() : page.width()) * zoom));
    RenderControl control;
    control.cancel = cancel;
    control.format = RasterFormat::Rgb32;
    control.memory = &shared_->rasters;
    control.bands = page_render_bands(page_render_threads(band_pool), width, height);
    // The call blocks until every band is drawn, so passing the function by reference is enough. A
    // null pool gives one thread and therefore one band.
    control.run_bands = [band_pool](int count, const std::function<void(int)>& band) {
        run_bands_on_pool(band_pool, count, band);
    };
    return doc.render(key.page_index, zoom, key.rotation, std::nullopt, control).image;
}

QByteArray TileRenderService::render_png(const TileKey& key, const PdfRect& clip,
                                         const QByteArray& pdf_bytes) const
{
    const PdfRaster raster = render(key, clip, pdf_bytes);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, so the quality value affects compression and not the pixels.
    if (!raster.image.save(&buffer, "PNG", 80))
        throw PdfError("Cannot encode the tile as PNG");
    return png;
}

// Opens the document ahead of its first render, for the calling thread only; other threads open
// their own.
void TileRenderService::open_document(const QString& pdf_key, const QByteArray& pdf_bytes) const
{
    (void)document(pdf_key, pdf_bytes);
}

void TileRenderService::forget_pdf(const QString& pdf_key)
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Only the epoch is recorded here, since a thread cannot reach another's documents. An idle
    // thread keeps its copy open until it next uses the service or ends.
    shared_->forgotten_at[pdf_key] = ++shared_->epoch;
}

void TileRenderService::forget_all()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // The new epoch is higher than every stamp in forgotten_at, so clearing that map loses
    // nothing.
    shared_->cleared_at = ++shared_->epoch;
    shared_->forgotten_at.clear();
}

RasterMemoryPool& TileRenderService::raster_memory() const
{
    return shared_->rasters;
}

int TileRenderService::documents_on_this_thread() const
{
    const auto it = t_documents.find(shared_.get());
    if (it == t_documents.end() || it->second.owner.expired())
        return 0;
    // Pending forgets are applied first, so outdated documents are closed and not counted.
    apply_forgets(*shared_, it->second);
    return static_cast<int>(it->second.docs.size());
}

} // namespace kelvoran
