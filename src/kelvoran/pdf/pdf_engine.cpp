/*
 * Creates MuPDF contexts, with or without locks, opens PDFs from bytes in them and answers
 * questions about page count, size, rotation and repair. A locked base shares its LockSet with its
 * clones, and MuPDF calls lock_mutex and unlock_mutex through it. Steps guarded by fz_try sit in
 * small free functions that return a flag or null and fill an ErrorText; the member functions turn
 * that into PdfError afterwards. Impl holds the context handle and the bytes beside the
 * fz_document that depends on both.
 */
#include "kelvoran/pdf/pdf_engine_internal.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

namespace kelvoran {

namespace {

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
        // The acquire pairs with the release in unlock(), so a new holder sees what the last one
        // wrote. The count runs on across lost races, so a waiter that keeps losing the flag still
        // reaches the yielding branch.
        for (int spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins) {
            // Waiting only reads the flag, since repeated test_and_set calls would keep pulling
            // its cache line from core to core.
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

} // namespace

namespace pdf_internal {

// MuPDF's callbacks get this object's address as their user pointer, so it must stay in place
// while a context uses it. The mutexes are indexed by MuPDF's own lock number.
struct LockSet
{
    SpinLock alloc;
    std::array<std::mutex, FZ_LOCK_MAX> mutexes;
    fz_locks_context locks{};
};

} // namespace pdf_internal

namespace {

// An exception must not unwind through MuPDF's C frames, so with noexcept a mutex that fails to
// lock ends the process. unlock_mutex has to pick the same lock for a given number.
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

} // namespace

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
    // MuPDF may take locks while it is still building the context, so all three fields are filled
    // in before fz_new_context.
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
    // A clone of a clone points straight at the first base: with B cloned from A and C from B, C's
    // base is A, so B may go first.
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

namespace {

fz_document* open_pdf_from_memory(fz_context* ctx, const unsigned char* data, size_t size, ErrorText& error)
{
    fz_document* doc = nullptr;
    fz_stream* stream = nullptr;
    // Both pointers are assigned inside fz_try and read after a possible longjmp, when an unmarked
    // local could hold a stale value.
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
        // The opened document holds its own reference to the stream, so only the local one goes
        // here. A null stream, left by a failed fz_open_memory, is accepted.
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
    // fz_open_memory reads the buffer in place, so the pointer passed to it below is taken from
    // the array Impl owns, not from the caller's.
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

bool PdfDocument::was_repaired() const
{
    fz_context* ctx = impl_->ctx();
    pdf_document* pdf = pdf_specifics(ctx, impl_->doc);
    return pdf != nullptr && pdf_was_repaired(ctx, pdf) != 0;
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
        // Rotate may be set on a parent node of the page tree, hence the inheritable lookup. A
        // missing entry, or a page that is not a PDF page, gives 0.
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
    // The cache starts empty, so its size is tested before the slot. A hit needs neither the page
    // count nor a page load.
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
    // Sized for the whole document at once: asking first for index 3 of 10 pages leaves the other
    // nine slots empty until they are read.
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
    // The remainder keeps the sign of the entry: -90 stays -90 and becomes 270 here.
    if (r < 0)
        r += 360;
    // Integer division drops what exceeds a quarter turn, so 100 gives 90 and 359 gives 270.
    // quarter_turn() differs: it gives 0 for 100.
    return (r / 90) * 90;
}

} // namespace kelvoran
