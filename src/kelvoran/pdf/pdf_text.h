#pragma once
// A page's text layer as PdfDocument::page_text reads it.

#include "kelvoran/pdf/pdf_types.h"

#include <QString>

#include <vector>

namespace kelvoran {

// One character of the page's text layer, its box in page space.
struct PdfTextChar
{
    char32_t code = 0;
    PdfRect box;
};

// A run of characters of one line in one font, size and colour.
struct PdfTextSpan
{
    int first = 0;
    int count = 0;
    PdfRect box;
    // The font's name as the PDF gives it (empty when none) and the size in points.
    QString font;
    double size = 0.0;
};

// Characters that share a baseline, in reading order.
struct PdfTextLine
{
    PdfRect box;
    std::vector<PdfTextChar> chars;
    std::vector<PdfTextSpan> spans;
};

struct PdfTextBlock
{
    PdfRect box;
    std::vector<PdfTextLine> lines;
};

// The text blocks of a page as MuPDF's structured text gives them (image blocks left out).
struct PdfPageText
{
    std::vector<PdfTextBlock> blocks;
};

} // namespace kelvoran
