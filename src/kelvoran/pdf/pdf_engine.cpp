#include "kelvoran/pdf/pdf_engine.h"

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

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#if FZ_VERSION_MAJOR != 1 || FZ_VERSION_MINOR < 21
#error "Morvalen needs MuPDF 1.21 or newer in the 1.x series"
#endif

// MuPDF reports errors by longjmp. Every fz_try below lives in a small function that holds no C++
// object with a destructor and calls nothing that can throw a C++ exception: the message is copied
// into a plain buffer, and PdfError is thrown only after the frame has been left. Device and path
// callbacks that run inside MuPDF catch their own C++ failures and report them by return value.

namespace kelvoran {

namespace {

constexpr std::size_t kErrorTextSize = 512;

struct ErrorText
{
    char text[kErrorTextSize] = {0};
};

void keep_message(fz_context* ctx, ErrorText& error)
{
    fz_strlcpy(error.text, fz_caught_message(ctx), sizeof error.text);
}

[[noreturn]] void throw_pdf_error(const char* what, const ErrorText& error)
{
    std::string message(what);
    if (error.text[0] != '\0') {
        message += ": ";
        message += error.text;
    }
    throw PdfError(message);
}

int quarter_turn(int rotation)
{
    int r = rotation % 360;
    if (r < 0)
        r += 360;
    return (r % 90 == 0) ? r : 0;
}

PdfRect to_pdf_rect(fz_rect r)
{
    return PdfRect{r.x0, r.y0, r.x1, r.y1};
}
fz_rect to_fz_rect(const PdfRect& r)
{
    return fz_make_rect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                        static_cast<float>(r.y1));
}

// ---- Context handles ----------------------------------------------------------------------------

// MuPDF's allocator lock guards every allocation and every reference count change of a shared
// object: a banded render takes it twice for each path of the page in every band, each time for a
// few instructions. Waiters spin briefly before they yield; a sleeping mutex would put the threads
// to sleep and wake them thousands of times a render.
class SpinLock
{
public:
    void lock() noexcept
    {
        for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins) {
            while (flag_.test(std::memory_order_relaxed)) {
                if (++spins < 64)
                    relax();
                else
                    std::this_thread::yield();
            }
        }
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    static void relax() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    std::atomic_flag flag_;
};

struct LockSet
{
    SpinLock alloc;
    std::array<std::mutex, FZ_LOCK_MAX> mutexes;
    fz_locks_context locks{};
};

// MuPDF would print its warnings and errors on stderr; errors reach the caller as PdfError instead,
// and warnings about a PDF that MuPDF repaired are no business of the terminal.
void ignore_message(void*, const char*) {}

void quiet(fz_context* ctx)
{
    fz_set_error_callback(ctx, ignore_message, nullptr);
    fz_set_warning_callback(ctx, ignore_message, nullptr);
}

void lock_mutex(void* user, int lock) noexcept
{
    auto* set = static_cast<LockSet*>(user);
    if (lock == FZ_LOCK_ALLOC)
        set->alloc.lock();
    else
        set->mutexes[lock].lock();
}
void unlock_mutex(void* user, int lock) noexcept
{
    auto* set = static_cast<LockSet*>(user);
    if (lock == FZ_LOCK_ALLOC)
        set->alloc.unlock();
    else
        set->mutexes[lock].unlock();
}

void drop_document_quietly(fz_context* ctx, fz_document* doc)
{
    fz_try(ctx)
    {
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {}
}

void drop_page_quietly(fz_context* ctx, fz_page* page)
{
    fz_try(ctx)
    {
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) {}
}

// Holds a loaded page across the steps of one operation; the steps with fz_try are separate calls,
// so no longjmp ever crosses this object's frame.
struct PageHold
{
    fz_context* ctx = nullptr;
    fz_page* page = nullptr;
    PageHold(fz_context* c, fz_page* p)
        : ctx(c)
        , page(p)
    {
    }
    PageHold(const PageHold&) = delete;
    PageHold& operator=(const PageHold&) = delete;
    ~PageHold()
    {
        if (page != nullptr)
            drop_page_quietly(ctx, page);
    }
};

fz_page* load_page(fz_context* ctx, fz_document* doc, int page_index, ErrorText& error)
{
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, page_index);
    }
    fz_catch(ctx)
    {
        page = nullptr;
        keep_message(ctx, error);
    }
    return page;
}

} // namespace

struct PdfContext::Handle
{
    fz_context* ctx = nullptr;
    // Clones keep the base alive, and every context keeps the locks it was made with, so the locks
    // outlive the last context that may call them.
    std::shared_ptr<LockSet> locks;
    std::shared_ptr<Handle> base;

    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        if (ctx != nullptr)
            fz_drop_context(ctx);
    }
};

QString mupdf_version()
{
    return QString::fromLatin1(FZ_VERSION);
}

PdfContext::PdfContext(std::shared_ptr<Handle> handle)
    : handle_(std::move(handle))
{
}

PdfContext PdfContext::create()
{
    auto handle = std::make_shared<Handle>();
    handle->ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (handle->ctx == nullptr)
        throw PdfError("Cannot create the PDF engine context");
    quiet(handle->ctx);
    return PdfContext(std::move(handle));
}

PdfContext PdfContext::create_locked_base()
{
    auto handle = std::make_shared<Handle>();
    handle->locks = std::make_shared<LockSet>();
    handle->locks->locks.user = handle->locks.get();
    handle->locks->locks.lock = lock_mutex;
    handle->locks->locks.unlock = unlock_mutex;
    handle->ctx = fz_new_context(nullptr, &handle->locks->locks, FZ_STORE_DEFAULT);
    if (handle->ctx == nullptr)
        throw PdfError("Cannot create the PDF engine context");
    quiet(handle->ctx);
    return PdfContext(std::move(handle));
}

PdfContext PdfContext::clone() const
{
    if (!handle_ || !handle_->locks)
        throw PdfError("Only a context with locks can be cloned for another thread");
    auto handle = std::make_shared<Handle>();
    handle->locks = handle_->locks;
    handle->base = handle_->base ? handle_->base : handle_;
    handle->ctx = fz_clone_context(handle_->ctx);
    if (handle->ctx == nullptr)
        throw PdfError("Cannot clone the PDF engine context");
    quiet(handle->ctx);
    return PdfContext(std::move(handle));
}

bool PdfContext::has_locks() const
{
    return handle_ && handle_->locks;
}

// ---- Documents ----------------------------------------------------------------------------------

