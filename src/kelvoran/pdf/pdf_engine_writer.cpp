/*
 * Builds PDFs in memory and returns their bytes, either by copying chosen pages of an open
 * document or by making new pages from content, images and layers. Both ways fill a fresh MuPDF
 * document, serialise it into a buffer and copy that into a QByteArray. The inner helpers pass
 * MuPDF's errors upward; write_pdf and graft_pages stop them and return false with a message. The
 * public functions can then throw C++ exceptions outside MuPDF's jumps.
 */
#include "kelvoran/pdf/pdf_engine_internal.h"

namespace kelvoran {

// ---- Writing small PDFs -------------------------------------------------------------------------

namespace {

// An image's pixels as MuPDF takes them: tightly packed RGB rows.
struct RawImage
{
    // Borrowed: the image that owns these pixels must outlive every use of this struct.
    const unsigned char* samples = nullptr;
    int width = 0;
    int height = 0;
    // Bytes from one row's start to the next, which can exceed width * 3. QImage pads rows to 4
    // bytes, so a row 5 pixels wide has 15 bytes of colour and a stride of 16.
    int stride = 0;
};

// The resources of one page: the text font and the images, which MuPDF compresses as it adds them.
void add_page_resources(fz_context* ctx, pdf_document* doc, pdf_obj* resources, bool helvetica,
                        const RawImage* images, std::size_t image_count)
{
    if (helvetica) {
        pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        // Page content has to select the font as /F1. Helvetica is a standard PDF font, so no font
        // file is embedded, and text bytes are read as WinAnsi.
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
        // Fresh nulls in each round mean the cleanup below releases only what this image created,
        // even when an early call fails.
        fz_pixmap* pixmap = nullptr;
        fz_image* image = nullptr;
        pdf_obj* ref = nullptr;
        fz_var(pixmap);
        fz_var(image);
        fz_var(ref);
        fz_try(ctx)
        {
            pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), images[i].width, images[i].height, nullptr, 0);
            // Rows are copied one by one because source and pixmap may pad them differently; only
            // the width * 3 colour bytes are taken.
            for (int y = 0; y < images[i].height; ++y)
                std::memcpy(pixmap->samples + static_cast<std::ptrdiff_t>(y) * pixmap->stride,
                            images[i].samples + static_cast<std::ptrdiff_t>(y) * images[i].stride,
                            static_cast<std::size_t>(images[i].width) * 3);
            image = fz_new_image_from_pixmap(ctx, pixmap, nullptr);
            ref = pdf_add_image(ctx, doc, image);
            char name[32];
            // Names count from 0 in the order of the images, so the page content draws the second
            // one as /Im1.
            fz_snprintf(name, sizeof name, "Im%d", static_cast<int>(i));
            pdf_dict_puts(ctx, xobjects, name, ref);
        }
        fz_always(ctx)
        {
            // The dictionary keeps its own reference to the image object, so ours can go; the drop
            // functions accept null.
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

// The document written to a new buffer; MuPDF's errors go on to the caller's fz_try.
fz_buffer* document_bytes(fz_context* ctx, pdf_document* doc, size_t initial_size)
{
    // Allocated before the try: if this fails there is nothing to release yet. On success the
    // caller owns the buffer.
    fz_buffer* buffer = fz_new_buffer(ctx, initial_size);
    fz_output* out = nullptr;
    fz_var(out);
    fz_try(ctx)
    {
        out = fz_new_output_with_buffer(ctx, buffer);
        pdf_write_options options = pdf_default_write_options;
        pdf_write_document(ctx, doc, out, &options);
        // Closing flushes what the output still holds, so it must come before the drop for the
        // buffer to be complete.
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
    }
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        fz_rethrow(ctx);
    }
    return buffer;
}

// The page's layers as optional-content groups in its resources, each also listed (and shown) in the
// catalog's /OCProperties.
void add_page_layers(fz_context* ctx, pdf_document* doc, pdf_obj* resources, const std::vector<QByteArray>& layers)
{
    if (layers.empty())
        return;
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* oc = pdf_dict_get(ctx, root, PDF_NAME(OCProperties));
    // The first page with layers creates the catalog entry; later pages find it and append to the
    // same arrays.
    if (oc == nullptr) {
        oc = pdf_dict_put_dict(ctx, root, PDF_NAME(OCProperties), 2);
        pdf_dict_put_array(ctx, oc, PDF_NAME(OCGs), 4);
        pdf_obj* d = pdf_dict_put_dict(ctx, oc, PDF_NAME(D), 1);
        pdf_dict_put_array(ctx, d, PDF_NAME(ON), 4);
    }
    pdf_obj* all = pdf_dict_get(ctx, oc, PDF_NAME(OCGs));
    pdf_obj* on = pdf_dict_get(ctx, pdf_dict_get(ctx, oc, PDF_NAME(D)), PDF_NAME(ON));
    pdf_obj* properties = pdf_dict_put_dict(ctx, resources, PDF_NAME(Properties), static_cast<int>(layers.size()));
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // This makes an indirect object, so the page's resources and both catalog arrays refer to
        // one group. Equal layer names, on one page or several, still give separate groups.
        pdf_obj* group = pdf_add_new_dict(ctx, doc, 2);
        fz_try(ctx)
        {
            pdf_dict_put(ctx, group, PDF_NAME(Type), PDF_NAME(OCG));
            pdf_dict_put_text_string(ctx, group, PDF_NAME(Name), layers[i].constData());
            char name[32];
            // Numbering restarts on each page: two layers become OC0 and OC1, and the page content
            // must mark its parts with those names.
            std::snprintf(name, sizeof name, "OC%zu", i);
            pdf_dict_puts(ctx, properties, name, group);
            pdf_array_push(ctx, all, group);
            pdf_array_push(ctx, on, group);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, group);
        }
        fz_catch(ctx)
        {
            fz_rethrow(ctx);
        }
    }
}

