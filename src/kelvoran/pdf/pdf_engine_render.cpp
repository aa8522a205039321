#include "kelvoran/pdf/pdf_engine_internal.h"
#include "kelvoran/pdf/pdf_page_strips.h"

#include <QBuffer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <thread>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace kelvoran {

// ---- Rendering ----------------------------------------------------------------------------------

namespace {

using pdf_strips::list_page_in_strips;
using pdf_strips::StripFeed;
using pdf_strips::StripGeometry;
using pdf_strips::StripSink;

struct RenderPlan
{
    fz_matrix ctm = fz_identity;
    fz_irect box{};
};

RenderPlan plan_render(const PdfRect& page, float zoom, int rotation, const std::optional<PdfRect>& clip)
{
    RenderPlan plan;
    const fz_rect bounds = to_fz_rect(page);
    const fz_matrix turn = fz_pre_rotate(fz_scale(zoom, zoom), static_cast<float>(rotation));
    const fz_rect turned = fz_transform_rect(bounds, turn);
    // The turned page's top-left corner becomes pixel (0, 0), whatever the page's origin.
    plan.ctm = fz_concat(turn, fz_translate(-turned.x0, -turned.y0));
    plan.box = fz_round_rect(fz_transform_rect(clip ? to_fz_rect(*clip) : bounds, plan.ctm));
    return plan;
}

// The page's display list, interpreted under the cookie. A cancelled run leaves a partial list, which
// the caller drops.
fz_display_list* list_page(fz_context* ctx, fz_page* page, fz_cookie* cookie, ErrorText& error)
{
    fz_display_list* list = nullptr;
    fz_device* dev = nullptr;
    fz_var(list);
    fz_var(dev);
    fz_try(ctx)
    {
        list = fz_new_display_list(ctx, fz_bound_page(ctx, page));
        dev = fz_new_list_device(ctx, list);
        fz_run_page(ctx, page, dev, fz_identity, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        fz_drop_display_list(ctx, list);
        list = nullptr;
        keep_message(ctx, error);
    }
    return list;
}

// A draw device over rows of the raster's memory, which one band keeps across the lists it
// replays, so that the clips and groups a list leaves open hold for the next.
struct BandDraw
{
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
};

bool begin_band_draw(fz_context* ctx, const RenderPlan& plan, unsigned char* samples, int stride,
                     RasterFormat format, BandDraw& draw, ErrorText& error)
{
    bool ok = true;
    fz_var(ok);
    draw = BandDraw{};
    fz_try(ctx)
    {
        // Blue, green, red and alpha bytes are the words 0xAARRGGBB of a little-endian 32-bit image;
        // over the opaque white they start from, the alpha stays 0xff.
        const bool words = format == RasterFormat::Rgb32;
        draw.pix = fz_new_pixmap_with_data(ctx, words ? fz_device_bgr(ctx) : fz_device_rgb(ctx),
                                           plan.box.x1 - plan.box.x0, plan.box.y1 - plan.box.y0, nullptr,
                                           words ? 1 : 0, stride, samples);
        draw.pix->x = plan.box.x0;
        draw.pix->y = plan.box.y0;
        draw.dev = fz_new_draw_device(ctx, fz_identity, draw.pix);
    }
    fz_catch(ctx)
    {
        fz_drop_pixmap(ctx, draw.pix);
        draw = BandDraw{};
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

bool replay_list(fz_context* ctx, fz_display_list* list, const BandDraw& draw, fz_matrix ctm, fz_rect scissor,
                 fz_cookie* cookie, ErrorText& error)
{
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        fz_run_display_list(ctx, list, draw.dev, ctm, scissor, cookie);
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

// Closes the device when `close` (a band that drew all it was given) and drops it either way.
bool end_band_draw(fz_context* ctx, BandDraw& draw, bool close, ErrorText& error)
{
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        if (close && draw.dev != nullptr)
            fz_close_device(ctx, draw.dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, draw.dev);
        fz_drop_pixmap(ctx, draw.pix);
        draw = BandDraw{};
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

bool draw_list_into(fz_context* ctx, fz_display_list* list, const RenderPlan& plan, unsigned char* samples,
                    int stride, RasterFormat format, fz_cookie* cookie, ErrorText& error)
{
    BandDraw draw;
    if (!begin_band_draw(ctx, plan, samples, stride, format, draw, error))
        return false;
    const bool drawn = replay_list(ctx, list, draw, plan.ctm, fz_rect_from_irect(plan.box), cookie, error);
    ErrorText close_error;
    const bool closed = end_band_draw(ctx, draw, drawn, close_error);
    if (drawn && !closed)
        error = close_error;
    return drawn && closed;
}

constexpr std::size_t kListsKept = 3;
constexpr std::size_t kStripSetsKept = 2;

constexpr std::size_t kHugePage = std::size_t(2) << 20;

// Rows as QImage aligns them, to 32 bits.
std::size_t raster_stride(int width, QImage::Format format)
{
    const int depth = format == QImage::Format_RGB32 ? 4 : 3;
    return (static_cast<std::size_t>(width) * depth + 3) & ~std::size_t(3);
}

} // namespace

// Blocks of whole huge pages, as many bytes as their size says.
struct RasterMemoryPool::Shared
{
    struct Block
    {
        void* data = nullptr;
        std::size_t size = 0;
    };
    std::size_t max_bytes = 0;
    int max_blocks = 0;
    mutable std::mutex mutex;
    // Handed back last first.
    std::list<Block> idle;
    std::size_t idle_bytes = 0;

    void* take(std::size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if (it->size == size) {
                void* data = it->data;
                idle_bytes -= it->size;
                idle.erase(it);
                return data;
            }
        }
        return nullptr;
    }
    void give_back(void* data, std::size_t size)
    {
        std::vector<void*> released;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (size > max_bytes || max_blocks <= 0) {
                released.push_back(data);
            } else {
                idle.push_front(Block{data, size});
                idle_bytes += size;
                while (static_cast<int>(idle.size()) > max_blocks || idle_bytes > max_bytes) {
                    released.push_back(idle.back().data);
                    idle_bytes -= idle.back().size;
                    idle.pop_back();
                }
            }
        }
        for (void* block : released)
            std::free(block);
    }
    void clear()
    {
        std::list<Block> gone;
        {
            std::lock_guard<std::mutex> lock(mutex);
            gone.swap(idle);
            idle_bytes = 0;
        }
        for (const Block& block : gone)
            std::free(block.data);
    }
    ~Shared() { clear(); }
};

RasterMemoryPool::RasterMemoryPool(std::size_t max_bytes, int max_blocks)
    : shared_(std::make_shared<Shared>())
{
    shared_->max_bytes = max_bytes;
    shared_->max_blocks = max_blocks;
}

RasterMemoryPool::~RasterMemoryPool() = default;

int RasterMemoryPool::idle_blocks() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return static_cast<int>(shared_->idle.size());
}

std::size_t RasterMemoryPool::idle_bytes() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->idle_bytes;
}

void RasterMemoryPool::clear()
{
    shared_->clear();
}

namespace {

// What an image of pooled memory needs to hand it back when it goes.
struct PooledRaster
{
    std::weak_ptr<RasterMemoryPool::Shared> pool;
    void* data = nullptr;
    std::size_t size = 0;
};

void release_raster(void* info)
{
    auto* raster = static_cast<PooledRaster*>(info);
    if (const auto pool = raster->pool.lock())
        pool->give_back(raster->data, raster->size);
    else
        std::free(raster->data);
    delete raster;
}

// An image of that size whose pixels are not yet set. A raster of many megabytes takes memory
// from the pool when it has a block of that size; fresh memory is asked for in huge pages where
// the system gives them: its first touch then costs a few hundred page faults rather than
// thousands, which on a page render is the larger part of the fill.
QImage blank_raster(int width, int height, QImage::Format format,
                    const std::shared_ptr<RasterMemoryPool::Shared>& pool)
{
    const std::size_t stride = raster_stride(width, format);
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    if (bytes < 4 * kHugePage)
        return QImage(width, height, format);
    const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* data = pool ? pool->take(size) : nullptr;
    if (data == nullptr) {
        data = std::aligned_alloc(kHugePage, size);
        if (data == nullptr)
            return QImage();
#ifdef MADV_HUGEPAGE
        (void)madvise(data, size, MADV_HUGEPAGE);
#endif
    }
    auto* info = new (std::nothrow) PooledRaster{pool, data, size};
    if (info == nullptr) {
        std::free(data);
        return QImage();
    }
    return QImage(static_cast<uchar*>(data), width, height, static_cast<qsizetype>(stride), format,
                  release_raster, info);
}

bool aborted(const fz_cookie& cookie)
{
    // Written by RenderCancel::cancel on another thread.
    return std::atomic_ref<int>(const_cast<int&>(cookie.abort)).load(std::memory_order_relaxed) != 0;
}

} // namespace

// ---- Cancelling -----------------------------------------------------------------------------------

struct RenderCancel::Cookies
{
    std::mutex mutex;
    std::vector<fz_cookie*> live;
};

RenderCancel::RenderCancel()
    : cookies_(std::make_unique<Cookies>())
{
}
RenderCancel::~RenderCancel() = default;

void RenderCancel::cancel() noexcept
{
    cancelled_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(cookies_->mutex);
    for (fz_cookie* cookie : cookies_->live)
        std::atomic_ref<int>(cookie->abort).store(1, std::memory_order_relaxed);
}

namespace {

// The cookies of one render, each known to its RenderCancel while the render runs, so that a cancel
// reaches every band. Each band has a cookie of its own: MuPDF writes its progress counters unlocked.
class CookieSet
{
public:
    CookieSet(const RenderCancel* cancel, RenderCancel::Cookies* registry, std::size_t count)
        : cancel_(cancel)
        , registry_(registry)
        , cookies_(count)
    {
        if (registry_ == nullptr)
            return;
        std::lock_guard<std::mutex> lock(registry_->mutex);
        for (fz_cookie& cookie : cookies_) {
            registry_->live.push_back(&cookie);
            if (cancel_->cancelled())
                cookie.abort = 1;
        }
    }
    CookieSet(const CookieSet&) = delete;
    CookieSet& operator=(const CookieSet&) = delete;
    ~CookieSet()
    {
        if (registry_ == nullptr)
            return;
        std::lock_guard<std::mutex> lock(registry_->mutex);
        auto& live = registry_->live;
        live.erase(std::remove_if(live.begin(), live.end(),
                                  [this](fz_cookie* c) {
                                      return c >= cookies_.data() && c < cookies_.data() + cookies_.size();
                                  }),
                   live.end());
    }