struct PdfDocument::Impl
{
    QByteArray bytes;
    std::shared_ptr<PdfContext::Handle> context;
    fz_document* doc = nullptr;
    // Page rectangles read so far; MuPDF would load the page again for every question.
    mutable std::vector<std::optional<PdfRect>> bounds;
    // Display lists of the pages rendered last, most recent first: a page is interpreted once, and
    // every later render of it (another quality, a tile) replays only what falls in its area.
    mutable std::list<std::pair<int, fz_display_list*>> lists;
    // The same page cut into horizontal strips of the turned page, each a few display lists in
    // drawing order, for renders in bands: a band replays only what reaches it. Each holds for
    // renders at its zoom and above (its margin in points is larger at lower zooms).
    using StripLists = std::vector<std::vector<fz_display_list*>>;
    struct Strips
    {
        int page = -1;
        int rotation = 0;
        double zoom = 0.0;
        StripLists lists;
    };
    mutable std::list<Strips> strips;
    // The page's display list with a reference for the caller, made now when it is not kept.
    // PdfError when the page cannot be read, PdfRenderCancelled when the cookie stops it.
    fz_display_list* page_list(int page_index, fz_cookie* cookie) const;
    // The kept strips for a render of that page at that zoom, with a reference each for the caller.
    // `out` has one entry for each strip of the render.
    bool kept_strips(int page_index, int rotation, double zoom, StripLists& out) const;
    void keep_strips(int page_index, int rotation, double zoom, const StripLists& lists) const;
    // Structured text of the pages read last, most recent first.
    struct Text
    {
        int page = -1;
        fz_stext_page* stext = nullptr;
        std::shared_ptr<const PdfPageText> text;
        // The text box of the rectangle asked last: the readers of one dragged rectangle each ask.
        std::optional<std::pair<PdfRect, QString>> last_rect_text;
    };
    mutable std::list<Text> texts;
    // The page's entry, read now when it is not kept; PdfError when the page cannot be read.
    Text& text_of_page(int page_index) const;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl()
    {
        for (auto& entry : lists)
            fz_drop_display_list(context->ctx, entry.second);
        for (auto& entry : strips) {
            for (auto& strip : entry.lists) {
                for (fz_display_list* list : strip)
                    fz_drop_display_list(context->ctx, list);
            }
        }
        for (auto& entry : texts)
            fz_drop_stext_page(context->ctx, entry.stext);
        if (doc != nullptr)
            drop_document_quietly(context->ctx, doc);
    }
    fz_context* ctx() const { return context->ctx; }
};

namespace {

fz_document* open_pdf_from_memory(fz_context* ctx, const unsigned char* data, size_t size, ErrorText& error)
{
    fz_document* doc = nullptr;
    fz_stream* stream = nullptr;
    fz_var(doc);
    fz_var(stream);
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, data, size);
        // Opened as PDF directly, without the shared handler list: a clone must not write to it.
        pdf_document* pdf = pdf_open_document_with_stream(ctx, stream);
        doc = &pdf->super;
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        doc = nullptr;
        keep_message(ctx, error);
    }
    return doc;
}

} // namespace

PdfDocument PdfDocument::open(const QByteArray& bytes)
{
    return open(PdfContext::create(), bytes);
}

PdfDocument PdfDocument::open(const PdfContext& context, const QByteArray& bytes)
{
    if (!context.handle_)
        throw PdfError("No PDF engine context");
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    impl->context = context.handle_;
    if (impl->bytes.isEmpty())
        throw PdfError("Cannot open PDF: no data");
    ErrorText error;
    impl->doc =
        open_pdf_from_memory(impl->ctx(), reinterpret_cast<const unsigned char*>(impl->bytes.constData()),
                             static_cast<size_t>(impl->bytes.size()), error);
    if (impl->doc == nullptr)
        throw_pdf_error("Cannot open PDF", error);
    return PdfDocument(std::move(impl));
}

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

const QByteArray& PdfDocument::bytes() const
{
    return impl_->bytes;
}

namespace {

bool count_pages(fz_context* ctx, fz_document* doc, int& count, ErrorText& error)
{
    int result = 0;
    bool ok = true;
    fz_var(result);
    fz_var(ok);
    fz_try(ctx)
    {
        result = fz_count_pages(ctx, doc);
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    count = result;
    return ok;
}

bool bound_page(fz_context* ctx, fz_page* page, fz_rect& bounds, ErrorText& error)
{
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        bounds = fz_bound_page(ctx, page);
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

bool read_page_rotate(fz_context* ctx, fz_page* page, int& rotate, ErrorText& error)
{
    bool ok = true;
    int value = 0;
    fz_var(ok);
    fz_var(value);
    fz_try(ctx)
    {
        pdf_page* ppage = pdf_page_from_fz_page(ctx, page);
        if (ppage != nullptr)
            value = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, ppage->obj, PDF_NAME(Rotate)));
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    rotate = value;
    return ok;
}

} // namespace

int PdfDocument::page_count() const
{
    int count = 0;
    ErrorText error;
    if (!count_pages(impl_->ctx(), impl_->doc, count, error))
        throw_pdf_error("Cannot count the pages", error);
    return count;
}

PdfRect PdfDocument::page_bounds(int page_index) const
{
    if (page_index >= 0 && static_cast<std::size_t>(page_index) < impl_->bounds.size() &&
        impl_->bounds[static_cast<std::size_t>(page_index)])
        return *impl_->bounds[static_cast<std::size_t>(page_index)];
    const int count = page_count();
    if (page_index < 0 || page_index >= count)
        throw PdfError("No page " + std::to_string(page_index + 1) + " in this PDF");
    ErrorText error;
    PageHold hold(impl_->ctx(), load_page(impl_->ctx(), impl_->doc, page_index, error));
    if (hold.page == nullptr)
        throw_pdf_error("Cannot load the page", error);
    fz_rect bounds{};
    if (!bound_page(impl_->ctx(), hold.page, bounds, error))
        throw_pdf_error("Cannot read the page size", error);
    const PdfRect rect = to_pdf_rect(bounds);
    if (impl_->bounds.size() < static_cast<std::size_t>(count))
        impl_->bounds.resize(static_cast<std::size_t>(count));
    impl_->bounds[static_cast<std::size_t>(page_index)] = rect;
    return rect;
}

int PdfDocument::page_rotation(int page_index) const
{
    if (page_index < 0 || page_index >= page_count())
        throw PdfError("No page " + std::to_string(page_index + 1) + " in this PDF");
    ErrorText error;
    PageHold hold(impl_->ctx(), load_page(impl_->ctx(), impl_->doc, page_index, error));
    if (hold.page == nullptr)
        throw_pdf_error("Cannot load the page", error);
    int rotate = 0;
    if (!read_page_rotate(impl_->ctx(), hold.page, rotate, error))
        throw_pdf_error("Cannot read the page rotation", error);
    // MuPDF itself honours only quarter turns, rounding others down.
    int r = rotate % 360;
    if (r < 0)
        r += 360;
    return (r / 90) * 90;
}

// ---- Rendering ----------------------------------------------------------------------------------

namespace {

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

// Where the strips of a page lie: horizontal strips of equal height over the page turned by the
// user rotation, in points, each widened by a margin for anti-aliasing and the rounding of the
// raster's rows.
struct StripGeometry
{
    fz_matrix turn = fz_identity;
    float top = 0.0f;
    float height = 1.0f;
    float margin = 0.0f;
    int count = 1;
};

// One strip's display lists, in drawing order, as the interpretation of the page makes them: a band
// replays each as soon as it is published, so the bands draw while the page is still being read.
// The writer fills `chunks` up to `count` and then raises `state`; readers take what `state` says
// is there. The array never moves, so reading it needs no lock.
struct StripFeed
{
    static constexpr int kCapacity = 512;
    static constexpr int kClosed = 1 << 30;
    static constexpr int kCountMask = kClosed - 1;

