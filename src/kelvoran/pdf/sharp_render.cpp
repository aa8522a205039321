/*
 * Draws one PDF page, or a clip of it, into an RGB image with hard edges. The entry function
 * checks its arguments, makes a context, sets the drawing options on it, opens the page into a
 * holder that frees everything on exit, and has the page drawn straight into the image's own
 * memory. The two helpers keep their MuPDF calls inside fz_try and report failure as false plus a
 * message, so an exception is thrown only once those blocks have been left.
 */
#include "kelvoran/pdf/sharp_render.h"

#include "kelvoran/pdf/pdf_engine_internal.h"

#include <cmath>
#include <cstring>
#include <string>

namespace kelvoran {

namespace {

constexpr float kMinStrokePixels = 1.5f;

// One context, document and page for one render; dropped in reverse order.
struct SharpPage
{
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;
    fz_page* page = nullptr;
    SharpPage() = default;
    SharpPage(const SharpPage&) = delete;
    SharpPage& operator=(const SharpPage&) = delete;
    // The page and document are released through the context, so it must go last. The null checks
    // cover an exit after only some of the three were made.
    ~SharpPage()
    {
        if (page != nullptr)
            drop_page_quietly(ctx, page);
        if (doc != nullptr)
            drop_document_quietly(ctx, doc);
        if (ctx != nullptr)
            fz_drop_context(ctx);
    }
};

// The document and page, with the page's bounds; false with the message on failure.
bool open_page(SharpPage& hold, const unsigned char* data, std::size_t size, int page_index, fz_rect& bounds,
               ErrorText& error)
{
    fz_context* ctx = hold.ctx;
    fz_stream* stream = nullptr;
    bool ok = true;
    // fz_var keeps a local that changes inside fz_try dependable after the longjmp that reports an
    // error.
    fz_var(stream);
    fz_var(ok);
    fz_try(ctx)
    {
        stream = fz_open_memory(ctx, data, size);
        // Stored in the holder at once, so that a failure to load the page still frees the
        // document.
        hold.doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
        hold.page = fz_load_page(ctx, hold.doc, page_index);
        bounds = fz_bound_page(ctx, hold.page);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

bool draw_page(fz_context* ctx, fz_page* page, fz_matrix ctm, fz_irect box, unsigned char* samples, int stride,
               ErrorText& error)
{
    fz_pixmap* pix = nullptr;
    fz_device* dev = nullptr;
    bool ok = true;
    fz_var(pix);
    fz_var(dev);
    fz_var(ok);
    fz_try(ctx)
    {
        // The pixmap wraps the caller's samples without copying or owning them. With no alpha it
        // takes three bytes a pixel, as RGB888 does; the stride carries the image's row padding,
        // so 101 pixels take 303 bytes in a row of 304.
        pix = fz_new_pixmap_with_data(ctx, fz_device_rgb(ctx), box.x1 - box.x0, box.y1 - box.y0, nullptr, 0, stride,
                                      samples);
        // The matrix yields pixels of the whole turned page. With the origin at the box's corner,
        // page pixel 100 of a box starting at 100 lands in column 0.
        pix->x = box.x0;
        pix->y = box.y0;
        // The draw device takes the context's anti-aliasing settings when it is made.
        dev = fz_new_draw_device(ctx, fz_identity, pix);
        fz_run_page(ctx, page, dev, ctm, nullptr);
        // Closing finishes the drawing and can itself fail, so it belongs inside the try block;
        // dropping the device only frees it.
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx)
    {
        ok = false;
        keep_message(ctx, error);
    }
    return ok;
}

} // namespace

PdfRaster render_without_antialiasing(const QByteArray& bytes, int page_index, double zoom, int rotation,
                                      const std::optional<PdfRect>& clip)
{
    // The negated comparison also turns away NaN, which a test for zoom <= 0 would let through.
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        throw PdfError("Cannot render at a zoom of " + std::to_string(zoom));
    if (bytes.isEmpty() || page_index < 0)
        throw PdfError("Cannot render: no such page");
    SharpPage hold;
    hold.ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (hold.ctx == nullptr)
        throw PdfError("Cannot create a MuPDF context");
    quiet(hold.ctx);
    fz_register_document_handlers(hold.ctx);
    fz_set_aa_level(hold.ctx, 0);
    // Without anti-aliasing MuPDF leaves gaps in slanted strokes of one pixel or less; from about
    // 1.2 pixels on they are unbroken in every direction.
    fz_set_graphics_min_line_width(hold.ctx, kMinStrokePixels);
    ErrorText error;
    fz_rect bounds{};
    if (!open_page(hold, reinterpret_cast<const unsigned char*>(bytes.constData()),
                   static_cast<std::size_t>(bytes.size()), page_index, bounds, error))
        throw_pdf_error("Cannot read the page", error);
    // Placed as the view's renders place it: the turned page's top-left corner is pixel (0, 0).
    const fz_matrix turn = fz_pre_rotate(fz_scale(static_cast<float>(zoom), static_cast<float>(zoom)),
                                         static_cast<float>(quarter_turn(rotation)));
    // Turning moves the page off the origin: 600 x 800 points at zoom 2, turned by 90 degrees,
    // span x from -1600 to 0, and the shift by +1600 brings them back to 0.
    const fz_rect turned = fz_transform_rect(bounds, turn);
    const fz_matrix ctm = fz_concat(turn, fz_translate(-turned.x0, -turned.y0));
    const fz_irect box = fz_round_rect(fz_transform_rect(clip ? to_fz_rect(*clip) : bounds, ctm));
    const int width = box.x1 - box.x0;
    const int height = box.y1 - box.y0;
    if (width <= 0 || height <= 0)
        throw PdfError("Nothing to render: the area is empty");
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        throw PdfError("Not enough memory for a raster of " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels");
    // A new QImage holds undefined pixels, and the page paints only its own marks.
    image.fill(Qt::white);
    if (!draw_page(hold.ctx, hold.page, ctm, box, image.bits(), static_cast<int>(image.bytesPerLine()), error))
        throw_pdf_error("Cannot render the page", error);
    PdfRaster raster;
    raster.image = std::move(image);
    raster.x = box.x0;
    raster.y = box.y0;
    return raster;
}

} // namespace kelvoran
