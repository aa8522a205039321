#pragma once
// What the parts of the MuPDF wrapper share: the error buffer of the fz_try frames, the context
// and document internals, page loading. Private to src/kelvoran/pdf/; nothing else includes it.

#include "kelvoran/pdf/pdf_engine.h"

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

namespace pdf_internal {

constexpr std::size_t kErrorTextSize = 512;

struct ErrorText
{
    char text[kErrorTextSize] = {0};
};

inline void keep_message(fz_context* ctx, ErrorText& error)
{
    fz_strlcpy(error.text, fz_caught_message(ctx), sizeof error.text);
}

[[noreturn]] inline void throw_pdf_error(const char* what, const ErrorText& error)
{
    std::string message(what);
    if (error.text[0] != '\0') {
        message += ": ";
        message += error.text;
    }
    throw PdfError(message);
}

inline int quarter_turn(int rotation)
{
    int r = rotation % 360;
    if (r < 0)
        r += 360;
    return (r % 90 == 0) ? r : 0;
}

inline PdfRect to_pdf_rect(fz_rect r)
{
    return PdfRect{r.x0, r.y0, r.x1, r.y1};
}
inline fz_rect to_fz_rect(const PdfRect& r)
{
    return fz_make_rect(static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.x1),
                        static_cast<float>(r.y1));
}

// MuPDF would print its warnings and errors on stderr; errors reach the caller as PdfError instead,
// and warnings about a PDF that MuPDF repaired are no business of the terminal.
inline void ignore_message(void*, const char*) {}

inline void quiet(fz_context* ctx)
{
    fz_set_error_callback(ctx, ignore_message, nullptr);
    fz_set_warning_callback(ctx, ignore_message, nullptr);
}

inline void drop_document_quietly(fz_context* ctx, fz_document* doc)
{
    fz_try(ctx)
    {
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) {}
}

inline void drop_page_quietly(fz_context* ctx, fz_page* page)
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

inline fz_page* load_page(fz_context* ctx, fz_document* doc, int page_index, ErrorText& error)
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

// The lock set of a locked base context; defined with the context handles.
struct LockSet;

} // namespace pdf_internal

using namespace pdf_internal;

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

} // namespace kelvoran