// The entry images[i] belongs to pages[i], so both arrays need count elements. On success the
// caller owns *out_buffer; on failure it is null.
bool write_pdf(fz_context* ctx, const PdfPageSpec* pages, const std::vector<RawImage>* images,
               std::size_t count, fz_buffer** out_buffer, ErrorText& error)
{
    pdf_document* doc = nullptr;
    fz_buffer* buffer = nullptr;
    pdf_obj* resources = nullptr;
    fz_buffer* contents = nullptr;
    pdf_obj* page = nullptr;
    bool ok = true;
    fz_var(doc);
    fz_var(buffer);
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
            add_page_layers(ctx, doc, resources, spec.layers);
            // The bytes are copied, so the stream does not depend on the spec's QByteArray.
            contents = fz_new_buffer_from_copied_data(
                ctx, reinterpret_cast<const unsigned char*>(spec.content.constData()),
                static_cast<size_t>(spec.content.size()));
            page = pdf_add_page(ctx, doc, to_fz_rect(spec.media_box), spec.rotate, resources, contents);
            // pdf_add_page only creates the page object; this call puts it in the page tree, where
            // -1 means at the end.
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            // Each pointer is cleared after its drop; otherwise an error on the next page would
            // make the cleanup below drop it a second time.
            page = nullptr;
            fz_drop_buffer(ctx, contents);
            contents = nullptr;
            pdf_drop_obj(ctx, resources);
            resources = nullptr;
        }
        buffer = document_bytes(ctx, doc, 4096);
    }
    fz_always(ctx)
    {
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

// Copies the pages into a new document through one graft map and writes it to a buffer.
bool graft_pages(fz_context* ctx, pdf_document* source, const int* pages, std::size_t count,
                 fz_buffer** out_buffer, ErrorText& error)
{
    pdf_document* doc = nullptr;
    pdf_graft_map* map = nullptr;
    fz_buffer* buffer = nullptr;
    bool ok = true;
    fz_var(doc);
    fz_var(map);
    fz_var(buffer);
    fz_var(ok);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        // One map for all pages lets objects they share, such as fonts, be copied once instead of
        // once per page.
        map = pdf_new_graft_map(ctx, doc);
        for (std::size_t i = 0; i < count; ++i)
            pdf_graft_mapped_page(ctx, map, -1, source, pages[i]);
        buffer = document_bytes(ctx, doc, 8192);
    }
    fz_always(ctx)
    {
        pdf_drop_graft_map(ctx, map);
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

// The buffer's bytes as a QByteArray; the buffer is dropped either way.
QByteArray take_buffer(fz_context* ctx, fz_buffer* buffer)
{
    // MuPDF returns a pointer into the buffer itself, so the bytes must be copied before the
    // buffer is dropped.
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

} // namespace

// The result follows the order of page_indexes, and repeats are kept: {2, 0, 0} gives the third
// page and then the first one twice.
QByteArray PdfDocument::write_pages(const std::vector<int>& page_indexes) const
{
    fz_context* ctx = impl_->ctx();
    // MuPDF also opens other formats; for those this is null, as there are no PDF objects to copy.
    pdf_document* source = pdf_specifics(ctx, impl_->doc);
    if (source == nullptr)
        throw PdfError("Cannot copy pages: the document is no PDF");
    const int count = page_count();
    // All indexes are checked before any copying starts. Messages count from 1, so index 5 of a
    // 5-page document is reported as page 6.
    for (int page : page_indexes) {
        if (page < 0 || page >= count)
            throw PdfError("Cannot copy page " + std::to_string(page + 1) + ": the document has " +
                           std::to_string(count) + " page(s)");
    }
    ErrorText error;
    fz_buffer* buffer = nullptr;
    if (!graft_pages(ctx, source, page_indexes.data(), page_indexes.size(), &buffer, error))
        throw_pdf_error("Cannot copy the pages", error);
    return take_buffer(ctx, buffer);
}

QByteArray write_pdf_pages(const QByteArray& pdf_bytes, const std::vector<int>& page_indexes)
{
    // The opened document is a temporary that lives until write_pages has returned its own copy of
    // the bytes.
    return PdfDocument::open(pdf_bytes).write_pages(page_indexes);
}

QByteArray write_simple_pdf(const std::vector<PdfPageSpec>& pages)
{
    // This context must outlive the buffer, which is made and dropped through it; as a local it
    // lasts until take_buffer is done.
    const PdfContext context = PdfContext::create();
    fz_context* ctx = context.handle_->ctx;
    ErrorText error;
    fz_buffer* buffer = nullptr;
    // The images' pixels stay alive in these copies while MuPDF reads them.
    std::vector<std::vector<QImage>> held(pages.size());
    std::vector<std::vector<RawImage>> images(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        for (const QImage& image : pages[i].images) {
            // RGB888 gives the three bytes per pixel that the row copy counts on. The pixel
            // pointer stays good when the vector grows, since moving a QImage does not move its
            // pixels.
            const QImage& rgb = held[i].emplace_back(image.convertToFormat(QImage::Format_RGB888));
            // A null image stays null after conversion; it is refused here, before MuPDF has
            // allocated a document or buffer.
            if (rgb.isNull())
                throw PdfError("Cannot write the PDF: an image is empty");
            images[i].push_back(
                {rgb.constBits(), rgb.width(), rgb.height(), static_cast<int>(rgb.bytesPerLine())});
        }
    }
    if (!write_pdf(ctx, pages.data(), images.data(), pages.size(), &buffer, error))
        throw_pdf_error("Cannot write the PDF", error);
    return take_buffer(ctx, buffer);
}

} // namespace kelvoran