    fz_display_list* chunks[kCapacity] = {};
    // Lists published so far, with kClosed once no more will come.
    std::atomic<int> state{0};
    // Lists the writer has put into `chunks` (the writer's own count).
    int count = 0;

    void publish(fz_display_list* list)
    {
        chunks[count++] = list;
        state.fetch_add(1, std::memory_order_release);
        state.notify_all();
    }
    void close()
    {
        state.fetch_or(kClosed, std::memory_order_release);
        state.notify_all();
    }
};

// A strip's list being written and its list device.
struct StripSink
{
    fz_display_list* list;
    fz_device* device;
    // The device of the list just published, while the next is being made.
    fz_device* retired;
    // Calls written into the list since it began.
    int calls;
};

// A device that hands each drawing call on to the list devices of the strips it reaches, by its
// bounds; clips, groups, masks and every other call that opens or closes a state go to all of
// them, so that each strip's lists are whole on their own. What a pattern cell draws is in the
// pattern's space, so inside a tile everything goes to all.
//
// A strip's list is published and a new one begun every so many calls, where the replay allows a
// cut: the band's draw device keeps its clips and groups from one list to the next, but a replay
// skips a clip, mask or group whose area is empty up to its end, and a tile's cell, so no list
// ends inside one of those (nor inside a mask's definition).
struct StripDevice
{
    fz_device super;
    StripSink* sinks;
    StripFeed* feeds;
    fz_rect bounds;
    StripGeometry geometry;
    int tile_depth;
};

// Calls in a strip's list before it is published, where it may be cut: enough that a list is worth
// a replay, few enough that a band starts soon after the page's interpretation does.
constexpr int kStripChunkCalls = 128;

void strip_range(const StripDevice* dev, fz_rect bounds, int& first, int& last)
{
    first = 0;
    last = dev->geometry.count - 1;
    if (dev->tile_depth > 0)
        return;
    const fz_rect turned = fz_transform_rect(bounds, dev->geometry.turn);
    // Empty, infinite or not a number: everywhere.
    if (!(turned.y0 <= turned.y1) || fz_is_infinite_rect(bounds))
        return;
    const StripGeometry& g = dev->geometry;
    const double from = (double(turned.y0) - g.margin - g.top) / g.height * g.count;
    const double to = (double(turned.y1) + g.margin - g.top) / g.height * g.count;
    first = static_cast<int>(std::clamp(std::floor(from), 0.0, double(g.count - 1)));
    last = static_cast<int>(std::clamp(std::floor(to), 0.0, double(g.count - 1)));
}

StripDevice* strip_device(fz_device* dev)
{
    return reinterpret_cast<StripDevice*>(dev);
}

// The forwarding runs inside MuPDF's calls, which may leave by longjmp: nothing here has a
// destructor.

// Publishes the strip's list and begins the next, whose device starts with the clips, masks and
// groups open in the last. The sink holds what is its own at every point MuPDF may leave by
// longjmp, and a published list belongs to the feed.
void cut_strip(fz_context* ctx, StripDevice* dev, int i)
{
    StripSink& sink = dev->sinks[i];
    fz_close_device(ctx, sink.device);
    dev->feeds[i].publish(sink.list);
    sink.list = nullptr;
    sink.retired = sink.device;
    sink.device = nullptr;
    sink.calls = 0;
    sink.list = fz_new_display_list(ctx, dev->bounds);
    sink.device = fz_new_list_device(ctx, sink.list);
    const int open = sink.retired->container_len;
    if (open > 0) {
        sink.device->container = fz_malloc_array(ctx, open, fz_device_container_stack);
        sink.device->container_cap = open;
        std::memcpy(sink.device->container, sink.retired->container,
                    static_cast<std::size_t>(open) * sizeof(fz_device_container_stack));
        sink.device->container_len = open;
    }
    fz_drop_device(ctx, sink.retired);
    sink.retired = nullptr;
}

template <typename Forward> void to_strips(fz_device* d, int first, int last, const Forward& forward)
{
    StripDevice* dev = strip_device(d);
    for (int i = first; i <= last; ++i) {
        forward(dev->sinks[i].device);
        ++dev->sinks[i].calls;
    }
}

template <typename Forward> void to_all_strips(fz_device* d, const Forward& forward)
{
    to_strips(d, 0, strip_device(d)->geometry.count - 1, forward);
}

// Whether the strips' lists may end here. Each list device keeps the clips, masks and groups open
// in it with their areas (each within the one around it), and the next list's device starts with
// the same, so a list may close what one before it opened; but a replay skips a state whose area
// is empty up to its end, and a tile's cell or a mask's definition must stay in one list.
bool strips_may_cut(const StripDevice* dev)
{
    if (dev->tile_depth > 0)
        return false;
    const fz_device* list_device = dev->sinks[0].device;
    const int open = list_device->container_len;
    if (open == 0)
        return true;
    // Not a number counts as empty, and so does a sliver that the replay might find empty.
    const fz_rect area = list_device->container[open - 1].scissor;
    if (!(area.x1 - area.x0 > 1e-3f) || !(area.y1 - area.y0 > 1e-3f))
        return false;
    for (int i = 0; i < open; ++i) {
        const int type = list_device->container[i].type;
        if (type == fz_device_container_stack_is_mask || type == fz_device_container_stack_is_tile)
            return false;
    }
    return true;
}

// A drawing call, to the strips it reaches; a strip whose list is long enough is cut before it.
template <typename Forward>
void to_strips_reached(fz_context* ctx, fz_device* d, fz_rect bounds, const Forward& forward)
{
    StripDevice* dev = strip_device(d);
    int first = 0, last = 0;
    strip_range(dev, bounds, first, last);
    int may_cut = -1;
    for (int i = first; i <= last; ++i) {
        if (dev->sinks[i].calls < kStripChunkCalls || dev->feeds[i].count >= StripFeed::kCapacity - 1)
            continue;
        if (may_cut < 0)
            may_cut = strips_may_cut(dev) ? 1 : 0;
        if (may_cut == 1)
            cut_strip(ctx, dev, i);
    }
    to_strips(d, first, last, forward);
}

void strip_fill_path(fz_context* ctx, fz_device* d, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float alpha, fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_path(ctx, path, nullptr, ctm), [&](fz_device* strip) {
        fz_fill_path(ctx, strip, path, even_odd, ctm, cs, color, alpha, params);
    });
}

void strip_stroke_path(fz_context* ctx, fz_device* d, const fz_path* path, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_path(ctx, path, stroke, ctm), [&](fz_device* strip) {
        fz_stroke_path(ctx, strip, path, stroke, ctm, cs, color, alpha, params);
    });
}

void strip_clip_path(fz_context* ctx, fz_device* d, const fz_path* path, int even_odd, fz_matrix ctm,
                     fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_path(ctx, strip, path, even_odd, ctm, scissor); });
}

