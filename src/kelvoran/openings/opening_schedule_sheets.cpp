#include "kelvoran/openings/opening_schedule_sheets.h"

#include <algorithm>

namespace kelvoran {

namespace {

// A PDF string of Latin-1 text, with the characters that end or escape a string escaped.
QByteArray pdf_string(const QString& text)
{
    QByteArray out = "(";
    for (const char c : text.toLatin1()) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    out += ')';
    return out;
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 2);
}

// Text along the sheet with its baseline at (x, y) in PDF space (y upwards).
QByteArray text_at(double x, double y, double size, const QString& text)
{
    return "BT /F1 " + number(size) + " Tf " + number(x) + " " + number(y) + " Td " + pdf_string(text) +
           " Tj ET\n";
}

// Text turned a quarter to the left, reading upwards from (x, y).
QByteArray upright_text_at(double x, double y, double size, const QString& text)
{
    return "BT /F1 " + number(size) + " Tf 0 1 -1 0 " + number(x) + " " + number(y) + " Tm " +
           pdf_string(text) + " Tj ET\n";
}

} // namespace

std::vector<ScheduleSampleType> schedule_sample_types(int count, int first)
{
    std::vector<ScheduleSampleType> types;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        ScheduleSampleType type;
        if (i % 2 == 0) {
            type.code = QStringLiteral("A-%1").arg(n);
            type.width_mm = 600 + (i * 70) % 1800;
            type.height_mm = 900 + (i * 50) % 1200;
            type.description = QStringLiteral("PVC window, triple glazing");
        } else {
            type.code = QStringLiteral("U-%1").arg(n);
            type.width_mm = 800 + (i * 10) % 300;
            type.height_mm = 2100;
            type.description = QStringLiteral("Interior door, painted");
        }
        type.qty = 1 + i % 9;
        types.push_back(type);
    }
    return types;
}

PdfPageSpec schedule_table_page(const std::vector<ScheduleSampleType>& types)
{
    constexpr double kLine = 11.0;
    PdfPageSpec page;
    page.helvetica = true;
    const double height = std::max(792.0, 72.0 + static_cast<double>(types.size()) * 4.0 * kLine);
    page.media_box = {0.0, 0.0, 612.0, height};
    double y = height - 48.0;
    for (const ScheduleSampleType& type : types) {
        page.content += text_at(60.0, y, 8.0, type.code);
        page.content += text_at(60.0, y - kLine, 8.0, QStringLiteral("%1 tk").arg(type.qty));
        page.content += text_at(60.0, y - 2.0 * kLine, 8.0,
                                QStringLiteral("%1 x %2").arg(type.width_mm).arg(type.height_mm));
        page.content += text_at(60.0, y - 3.0 * kLine, 8.0, type.description);
        y -= 4.0 * kLine;
    }
    page.content += text_at(60.0, std::max(y, 12.0), 8.0, QStringLiteral("Märkused:"));
    return page;
}

PdfPageSpec schedule_sheet_page(const std::vector<ScheduleSampleType>& types, int columns, int filler_words)
{
    // Cells wide enough that no elevation's sizes fall in a neighbour's reading region.
    constexpr double kCellW = 320.0;
    constexpr double kCellH = 200.0;
    columns = std::max(columns, 1);
    const int rows = std::max(1, (static_cast<int>(types.size()) + columns - 1) / columns);
    PdfPageSpec page;
    page.helvetica = true;
    const double height = 40.0 + rows * kCellH;
    page.media_box = {0.0, 0.0, 40.0 + columns * kCellW, height};
    const int per_cell = types.empty() ? 0 : filler_words / static_cast<int>(types.size());
    int filler_left = filler_words;
    static const char* const kWords[] = {"Frame",  "sash",    "seal",  "sill",   "glazing", "anchor",
                                         "finish", "profile", "white", "handle", "hinge",   "vent"};
    for (std::size_t i = 0; i < types.size(); ++i) {
        const ScheduleSampleType& type = types[i];
        const double left = 40.0 + static_cast<double>(static_cast<int>(i) % columns) * kCellW;
        const double top = height - 20.0 - static_cast<double>(static_cast<int>(i) / columns) * kCellH;
        // The code at the top left, its quantity beside it.
        page.content += text_at(left, top - 10.0, 9.0, type.code);
        page.content += text_at(left + 60.0, top - 10.0, 8.0, QStringLiteral("%1tk").arg(type.qty));
        // The elevation, its width below it along the sheet, its height upright at its right.
        page.content += "0.5 w " + number(left) + " " + number(top - 110.0) + " 150 80 re S\n";
        page.content += text_at(left + 60.0, top - 124.0, 7.0, QString::number(type.width_mm));
        page.content += upright_text_at(left + 166.0, top - 90.0, 7.0, QString::number(type.height_mm));
        // Notes under the elevation: a few words per line.
        const int words = i + 1 == types.size() ? filler_left : std::min(per_cell, filler_left);
        filler_left -= words;
        for (int w = 0; w < words; ++w) {
            const int line = w / 8;
            const int column = w % 8;
            const double x = left + column * 34.0;
            const double y = top - 140.0 - (line % 6) * 8.0 - (line / 6) * 0.5;
            page.content += text_at(x, y, 5.0, QString::fromLatin1(kWords[(i + w) % std::size(kWords)]));
        }
    }
    return page;
}

} // namespace kelvoran
