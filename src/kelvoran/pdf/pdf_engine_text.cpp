/*
 * Reads the text of PDF pages through MuPDF and hands it out as a structured copy of a page or as
 * the plain text inside a rectangle. Both public calls check the page index, then go through one
 * short list of recently read pages, which keeps MuPDF's own text page beside the copy. MuPDF
 * reports errors by a long jump that skips C++ destructors, so the calls that may fail sit in
 * small helpers that return null and a message. Their callers turn that into a C++ exception once
 * the jump is over.
 */
#include "kelvoran/pdf/pdf_engine_internal.h"

#include <algorithm>

namespace kelvoran {

// ---- Text -------------------------------------------------------------------------------------------

namespace {

// A fourth distinct page pushes out the one used longest ago.
constexpr std::size_t kKeptTextPages = 3;

fz_stext_page* new_stext_page(fz_context* ctx, fz_page* page, ErrorText& error)
{
    fz_stext_page* text = nullptr;
    // Without fz_var the value could be stale after MuPDF's jump, because it is assigned inside
    // the try.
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

// The string comes from MuPDF's allocator, so the caller must release it with fz_free; null means
// failure, with the reason in error.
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
        // The union member u.t is only valid for text blocks, so this test has to come before its
        // use.
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        PdfTextBlock out_block;
        out_block.box = to_pdf_rect(block->bbox);
        for (const fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
            PdfTextLine out_line;
            out_line.box = to_pdf_rect(line->bbox);
            // MuPDF's characters form a linked list without a length; counting them first allows a
            // single allocation.
            std::size_t chars = 0;
            for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next)
                ++chars;
            out_line.chars.reserve(chars);
            // Starting each line with null forces a span for its first character, so spans.back()
            // below always exists.
            const fz_stext_char* previous = nullptr;
            for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
                const PdfRect box = to_pdf_rect(fz_rect_from_quad(ch->quad));
                const bool same_style = previous != nullptr && previous->font == ch->font &&
                                        previous->size == ch->size && previous->color == ch->color;
                if (!same_style) {
                    // The span opens with a count of 0 and is counted below like any other. Three
                    // characters with a font change before the third give spans (first 0, count 2)
                    // and (first 2, count 1).
                    PdfTextSpan span{static_cast<int>(out_line.chars.size()), 0, box};
                    if (ch->font != nullptr)
                        span.font = QString::fromUtf8(fz_font_name(nullptr, ch->font));
                    span.size = ch->size;
                    out_line.spans.push_back(std::move(span));
                }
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

// The reference points into the list and is good until other pages push the entry out, so callers
// use it at once.
PdfDocument::Impl::Text& PdfDocument::Impl::text_of_page(int page_index) const
{
    const Impl& impl = *this;
    for (auto it = impl.texts.begin(); it != impl.texts.end(); ++it) {
        if (it->page == page_index) {
            // Splicing relinks the node without copying it, which keeps the entry's pointers in
            // place and the list ordered by last use.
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
    // Until push_front succeeds nothing owns stext, so an exception here has to drop it by hand.
    try {
        text = copy_page_text(stext);
        impl.texts.push_front({page_index, stext, std::move(text)});
    } catch (...) {
        fz_drop_stext_page(ctx, stext);
        throw;
    }
    // The list holds raw pointers, so each text page is dropped before its entry goes. The new
    // page is at the front and is never the one removed.
    while (impl.texts.size() > kKeptTextPages) {
        fz_drop_stext_page(ctx, impl.texts.back().stext);
        impl.texts.pop_back();
    }
    return impl.texts.front();
}

// The shared pointer lets a caller keep the text after the page has left the list.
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
    // Only the exact same rectangle is answered from memory; each entry remembers one, and the
    // next request replaces it.
    if (entry.last_rect_text && entry.last_rect_text->first == rect)
        return entry.last_rect_text->second;
    ErrorText error;
    char* copied = copy_stext_rect(ctx, entry.stext, to_fz_rect(rect), error);
    if (copied == nullptr)
        throw_pdf_error("Cannot copy the page's text", error);
    QString text;
    // The conversion may throw on allocation, and MuPDF's string must be freed on that path too.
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

} // namespace kelvoran