void strip_clip_stroke_path(fz_context* ctx, fz_device* d, const fz_path* path, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_stroke_path(ctx, strip, path, stroke, ctm, scissor); });
}

void strip_fill_text(fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float alpha, fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_text(ctx, text, nullptr, ctm), [&](fz_device* strip) {
        fz_fill_text(ctx, strip, text, ctm, cs, color, alpha, params);
    });
}

void strip_stroke_text(fz_context* ctx, fz_device* d, const fz_text* text, const fz_stroke_state* stroke,
                       fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                       fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_text(ctx, text, stroke, ctm), [&](fz_device* strip) {
        fz_stroke_text(ctx, strip, text, stroke, ctm, cs, color, alpha, params);
    });
}

void strip_clip_text(fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm, fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_text(ctx, strip, text, ctm, scissor); });
}

void strip_clip_stroke_text(fz_context* ctx, fz_device* d, const fz_text* text, const fz_stroke_state* stroke,
                            fz_matrix ctm, fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_stroke_text(ctx, strip, text, stroke, ctm, scissor); });
}

void strip_ignore_text(fz_context* ctx, fz_device* d, const fz_text* text, fz_matrix ctm)
{
    to_all_strips(d, [&](fz_device* strip) { fz_ignore_text(ctx, strip, text, ctm); });
}

void strip_fill_shade(fz_context* ctx, fz_device* d, fz_shade* shade, fz_matrix ctm, float alpha,
                      fz_color_params params)
{
    to_strips_reached(ctx, d, fz_bound_shade(ctx, shade, ctm),
                      [&](fz_device* strip) { fz_fill_shade(ctx, strip, shade, ctm, alpha, params); });
}

void strip_fill_image(fz_context* ctx, fz_device* d, fz_image* image, fz_matrix ctm, float alpha,
                      fz_color_params params)
{
    to_strips_reached(ctx, d, fz_transform_rect(fz_unit_rect, ctm),
                      [&](fz_device* strip) { fz_fill_image(ctx, strip, image, ctm, alpha, params); });
}

void strip_fill_image_mask(fz_context* ctx, fz_device* d, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                           const float* color, float alpha, fz_color_params params)
{
    to_strips_reached(ctx, d, fz_transform_rect(fz_unit_rect, ctm), [&](fz_device* strip) {
        fz_fill_image_mask(ctx, strip, image, ctm, cs, color, alpha, params);
    });
}

void strip_clip_image_mask(fz_context* ctx, fz_device* d, fz_image* image, fz_matrix ctm, fz_rect scissor)
{
    to_all_strips(d, [&](fz_device* strip) { fz_clip_image_mask(ctx, strip, image, ctm, scissor); });
}

void strip_pop_clip(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_pop_clip(ctx, strip); });
}

void strip_begin_mask(fz_context* ctx, fz_device* d, fz_rect area, int luminosity, fz_colorspace* cs,
                      const float* bc, fz_color_params params)
{
    to_all_strips(d, [&](fz_device* strip) { fz_begin_mask(ctx, strip, area, luminosity, cs, bc, params); });
}

void strip_end_mask(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_end_mask(ctx, strip); });
}

void strip_begin_group(fz_context* ctx, fz_device* d, fz_rect area, fz_colorspace* cs, int isolated,
                       int knockout, int blendmode, float alpha)
{
    to_all_strips(d, [&](fz_device* strip) {
        fz_begin_group(ctx, strip, area, cs, isolated, knockout, blendmode, alpha);
    });
}

void strip_end_group(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_end_group(ctx, strip); });
}

int strip_begin_tile(fz_context* ctx, fz_device* d, fz_rect area, fz_rect view, float xstep, float ystep,
                     fz_matrix ctm, int id)
{
    // The lists keep no cells of their own: the cell is always sent.
    to_all_strips(
        d, [&](fz_device* strip) { (void)fz_begin_tile_id(ctx, strip, area, view, xstep, ystep, ctm, id); });
    ++strip_device(d)->tile_depth;
    return 0;
}

void strip_end_tile(fz_context* ctx, fz_device* d)
{
    --strip_device(d)->tile_depth;
    to_all_strips(d, [&](fz_device* strip) { fz_end_tile(ctx, strip); });
}

void strip_render_flags(fz_context* ctx, fz_device* d, int set, int clear)
{
    to_all_strips(d, [&](fz_device* strip) { fz_render_flags(ctx, strip, set, clear); });
}

void strip_set_default_colorspaces(fz_context* ctx, fz_device* d, fz_default_colorspaces* spaces)
{
    to_all_strips(d, [&](fz_device* strip) { fz_set_default_colorspaces(ctx, strip, spaces); });
}

void strip_begin_layer(fz_context* ctx, fz_device* d, const char* name)
{
    to_all_strips(d, [&](fz_device* strip) { fz_begin_layer(ctx, strip, name); });
}

void strip_end_layer(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_end_layer(ctx, strip); });
}

void strip_close(fz_context* ctx, fz_device* d)
{
    to_all_strips(d, [&](fz_device* strip) { fz_close_device(ctx, strip); });
}

