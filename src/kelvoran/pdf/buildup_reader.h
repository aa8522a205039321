#pragma once
// Build-ups read out of a rectangle of a PDF page, or out of pasted text, as sub-component rows.
// The page's text layer comes first (three readers over the one structured-text pass of the page);
// optical character recognition by the tesseract program comes last, for scanned drawings.

#include "kelvoran/pdf/buildup_reader_ocr.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/table_reader.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/templates/layer_text_parser.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvoran {

// ---- Texts of a page rectangle ------------------------------------------------------------------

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

// ---- The reader ---------------------------------------------------------------------------------

class PdfWallLayerService
{
public:
    explicit PdfWallLayerService(WallLayerParser parser = {}, SubComponentBuilder builder = {});

    // The rows of a pasted or extracted text: leading lines without a digit (a heading) are dropped,
    // so a text without any digit gives none.
    std::vector<SubComponent> build_from_text(const QString& text) const;

    // The rows read from a rectangle of a page (page space), or none. The text layer is tried first,
    // the OCR last, at `dpi` (220 when not given) turned by `rotation`. Refills last_text_attempts.
    std::vector<SubComponent> extract_layers_from_page(const PdfDocument& doc, int page_index,
                                                       const PdfRect& rect,
                                                       std::optional<double> dpi = std::nullopt,
                                                       int rotation = 0);

    // The texts the last extraction tried, in order, with the OCR's text ("OCR: ...") and notes
    // ("OCR unavailable: ...").
    QStringList last_text_attempts;
    // The recogniser of the OCR step; its waiting and its program are the caller's to set.
    TesseractOcr ocr;

    const WallLayerParser& parser() const { return parser_; }
    const SubComponentBuilder& builder() const { return builder_; }

private:
    WallLayerParser parser_;
    SubComponentBuilder builder_;
};

} // namespace kelvoran
