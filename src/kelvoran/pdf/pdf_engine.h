#pragma once
// The one module that talks to MuPDF. Nothing else includes a MuPDF header: documents are opened
// from bytes that the caller's registry keeps alive, and MuPDF's errors become PdfError here.
//
// Threads: a MuPDF context may be used by one thread at a time, and so may every document opened
// in it. The GUI thread's documents each get a private context. Worker threads share one base
// context made with lock callbacks (PdfContext::create_locked_base) and each clone their own from
// it (PdfContext::clone), opening their own documents over the same bytes.

#include "kelvoran/pdf/pdf_drawing.h"
#include "kelvoran/pdf/pdf_text.h"
#include "kelvoran/pdf/pdf_types.h"
#include "kelvoran/pdf/pdf_writer.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvoran {

// The MuPDF library version this build uses (FZ_VERSION).
QString mupdf_version();

// A render stopped by its RenderCancel.
class PdfRenderCancelled : public PdfError
{
public:
    using PdfError::PdfError;
};

// Stops a render from any thread (MuPDF's cookie). A render checks it between the page's drawing
// operations, so it ends soon after, though not at once; a cancelled render throws
// PdfRenderCancelled and keeps nothing of its partial work.
class RenderCancel
{
public:
    RenderCancel();
    ~RenderCancel();
    RenderCancel(const RenderCancel&) = delete;
    RenderCancel& operator=(const RenderCancel&) = delete;

    void cancel() noexcept;
    bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    struct Cookies;

private:
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<Cookies> cookies_;
    friend class PdfDocument;
};

// Pixels of a raster: RGB888, or 32 bits per pixel as 0xffRRGGBB (QImage::Format_RGB32), which a
// pixmap takes without a conversion.
enum class RasterFormat : unsigned char { Rgb888, Rgb32 };

// Memory of large rasters kept for the next render that needs as much: memory that was drawn into
// before takes neither page faults nor the system's zeroing of fresh pages, and an image that goes
// hands its memory back here rather than to the system. Only rasters of many megabytes are drawn
// into such memory. It keeps at most `max_blocks` idle blocks and `max_bytes` in them, the ones
// handed back last; an image may outlive the pool (its memory is then freed). Thread-safe.
class RasterMemoryPool
{
public:
    explicit RasterMemoryPool(std::size_t max_bytes = std::size_t(160) << 20, int max_blocks = 2);
    ~RasterMemoryPool();
    RasterMemoryPool(const RasterMemoryPool&) = delete;
    RasterMemoryPool& operator=(const RasterMemoryPool&) = delete;

    int idle_blocks() const;
    std::size_t idle_bytes() const;
    // Gives the idle memory back to the system.
    void clear();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    friend class PdfDocument;
};

// How a render runs. With more than one band and a runner, the raster is cut into horizontal bands,
// each drawn in a context of its own; that needs a document opened in a context with locks, and is
// one band otherwise. A whole page is interpreted once into display lists for each band's strip of
// the page, so that a band replays only what reaches it, and each band draws its strip's lists as
// they are made, while the page is still being read (kept for later renders of that page, turn and
// band count); a part of a page replays the page's one list in every band.
struct RenderControl
{
    const RenderCancel* cancel = nullptr;
    int bands = 1;
    // Runs task(0) ... task(count - 1), each once and on any threads, task(0) started no later than
    // any other (the others may wait for what it makes), and returns when all have run. The tasks
    // are the bands and, before them, the one that makes the strips when they are not kept.
    std::function<void(int count, const std::function<void(int)>& task)> run_bands;
    RasterFormat format = RasterFormat::Rgb888;
    // Where the memory of a large raster comes from; fresh memory without a pool.
    RasterMemoryPool* memory = nullptr;
};

// A MuPDF context handle. Copies share the one context, so a copy is no licence to use it on
// another thread: clone() gives a context for another thread.
class PdfContext
{
public:
    // A context for one thread, without locks (the GUI thread's documents).
    static PdfContext create();
    // The base context of the worker threads, with one std::mutex per MuPDF lock. It outlives every
    // clone made from it, however the handles are dropped.
    static PdfContext create_locked_base();

    // A context of its own for another thread, sharing the base's resource store and locks. Only a
    // locked base or one of its clones can be cloned; otherwise PdfError.
    PdfContext clone() const;
    bool has_locks() const;

