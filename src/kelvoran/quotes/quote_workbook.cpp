/*
 * Turns a quote's settings, rows and logo into one spreadsheet sheet: title and client block,
 * column headers, item and heading rows, then subtotal, VAT and total. Amounts are written as live
 * formulas where the cells they need are on the sheet, each with a value worked out here from the
 * same rounded prices, so the stored result and the formula agree. Excluded rows are dropped
 * first, and a row's position in the remaining list then fixes its sheet row. The cell formats are
 * built once from the settings, and headings only swap in their own fill.
 */
#include "kelvoran/quotes/quote_workbook.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/exports/table_sheet.h"
#include "kelvoran/quotes/quote_html.h"
#include "kelvoran/quotes/quote_layout.h"
#include "kelvoran/quotes/quote_state.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace kelvoran::quotes {

namespace {

// Limits the width alone, in pixels: a logo 180 wide and 2000 high keeps its size.
constexpr int kLogoMaxWidth = 180;
// 96 dpi written into the PNG, so the spreadsheet shows the logo at its pixel size.
constexpr int kDotsPerMeter96 = 3780;
// Plain 0xRRGGBB with no alpha bits, the same form color_setting returns.
const QRgb kBodyBorder = 0xD4DAE2;
const QRgb kHeaderBorder = 0xB7BEC8;
const QString kMoney = QStringLiteral("#,##0.00");

double round2(double value)
{
    return round_money(value);
}

// QColor::rgb() sets the top byte to full alpha; the mask clears it, so "#111827" comes out as
// 0x111827 and not 0xFF111827.
QRgb color_setting(const Json& settings, std::string_view key, const QString& fallback)
{
    return QColor(_settings_color(settings, key, fallback)).rgb() & 0xFFFFFFu;
}


// The column counts from 0 and the row from 1, so (5, 11) gives "F11". The writer's own calls
// count rows from 0, so a row number must be lowered by one before it goes there.
QString cell_ref(int column, int sheet_row)
{
    return sheet_column_letters(column) + QString::number(sheet_row);
}

// The factor as a decimal number with a point: 0.24, 0.0, 0.205.
QString decimal_factor(double value)
{
    // std::to_chars ignores the locale and gives the shortest text that reads back as the same
    // double, so 24 / 100 becomes "0.24" with a point even where people type a comma.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // A whole factor such as 0 comes out as "0" and gets ".0". Exponent text such as "1e-05" is
    // left alone, since "1e-05.0" would not be a number.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

// Decides the right alignment of header cells and of the empty cells in a heading row.
bool is_numeric_key(const QString& key)
{
    return key == QLatin1String("qty") || key == QLatin1String("unit_price") || key == QLatin1String("total");
}

// The position among the visible columns, counted from 0, or -1 when the column is not shown.
// Callers must test for -1 before they build a cell reference from it.
int column_of(const std::vector<VisibleColumn>& columns, const char* key)
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].key == QLatin1String(key))
            return static_cast<int>(i);
    }
    return -1;
}

// The formats shared by all rows of one workbook. The three entries of each summary array stand
// for subtotal, VAT and total, in that order.
struct Looks
{
    CellFormat title, text_block, header_left, header_right;
    CellFormat item_left, item_right, item_number;
    CellFormat heading_left, heading_right, heading_number;
    CellFormat summary[3], summary_label[3], summary_amount[3];
};