    fz_cookie* at(std::size_t i) { return &cookies_[i]; }
    bool any_aborted() const
    {
        if (cancel_ != nullptr && cancel_->cancelled())
            return true;
        return std::any_of(cookies_.begin(), cookies_.end(), [](const fz_cookie& c) { return aborted(c); });
    }

private:
    const RenderCancel* cancel_;
    RenderCancel::Cookies* registry_;
    std::vector<fz_cookie> cookies_;
};

// A context per band, cloned on the rendering thread before the bands start and dropped after they
// have all ended.
struct BandContexts
{
    std::vector<fz_context*> contexts;
    BandContexts(fz_context* ctx, int count)
    {
        contexts.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            fz_context* band_ctx = fz_clone_context(ctx);
            if (band_ctx == nullptr)
                throw PdfError("Cannot clone the PDF engine context");
            quiet(band_ctx);
            contexts.push_back(band_ctx);
        }
    }
    BandContexts(const BandContexts&) = delete;
    BandContexts& operator=(const BandContexts&) = delete;
    ~BandContexts()
    {
        for (fz_context* ctx : contexts)
            fz_drop_context(ctx);
    }
};

// The strips of one render: the feeds the bands replay, and every list published to them.
struct StripsHold
{
    fz_context* ctx = nullptr;
    std::unique_ptr<StripFeed[]> feeds;
    std::vector<StripSink> sinks;
    int count = 0;
    StripsHold(fz_context* c, int n)
        : ctx(c)
        , feeds(new StripFeed[static_cast<std::size_t>(n)])
        , sinks(static_cast<std::size_t>(n), StripSink{nullptr, nullptr, nullptr, 0})
        , count(n)
    {
    }
    StripsHold(const StripsHold&) = delete;
    StripsHold& operator=(const StripsHold&) = delete;
    ~StripsHold()
    {
        for (int i = 0; i < count; ++i) {
            for (int k = 0; k < feeds[i].count; ++k)
                fz_drop_display_list(ctx, feeds[i].chunks[k]);
        }
    }
    void close_all()
    {
        for (int i = 0; i < count; ++i)
            feeds[i].close();
    }
};

// A display list held for the length of one render.
struct ListHold
{
    fz_context* ctx = nullptr;
    fz_display_list* list = nullptr;
    ~ListHold()
    {
        if (list != nullptr)
            fz_drop_display_list(ctx, list);
    }
};

[[noreturn]] void throw_cancelled()
{
    throw PdfRenderCancelled("The render was cancelled");
}

} // namespace

