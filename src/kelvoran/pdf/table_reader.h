#pragma once
// Words of a page region, as the readers of tables on a drawing take them: each word's box in page
// space (PDF points, y growing downwards) and its text, with the numbers of its block, its line in
// the block and its place in the line.

#include <QString>

namespace kelvoran {

struct PdfWord
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    QString text;
    int block = 0;
    int line = 0;
    int word = 0;
};

} // namespace kelvoran
