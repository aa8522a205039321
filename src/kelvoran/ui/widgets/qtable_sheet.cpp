/*
 * Copies the visible part of a table widget into one worksheet, cell by cell, through a
 * WorkbookWriter. The visible columns and rows are collected first, and their positions in those
 * lists give the sheet coordinates. The header row decides which columns may hold numbers; the
 * body pass then writes each cell and keeps its text and format. Formulas are planned from the
 * kept texts once all rows are read, and are written over the cells already there. Column widths
 * and the frozen header come last.
 */
#include "kelvoran/ui/widgets/qtable_sheet.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/exports/table_sheet.h"
#include "kelvoran/ui/widgets/sheet_number_role.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kelvoran {

namespace {

// Colours the cell borders and also fills header cells that have no background of their own.
constexpr QRgb kFrame = 0x2B2F38;
const QString kMoneyFormat = QStringLiteral("#,##0.00");

// QColor::rgb sets the top byte to full opacity; the mask drops it, so the result has the same
// form as kFrame and the other plain colour constants.
QRgb argb(const QColor& color, QRgb fallback)
{
    return color.isValid() ? (color.rgb() & 0xFFFFFFu) : fallback;
}

QString cell_text(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    return item ? item->text() : QString();
}

// The decimals a number's text shows: the digits after its last point or comma.
int shown_decimals(const QString& text)
{
    // Whichever mark comes later is taken as the decimal one: "1.234,50" has its comma last and
    // gives 2. With neither mark both searches return -1.
    const qsizetype mark = std::max(text.lastIndexOf(u'.'), text.lastIndexOf(u','));
    if (mark < 0)
        return 0;
    int digits = 0;
    for (qsizetype i = mark + 1; i < text.size() && text[i].isDigit(); ++i)
        ++digits;
    return digits;
}

// "#,##0.00" for two decimals, "#,##0.0" for one, "#,##0" for none.
QString number_format_of(int decimals)
{
    return decimals > 0 ? QStringLiteral("#,##0.") + QString(decimals, u'0') : QStringLiteral("#,##0");
}

// The cell's own figure when it carries one whose rounding is the text shown; else the text's.
struct SheetNumber
{
    double value = 0.0;
    QString format;
};

// Returns nothing when the text does not read as a number, and the caller then writes it as a
// string.
std::optional<SheetNumber> sheet_number(const QTableWidgetItem* item, const QString& text)
{
    const std::optional<double> shown = _number_from_text(text);
    if (!shown)
        return std::nullopt;
    if (item != nullptr) {
        const QVariant exact = item->data(kSheetNumberRole);
        bool ok = false;
        const double value = exact.isValid() ? exact.toDouble(&ok) : 0.0;
        // With the text "12.35" and a stored figure of 12.3456, both round to 12.35 at two
        // decimals, so the finer figure is written and still displays as on screen. If the text
        // now says "13.00", the stored figure no longer matches and the text's number is used.
        const int decimals = std::min(shown_decimals(text), 6);
        if (ok && std::isfinite(value) &&
            round_half_away(value, decimals) == round_half_away(*shown, decimals))
            // Nine decimals are far below anything a total shows, and they drop the noise a sum
            // leaves in the last bits (99.99999999999997 for two areas of 50).
            return SheetNumber{round_half_away(value, 9), number_format_of(decimals)};
    }
    // Here the format has two decimals however many the text shows; the value itself is not
    // rounded.
    return SheetNumber{*shown, kMoneyFormat};
}

CellFormat framed()
{
    CellFormat format;
    format.border = CellBorder::Thin;
    format.border_color = kFrame;
    format.wrap = true;
    format.vertical_center = true;
    return format;
}

void apply_item_style(CellFormat& format, const QTableWidgetItem* item, const QColor& background,
                      const QColor& foreground)
{
    // An item whose brush was never set reports NoBrush; its colour would be meaningless, so the
    // table's colour is used.
    const bool has_background = item && item->background().style() != Qt::NoBrush;
    format.fill = argb(has_background ? item->background().color() : background, 0xFFFFFF);
    const bool has_foreground = item && item->foreground().style() != Qt::NoBrush;
    format.font_color = argb(has_foreground ? item->foreground().color() : foreground, 0x000000);
    format.bold = item && item->font().bold();
    format.italic = item && item->font().italic();
    const Qt::Alignment align = item ? Qt::Alignment(item->textAlignment()) : Qt::Alignment();
    // Unset and justified text both end up left. The item's vertical alignment is not carried
    // over, because framed() centres every cell.
    format.align = (align & Qt::AlignRight)     ? CellAlign::Right
                   : (align & Qt::AlignHCenter) ? CellAlign::Center
                                                : CellAlign::Left;
}

} // namespace

