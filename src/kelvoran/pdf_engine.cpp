/*
 * Opens PDFs from memory through MuPDF and counts their pages, turning the library's errors into
 * exceptions. Opening fills an Impl that owns the bytes, the context and the document together,
 * and later calls work on that same context. Where MuPDF fails inside fz_try, the catch block
 * copies the message into a stack buffer and the throw follows after the block.
 */
#include "kelvoran/pdf_engine.h"

extern "C" {
#include <mupdf/fitz.h>
}

#if FZ_VERSION_MAJOR != 1 || FZ_VERSION_MINOR < 21
#error "Morvalen needs MuPDF 1.21 or newer in the 1.x series"
#endif

namespace kelvoran {

namespace {

// MuPDF reports errors by longjmp; the message is copied out before the frame is left, and no
// object with a destructor lives inside an fz_try block.
[[noreturn]] void throw_pdf_error(const char* what, const char* detail)
{
    std::string message(what);
    if (detail != nullptr && *detail != '\0') {
        message += ": ";
        message += detail;
    }
    throw PdfError(message);
}

} // namespace

struct PdfDocument::Impl
{
    QByteArray bytes;
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;

    // The document goes before the context it is released through. The bytes, being a member, are
    // destroyed after this body, so they outlive the document that reads them.
    ~Impl()
    {
        if (ctx != nullptr) {
            fz_drop_document(ctx, doc);
            fz_drop_context(ctx);
        }
    }
};

QString mupdf_version() { return QString::fromLatin1(FZ_VERSION); }

PdfDocument PdfDocument::open(const QByteArray& bytes)
{
    auto impl = std::make_unique<Impl>();
    impl->bytes = bytes;
    impl->ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (impl->ctx == nullptr)
        throw PdfError("Cannot create the PDF engine context");
    fz_context* ctx = impl->ctx;
    fz_var(ctx);
    fz_document* doc = nullptr;
    fz_stream* stream = nullptr;
    fz_var(doc);
    fz_var(stream);
    // Taken from the Impl's copy, not from the parameter, so the pointer stays good for the
    // document's whole life.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(impl->bytes.constData());
    size_t size = static_cast<size_t>(impl->bytes.size());
    fz_var(data);
    fz_var(size);
    char error_text[512] = {0};
    bool failed = false;
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        stream = fz_open_memory(ctx, data, size);
        doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
    }
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx)
    {
        failed = true;
        fz_strlcpy(error_text, fz_caught_message(ctx), sizeof error_text);
    }
    if (failed)
        throw_pdf_error("Cannot open PDF", error_text);
    // Set only on success; when opening throws, the Impl's destructor frees the context with a
    // null document.
    impl->doc = doc;
    return PdfDocument(std::move(impl));
}

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// These are defaulted here because unique_ptr needs the complete Impl to destroy it. A moved-from
// document has no Impl, so it may only be destroyed or assigned to.
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

const QByteArray& PdfDocument::bytes() const { return impl_->bytes; }

// Although const, this works on the document's one context, which two threads must not use at the
// same time.
int PdfDocument::page_count() const
{
    fz_context* ctx = impl_->ctx;
    int count = 0;
    fz_var(count);
    bool failed = false;
    char error_text[512] = {0};
    fz_try(ctx) { count = fz_count_pages(ctx, impl_->doc); }
    fz_catch(ctx)
    {
        failed = true;
        fz_strlcpy(error_text, fz_caught_message(ctx), sizeof error_text);
    }
    if (failed)
        throw_pdf_error("Cannot count the pages", error_text);
    return count;
}

} // namespace kelvoran
