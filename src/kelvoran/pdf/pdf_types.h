#pragma once
// The small values of page space that every reader of a plan passes around: points, paths and
// rectangles as MuPDF reports them, and the error a PDF operation throws. pdf_engine.h does the work.

#include <stdexcept>
#include <vector>

namespace kelvoran {

class PdfError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A point in the page space MuPDF reports for a page: points (1/72 inch), y downwards, with the
// page's own /Rotate already applied.
struct PdfPoint
{
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const PdfPoint&, const PdfPoint&) = default;
};

using PdfPath = std::vector<PdfPoint>;

// A rectangle in the same space; x0 <= x1 and y0 <= y1 for a proper one.
struct PdfRect
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool is_empty() const { return !(x1 > x0) || !(y1 > y0); }

    friend bool operator==(const PdfRect&, const PdfRect&) = default;
};

} // namespace kelvoran