// Interprets the page once into display lists of its strips, publishing each strip's lists to its
// feed as they are made (the last when the page is done). `sinks` has room for geometry.count
// strips. On failure (a cancel included) the lists not yet published are dropped; the caller
// closes the feeds either way.
bool list_page_in_strips(fz_context* ctx, fz_page* page, const StripGeometry& geometry, StripSink* sinks,
                         StripFeed* feeds, fz_cookie* cookie, ErrorText& error)
{
    StripDevice* dev = nullptr;
    bool ok = true;
    fz_var(dev);
    fz_var(ok);
    for (int i = 0; i < geometry.count; ++i)
        sinks[i] = StripSink{nullptr, nullptr, nullptr, 0};
    fz_try(ctx)
    {
        const fz_rect bounds = fz_bound_page(ctx, page);
        for (int i = 0; i < geometry.count; ++i) {
            sinks[i].list = fz_new_display_list(ctx, bounds);
            sinks[i].device = fz_new_list_device(ctx, sinks[i].list);
        }
        dev = fz_new_derived_device(ctx, StripDevice);
        dev->sinks = sinks;
        dev->feeds = feeds;
        dev->bounds = bounds;
        dev->geometry = geometry;
        dev->tile_depth = 0;
        dev->super.close_device = strip_close;
        dev->super.fill_path = strip_fill_path;
        dev->super.stroke_path = strip_stroke_path;
        dev->super.clip_path = strip_clip_path;
        dev->super.clip_stroke_path = strip_clip_stroke_path;
        dev->super.fill_text = strip_fill_text;
        dev->super.stroke_text = strip_stroke_text;
        dev->super.clip_text = strip_clip_text;
        dev->super.clip_stroke_text = strip_clip_stroke_text;
        dev->super.ignore_text = strip_ignore_text;
        dev->super.fill_shade = strip_fill_shade;
        dev->super.fill_image = strip_fill_image;
        dev->super.fill_image_mask = strip_fill_image_mask;
        dev->super.clip_image_mask = strip_clip_image_mask;
        dev->super.pop_clip = strip_pop_clip;
        dev->super.begin_mask = strip_begin_mask;
        dev->super.end_mask = strip_end_mask;
        dev->super.begin_group = strip_begin_group;
        dev->super.end_group = strip_end_group;
        dev->super.begin_tile = strip_begin_tile;
        dev->super.end_tile = strip_end_tile;
        dev->super.render_flags = strip_render_flags;
        dev->super.set_default_colorspaces = strip_set_default_colorspaces;
        dev->super.begin_layer = strip_begin_layer;
        dev->super.end_layer = strip_end_layer;
        fz_run_page(ctx, page, &dev->super, fz_identity, cookie);
        fz_close_device(ctx, &dev->super);
        for (int i = 0; i < geometry.count; ++i) {
            fz_drop_device(ctx, sinks[i].device);
            sinks[i].device = nullptr;
            feeds[i].publish(sinks[i].list);
            sinks[i].list = nullptr;
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, reinterpret_cast<fz_device*>(dev));
    }
    fz_catch(ctx)
    {
        for (int i = 0; i < geometry.count; ++i) {
            fz_drop_device(ctx, sinks[i].retired);
            fz_drop_device(ctx, sinks[i].device);
            fz_drop_display_list(ctx, sinks[i].list);
            sinks[i] = StripSink{nullptr, nullptr, nullptr, 0};
        }
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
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

// ---- Path extraction ------------------------------------------------------------------------------

int PathItem::point_count() const
{
    switch (op) {
    case PathOp::Move:
    case PathOp::Close:
        return 1;
    case PathOp::Line:
        return 2;
    case PathOp::Curve:
        return 4;
    case PathOp::Rect:
        return 0;
    }
    return 0;
}

namespace {

PdfPoint to_point(fz_point p)
{
    return PdfPoint{p.x, p.y};
}

// Collects the drawings of one page. Its methods run inside MuPDF's callbacks and never let a C++
// exception out: a failure is recorded and reported to the caller by return value.
class DrawingSink
{
public:
    enum class Status { Go, Stop, Failed };

    explicit DrawingSink(const PathExtractionOptions& options)
        : options_(options)
    {
        clips_.reserve(16);
        clips_.push_back(fz_infinite_rect);
    }

    PageDrawings& result() { return result_; }
    bool failed() const { return failed_; }
    bool stopped() const { return result_.stopped_at_limit; }

    // Paths inside soft-mask and pattern-cell definitions are not drawn where they are given.
    bool hidden() const { return hidden_depth_ > 0 || result_.stopped_at_limit || failed_; }

    // Whether a path with these bounds can show through the current clip.
    bool visible(fz_rect bounds) const
    {
        const fz_rect clip = clips_.back();
        if (fz_is_infinite_rect(clip))
            return true;
        if (clip.x0 > clip.x1 || clip.y0 > clip.y1)
            return false;
        return bounds.x0 <= clip.x1 && bounds.x1 >= clip.x0 && bounds.y0 <= clip.y1 && bounds.y1 >= clip.y0;
    }

    Status push_clip(fz_rect bounds) noexcept
    {
        try {
            clips_.push_back(fz_intersect_rect(clips_.back(), bounds));
            return Status::Go;
        } catch (...) {
            failed_ = true;
            return Status::Failed;
        }
    }
    void pop_clip() noexcept
    {
        if (clips_.size() > 1)
            clips_.pop_back();
    }
    void enter_hidden() noexcept { ++hidden_depth_; }
    void leave_hidden() noexcept
    {
        if (hidden_depth_ > 0)
            --hidden_depth_;
    }

    Status add(fz_context* ctx, const fz_path* path, fz_matrix ctm, PdfDrawing&& head) noexcept;

    // Path walker callbacks.
    static void moveto(fz_context*, void* arg, float x, float y);
    static void lineto(fz_context*, void* arg, float x, float y);
    static void curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3);
    static void closepath(fz_context*, void* arg);
    static void rectto(fz_context*, void* arg, float x1, float y1, float x2, float y2);

private:
    void append(const PathItem& item) noexcept
    {
        try {
            drawing_->items.push_back(item);
        } catch (...) {
            failed_ = true;
        }
    }
    PdfPoint map(float x, float y) const { return to_point(fz_transform_point(fz_make_point(x, y), ctm_)); }

    PathExtractionOptions options_;
    PageDrawings result_;
    std::vector<fz_rect> clips_;
    int hidden_depth_ = 0;
    bool failed_ = false;
    // The drawing being walked.
    PdfDrawing* drawing_ = nullptr;
    fz_matrix ctm_ = fz_identity;
    PdfPoint current_{};
    PdfPoint start_{};
};

const fz_path_walker kWalker = {
    DrawingSink::moveto,
    DrawingSink::lineto,
    DrawingSink::curveto,
    DrawingSink::closepath,
    nullptr,
    nullptr,
    nullptr,
    DrawingSink::rectto,
};

void DrawingSink::moveto(fz_context*, void* arg, float x, float y)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    PathItem item;
    item.op = PathOp::Move;
    item.points[0] = sink->map(x, y);
    sink->current_ = sink->start_ = item.points[0];
    sink->append(item);
}

void DrawingSink::lineto(fz_context*, void* arg, float x, float y)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    PathItem item;
    item.op = PathOp::Line;
    item.points[0] = sink->current_;
    item.points[1] = sink->map(x, y);
    sink->current_ = item.points[1];
    sink->append(item);
}

void DrawingSink::curveto(fz_context*, void* arg, float x1, float y1, float x2, float y2, float x3, float y3)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    PathItem item;
    item.op = PathOp::Curve;
    item.points[0] = sink->current_;
    item.points[1] = sink->map(x1, y1);
    item.points[2] = sink->map(x2, y2);
    item.points[3] = sink->map(x3, y3);
    sink->current_ = item.points[3];
    sink->append(item);
}

void DrawingSink::closepath(fz_context*, void* arg)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    PathItem item;
    item.op = PathOp::Close;
    item.points[0] = sink->start_;
    sink->current_ = sink->start_;
    sink->append(item);
}

void DrawingSink::rectto(fz_context*, void* arg, float x1, float y1, float x2, float y2)
{
    auto* sink = static_cast<DrawingSink*>(arg);
    const PdfPoint corners[4] = {sink->map(x1, y1), sink->map(x2, y1), sink->map(x2, y2), sink->map(x1, y2)};
    const fz_matrix& m = sink->ctm_;
    const bool axis_aligned = (m.b == 0.0f && m.c == 0.0f) || (m.a == 0.0f && m.d == 0.0f);
    if (axis_aligned) {
        PathItem item;
        item.op = PathOp::Rect;
        item.rect = PdfRect{std::min(corners[0].x, corners[2].x), std::min(corners[0].y, corners[2].y),
                            std::max(corners[0].x, corners[2].x), std::max(corners[0].y, corners[2].y)};
        sink->append(item);
    } else {
        // Under a skewing or turning transform the rectangle is no longer one: give its outline.
        PathItem move;
        move.op = PathOp::Move;
        move.points[0] = corners[0];
        sink->append(move);
        for (int i = 1; i < 4; ++i) {
            PathItem line;
            line.op = PathOp::Line;
            line.points[0] = corners[i - 1];
            line.points[1] = corners[i];
            sink->append(line);
        }
        PathItem close;
        close.op = PathOp::Close;
        close.points[0] = corners[0];
        sink->append(close);
    }
    sink->current_ = sink->start_ = corners[0];
}