fz_display_list* PdfDocument::Impl::page_list(int page_index, fz_cookie* cookie) const
{
    fz_context* c = ctx();
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        if (it->first == page_index) {
            lists.splice(lists.begin(), lists, it);
            return fz_keep_display_list(c, it->second);
        }
    }
    ErrorText error;
    fz_display_list* list = nullptr;
    {
        PageHold hold(c, load_page(c, doc, page_index, error));
        if (hold.page == nullptr)
            throw_pdf_error("Cannot load the page", error);
        list = list_page(c, hold.page, cookie, error);
    }
    if (list == nullptr)
        throw_pdf_error("Cannot render the page", error);
    // A list cut short by a cancel is never kept.
    if (aborted(*cookie)) {
        fz_drop_display_list(c, list);
        throw_cancelled();
    }
    lists.emplace_front(page_index, fz_keep_display_list(c, list));
    while (lists.size() > kListsKept) {
        fz_drop_display_list(c, lists.back().second);
        lists.pop_back();
    }
    return list;
}

bool PdfDocument::Impl::kept_strips(int page_index, int rotation, double zoom, StripLists& out) const
{
    for (auto it = strips.begin(); it != strips.end(); ++it) {
        if (it->page == page_index && it->rotation == rotation && zoom >= it->zoom &&
            it->lists.size() == out.size()) {
            strips.splice(strips.begin(), strips, it);
            for (std::size_t i = 0; i < out.size(); ++i) {
                out[i].clear();
                for (fz_display_list* list : it->lists[i])
                    out[i].push_back(fz_keep_display_list(ctx(), list));
            }
            return true;
        }
    }
    return false;
}

void PdfDocument::Impl::keep_strips(int page_index, int rotation, double zoom, const StripLists& kept) const
{
    Strips entry;
    entry.page = page_index;
    entry.rotation = rotation;
    entry.zoom = zoom;
    for (const auto& strip : kept) {
        entry.lists.emplace_back();
        for (fz_display_list* list : strip)
            entry.lists.back().push_back(fz_keep_display_list(ctx(), list));
    }
    strips.push_front(std::move(entry));
    while (strips.size() > kStripSetsKept) {
        for (auto& strip : strips.back().lists) {
            for (fz_display_list* list : strip)
                fz_drop_display_list(ctx(), list);
        }
        strips.pop_back();
    }
}

PdfRaster PdfDocument::render(int page_index, double zoom, int rotation,
                              const std::optional<PdfRect>& clip) const
{
    return render(page_index, zoom, rotation, clip, RenderControl{});
}

