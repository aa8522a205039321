#pragma once
// Small PDFs written by MuPDF from page descriptions, and PDFs made of pages of another.

#include "kelvoran/pdf/pdf_types.h"

#include <QByteArray>
#include <QImage>

#include <vector>

namespace kelvoran {

struct PdfPageSpec
{
    // The /MediaBox in PDF user space (y upwards), which may start anywhere.
    PdfRect media_box{0.0, 0.0, 612.0, 792.0};
    int rotate = 0;
    // The page's content stream: PDF operators such as "0 0 m 100 0 l S".
    QByteArray content;
    // Resources the content may use: /F1 is Helvetica in WinAnsi encoding (strings in Latin-1), and
    // /Im0, /Im1 ... these images (drawn into the unit square by "Do").
    bool helvetica = false;
    std::vector<QImage> images{};
    // Optional-content layers of these names, /OC0, /OC1 ... in the page's /Properties, all shown:
    // content marks a layer with "/OC /OC0 BDC ... EMC".
    std::vector<QByteArray> layers{};
};

// A PDF of these pages written by MuPDF; for fixtures and benchmarks.
QByteArray write_simple_pdf(const std::vector<PdfPageSpec>& pages);

// PdfDocument::write_pages of a PDF held as bytes, opened for this call only.
QByteArray write_pdf_pages(const QByteArray& pdf_bytes, const std::vector<int>& page_indexes);

} // namespace kelvoran