DrawingSink::Status DrawingSink::add(fz_context* ctx, const fz_path* path, fz_matrix ctm,
                                     PdfDrawing&& head) noexcept
{
    try {
        result_.drawings.push_back(std::move(head));
        drawing_ = &result_.drawings.back();
        ctm_ = ctm;
        current_ = start_ = PdfPoint{};
        // The walker's callbacks never throw, so neither does the walk.
        fz_walk_path(ctx, path, &kWalker, this);
        drawing_ = nullptr;
        if (failed_)
            return Status::Failed;
        result_.segment_count +=
            count_path_segments(extract_snap_paths(result_.drawings.back()), options_.min_segment_length);
        if (result_.segment_count >= options_.segment_limit) {
            result_.stopped_at_limit = true;
            return Status::Stop;
        }
        return Status::Go;
    } catch (...) {
        drawing_ = nullptr;
        failed_ = true;
        return Status::Failed;
    }
}

struct ExtractDevice
{
    fz_device super;
    DrawingSink* sink;
};

DrawingSink& sink_of(fz_device* dev)
{
    return *reinterpret_cast<ExtractDevice*>(dev)->sink;
}

std::array<float, 3> rgb_of(fz_context* ctx, fz_colorspace* cs, const float* color, fz_color_params params)
{
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    if (cs != nullptr && color != nullptr) {
        fz_try(ctx)
        {
            fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, params);
        }
        fz_catch(ctx)
        {
            rgb[0] = rgb[1] = rgb[2] = 0.0f;
        }
    }
    return {rgb[0], rgb[1], rgb[2]};
}

void raise_status(fz_context* ctx, DrawingSink::Status status)
{
    if (status == DrawingSink::Status::Stop)
        fz_throw(ctx, FZ_ERROR_ABORT, "segment limit reached");
    if (status == DrawingSink::Status::Failed)
        fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory while reading the drawings");
}

DrawingSink::Status add_fill(DrawingSink& sink, fz_context* ctx, const fz_path* path, fz_matrix ctm,
                             bool even_odd, const std::array<float, 3>& rgb, float alpha,
                             fz_rect bounds) noexcept
{
    try {
        PdfDrawing head;
        head.kind = PdfDrawing::Kind::Fill;
        head.even_odd = even_odd;
        head.color = rgb;
        head.alpha = alpha;
        head.bounds = to_pdf_rect(bounds);
        return sink.add(ctx, path, ctm, std::move(head));
    } catch (...) {
        return DrawingSink::Status::Failed;
    }
}

DrawingSink::Status add_stroke(DrawingSink& sink, fz_context* ctx, const fz_path* path, fz_matrix ctm,
                               const fz_stroke_state* stroke, const std::array<float, 3>& rgb, float alpha,
                               fz_rect bounds) noexcept
{
    try {
        PdfDrawing head;
        head.kind = PdfDrawing::Kind::Stroke;
        head.color = rgb;
        head.alpha = alpha;
        head.bounds = to_pdf_rect(bounds);
        if (stroke != nullptr) {
            head.line_width = stroke->linewidth * fz_matrix_expansion(ctm);
            head.dashed = stroke->dash_len > 0;
        }
        return sink.add(ctx, path, ctm, std::move(head));
    } catch (...) {
        return DrawingSink::Status::Failed;
    }
}

// The MuPDF calls that may throw run before any C++ object exists in these frames, and the status
// is raised after the objects are gone.
void device_fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int even_odd, fz_matrix ctm,
                      fz_colorspace* cs, const float* color, float alpha, fz_color_params params)
{
    DrawingSink& sink = sink_of(dev);
    if (sink.hidden())
        return;
    const fz_rect bounds = fz_bound_path(ctx, path, nullptr, ctm);
    if (!sink.visible(bounds))
        return;
    const std::array<float, 3> rgb = rgb_of(ctx, cs, color, params);
    raise_status(ctx, add_fill(sink, ctx, path, ctm, even_odd != 0, rgb, alpha, bounds));
}

void device_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                        fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                        fz_color_params params)
{
    DrawingSink& sink = sink_of(dev);
    if (sink.hidden())
        return;
    const fz_rect bounds = fz_bound_path(ctx, path, stroke, ctm);
    if (!sink.visible(bounds))
        return;
    const std::array<float, 3> rgb = rgb_of(ctx, cs, color, params);
    raise_status(ctx, add_stroke(sink, ctx, path, ctm, stroke, rgb, alpha, bounds));
}

void device_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_bound_path(ctx, path, nullptr, ctm)));
}

void device_clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                             const fz_stroke_state* stroke, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_bound_path(ctx, path, stroke, ctm)));
}

void device_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_bound_text(ctx, text, nullptr, ctm)));
}

void device_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                             const fz_stroke_state* stroke, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_bound_text(ctx, text, stroke, ctm)));
}

void device_clip_image_mask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect)
{
    raise_status(ctx, sink_of(dev).push_clip(fz_transform_rect(fz_unit_rect, ctm)));
}

void device_pop_clip(fz_context*, fz_device* dev)
{
    sink_of(dev).pop_clip();
}

void device_begin_mask(fz_context* ctx, fz_device* dev, fz_rect area, int, fz_colorspace*, const float*,
                       fz_color_params)
{
    // The mask's own content comes next, up to end_mask; what it masks follows, up to pop_clip.
    DrawingSink& sink = sink_of(dev);
    sink.enter_hidden();
    raise_status(ctx, sink.push_clip(area));
}

void device_end_mask(fz_context*, fz_device* dev)
{
    sink_of(dev).leave_hidden();
}

int device_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int)
{
    sink_of(dev).enter_hidden();
    return 0;
}

void device_end_tile(fz_context*, fz_device* dev)
{
    sink_of(dev).leave_hidden();
}