PdfRaster PdfDocument::render(int page_index, double zoom, int rotation, const std::optional<PdfRect>& clip,
                              const RenderControl& control) const
{
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        throw PdfError("Cannot render at a zoom of " + std::to_string(zoom));
    const PdfRect bounds = page_bounds(page_index);
    const RenderPlan plan = plan_render(bounds, static_cast<float>(zoom), quarter_turn(rotation), clip);
    const int width = plan.box.x1 - plan.box.x0;
    const int height = plan.box.y1 - plan.box.y0;
    if (width <= 0 || height <= 0)
        throw PdfError("Nothing to render: the area is empty");
    // Several bands need contexts of their own, which only a context with locks can give.
    const int bands = control.run_bands && impl_->context->locks ? std::clamp(control.bands, 1, height) : 1;
    CookieSet cookies(control.cancel, control.cancel != nullptr ? control.cancel->cookies_.get() : nullptr,
                      static_cast<std::size_t>(bands));
    if (cookies.any_aborted())
        throw_cancelled();
    // MuPDF draws straight into the image's memory; the row stride is the image's own. Its rows are
    // made white by whoever draws them, so that a banded render touches its pages on all its threads.
    const bool words = control.format == RasterFormat::Rgb32 && Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    QImage image = blank_raster(width, height, words ? QImage::Format_RGB32 : QImage::Format_RGB888,
                                control.memory != nullptr ? control.memory->shared_ : nullptr);
    if (image.isNull())
        throw PdfError("Not enough memory for a raster of " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels");
    const RasterFormat drawn = words ? RasterFormat::Rgb32 : RasterFormat::Rgb888;

    fz_context* ctx = impl_->ctx();
    const int stride = static_cast<int>(image.bytesPerLine());
    // The bits of an image that is not shared: taking them does not copy.
    unsigned char* bits = image.bits();
    const auto whiten = [&](int row0, int row1) {
        std::memset(bits + static_cast<std::ptrdiff_t>(row0) * stride, 0xff,
                    static_cast<std::size_t>(row1 - row0) * static_cast<std::size_t>(stride));
    };
    // A band's share of the rows, made white, with the plan of its part and where its rows begin.
    struct BandPart
    {
        RenderPlan plan;
        unsigned char* rows;
    };
    const auto band_part = [&](int band) {
        const int row0 = static_cast<int>(static_cast<long long>(height) * band / bands);
        const int row1 = static_cast<int>(static_cast<long long>(height) * (band + 1) / bands);
        whiten(row0, row1);
        BandPart part{plan, bits + static_cast<std::ptrdiff_t>(row0) * stride};
        part.plan.box.y0 = plan.box.y0 + row0;
        part.plan.box.y1 = plan.box.y0 + row1;
        return part;
    };
    ErrorText error;
    if (bands == 1) {
        ListHold hold_list{ctx, impl_->page_list(page_index, cookies.at(0))};
        whiten(0, height);
        if (!draw_list_into(ctx, hold_list.list, plan, bits, stride, drawn, cookies.at(0), error))
            throw_pdf_error("Cannot render the page", error);
    } else if (clip) {
        // A part of the page in bands: each band replays the page's one list through its scissor.
        ListHold hold_list{ctx, impl_->page_list(page_index, cookies.at(0))};
        BandContexts band_contexts(ctx, bands);
        std::vector<ErrorText> errors(static_cast<std::size_t>(bands));
        std::vector<char> ok(static_cast<std::size_t>(bands), 0);
        control.run_bands(bands, [&](int band) {
            const auto i = static_cast<std::size_t>(band);
            const BandPart part = band_part(band);
            ok[i] = draw_list_into(band_contexts.contexts[i], hold_list.list, part.plan, part.rows, stride,
                                   drawn, cookies.at(i), errors[i])
                        ? 1
                        : 0;
        });
        for (std::size_t i = 0; i < ok.size(); ++i) {
            if (!ok[i])
                throw_pdf_error("Cannot render the page", errors[i]);
        }
    } else {
        // The whole page in bands, each drawn from the lists of its own strip. When the strips are
        // not kept, the first task interprets the page into them while the bands make their memory
        // white and then draw each list of their strip as soon as it is published: the
        // interpretation, the one part that cannot be shared out, is held up neither by the
        // memory nor by the drawing, and the drawing is mostly done when it ends.
        const int turn = quarter_turn(rotation);
        const fz_rect page_rect = to_fz_rect(bounds);
        StripGeometry geometry;
        geometry.turn = fz_rotate(static_cast<float>(turn));
        const fz_rect turned = fz_transform_rect(page_rect, geometry.turn);
        geometry.top = turned.y0;
        geometry.height = std::max(turned.y1 - turned.y0, 1e-3f);
        geometry.margin = static_cast<float>(2.0 + 2.0 / zoom);
        geometry.count = bands;
        StripsHold strips(ctx, bands);
        Impl::StripLists kept_lists(static_cast<std::size_t>(bands));
        const bool kept = impl_->kept_strips(page_index, turn, zoom, kept_lists);
        if (kept) {
            for (int i = 0; i < bands; ++i) {
                for (fz_display_list* list : kept_lists[static_cast<std::size_t>(i)])
                    strips.feeds[i].publish(list);
            }
            strips.close_all();
        }
        BandContexts band_contexts(ctx, bands);
        std::vector<ErrorText> errors(static_cast<std::size_t>(bands));
        std::vector<char> ok(static_cast<std::size_t>(bands), 0);
        std::atomic<bool> built{kept};
        ErrorText build_error;
        const int first_band = kept ? 0 : 1;
        control.run_bands(bands + first_band, [&](int task) {
            if (task < first_band) {
                bool done = false;
                {
                    PageHold hold(ctx, load_page(ctx, impl_->doc, page_index, build_error));
                    done = hold.page != nullptr &&
                           list_page_in_strips(ctx, hold.page, geometry, strips.sinks.data(),
                                               strips.feeds.get(), cookies.at(0), build_error);
                }
                built.store(done, std::memory_order_release);
                strips.close_all();
                return;
            }
            const int band = task - first_band;
            const auto i = static_cast<std::size_t>(band);
            const BandPart part = band_part(band);
            fz_context* band_ctx = band_contexts.contexts[i];
            BandDraw draw;
            if (!begin_band_draw(band_ctx, part.plan, part.rows, stride, drawn, draw, errors[i]))
                return;
            // The lists of a strip replay without a scissor: the strip holds only what comes near
            // the band, and a list may close a clip that one before it opened, which a scissor
            // would have had the replay skip.
            StripFeed& feed = strips.feeds[band];
            bool drew = true;
            for (int next = 0;;) {
                const int state = feed.state.load(std::memory_order_acquire);
                if (next < (state & StripFeed::kCountMask)) {
                    drew = replay_list(band_ctx, feed.chunks[next++], draw, plan.ctm, fz_infinite_rect,
                                       cookies.at(i), errors[i]);
                    if (!drew || aborted(*cookies.at(i)))
                        break;
                    continue;
                }
                if ((state & StripFeed::kClosed) != 0)
                    break;
                feed.state.wait(state, std::memory_order_acquire);
            }
            ErrorText close_error;
            const bool closed = end_band_draw(band_ctx, draw, drew, close_error);
            if (drew && !closed)
                errors[i] = close_error;
            ok[i] = drew && closed ? 1 : 0;
        });
        if (!built.load()) {
            if (cookies.any_aborted())
                throw_cancelled();
            throw_pdf_error("Cannot render the page", build_error);
        }
        for (std::size_t i = 0; i < ok.size(); ++i) {
            if (!ok[i])
                throw_pdf_error("Cannot render the page", errors[i]);
        }
        // Strips cut short by a cancel are never kept.
        if (!kept && !cookies.any_aborted()) {
            Impl::StripLists made(static_cast<std::size_t>(bands));
            for (int i = 0; i < bands; ++i)
                made[static_cast<std::size_t>(i)].assign(strips.feeds[i].chunks,
                                                         strips.feeds[i].chunks + strips.feeds[i].count);
            impl_->keep_strips(page_index, turn, zoom, made);
        }
    }
    if (cookies.any_aborted())
        throw_cancelled();
    return PdfRaster{std::move(image), plan.box.x0, plan.box.y0};
}

// ---- Several parts of a page in one replay ---------------------------------------------------------

namespace {

// One part of a render of several: the transform to its pixels, the page area whose drawing can
// reach them, its draw device, and how many states (clips, masks, groups, tiles) are open around
// the call under way whose area misses the part: until they close nothing inside them reaches it.
struct PartSink
{
    fz_matrix ctm;
    fz_rect reach;
    fz_device* dev;
    int missed;
};

// Which parts lie in each cell of a grid over the parts' areas, so that a drawing call looks only
// at the parts near it: the parts of cell c are index[start[c]] ... index[start[c + 1] - 1].
struct PartGrid
{
    fz_rect area;
    float cell_w;
    float cell_h;
    int cols;
    int rows;
    const int* start;
    const int* index;
};

// A device that hands each call of one replay of the page's list on to the parts' draw devices,
// each under its own transform: a drawing call to the parts its bounds reach, a state to the parts
// its area reaches (the others miss all it holds until it closes). The replay culls as a replay of
// the list into one part's area would, never more, so each part gets the pixels of its own render.
// What a pattern cell draws is in the pattern's space, so inside a tile every part not missed gets
// everything. The forwarding runs inside MuPDF's calls, which may leave by longjmp: nothing here
// has a destructor.
struct PartsDevice
{
    fz_device super;
    PartSink* parts;
    int count;
    PartGrid grid;
    // Per part, the call that last looked at it through the grid, so a part met in several cells
    // counts once.
    unsigned* seen;
    unsigned call;
    int tile_depth;
    bool layers;
};

PartsDevice* parts_device(fz_device* dev)
{
    return reinterpret_cast<PartsDevice*>(dev);
}

bool rects_meet(const fz_rect& a, const fz_rect& b)
{
    return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0;
}

// Bounds that say where a call draws: finite and not inverted. Anything else reaches every part.
bool usable_bounds(const fz_rect& r)
{
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1) &&
           r.x0 <= r.x1 && r.y0 <= r.y1 && !fz_is_infinite_rect(r);
}

template <typename Forward> void to_every_part(fz_device* d, const Forward& forward)
{
    PartsDevice* dev = parts_device(d);
    for (int i = 0; i < dev->count; ++i) {
        if (dev->parts[i].missed == 0)
            forward(dev->parts[i]);
    }
}

// A drawing call, to the parts not missed whose area its bounds reach.
template <typename Forward> void to_parts_reached(fz_device* d, fz_rect bounds, const Forward& forward)
{
    PartsDevice* dev = parts_device(d);
    if (dev->tile_depth > 0 || !usable_bounds(bounds)) {
        to_every_part(d, forward);
        return;
    }
    const PartGrid& g = dev->grid;
    if (!rects_meet(bounds, g.area))
        return;
    const auto cell = [](float v, float from, float size, int n) {
        return static_cast<int>(std::clamp(std::floor((double(v) - from) / size), 0.0, double(n - 1)));
    };
    const int i0 = cell(bounds.x0, g.area.x0, g.cell_w, g.cols);
    const int i1 = cell(bounds.x1, g.area.x0, g.cell_w, g.cols);
    const int j0 = cell(bounds.y0, g.area.y0, g.cell_h, g.rows);
    const int j1 = cell(bounds.y1, g.area.y0, g.cell_h, g.rows);
    const auto send = [&](int p) {
        PartSink& part = dev->parts[p];
        if (part.missed == 0 && rects_meet(bounds, part.reach))
            forward(part);
    };
    // A call over most of the grid looks at every part once.
    if ((i1 - i0 + 1) * (j1 - j0 + 1) >= dev->count) {
        for (int p = 0; p < dev->count; ++p)
            send(p);
        return;
    }
    const unsigned call = ++dev->call;
    for (int j = j0; j <= j1; ++j) {
        for (int i = i0; i <= i1; ++i) {
            const int c = j * g.cols + i;
            for (int k = g.start[c]; k < g.start[c + 1]; ++k) {
                const int p = g.index[k];
                if (dev->seen[p] == call)
                    continue;
                dev->seen[p] = call;
                send(p);
            }
        }
    }
}

// A state that opens (a clip, a mask, a group, a tile) over `area`: to the parts it reaches; the
// others, and those already missing a state around it, miss one more.
template <typename Forward> void open_in_parts(fz_device* d, fz_rect area, const Forward& forward)
{
    PartsDevice* dev = parts_device(d);
    const bool everywhere = dev->tile_depth > 0 || !usable_bounds(area);
    for (int i = 0; i < dev->count; ++i) {
        PartSink& part = dev->parts[i];
        if (part.missed > 0)
            ++part.missed;
        else if (!everywhere && !rects_meet(area, part.reach))
            part.missed = 1;
        else
            forward(part);
    }
}

// A state that closes: to the parts it was given to.
template <typename Forward> void close_in_parts(fz_device* d, const Forward& forward)
{
    PartsDevice* dev = parts_device(d);
    for (int i = 0; i < dev->count; ++i) {
        PartSink& part = dev->parts[i];
        if (part.missed > 0)
            --part.missed;
        else
            forward(part);
    }
}

void parts_fill_path(fz_context* ctx, fz_device* d, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float alpha, fz_color_params params)
{
    to_parts_reached(d, fz_bound_path(ctx, path, nullptr, ctm), [&](PartSink& part) {
        fz_fill_path(ctx, part.dev, path, even_odd, fz_concat(ctm, part.ctm), cs, color, alpha, params);
    });
}

void parts_stroke_path(fz_context* ctx, fz_device* d, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params params)
{
    to_parts_reached(d, fz_bound_path(ctx, path, stroke, ctm), [&](PartSink& part) {
        fz_stroke_path(ctx, part.dev, path, stroke, fz_concat(ctm, part.ctm), cs, color, alpha, params);
    });
}

void parts_clip_path(fz_context* ctx, fz_device* d, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_rect scissor)
{
    open_in_parts(d, fz_bound_path(ctx, path, nullptr, ctm), [&](PartSink& part) {
        fz_clip_path(ctx, part.dev, path, even_odd, fz_concat(ctm, part.ctm),
                     fz_transform_rect(scissor, part.ctm));
    });
}

void parts_clip_stroke_path(fz_context* ctx, fz_device* d, const fz_path* path, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor)
{
    open_in_parts(d, fz_bound_path(ctx, path, stroke, ctm), [&](PartSink& part) {
        fz_clip_stroke_path(ctx, part.dev, path, stroke, fz_concat(ctm, part.ctm),
                            fz_transform_rect(scissor, part.ctm));
    });
}

void parts_fill_text(fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params params)
{
    to_parts_reached(d, fz_bound_text(ctx, text, nullptr, ctm), [&](PartSink& part) {
        fz_fill_text(ctx, part.dev, text, fz_concat(ctm, part.ctm), cs, color, alpha, params);
    });
}

void parts_stroke_text(fz_context* ctx, fz_device* d, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params params)
{
    to_parts_reached(d, fz_bound_text(ctx, text, stroke, ctm), [&](PartSink& part) {
        fz_stroke_text(ctx, part.dev, text, stroke, fz_concat(ctm, part.ctm), cs, color, alpha, params);
    });
}

void parts_clip_text(fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    open_in_parts(d, fz_bound_text(ctx, text, nullptr, ctm), [&](PartSink& part) {
        fz_clip_text(ctx, part.dev, text, fz_concat(ctm, part.ctm), fz_transform_rect(scissor, part.ctm));
    });
}

void parts_clip_stroke_text(fz_context* ctx, fz_device* d, const fz_text* text, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor)
{
    open_in_parts(d, fz_bound_text(ctx, text, stroke, ctm), [&](PartSink& part) {
        fz_clip_stroke_text(ctx, part.dev, text, stroke, fz_concat(ctm, part.ctm),
                            fz_transform_rect(scissor, part.ctm));
    });
}

void parts_ignore_text(fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm)
{
    to_every_part(d, [&](PartSink& part) { fz_ignore_text(ctx, part.dev, text, fz_concat(ctm, part.ctm)); });
}

void parts_fill_shade(fz_context* ctx, fz_device* d, fz_shade* shade, fz_matrix ctm, float alpha,
                      fz_color_params params)
{
    to_parts_reached(d, fz_bound_shade(ctx, shade, ctm), [&](PartSink& part) {
        fz_fill_shade(ctx, part.dev, shade, fz_concat(ctm, part.ctm), alpha, params);
    });
}

void parts_fill_image(fz_context* ctx, fz_device* d, fz_image* image, fz_matrix ctm, float alpha,
                      fz_color_params params)
{
    to_parts_reached(d, fz_transform_rect(fz_unit_rect, ctm), [&](PartSink& part) {
        fz_fill_image(ctx, part.dev, image, fz_concat(ctm, part.ctm), alpha, params);
    });
}

void parts_fill_image_mask(fz_context* ctx, fz_device* d, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                           const float* color, float alpha, fz_color_params params)
{
    to_parts_reached(d, fz_transform_rect(fz_unit_rect, ctm), [&](PartSink& part) {
        fz_fill_image_mask(ctx, part.dev, image, fz_concat(ctm, part.ctm), cs, color, alpha, params);
    });
}

void parts_clip_image_mask(fz_context* ctx, fz_device* d, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    open_in_parts(d, fz_transform_rect(fz_unit_rect, ctm), [&](PartSink& part) {
        fz_clip_image_mask(ctx, part.dev, image, fz_concat(ctm, part.ctm),
                           fz_transform_rect(scissor, part.ctm));
    });
}

void parts_pop_clip(fz_context* ctx, fz_device* d)
{
    close_in_parts(d, [&](PartSink& part) { fz_pop_clip(ctx, part.dev); });
}

void parts_begin_mask(fz_context* ctx, fz_device* d, fz_rect area, int luminosity, fz_colorspace* cs,
                      const float* bc, fz_color_params params)
{
    // The mask stays open past end_mask, over what it masks, up to its pop_clip.
    open_in_parts(d, area, [&](PartSink& part) {
        fz_begin_mask(ctx, part.dev, fz_transform_rect(area, part.ctm), luminosity, cs, bc, params);
    });
}

void parts_end_mask(fz_context* ctx, fz_device* d)
{
    to_every_part(d, [&](PartSink& part) { fz_end_mask(ctx, part.dev); });
}

void parts_begin_group(fz_context* ctx, fz_device* d, fz_rect area, fz_colorspace* cs, int isolated,
                       int knockout, int blendmode, float alpha)
{
    open_in_parts(d, area, [&](PartSink& part) {
        fz_begin_group(ctx, part.dev, fz_transform_rect(area, part.ctm), cs, isolated, knockout, blendmode,
                       alpha);
    });
}

void parts_end_group(fz_context* ctx, fz_device* d)
{
    close_in_parts(d, [&](PartSink& part) { fz_end_group(ctx, part.dev); });
}

int parts_begin_tile(fz_context* ctx, fz_device* d, fz_rect area, fz_rect view, float xstep, float ystep,
                     fz_matrix ctm, int id)
{
    // The area and the cell are in the pattern's space, which ctm takes to the page. Every cell is
    // drawn for each part (id 0: no part keeps a cell that another would then miss), so the replay
    // always sends the cell.
    (void)id;
    open_in_parts(d, fz_transform_rect(area, ctm), [&](PartSink& part) {
        (void)fz_begin_tile_id(ctx, part.dev, area, view, xstep, ystep, fz_concat(ctm, part.ctm), 0);
    });
    ++parts_device(d)->tile_depth;
    return 0;
}

void parts_end_tile(fz_context* ctx, fz_device* d)
{
    --parts_device(d)->tile_depth;
    close_in_parts(d, [&](PartSink& part) { fz_end_tile(ctx, part.dev); });
}

void parts_render_flags(fz_context* ctx, fz_device* d, int set, int clear)
{
    to_every_part(d, [&](PartSink& part) { fz_render_flags(ctx, part.dev, set, clear); });
}

void parts_set_default_colorspaces(fz_context* ctx, fz_device* d, fz_default_colorspaces* spaces)
{
    to_every_part(d, [&](PartSink& part) { fz_set_default_colorspaces(ctx, part.dev, spaces); });
}

void parts_begin_layer(fz_context* ctx, fz_device* d, const char* name)
{
    if (parts_device(d)->layers)
        to_every_part(d, [&](PartSink& part) { fz_begin_layer(ctx, part.dev, name); });
}

void parts_end_layer(fz_context* ctx, fz_device* d)
{
    if (parts_device(d)->layers)
        to_every_part(d, [&](PartSink& part) { fz_end_layer(ctx, part.dev); });
}

// Replays the list once into the parts' draw devices. On failure the caller drops the devices.
bool replay_into_parts(fz_context* ctx, fz_display_list* list, PartSink* parts, int count,
                       const PartGrid& grid, unsigned* seen, fz_cookie* cookie, ErrorText& error)
{
    PartsDevice* dev = nullptr;
    bool ok = true;
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx)
    {
        dev = fz_new_derived_device(ctx, PartsDevice);
        dev->parts = parts;
        dev->count = count;
        dev->grid = grid;
        dev->seen = seen;
        dev->call = 0;
        dev->tile_depth = 0;
        // A draw device has no use for layers; the marks of a page drawn in layers are many.
        dev->layers = false;
        for (int i = 0; i < count; ++i)
            dev->layers =
                dev->layers || parts[i].dev->begin_layer != nullptr || parts[i].dev->end_layer != nullptr;
        dev->super.fill_path = parts_fill_path;
        dev->super.stroke_path = parts_stroke_path;
        dev->super.clip_path = parts_clip_path;
        dev->super.clip_stroke_path = parts_clip_stroke_path;
        dev->super.fill_text = parts_fill_text;
        dev->super.stroke_text = parts_stroke_text;
        dev->super.clip_text = parts_clip_text;
        dev->super.clip_stroke_text = parts_clip_stroke_text;
        dev->super.ignore_text = parts_ignore_text;
        dev->super.fill_shade = parts_fill_shade;
        dev->super.fill_image = parts_fill_image;
        dev->super.fill_image_mask = parts_fill_image_mask;
        dev->super.clip_image_mask = parts_clip_image_mask;
        dev->super.pop_clip = parts_pop_clip;
        dev->super.begin_mask = parts_begin_mask;
        dev->super.end_mask = parts_end_mask;
        dev->super.begin_group = parts_begin_group;
        dev->super.end_group = parts_end_group;
        dev->super.begin_tile = parts_begin_tile;
        dev->super.end_tile = parts_end_tile;
        dev->super.render_flags = parts_render_flags;
        dev->super.set_default_colorspaces = parts_set_default_colorspaces;
        dev->super.begin_layer = parts_begin_layer;
        dev->super.end_layer = parts_end_layer;
        fz_run_display_list(ctx, list, &dev->super, fz_identity, fz_infinite_rect, cookie);
        fz_close_device(ctx, &dev->super);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, reinterpret_cast<fz_device*>(dev));
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

// The parts' draw devices, closed or not, dropped however the render ends.
struct PartDraws
{
    fz_context* ctx = nullptr;
    std::vector<BandDraw> draws;
    ~PartDraws()
    {
        ErrorText ignored;
        for (BandDraw& draw : draws)
            (void)end_band_draw(ctx, draw, false, ignored);
    }
};

} // namespace

