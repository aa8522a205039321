#pragma once
// A small plan page for the room tests: filled rooms with their names and printed areas, drawn in
// PDF user space (y upwards) at 24 points to the metre, so that 50 scene units make a metre.


#include <QByteArray>
#include "kelvoran/pdf/pdf_writer.h"

namespace kelvoran::room_fixture {

// Scene units per metre of the fixture's drawings.
inline constexpr double kPxpm = 50.0;
// PDF points per metre.
inline constexpr double kPt = 24.0;

inline QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 3);
}

// Text in Helvetica at a baseline; latin1 holds the string's bytes ("\xb2" is the superscript two).
inline QByteArray text_at(double x, double y, double size, const QByteArray& latin1)
{
    return "BT /F1 " + num(size) + " Tf " + num(x) + " " + num(y) + " Td (" + latin1 + ") Tj ET\n";
}

// A grey filled rectangle, x, y, width and height in metres from the page origin.
inline QByteArray room_fill(double x_m, double y_m, double w_m, double h_m, double grey = 0.85)
{
    return num(grey) + " g " + num(x_m * kPt) + " " + num(y_m * kPt) + " " + num(w_m * kPt) + " " + num(h_m * kPt) +
           " re f\n";
}

// A room: its fill and, near its middle, the name with the printed area below it.
inline QByteArray room(double x_m, double y_m, double w_m, double h_m, const QByteArray& name, const QByteArray& area,
                       double size = 7.0)
{
    const double cx = (x_m + w_m / 2.0) * kPt;
    const double cy = (y_m + h_m / 2.0) * kPt;
    return room_fill(x_m, y_m, w_m, h_m) + "0 g " + text_at(cx - 10.0, cy + 1.0, size, name) +
           text_at(cx - 10.0, cy - size - 1.0, size, area);
}

// Tuba 1 (12,5 m²), Tuba 2 (10,0 m²) and WC (2,1 m²) side by side; their name baselines differ so
// that each name is a line of its own.
inline QByteArray three_rooms()
{
    return room(4.0, 20.0, 5.0, 2.5, "Tuba 1", "12,5 m\xb2") + room(9.5, 20.3, 4.0, 2.5, "Tuba 2", "10,0 m\xb2") +
           room(4.0, 16.0, 1.5, 1.4, "WC", "2,1 m\xb2", 6.0);
}

inline QByteArray page_pdf(const QByteArray& content, int rotate = 0)
{
    PdfPageSpec page;
    page.rotate = rotate;
    page.helvetica = true;
    page.content = content;
    return write_simple_pdf({page});
}

} // namespace kelvoran::room_fixture