bool run_extraction(fz_context* ctx, fz_page* page, DrawingSink* sink, ErrorText& error)
{
    fz_device* dev = nullptr;
    bool ok = true;
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx)
    {
        dev = fz_new_device_of_size(ctx, sizeof(ExtractDevice));
        auto* extract = reinterpret_cast<ExtractDevice*>(dev);
        extract->sink = sink;
        dev->fill_path = device_fill_path;
        dev->stroke_path = device_stroke_path;
        dev->clip_path = device_clip_path;
        dev->clip_stroke_path = device_clip_stroke_path;
        dev->clip_text = device_clip_text;
        dev->clip_stroke_text = device_clip_stroke_text;
        dev->clip_image_mask = device_clip_image_mask;
        dev->pop_clip = device_pop_clip;
        dev->begin_mask = device_begin_mask;
        dev->end_mask = device_end_mask;
        dev->begin_tile = device_begin_tile;
        dev->end_tile = device_end_tile;
        fz_run_page(ctx, page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

} // namespace

PageDrawings PdfDocument::drawings(int page_index, const PathExtractionOptions& options) const
{
    if (page_index < 0 || page_index >= page_count())
        throw PdfError("No page " + std::to_string(page_index + 1) + " in this PDF");
    fz_context* ctx = impl_->ctx();
    ErrorText error;
    PageHold hold(ctx, load_page(ctx, impl_->doc, page_index, error));
    if (hold.page == nullptr)
        throw_pdf_error("Cannot load the page", error);
    DrawingSink sink(options);
    const bool ok = run_extraction(ctx, hold.page, &sink, error);
    if (sink.failed())
        throw std::bad_alloc();
    // Reaching the limit ends the reading by design; any other failure is the page's.
    if (!ok && !sink.stopped())
        throw_pdf_error("Cannot read the page's drawings", error);
    return std::move(sink.result());
}

// ---- Reading paths ------------------------------------------------------------------------------

namespace {

// How one walk over a drawing's items turns them into paths; the three readers below differ only
// in these.
struct PathWalk
{
    enum class Curves {
        // Nothing is added: the next line's start joins the path to the curve's end.
        Skip,
        // The current path ends; the line work resumes at the curve's end.
        Break,
        // Twelve points along the curve, from the path's last point.
        Flatten,
    };
    // Paths of fewer points are dropped.
    std::size_t min_points = 2;
    Curves curves = Curves::Skip;
    // A rectangle repeats its first corner at the end.
    bool close_rects = true;
    // A close adds the line back to the subpath's start when the path does not end there.
    bool close_to_start = false;
};

void append_flattened_curve(PdfPath& path, const PathItem& curve)
{
    if (path.empty())
        return;
    const PdfPoint p0 = path.back();
    const PdfPoint& p1 = curve.points[1];
    const PdfPoint& p2 = curve.points[2];
    const PdfPoint& p3 = curve.points[3];
    for (int k = 1; k <= 12; ++k) {
        const double t = k / 12.0;
        const double u = 1.0 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        path.push_back(
            {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

std::vector<PdfPath> walk_paths(const PdfDrawing& drawing, const PathWalk& walk)
{
    std::vector<PdfPath> paths;
    PdfPath current;
    std::optional<PdfPoint> start;
    auto commit = [&] {
        if (current.size() >= walk.min_points)
            paths.push_back(current);
        current.clear();
    };
    for (const PathItem& item : drawing.items) {
        switch (item.op) {
        case PathOp::Move:
            commit();
            current.push_back(item.points[0]);
            start = item.points[0];
            break;
        case PathOp::Line:
            if (!start)
                start = item.points[0];
            current.push_back(item.points[0]);
            current.push_back(item.points[1]);
            break;
        case PathOp::Curve:
            switch (walk.curves) {
            case PathWalk::Curves::Skip:
                break;
            case PathWalk::Curves::Break:
                if (!start)
                    start = item.points[0];
                commit();
                current.push_back(item.points[3]);
                break;
            case PathWalk::Curves::Flatten:
                append_flattened_curve(current, item);
                break;
            }
            break;
        case PathOp::Rect: {
            commit();
            const PdfRect& r = item.rect;
            PdfPath outline = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
            if (walk.close_rects)
                outline.push_back({r.x0, r.y0});
            paths.push_back(std::move(outline));
            start.reset();
            break;
        }
        case PathOp::Close:
            if (walk.close_to_start && !current.empty() && start && !(current.back() == *start))
                current.push_back(*start);
            commit();
            break;
        }
    }
    commit();
    return paths;
}

} // namespace

std::vector<PdfPath> extract_linear_paths(const PdfDrawing& drawing)
{
    return walk_paths(drawing, {});
}

std::vector<PdfPath> extract_snap_paths(const PdfDrawing& drawing)
{
    return walk_paths(drawing, {.curves = PathWalk::Curves::Break, .close_to_start = true});
}

std::vector<PdfPath> extract_filled_polygons(const PdfDrawing& drawing)
{
    return walk_paths(drawing, {.min_points = 3, .curves = PathWalk::Curves::Flatten, .close_rects = false});
}

std::size_t count_path_segments(const std::vector<PdfPath>& paths, double min_length)
{
    const double min_sq = min_length * min_length;
    std::size_t count = 0;
    for (const PdfPath& path : paths) {
        for (std::size_t i = 1; i < path.size(); ++i) {
            const double dx = path[i].x - path[i - 1].x;
            const double dy = path[i].y - path[i - 1].y;
            if (dx * dx + dy * dy >= min_sq && (dx != 0.0 || dy != 0.0))
                ++count;
        }
    }
    return count;
}

// ---- Text -------------------------------------------------------------------------------------------

namespace {

constexpr std::size_t kKeptTextPages = 3;

fz_stext_page* new_stext_page(fz_context* ctx, fz_page* page, ErrorText& error)
{
    fz_stext_page* text = nullptr;
    fz_var(text);
    fz_try(ctx)
    {
        fz_stext_options options{};
        options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
        text = fz_new_stext_page_from_page(ctx, page, &options);
    }
    fz_catch(ctx)
    {
        text = nullptr;
        keep_message(ctx, error);
    }
    return text;
}

char* copy_stext_rect(fz_context* ctx, fz_stext_page* text, fz_rect area, ErrorText& error)
{
    char* copied = nullptr;
    fz_var(copied);
    fz_try(ctx)
    {
        copied = fz_copy_rectangle(ctx, text, area, 0);
    }
    fz_catch(ctx)
    {
        copied = nullptr;
        keep_message(ctx, error);
    }
    return copied;
}

PdfRect union_rect(const PdfRect& a, const PdfRect& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// A plain copy of MuPDF's blocks; a new span starts where the font, size or colour changes.
std::shared_ptr<PdfPageText> copy_page_text(const fz_stext_page* stext)
{
    auto text = std::make_shared<PdfPageText>();
    for (const fz_stext_block* block = stext->first_block; block != nullptr; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        PdfTextBlock out_block;
        out_block.box = to_pdf_rect(block->bbox);
        for (const fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
            PdfTextLine out_line;
            out_line.box = to_pdf_rect(line->bbox);
            std::size_t chars = 0;
            for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next)
                ++chars;
            out_line.chars.reserve(chars);
            const fz_stext_char* previous = nullptr;
            for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
                const PdfRect box = to_pdf_rect(fz_rect_from_quad(ch->quad));
                const bool same_style = previous != nullptr && previous->font == ch->font &&
                                        previous->size == ch->size && previous->color == ch->color;
                if (!same_style)
                    out_line.spans.push_back({static_cast<int>(out_line.chars.size()), 0, box});
                PdfTextSpan& span = out_line.spans.back();
                ++span.count;
                span.box = union_rect(span.box, box);
                out_line.chars.push_back({static_cast<char32_t>(ch->c), box});
                previous = ch;
            }
            out_block.lines.push_back(std::move(out_line));
        }
        text->blocks.push_back(std::move(out_block));
    }
    return text;
}

} // namespace

PdfDocument::Impl::Text& PdfDocument::Impl::text_of_page(int page_index) const
{
    const Impl& impl = *this;
    for (auto it = impl.texts.begin(); it != impl.texts.end(); ++it) {
        if (it->page == page_index) {
            impl.texts.splice(impl.texts.begin(), impl.texts, it);
            return impl.texts.front();
        }
    }
    fz_context* ctx = impl.ctx();
    ErrorText error;
    PageHold hold(ctx, load_page(ctx, impl.doc, page_index, error));
    if (hold.page == nullptr)
        throw_pdf_error("Cannot load the page", error);
    fz_stext_page* stext = new_stext_page(ctx, hold.page, error);
    if (stext == nullptr)
        throw_pdf_error("Cannot read the page's text", error);
    std::shared_ptr<PdfPageText> text;
    try {
        text = copy_page_text(stext);
        impl.texts.push_front({page_index, stext, std::move(text)});
    } catch (...) {
        fz_drop_stext_page(ctx, stext);
        throw;
    }
    while (impl.texts.size() > kKeptTextPages) {
        fz_drop_stext_page(ctx, impl.texts.back().stext);
        impl.texts.pop_back();
    }
    return impl.texts.front();
}

std::shared_ptr<const PdfPageText> PdfDocument::page_text(int page_index) const
{
    if (page_index < 0 || page_index >= page_count())
        throw PdfError("No page " + std::to_string(page_index + 1) + " in this PDF");
    return impl_->text_of_page(page_index).text;
}

QString PdfDocument::text_in_rect(int page_index, const PdfRect& rect) const
{
    if (page_index < 0 || page_index >= page_count())
        throw PdfError("No page " + std::to_string(page_index + 1) + " in this PDF");
    if (rect.is_empty())
        return {};
    fz_context* ctx = impl_->ctx();
    Impl::Text& entry = impl_->text_of_page(page_index);
    if (entry.last_rect_text && entry.last_rect_text->first == rect)
        return entry.last_rect_text->second;
    ErrorText error;
    char* copied = copy_stext_rect(ctx, entry.stext, to_fz_rect(rect), error);
    if (copied == nullptr)
        throw_pdf_error("Cannot copy the page's text", error);
    QString text;
    try {
        text = QString::fromUtf8(copied);
    } catch (...) {
        fz_free(ctx, copied);
        throw;
    }
    fz_free(ctx, copied);
    entry.last_rect_text.emplace(rect, text);
    return text;
}

// ---- Writing small PDFs -------------------------------------------------------------------------

namespace {

// An image's pixels as MuPDF takes them: tightly packed RGB rows.
struct RawImage
{
    const unsigned char* samples = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// The resources of one page: the text font and the images, which MuPDF compresses as it adds them.
void add_page_resources(fz_context* ctx, pdf_document* doc, pdf_obj* resources, bool helvetica,
                        const RawImage* images, std::size_t image_count)
{
    if (helvetica) {
        pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        pdf_obj* font = pdf_dict_puts_dict(ctx, fonts, "F1", 4);
        pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Helvetica");
        pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
    }
    if (image_count == 0)
        return;
    pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), static_cast<int>(image_count));
    for (std::size_t i = 0; i < image_count; ++i) {
        fz_pixmap* pixmap = nullptr;
        fz_image* image = nullptr;
        pdf_obj* ref = nullptr;
        fz_var(pixmap);
        fz_var(image);
        fz_var(ref);
        fz_try(ctx)
        {
            pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), images[i].width, images[i].height, nullptr, 0);
            for (int y = 0; y < images[i].height; ++y)
                std::memcpy(pixmap->samples + static_cast<std::ptrdiff_t>(y) * pixmap->stride,
                            images[i].samples + static_cast<std::ptrdiff_t>(y) * images[i].stride,
                            static_cast<std::size_t>(images[i].width) * 3);
            image = fz_new_image_from_pixmap(ctx, pixmap, nullptr);
            ref = pdf_add_image(ctx, doc, image);
            char name[32];
            fz_snprintf(name, sizeof name, "Im%d", static_cast<int>(i));
            pdf_dict_puts(ctx, xobjects, name, ref);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, ref);
            fz_drop_image(ctx, image);
            fz_drop_pixmap(ctx, pixmap);
        }
        fz_catch(ctx)
        {
            fz_rethrow(ctx);
        }
    }
}

bool write_pdf(fz_context* ctx, const PdfPageSpec* pages, const std::vector<RawImage>* images,
               std::size_t count, fz_buffer** out_buffer, ErrorText& error)
{
    pdf_document* doc = nullptr;
    fz_buffer* buffer = nullptr;
    fz_output* out = nullptr;
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    pdf_obj* page = nullptr;
    bool ok = true;
    fz_var(doc);
    fz_var(buffer);
    fz_var(out);
    fz_var(resources);
    fz_var(contents);
    fz_var(page);
    fz_var(ok);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        for (std::size_t i = 0; i < count; ++i) {
            const PdfPageSpec& spec = pages[i];
            resources = pdf_new_dict(ctx, doc, 1);
            add_page_resources(ctx, doc, resources, spec.helvetica, images[i].data(), images[i].size());
            contents = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(spec.content.constData()),
                static_cast<size_t>(spec.content.size()));
            page = pdf_add_page(ctx, doc, to_fz_rect(spec.media_box), spec.rotate, resources, contents);
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            page = nullptr;
            fz_drop_buffer(ctx, contents);
            contents = nullptr;
            pdf_drop_obj(ctx, resources);
            resources = nullptr;
        }
        buffer = fz_new_buffer(ctx, 4096);
        out = fz_new_output_with_buffer(ctx, buffer);
        pdf_write_options options = pdf_default_write_options;
        pdf_write_document(ctx, doc, out, &options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
        fz_drop_buffer(ctx, buffer);
        buffer = nullptr;
    }
    *out_buffer = buffer;
    return ok;
}

} // namespace

QByteArray write_simple_pdf(const std::vector<PdfPageSpec>& pages)
{
    const PdfContext context = PdfContext::create();
    fz_context* ctx = context.handle_->ctx;
    ErrorText error;
    fz_buffer* buffer = nullptr;
    // The images' pixels stay alive in these copies while MuPDF reads them.
    std::vector<std::vector<QImage>> held(pages.size());
    std::vector<std::vector<RawImage>> images(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        for (const QImage& image : pages[i].images) {
            const QImage& rgb = held[i].emplace_back(image.convertToFormat(QImage::Format_RGB888));
            if (rgb.isNull())
                throw PdfError("Cannot write the PDF: an image is empty");
            images[i].push_back(
                {rgb.constBits(), rgb.width(), rgb.height(), static_cast<int>(rgb.bytesPerLine())});
        }
    }
    if (!write_pdf(ctx, pages.data(), images.data(), pages.size(), &buffer, error))
        throw_pdf_error("Cannot write the PDF", error);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    QByteArray bytes;
    try {
        bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    } catch (...) {
        fz_drop_buffer(ctx, buffer);
        throw;
    }
    fz_drop_buffer(ctx, buffer);
    return bytes;
}

} // namespace kelvoran