std::vector<PdfRaster> PdfDocument::render_parts(int page_index, const std::vector<RenderPart>& parts,
                                                 int rotation) const
{
    std::vector<PdfRaster> out(parts.size());
    if (parts.empty())
        return out;
    const PdfRect bounds = page_bounds(page_index);
    const int turn = quarter_turn(rotation);
    fz_context* ctx = impl_->ctx();
    PartDraws draws;
    draws.ctx = ctx;
    draws.draws.reserve(parts.size());
    std::vector<PartSink> sinks;
    sinks.reserve(parts.size());
    std::vector<std::size_t> owner;
    ErrorText error;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const RenderPart& part = parts[i];
        if (!(part.zoom > 0.0) || !std::isfinite(part.zoom))
            continue;
        const RenderPlan plan = plan_render(bounds, static_cast<float>(part.zoom), turn, part.clip);
        const int width = plan.box.x1 - plan.box.x0;
        const int height = plan.box.y1 - plan.box.y0;
        if (width <= 0 || height <= 0)
            continue;
        QImage image(width, height, QImage::Format_RGB888);
        if (image.isNull())
            throw PdfError("Not enough memory for a raster of " + std::to_string(width) + " x " +
                           std::to_string(height) + " pixels");
        image.fill(Qt::white);
        BandDraw draw;
        if (!begin_band_draw(ctx, plan, image.bits(), static_cast<int>(image.bytesPerLine()),
                             RasterFormat::Rgb888, draw, error))
            throw_pdf_error("Cannot render the page", error);
        draws.draws.push_back(draw);
        // What can reach the part's pixels: their page area, widened for the anti-aliasing.
        fz_rect reach = fz_transform_rect(fz_rect_from_irect(plan.box), fz_invert_matrix(plan.ctm));
        const float margin = static_cast<float>(1.0 + 2.0 / part.zoom);
        reach = fz_make_rect(reach.x0 - margin, reach.y0 - margin, reach.x1 + margin, reach.y1 + margin);
        sinks.push_back(PartSink{plan.ctm, reach, draw.dev, 0});
        owner.push_back(i);
        out[i] = PdfRaster{std::move(image), plan.box.x0, plan.box.y0};
    }
    if (sinks.empty())
        return out;

    // The grid over the parts' areas: about as many cells as parts, at most 64 a side.
    fz_rect area = sinks.front().reach;
    for (const PartSink& sink : sinks)
        area = fz_union_rect(area, sink.reach);
    const int side = std::clamp(static_cast<int>(std::ceil(std::sqrt(double(sinks.size())))), 1, 64);
    PartGrid grid{area,
                  std::max((area.x1 - area.x0) / side, 1e-3f),
                  std::max((area.y1 - area.y0) / side, 1e-3f),
                  side,
                  side,
                  nullptr,
                  nullptr};
    const auto cell = [](float v, float from, float size, int n) {
        return static_cast<int>(std::clamp(std::floor((double(v) - from) / size), 0.0, double(n - 1)));
    };
    std::vector<std::vector<int>> cells(static_cast<std::size_t>(side * side));
    for (int p = 0; p < static_cast<int>(sinks.size()); ++p) {
        const fz_rect& r = sinks[static_cast<std::size_t>(p)].reach;
        for (int j = cell(r.y0, area.y0, grid.cell_h, side); j <= cell(r.y1, area.y0, grid.cell_h, side); ++j)
            for (int i = cell(r.x0, area.x0, grid.cell_w, side); i <= cell(r.x1, area.x0, grid.cell_w, side);
                 ++i)
                cells[static_cast<std::size_t>(j * side + i)].push_back(p);
    }
    std::vector<int> start(cells.size() + 1, 0);
    std::vector<int> index;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        start[c] = static_cast<int>(index.size());
        index.insert(index.end(), cells[c].begin(), cells[c].end());
    }
    start[cells.size()] = static_cast<int>(index.size());
    grid.start = start.data();
    grid.index = index.data();
    std::vector<unsigned> seen(sinks.size(), 0u);

    fz_cookie cookie{};
    ListHold hold_list{ctx, impl_->page_list(page_index, &cookie)};
    if (!replay_into_parts(ctx, hold_list.list, sinks.data(), static_cast<int>(sinks.size()), grid,
                           seen.data(), &cookie, error))
        throw_pdf_error("Cannot render the page", error);
    for (BandDraw& draw : draws.draws) {
        if (!end_band_draw(ctx, draw, true, error))
            throw_pdf_error("Cannot render the page", error);
    }
    return out;
}

QByteArray PdfDocument::render_png(int page_index, double zoom, int rotation,
                                   const std::optional<PdfRect>& clip) const
{
    const PdfRaster raster = render(page_index, zoom, rotation, clip);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A light compression: these images are decoded again moments later, never stored.
    if (!raster.image.save(&buffer, "PNG", 80))
        throw PdfError("Cannot encode the raster as PNG");
    return png;
}

} // namespace kelvoran
