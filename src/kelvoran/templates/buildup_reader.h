#pragma once
// Build-ups read out of a rectangle of a PDF page, or out of pasted text, as sub-component rows.
// The page's text layer comes first (three readers over the one structured-text pass of the page);
// optical character recognition by the tesseract program comes last, for scanned drawings.

#include "kelvoran/pdf/pdf_types.h"
#include "kelvoran/pdf/region_text.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/templates/buildup_reader_ocr.h"
#include "kelvoran/templates/layer_text_parser.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kelvoran {

class PdfDocument;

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