CellFormat table_cell_sheet_format(const QTableWidget& table, int row, int column)
{
    CellFormat format = framed();
    const QPalette palette = table.palette();
    // The base colour stands in for every row, so the shade of alternating rows does not reach the
    // sheet.
    apply_item_style(format, table.item(row, column), palette.color(QPalette::Base),
                     palette.color(QPalette::Text));
    return format;
}

void write_qtable_to_sheet(const QTableWidget& table, WorkbookWriter& writer, int sheet)
{
    // With column 2 of four hidden, the list is 0, 1, 3, and table column 3 lands on sheet column
    // 2. From here on j is the sheet column and columns[j] the table column.
    std::vector<int> columns;
    for (int c = 0; c < table.columnCount(); ++c) {
        if (!table.isColumnHidden(c))
            columns.push_back(c);
    }
    std::vector<int> visible_rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        if (!table.isRowHidden(r))
            visible_rows.push_back(r);
    }

    QStringList headers;
    std::vector<bool> numeric;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        const QTableWidgetItem* header = table.horizontalHeaderItem(columns[j]);
        const QString text = header ? header->text() : QString();
        headers.append(text);
        // The header text decides, not the cells, so a code such as "007" in a column that is not
        // numeric stays text and keeps its zeros.
        numeric.push_back(is_numeric_sheet_column(_header_key(text)));
        CellFormat format = framed();
        format.bold = true;
        format.align = CellAlign::Center;
        const bool has_background = header && header->background().style() != Qt::NoBrush;
        format.fill = has_background ? argb(header->background().color(), 0xFFFFFF) : kFrame;
        const bool has_foreground = header && header->foreground().style() != Qt::NoBrush;
        format.font_color = has_foreground ? argb(header->foreground().color(), 0xFFFFFF) : 0xFFFFFF;
        writer.write_string(sheet, 0, static_cast<int>(j), text, format);
    }

    // Both lists are indexed by visible row and visible column, the same positions the planned
    // formulas use.
    std::vector<QStringList> texts;
    texts.reserve(visible_rows.size());
    std::vector<std::vector<CellFormat>> formats;
    formats.reserve(visible_rows.size());
    for (std::size_t i = 0; i < visible_rows.size(); ++i) {
        QStringList row_texts;
        std::vector<CellFormat> row_formats;
        for (std::size_t j = 0; j < columns.size(); ++j) {
            const int row = visible_rows[i];
            const QString text = cell_text(table, row, columns[j]);
            row_texts.append(text);
            CellFormat format = table_cell_sheet_format(table, row, columns[j]);
            // Sheet row 0 holds the headers, so the first visible row goes to row 1.
            const int sheet_row = static_cast<int>(i) + 1;
            const int sheet_col = static_cast<int>(j);
            const std::optional<SheetNumber> number =
                numeric[j] ? sheet_number(table.item(row, columns[j]), text) : std::nullopt;
            if (number) {
                format.number_format = number->format;
                writer.write_number(sheet, sheet_row, sheet_col, number->value, format);
            } else {
                // An empty text still carries the frame and fill of its cell.
                writer.write_string(sheet, sheet_row, sheet_col, text, format);
            }
            row_formats.push_back(format);
        }
        texts.push_back(std::move(row_texts));
        formats.push_back(std::move(row_formats));
    }

    // A formula's cached value is the figure the table shows, so a reader that does not calculate
    // sees the same numbers as the screen.
    for (const auto& [at, formula] : plan_sheet_formulas(headers, texts)) {
        // Positions within the visible cells, not table rows or columns; hence the + 1 for the
        // sheet row below.
        const auto [i, j] = at;
        CellFormat format = formats[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        // Replaces the number format the cell may have got in the first pass; fill, font and
        // alignment stay as they were.
        format.number_format = kMoneyFormat;
        writer.write_formula(sheet, i + 1, j, formula, format,
                             _number_from_text(texts[static_cast<std::size_t>(i)].value(j)).value_or(0.0));
    }

    for (std::size_t j = 0; j < columns.size(); ++j) {
        int pixels = table.columnWidth(columns[j]);
        if (pixels <= 0)
            pixels = 90;
        // One width unit per 7 pixels, held between 8 and 90: a 40 pixel column would give 5.7 and
        // becomes 8, a 700 pixel one would give 100 and becomes 90.
        const double width = std::clamp(pixels / 7.0, 8.0, 90.0);
        writer.set_column_width(sheet, static_cast<int>(j), static_cast<int>(j), width);
    }
    writer.freeze_panes(sheet, 1, 0);
}

} // namespace kelvoran