    struct Handle;

private:
    explicit PdfContext(std::shared_ptr<Handle> handle);
    std::shared_ptr<Handle> handle_;
    friend class PdfDocument;
    friend QByteArray write_simple_pdf(const std::vector<PdfPageSpec>& pages);
};

// ---- Vector drawings ------------------------------------------------------------------------------
// ---- Documents --------------------------------------------------------------------------------------

// A rendered raster: RGB888, white background. (x, y) is the pixel position of its top-left corner
// within the raster of the whole turned page at the same zoom.
struct PdfRaster
{
    QImage image;
    int x = 0;
    int y = 0;
};

// One part of a page for PdfDocument::render_parts: the clip in page coordinates and its zoom.
struct RenderPart
{
    PdfRect clip;
    double zoom = 1.0;
};

class PdfDocument
{
public:
    // Opens a PDF held in memory. The bytes are shared (implicitly, by QByteArray) with the document
    // for as long as it lives, since MuPDF reads them lazily. Throws PdfError when MuPDF refuses them.
    static PdfDocument open(const QByteArray& bytes);
    // The same in a given context; the document may then be used only where that context may.
    static PdfDocument open(const PdfContext& context, const QByteArray& bytes);

    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;
    ~PdfDocument();

    int page_count() const;
    const QByteArray& bytes() const;
    // Whether MuPDF found the file damaged and rebuilt its cross-reference table from the objects it
    // could find, at the open or since, while reading a page (a file cut short is one).
    bool was_repaired() const;

    // The page rectangle as MuPDF reports it (its origin need not be 0, 0). PdfError for a page
    // that does not exist or cannot be loaded.
    PdfRect page_bounds(int page_index) const;
    // The page's own /Rotate entry, normalised to 0, 90, 180 or 270 (already part of the bounds).
    int page_rotation(int page_index) const;

    // Renders the page, or only the clip (page coordinates), at `zoom` pixels per point, turned
    // clockwise by `rotation` (0, 90, 180 or 270; anything else counts as 0). Pixel (0, 0) of the
    // whole-page raster is the top-left corner of the turned page. The last few pages rendered keep
    // their display lists, so a page is interpreted once however often it is drawn again.
    PdfRaster render(int page_index, double zoom, int rotation = 0,
                     const std::optional<PdfRect>& clip = std::nullopt) const;
    // The same under a control: cancellable, in bands, in another pixel format.
    PdfRaster render(int page_index, double zoom, int rotation, const std::optional<PdfRect>& clip,
                     const RenderControl& control) const;
    // Several parts of one page, each a clip at a zoom of its own, all turned by `rotation`, from
    // one replay of the page's display list: each drawing call goes only to the parts it reaches,
    // so many small parts cost about one pass over the page rather than one each. Each raster is
    // the one render(page_index, part.zoom, rotation, part.clip) gives; a part whose area is empty
    // or whose zoom is not positive gives a null image. PdfError when the page cannot be drawn.
    std::vector<PdfRaster> render_parts(int page_index, const std::vector<RenderPart>& parts,
                                        int rotation = 0) const;
    // The same, encoded as PNG.
    QByteArray render_png(int page_index, double zoom, int rotation = 0,
                          const std::optional<PdfRect>& clip = std::nullopt) const;

    // The fill and stroke paths of the page in page coordinates. Paths inside soft-mask and pattern
    // definitions, and paths wholly outside the current clip, are not drawn as such and are left out.
    PageDrawings drawings(int page_index, const PathExtractionOptions& options = {}) const;

    // The page's text layer. The structured text of the last pages asked for is kept, so several
    // readers of one page (a region's text, its words, its spans) share one pass over the page.
    std::shared_ptr<const PdfPageText> page_text(int page_index) const;
    // The text of the characters inside the rectangle, lines broken by "\n", as MuPDF's own
    // rectangle copy gives it.
    QString text_in_rect(int page_index, const PdfRect& rect) const;

    // A new PDF of these pages of this document, in the order given, each copied with its
    // resources (MuPDF's page grafting: objects that several pages share are copied once), written
    // to bytes. PdfError when the document is no PDF, a page does not exist or the write fails.
    QByteArray write_pages(const std::vector<int>& page_indexes) const;

private:
    struct Impl;
    explicit PdfDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace kelvoran