Looks looks_of(const Json& settings)
{
    const QString family = _quote_font_family(settings);
    const double size = _quote_text_size(settings);
    const QRgb body_text = color_setting(settings, "body_text", QStringLiteral("#111827"));
    Looks looks;

    looks.title.font_name = family;
    looks.title.bold = true;
    looks.title.font_size = _quote_title_size(settings);
    looks.title.font_color = body_text;

    looks.text_block.font_name = family;
    looks.text_block.font_size = size;
    looks.text_block.font_color = body_text;
    looks.text_block.wrap = true;

    CellFormat header;
    header.font_name = family;
    header.font_size = size;
    header.bold = true;
    header.font_color = color_setting(settings, "header_text", QStringLiteral("#ffffff"));
    header.fill = color_setting(settings, "header_bg", QStringLiteral("#2b2f38"));
    header.border = CellBorder::Thin;
    header.border_color = kHeaderBorder;
    header.wrap = true;
    header.vertical_center = true;
    looks.header_left = header;
    looks.header_left.align = CellAlign::Left;
    looks.header_right = header;
    looks.header_right.align = CellAlign::Right;

    CellFormat body;
    body.font_name = family;
    body.font_size = size;
    body.border = CellBorder::Thin;
    body.border_color = kBodyBorder;
    body.wrap = true;
    body.vertical_top = true;

    // Each format is a copy of the one before it, so the order matters: a property set on the base
    // after the copy would not reach the left, right and number variants.
    CellFormat item = body;
    item.font_color = body_text;
    item.fill = color_setting(settings, "body_bg", QStringLiteral("#ffffff"));
    looks.item_left = item;
    looks.item_left.align = CellAlign::Left;
    looks.item_right = item;
    looks.item_right.align = CellAlign::Right;
    looks.item_number = looks.item_right;
    looks.item_number.number_format = kMoney;

    // The heading's fill is its level's colour, set per row.
    CellFormat heading = body;
    heading.bold = true;
    heading.font_color = color_setting(settings, "heading_text", QStringLiteral("#111827"));
    looks.heading_left = heading;
    looks.heading_left.align = CellAlign::Left;
    looks.heading_right = heading;
    looks.heading_right.align = CellAlign::Right;
    looks.heading_number = looks.heading_right;
    looks.heading_number.number_format = kMoney;

    // Only the last of the three, the total, is bold. The amount format is copied from the
    // finished label format and so takes over its right alignment and wrapping.
    for (int i = 0; i < 3; ++i) {
        CellFormat& cell = looks.summary[i];
        cell.fill = color_setting(settings, "total_bg", QStringLiteral("#e5e7eb"));
        cell.border = CellBorder::Thin;
        cell.border_color = kBodyBorder;
        cell.font_name = family;
        cell.font_size = size;
        cell.font_color = body_text;
        cell.bold = i == 2;
        looks.summary_label[i] = cell;
        looks.summary_label[i].wrap = true;
        looks.summary_label[i].vertical_top = true;
        looks.summary_label[i].align = CellAlign::Right;
        looks.summary_amount[i] = looks.summary_label[i];
        looks.summary_amount[i].number_format = kMoney;
    }
    return looks;
}

} // namespace

// Empty data in the result means there is no usable logo, whether it was missing, not valid base64
// or not an image; the caller tests just that. The data keeps the image's full pixels, while width
// and height give the reduced size.
WorkbookLogo _workbook_logo(const Json& logo)
{
    WorkbookLogo out;
    const QString data = json_string(logo, "data");
    if (data.isEmpty())
        return out;
    const auto decoded =
        QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return out;
    // Decoding proves the data is an image (an image too large for Qt's limits is refused here),
    // and writing it again as PNG gives the workbook a format it takes, whatever the logo's own.
    QImage image;
    if (!image.loadFromData(*decoded) || image.isNull() || image.width() <= 0 || image.height() <= 0)
        return out;
    image.setDotsPerMeterX(kDotsPerMeter96);
    image.setDotsPerMeterY(kDotsPerMeter96);
    QBuffer buffer(&out.data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        // A failed save may have left part of a PNG in the buffer, and callers take any data as a
        // usable logo.
        out.data.clear();
        return out;
    }
    // Shrinks but never enlarges: 360 x 100 gives a factor of 0.5 and a size of 180 x 50, while
    // 120 x 40 stays as it is.
    const double fit = image.width() > kLogoMaxWidth ? static_cast<double>(kLogoMaxWidth) / image.width() : 1.0;
    out.width = static_cast<int>(std::lround(image.width() * fit));
    out.height = static_cast<int>(std::lround(image.height() * fit));
    // The spreadsheet shrinks an image by 96 over its stored resolution; the PNG's whole dots per
    // metre make that a hair over 96 dpi, which the factor makes up for.
    out.scale = fit * (kDotsPerMeter96 * 0.0254) / 96.0;
    return out;
}

