#pragma once
// The generated sheets of the Auto Vector benchmarks.

#include "kelvoran/pdf/pdf_writer.h"

#include <QByteArray>

#include <cmath>

namespace bench {

using namespace kelvoran;

inline QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 2);
}

// An A1 sheet (2384 x 1684 pt): dashed brown lines on two layers, grey hatches, 3,000 small
// filled symbols, some text, and plain black strokes for the rest of the paths.
inline QByteArray generated_sheet(int paths)
{
    QByteArray c;
    int made = 0;
    for (int i = 0; i < 3000 && made < paths; ++i, ++made) {
        // 14 points at 1:50 is a quarter of a metre: a symbol by size.
        const double x = 30 + (i % 75) * 31.0;
        const double y = 30 + (i / 75) * 40.0;
        c += "1 0 0 rg " + num(x) + " " + num(y) + " 14 14 re f\n";
    }
    for (int i = 0; i < 40; ++i)
        c += "0 g BT /F1 8 Tf " + num(60 + 55 * i) + " 1650 Td (Room " + QByteArray::number(i) + ") Tj ET\n";
    for (int k = 0; made < paths; ++k, ++made) {
        const double x = 20 + std::fmod(k * 37.0, 2300.0);
        const double y = 20 + std::fmod(k * 53.0, 1600.0);
        switch (k % 3) {
        case 0:
            c += "/OC /OC" + QByteArray::number(k % 2) + " BDC 0.6 0.4 0.2 RG 0.7 w [6 3] 0 d " + num(x) +
                 " " + num(y) + " m " + num(x + 60) + " " + num(y) + " l S [] 0 d EMC\n";
            break;
        case 1:
            c += "0.5 G 0.2 w " + num(x) + " " + num(y) + " m " + num(x + 10) + " " + num(y + 10) + " l S\n";
            break;
        default:
            c += "0 G 0.5 w " + num(x) + " " + num(y) + " m " + num(x + 30) + " " + num(y + 2) + " l S\n";
            break;
        }
    }
    PdfPageSpec page;
    page.media_box = PdfRect{0, 0, 2384, 1684};
    page.helvetica = true;
    page.layers = {QByteArray("A-WALL"), QByteArray("A-DOOR")};
    page.content = c;
    return write_simple_pdf({page});
}

// An A1 sheet of room fills at 1:50 (a metre is 56.7 points): rooms of three colours, every fourth
// one drawn as two pieces with a hairline gap, every fifth crossed by a hatch of 14 + 14 lines, with
// the generated sheet's other paths up to the count.
inline QByteArray generated_area_sheet(int paths)
{
    QByteArray c;
    int made = 0;
    const char* fills[] = {"0.85 0.92 1 rg ", "1 0.9 0.75 rg ", "0.8 1 0.8 rg "};
    for (int i = 0; i < 300 && made < paths; ++i) {
        const double x = 30 + (i % 20) * 116.0;
        const double y = 30 + (i / 20) * 108.0;
        c += fills[i % 3];
        if (i % 4 == 0) {
            c += num(x) + " " + num(y) + " 50 100 re f " + num(x + 50.2) + " " + num(y) + " 60 100 re f\n";
            made += 2;
        } else {
            c += num(x) + " " + num(y) + " 110 100 re f\n";
            ++made;
        }
        if (i % 5 == 0) {
            c += "0 0 0.6 RG 0.5 w ";
            for (int k = 0; k < 14; ++k) {
                c += num(x) + " " + num(y + 7 * k) + " m " + num(x + 110) + " " + num(y + 7 * k) + " l S ";
                c += num(x + 8 * k) + " " + num(y) + " m " + num(x + 8 * k) + " " + num(y + 100) + " l S\n";
            }
            made += 28;
        }
    }
    for (int k = 0; made < paths; ++k, ++made) {
        const double x = 20 + std::fmod(k * 37.0, 2300.0);
        const double y = 20 + std::fmod(k * 53.0, 1600.0);
        c += "0 G 0.5 w " + num(x) + " " + num(y) + " m " + num(x + 30) + " " + num(y + 2) + " l S\n";
    }
    PdfPageSpec page;
    page.media_box = PdfRect{0, 0, 2384, 1684};
    page.content = c;
    return write_simple_pdf({page});
}

} // namespace bench
