#pragma once
// The texts of a rectangle of a page's text layer, as the readers of build-ups, names and tables take
// them: the characters inside it, the spans meeting it, its words, and the longest of those readings.

#include "kelvoran/pdf/pdf_text.h"
#include "kelvoran/pdf/pdf_types.h"
#include "kelvoran/pdf/table_reader.h"

#include <QString>

#include <vector>

namespace kelvoran {

class PdfDocument;

// The characters wholly inside the rectangle, line by line.
QString rect_clipped_text(const PdfPageText& page, const PdfRect& rect);
// The spans meeting the rectangle, ordered by their top edges and gathered into lines of tops
// within 2.5 points.
QString rect_span_text(const PdfPageText& page, const PdfRect& rect);
// The words wholly inside the rectangle, as MuPDF lists them with the rectangle as clip: the
// characters of a line split at blanks and at the rectangle's edge, in the page's reading order.
std::vector<PdfWord> rect_words(const PdfPageText& page, const PdfRect& rect);
// The words inside the rectangle, gathered into lines of vertical centres within 3 points of each
// line's first word.
QString rect_word_text(const PdfPageText& page, const PdfRect& rect);

// The text inside a plan rectangle for the readers of names and tables: the longest of the text
// box, the clipped text and the word lines, with blanks folded. Empty when the page has none or
// cannot be read.
QString extract_text_from_rect(const PdfDocument& doc, int page_index, const PdfRect& rect);

// A candidate text as the build-up reader compares and parses it: no-break spaces and runs of
// blanks folded, blank lines dropped, trimmed.
QString normalize_attempt_text(const QString& text);

} // namespace kelvoran
