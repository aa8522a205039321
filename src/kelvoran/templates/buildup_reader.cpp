/*
 * Reads the layers of a wall build-up from a rectangle on a PDF page. extract_layers_from_page
 * tries three ways of taking the page's own text and then OCR, passing what they find to
 * build_from_text; the first text that yields rows ends the search. Along the way
 * last_text_attempts collects the texts tried in this call, or the OCR note when OCR fails, so the
 * outcome can be looked into afterwards.
 */
#include "kelvoran/templates/buildup_reader.h"

#include "kelvoran/pdf/pdf_engine.h"

#include <algorithm>

namespace kelvoran {

PdfWallLayerService::PdfWallLayerService(WallLayerParser parser, SubComponentBuilder builder)
    : parser_(std::move(parser))
    , builder_(std::move(builder))
{
}

std::vector<SubComponent> PdfWallLayerService::build_from_text(const QString& text) const
{
    if (text.isEmpty())
        return {};
    // The parser trims lines and drops blank ones itself: the text from the first line with a digit
    // on is what it reads.
    qsizetype start = 0;
    // For the lines "Wall" and "200 brick" the first has no digit, so start moves from 0 to 5 and
    // the parser gets "200 brick". With no digit at all, start ends past the text and no rows come
    // back.
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const QStringView line = QStringView(text).sliced(start, end - start);
        const bool has_digit = std::any_of(
            line.begin(), line.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
        if (has_digit)
            break;
        start = end + 1;
    }
    if (start >= text.size())
        return {};
    return builder_.build(parser_.parse_layers(start == 0 ? text : text.sliced(start)));
}

std::vector<SubComponent> PdfWallLayerService::extract_layers_from_page(const PdfDocument& doc,
                                                                        int page_index, const PdfRect& rect,
                                                                        std::optional<double> dpi,
                                                                        int rotation)
{
    last_text_attempts.clear();
    // Each reader on its own: one that fails leaves the others their chance. A reader runs only
    // when the ones before it gave no rows.
    std::shared_ptr<const PdfPageText> page;
    bool page_read = false;
    const auto page_text = [&]() -> const PdfPageText* {
        if (!page_read) {
            // Set before the attempt, so a page that failed to read is not read again for the
            // third reader.
            page_read = true;
            try {
                page = doc.page_text(page_index);
            } catch (const PdfError&) {
            }
        }
        return page.get();
    };
    for (int reader = 0; reader < 3; ++reader) {
        QString candidate;
        if (reader == 0) {
            try {
                candidate = doc.text_in_rect(page_index, rect);
            } catch (const PdfError&) {
            }
        } else if (const PdfPageText* text = page_text()) {
            candidate = reader == 1 ? rect_clipped_text(*text, rect) : rect_span_text(*text, rect);
        }
        if (QStringView(candidate).trimmed().isEmpty())
            continue;
        const QString normalised = normalize_attempt_text(candidate);
        // This text was already tried in this call without giving rows, so it is neither parsed
        // nor listed twice.
        if (last_text_attempts.contains(normalised))
            continue;
        last_text_attempts.push_back(normalised);
        std::vector<SubComponent> rows = build_from_text(normalised);
        if (!rows.empty())
            return rows;
    }
    // Reached only when the page's own text gave no rows; 220 dpi applies when the caller names no
    // resolution.
    const OcrResult ocr_result = ocr.read_region(doc, page_index, rect, dpi.value_or(220.0), rotation);
    if (!ocr_result.ok()) {
        last_text_attempts.push_back(ocr_result.note);
        return {};
    }
    const QString normalised = normalize_attempt_text(ocr_result.text);
    // The "OCR: " mark goes into the list only; the parser gets the text without it.
    last_text_attempts.push_back(QStringLiteral("OCR: ") +
                                 (normalised.isEmpty() ? QStringLiteral("<empty-ocr>") : normalised));
    return build_from_text(normalised);
}

} // namespace kelvoran