// A header note takes sheet row 7 and pushes the column headers down to row 9, with row 8 left
// empty between them. The writing code places the note by the same trimmed test, so the two must
// change together.
int _quote_sheet_header_row(const Json& settings)
{
    return text_setting(settings, "header_note").trimmed().isEmpty() ? 7 : 9;
}

// Only a WorkbookError from placing the logo is caught here; one thrown by another writer call
// goes on to the caller.
void write_quote_workbook(const QString& path, const Json& settings, const Json& rows, const Json& logo)
{
    // From here on a row is known by its position p in this filtered list, and it sits on sheet
    // row header_row + 1 + p. Rows that are not an array give an empty list, and the sheet then
    // has headers and totals alone.
    Json included = Json::array();
    if (rows.is_array()) {
        for (const Json& row : rows) {
            if (is_included(row))
                included.push_back(row);
        }
    }
    const std::vector<VisibleColumn> columns =
        _columns_for_table_width(_visible_offer_columns(settings), _designer_table_width(settings));
    const int n = static_cast<int>(columns.size());
    const int qty_col = column_of(columns, "qty");
    const int price_col = column_of(columns, "unit_price");
    const int total_col_key = column_of(columns, "total");
    const Looks looks = looks_of(settings);

    const int header_row = _quote_sheet_header_row(settings); // 1-based, as are all sheet rows here
    const int count = static_cast<int>(included.size());
    // The first row after the data: with headers on row 7 and 3 rows on 8 to 10, the subtotal is
    // on row 11, VAT on 12 and the total on 13.
    const int summary_row = header_row + count + 1;

    WorkbookWriter writer(path);
    const int sheet = writer.add_sheet(QStringLiteral("Quote"));
    writer.hide_gridlines(sheet);

    writer.write_string(sheet, 0, 0, text_setting(settings, "title"), looks.title);
    const std::pair<const char*, const char*> meta[] = {
        {"Client", "client"}, {"Offer no", "offer_no"}, {"Date", "date"}};
    for (int i = 0; i < 3; ++i) {
        writer.write_string(sheet, 2 + i, 0, QString::fromLatin1(meta[i].first));
        writer.write_string(sheet, 2 + i, 1, text_setting(settings, meta[i].second));
    }
    if (const WorkbookLogo placed = _workbook_logo(logo); !placed.data.isEmpty()) {
        try {
            writer.insert_image(sheet, 0, 5, placed.data, placed.scale, placed.scale);
        } catch (const WorkbookError&) {
            // A logo the workbook cannot hold is left out; the quote itself still goes out.
        }
    }
    const QString header_note = text_setting(settings, "header_note").trimmed();
    if (!header_note.isEmpty())
        writer.write_string(sheet, 6, 0, header_note, looks.text_block);

    for (int c = 0; c < n; ++c)
        writer.write_string(sheet, header_row - 1, c, columns[static_cast<std::size_t>(c)].label,
                            is_numeric_key(columns[static_cast<std::size_t>(c)].key) ? looks.header_right
                                                                                      : looks.header_left);

    // Item totals first, so a heading's formula can carry the value of the cells it sums.
    const std::vector<std::vector<std::size_t>> members = _heading_item_rows(included);
    std::vector<double> item_value(static_cast<std::size_t>(count), 0.0);
    QStringList item_refs;
    double subtotal = 0.0;
    double subtotal_cells = 0.0;
    for (int p = 0; p < count; ++p) {
        const Json& row = included[static_cast<std::size_t>(p)];
        if (is_heading(row))
            continue;
        // The price is rounded before it is multiplied because its cell holds the rounded number.
        // A price of 12.346 with quantity 3 gives 12.35 * 3 = 37.05, as the formula does, and not
        // 37.04.
        const double unit_price = round2(_quote_unit(row));
        const bool live = qty_col >= 0 && price_col >= 0;
        item_value[static_cast<std::size_t>(p)] =
            live ? _as_float(member(row, "qty")) * unit_price : round2(_row_total(row));
        // Two sums run side by side: the plain row totals, and the values the total cells will
        // hold. The second backs the subtotal formula, the first the case where there is no total
        // column.
        subtotal += _row_total(row);
        subtotal_cells += item_value[static_cast<std::size_t>(p)];
        if (total_col_key >= 0)
            item_refs.append(cell_ref(total_col_key, header_row + 1 + p));
    }

    for (int p = 0; p < count; ++p) {
        const Json& row = included[static_cast<std::size_t>(p)];
        const int r = header_row + 1 + p;
        // r is the row as formulas name it, index the same row as the writer counts it.
        const int index = r - 1;
        if (is_heading(row)) {
            CellFormat left = looks.heading_left;
            CellFormat right = looks.heading_right;
            CellFormat number = looks.heading_number;
            const QRgb fill = QColor(_heading_bg(settings, row)).rgb() & 0xFFFFFFu;
            left.fill = right.fill = number.fill = fill;
            for (int c = 0; c < n; ++c) {
                const QString& key = columns[static_cast<std::size_t>(c)].key;
                if (key == QLatin1String("total")) {
                    const std::vector<std::size_t>& covered = members[static_cast<std::size_t>(p)];
                    if (covered.empty()) {
                        // No included item carries its code: its code-prefix total is nothing.
                        writer.write_number(sheet, index, c, 0.0, number);
                    } else {
                        // The sum names item cells only, never another heading's total, so nested
                        // headings do not count an item twice. For a heading on row 8 that covers
                        // the items on rows 9 and 10, with the total in column F, the references
                        // are F9 and F10.
                        QStringList refs;
                        double value = 0.0;
                        for (const std::size_t item : covered) {
                            refs.append(cell_ref(c, header_row + 1 + static_cast<int>(item)));
                            value += item_value[item];
                        }
                        writer.write_formula(sheet, index, c, sum_formula_of(refs), number, value);
                    }
                } else if (key == QLatin1String("code") || key == QLatin1String("description")) {
                    writer.write_string(sheet, index, c, json_string(row, key.toStdString()), left);
                } else {
                    // An empty string still carries the format, so the heading's colour and border
                    // run unbroken across the row.
                    writer.write_string(sheet, index, c, QString(), is_numeric_key(key) ? right : left);
                }
            }
            continue;
        }
        for (int c = 0; c < n; ++c) {
            const QString& key = columns[static_cast<std::size_t>(c)].key;
            if (key == QLatin1String("qty")) {
                writer.write_number(sheet, index, c, _as_float(member(row, "qty")), looks.item_number);
            } else if (key == QLatin1String("unit_price")) {
                writer.write_number(sheet, index, c, round2(_quote_unit(row)), looks.item_number);
            } else if (key == QLatin1String("total")) {
                const double value = item_value[static_cast<std::size_t>(p)];
                // The formula needs both factors on the sheet; with quantity or price hidden, the
                // rounded row total goes in as a plain number.
                if (qty_col >= 0 && price_col >= 0)
                    writer.write_formula(sheet, index, c,
                                         QStringLiteral("=%1*%2").arg(cell_ref(qty_col, r), cell_ref(price_col, r)),
                                         looks.item_number, value);
                else
                    writer.write_number(sheet, index, c, value, looks.item_number);
            } else {
                writer.write_string(sheet, index, c, _offer_cell_value(row, key), looks.item_left);
            }
        }
    }

    // Subtotal, VAT and total.
    const int total_col = total_col_key >= 0 ? total_col_key : n - 1;
    // Labels go just left of the amounts. Without a total column the amounts take the last column;
    // when they land in column 0 no cell is left for labels, and these are skipped below.
    const int label_col = total_col > 0 ? total_col - 1 : 0;
    const bool has_items = !item_refs.isEmpty();
    // Unreadable text counts as 24 percent, and a negative rate as 0.
    const double rate = std::max(0.0, _as_float(setting(settings, "vat_percent"), 24.0));
    const double factor = rate / 100.0;
    const VatSummary summary = _vat_summary(settings, subtotal);
    // The subtotal matches the sum of the item cells when that formula is written. VAT and total
    // are worked out from this figure, and _vat_summary supplies only the labels.
    const double subtotal_value = total_col_key >= 0 && has_items ? subtotal_cells : round2(subtotal);
    const double vat_value = subtotal_value * factor;
    const QString labels[3] = {summary.subtotal_label, summary.vat_label, summary.total_label};
    for (int i = 0; i < 3; ++i) {
        const int index = summary_row - 1 + i;
        for (int c = 0; c < n; ++c) {
            if (c != label_col && c != total_col)
                writer.write_string(sheet, index, c, QString(), looks.summary[i]);
        }
        if (label_col != total_col)
            writer.write_string(sheet, index, label_col, labels[i], looks.summary_label[i]);
        const QString subtotal_cell = cell_ref(total_col, summary_row);
        const CellFormat& amount = looks.summary_amount[i];
        if (i == 0) {
            if (total_col_key >= 0 && has_items)
                writer.write_formula(sheet, index, total_col, sum_formula_of(item_refs), amount, subtotal_value);
            else
                writer.write_number(sheet, index, total_col, subtotal_value, amount);
        } else if (i == 1) {
            // The rate is written into the formula as a number, such as =F11*0.24, so VAT follows
            // edits to the rows but not the percentage in its label.
            writer.write_formula(sheet, index, total_col, u'=' + subtotal_cell + u'*' + decimal_factor(factor),
                                 amount, vat_value);
        } else {
            writer.write_formula(sheet, index, total_col,
                                 u'=' + subtotal_cell + u'+' + cell_ref(total_col, summary_row + 1), amount,
                                 subtotal_value + vat_value);
        }
    }

    const QString notes = text_setting(settings, "notes").trimmed();
    if (!notes.isEmpty())
        writer.write_string(sheet, summary_row + 3, 0, notes);
    const QString footer = text_setting(settings, "footer_note").trimmed();
    // Notes start after one empty row below the total, and the footer takes that place when there
    // are none. With the subtotal on row 11, notes go on row 15 and the footer on row 17.
    if (!footer.isEmpty())
        writer.write_string(sheet, notes.isEmpty() ? summary_row + 3 : summary_row + 5, 0, footer,
                            looks.text_block);

    // A width of 210 becomes 30, 40 is raised to 8, and 700 stops at 90.
    for (int c = 0; c < n; ++c)
        writer.set_column_width(sheet, c, c,
                                std::clamp(columns[static_cast<std::size_t>(c)].width / 7.0, 8.0, 90.0));
    for (int r = header_row; r <= summary_row + 2; ++r)
        writer.set_row_height(sheet, r - 1, 22.0);
    // Counted from 0, header_row is the first row below the headers, so everything down to the
    // header line stays in view while scrolling.
    writer.freeze_panes(sheet, header_row, 0);
    // The filter ends at the last data row, which keeps subtotal, VAT and total out of it; with no
    // rows it covers the header line alone.
    writer.autofilter(sheet, header_row - 1, 0, std::max(header_row, summary_row - 1) - 1, n - 1);
    // libxlsxwriter marks every workbook for a full recalculation when it is opened.
    writer.close();
}

} // namespace kelvoran::quotes
