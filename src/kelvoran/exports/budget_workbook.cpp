/*
 * Turns budget rows and summary lines into sheets planned in memory, then writes the planned
 * sheets into a workbook file. A PlannedSheet holds rows of typed PlannedCell values, with
 * optional row formats, column widths and layout flags. The builders fill in these plans and do
 * all the arithmetic, so the workbook carries finished numbers. A signature block may be added to
 * a finished plan. write_planned_workbook then passes each chosen plan to write_planned_sheet, the
 * one step here that puts cells into the writer.
 */
#include "kelvoran/exports/budget_workbook.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/exports/export_files.h"
#include "kelvoran/exports/table_sheet.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <exception>

namespace kelvoran {

namespace {

// A planned cell read as the budget reads a cell: numbers as they are, texts with a decimal comma
// counted as a point, 0 for anything else.
double planned_num(const PlannedCell& cell)
{
    // A formula cell counts with its cached result, since its text holds the formula and not a
    // value.
    if (cell.kind == PlannedCell::Kind::Number || cell.kind == PlannedCell::Kind::Formula)
        return cell.number;
    if (cell.kind != PlannedCell::Kind::Text)
        return 0.0;
    QString text = cell.text.trimmed();
    // This replacement is the difference from planned_quantity: "12,5" adds 12.5 to a sum here,
    // but as a quantity it yields no value and so no unit price.
    text.replace(u',', u'.');
    const std::optional<double> value = parse_number(text);
    return value && std::isfinite(*value) ? *value : 0.0;
}

// The quantity of a leaf as a spreadsheet reads it: a number, or a text with a decimal point; a
// text with a decimal comma is no number.
std::optional<double> planned_quantity(const PlannedCell& cell)
{
    if (cell.kind == PlannedCell::Kind::Number)
        return cell.number;
    if (cell.kind != PlannedCell::Kind::Text)
        return std::nullopt;
    const std::optional<double> value = parse_number(cell.text.trimmed());
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

} // namespace

double round_to_decimals(double value, int decimals)
{
    return round_half_away(value, decimals);
}

// Shared by the header row and the group rows of the budget sheet. Because the format is not the
// default one, write_planned_sheet also writes the empty cells of such a row, so the dark band has
// no gaps.
CellFormat dark_row_format()
{
    CellFormat format;
    format.bold = true;
    format.fill = 0x2B2F38;
    format.font_color = 0xFFFFFF;
    return format;
}

// An empty string still gives a Text cell, not an Empty one. Callers that want a blank cell must
// test for it first, as of_budget_cell does.
PlannedCell PlannedCell::of_text(const QString& text)
{
    PlannedCell cell;
    cell.kind = Kind::Text;
    cell.text = text;
    return cell;
}

PlannedCell PlannedCell::of_number(double value)
{
    PlannedCell cell;
    // NaN and infinity leave the cell Empty, so a division that overflows shows as a blank and
    // counts as 0 when planned_num reads it.
    if (!std::isfinite(value))
        return cell;
    cell.kind = Kind::Number;
    cell.number = value;
    return cell;
}

PlannedCell PlannedCell::of_boolean(bool value)
{
    PlannedCell cell;
    cell.kind = Kind::Boolean;
    cell.boolean = value;
    return cell;
}

PlannedCell PlannedCell::of_formula(const QString& formula, double cached_result)
{
    PlannedCell cell;
    cell.kind = Kind::Formula;
    cell.text = formula;
    // Unlike of_number, a result that is not finite becomes 0 here: the cell must stay a formula,
    // and the writer is given a number along with it.
    cell.number = std::isfinite(cached_result) ? cached_result : 0.0;
    return cell;
}

PlannedCell PlannedCell::of_budget_cell(const BudgetCell& cell)
{
    if (cell.is_number()) {
        // number() reads a NaN as 0; its shortest text still tells it apart ("nan", "inf"), and a
        // value that is no number must stay an empty cell, not a 0 the user would add up.
        const double value = cell.number();
        if (value == 0.0) {
            const QString shown = cell.text();
            if (shown.contains(QLatin1String("nan"), Qt::CaseInsensitive) ||
                shown.contains(QLatin1String("inf"), Qt::CaseInsensitive))
                return PlannedCell{};
        }
        return of_number(value);
    }
    const QString text = cell.text();
    return text.isEmpty() ? PlannedCell{} : of_text(text);
}

QString PlannedCell::shown_text() const
{
    switch (kind) {
    case Kind::Empty:
        return {};
    case Kind::Text:
        return text;
    case Kind::Number:
    case Kind::Formula:
        // Formulas show their cached number, never the formula text. The limit of 15 digits hides
        // binary noise, so a stored 0.1 + 0.2 reads 0.3.
        return format_general(number, 15);
    case Kind::Boolean:
        return boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    return {};
}

void write_planned_sheet(WorkbookWriter& writer, int sheet, const PlannedSheet& planned)
{
    // The callback replaces everything below, not just the cells: widths, frozen panes, page fit
    // and merging are skipped too, so it has to do any of these itself.
    if (planned.write_instead) {
        planned.write_instead(writer, sheet);
        return;
    }
    static const CellFormat plain;
    for (std::size_t r = 0; r < planned.rows.size(); ++r) {
        // row_formats may be shorter than rows, or empty. Rows past its end, such as those
        // add_signature_block appends, fall back to the plain format.
        const CellFormat& format = r < planned.row_formats.size() ? planned.row_formats[r] : plain;
        const int row = static_cast<int>(r);
        const PlannedRow& cells = planned.rows[r];
        // Only cells the row really holds are visited, so a row's fill ends at its last planned
        // cell and not at the last column of the sheet.
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const PlannedCell& cell = cells[c];
            const int col = static_cast<int>(c);
            switch (cell.kind) {
            case PlannedCell::Kind::Empty:
                // An empty cell of a styled row still shows the row's fill.
                if (!format.is_default())
                    writer.write_string(sheet, row, col, QString(), format);
                break;
            case PlannedCell::Kind::Text:
                writer.write_string(sheet, row, col, cell.text, format);
                break;
            case PlannedCell::Kind::Number:
                writer.write_number(sheet, row, col, cell.number, format);
                break;
            case PlannedCell::Kind::Boolean:
                writer.write_boolean(sheet, row, col, cell.boolean, format);
                break;
            case PlannedCell::Kind::Formula:
                writer.write_formula(sheet, row, col, cell.text, format, cell.number);
                break;
            }
        }
    }
    for (std::size_t c = 0; c < planned.column_widths.size(); ++c)
        writer.set_column_width(sheet, static_cast<int>(c), static_cast<int>(c), planned.column_widths[c]);
    if (planned.freeze_row > 0 || planned.freeze_column > 0)
        writer.freeze_panes(sheet, planned.freeze_row, planned.freeze_column);
    if (planned.fit_one_page_wide)
        writer.fit_to_one_page_wide(sheet);
    if (planned.merge_code_blocks) {
        std::vector<QStringList> texts;
        texts.reserve(planned.rows.size());
        // Each planned row adds one entry, with blanks for missing cells, so an index in texts is
        // also the row number in the sheet. Leaving out short rows would shift the merged blocks.
        for (const PlannedRow& cells : planned.rows) {
            QStringList row;
            row << (cells.size() > 0 ? cells[0].shown_text() : QString())
                << (cells.size() > 1 ? cells[1].shown_text() : QString());
            texts.push_back(std::move(row));
        }
        _merge_evs_blocks(writer, sheet, texts);
    }
}

// Sheets are written in the order of the plans, whatever the order of the chosen titles, and a
// title in chosen that matches no plan is ignored. The result is the number of cut texts over all
// written sheets, which cut_texts_note turns into a message.
int write_planned_workbook(const QString& path, const std::vector<PlannedSheet>& sheets,
                           const QStringList& chosen)
{
    WorkbookWriter writer(path);
    for (const PlannedSheet& planned : sheets) {
        if (!chosen.contains(planned.title))
            continue;
        const int sheet = writer.add_sheet(planned.title);
        write_planned_sheet(writer, sheet, planned);
    }
    const int cut = writer.cut_text_count();
    writer.close();
    return cut;
}

QString cut_texts_note(int cut_count)
{
    if (cut_count <= 0)
        return {};
    return QStringLiteral("%1 cell text(s) longer than 32,767 characters were cut.").arg(cut_count);
}

// The header becomes row 0, so body row r ends up as sheet row r + 1. Anything that sets row
// formats afterwards has to add that one. The rows are taken by value and moved, which spares a
// copy when the caller moves them in.
PlannedSheet plain_values_sheet(const QString& title, const QStringList& headers,
                                std::vector<PlannedRow> rows)
{
    PlannedSheet sheet;
    sheet.title = title;
    PlannedRow header;
    header.reserve(static_cast<std::size_t>(headers.size()));
    for (const QString& text : headers)
        header.push_back(PlannedCell::of_text(text));
    sheet.rows.reserve(rows.size() + 1);
    sheet.rows.push_back(std::move(header));
    for (PlannedRow& row : rows)
        sheet.rows.push_back(std::move(row));
    return sheet;
}

// The order must match the BUDGET_ column constants, because the body cells are placed by those
// indexes and the titles by their position in this list.
QStringList budget_sheet_headers(const QString& currency_code)
{
    return {QStringLiteral("Code"),
            QStringLiteral("Description"),
            QStringLiteral("Qty"),
            QStringLiteral("Unit"),
            QStringLiteral("Material unit"),
            QStringLiteral("Labor unit"),
            QStringLiteral("Material (%1)").arg(currency_code),
            QStringLiteral("Labor (%1)").arg(currency_code),
            QStringLiteral("Total (%1)").arg(currency_code),
            QStringLiteral("Gross / Net"),
            QStringLiteral("Comment"),
            QStringLiteral("Price origin")};
}

// Works in passes that build on each other: read the cells and codes, find the groups, price the
// leaves, sum the groups, sum the total row, then lay out the sheet. Leaves have to come before
// groups, so that groups add up the rounded amounts the reader sees.
PlannedSheet _write_budget_sheet(const QString& title, const std::vector<BudgetRow>& rows,
                                 const QString& currency_code, const QString& total_label)
{
    std::vector<PlannedRow> body;
    body.reserve(rows.size());
    std::vector<QString> codes;
    codes.reserve(rows.size());
    QSet<QString> code_set;
    for (const BudgetRow& row : rows) {
        PlannedRow cells;
        cells.reserve(row.size());
        for (const BudgetCell& cell : row)
            cells.push_back(PlannedCell::of_budget_cell(cell));
        // The trimmed code decides a row's part in the sheet. A row without one has no parent and
        // stays out of the total, but still gets unit prices if it has a quantity.
        const QString code = row.empty() ? QString() : row.front().text().trimmed();
        codes.push_back(code);
        if (!code.isEmpty())
            code_set.insert(code);
        body.push_back(std::move(cells));
    }

    // Each row under its direct parent, found once from the code index.
    QHash<QString, std::vector<std::size_t>> children;
    for (std::size_t r = 0; r < codes.size(); ++r) {
        if (codes[r].isEmpty())
            continue;
        const QString parent = direct_parent_code(codes[r], code_set);
        if (!parent.isEmpty())
            children[parent].push_back(r);
    }
    std::vector<bool> group(rows.size(), false);
    // A row is a group only when some other row found its code as direct parent. The length of the
    // code plays no part, so a short code without children is priced as a leaf.
    for (std::size_t r = 0; r < codes.size(); ++r)
        group[r] = !codes[r].isEmpty() && children.contains(codes[r]);

    // Pads a short row with empty cells up to the total column and never shortens a longer one. It
    // must run before the cells are indexed by the price and total columns.
    const auto widen = [](PlannedRow& cells) {
        if (cells.size() < static_cast<std::size_t>(BUDGET_TOTAL_COL + 1))
            cells.resize(static_cast<std::size_t>(BUDGET_TOTAL_COL + 1));
    };
    // Leaves: unit prices from the totals over the unrounded quantity, to the cent as the budget
    // shows them: a client reads 45.50, not the 45.5000087206615 that a rounded total over the
    // measured 12.4637 m² gives.
    for (std::size_t r = 0; r < body.size(); ++r) {
        if (group[r])
            continue;
        PlannedRow& cells = body[r];
        if (cells.size() <= static_cast<std::size_t>(BUDGET_QUANTITY_COL))
            continue;
        const std::optional<double> quantity = planned_quantity(cells[BUDGET_QUANTITY_COL]);
        // Without a usable quantity there is nothing to divide by. The row keeps the prices and
        // totals it came with, and those still count in its group and in the total row.
        if (!quantity || *quantity == 0.0)
            continue;
        widen(cells);
        // Both totals are read before their cells are overwritten, so each figure is rounded once
        // from the full value. With quantity 3, material 100 and labor 50, the unit prices become
        // 33.33 and 16.67 and the totals stay 100, 50 and 150. Multiplying the rounded unit price
        // back would give 99.99.
        const double material = planned_num(cells[BUDGET_MATERIAL_TOTAL_COL]);
        const double labor = planned_num(cells[BUDGET_LABOR_TOTAL_COL]);
        cells[BUDGET_MATERIAL_UNIT_COL] = PlannedCell::of_number(round_to_decimals(material / *quantity, 2));
        cells[BUDGET_LABOR_UNIT_COL] = PlannedCell::of_number(round_to_decimals(labor / *quantity, 2));
        cells[BUDGET_MATERIAL_TOTAL_COL] = PlannedCell::of_number(round_to_decimals(material, 2));
        cells[BUDGET_LABOR_TOTAL_COL] = PlannedCell::of_number(round_to_decimals(labor, 2));
        // The sum is rounded, not the rounded parts added: material 1.004 and labor 1.004 show as
        // 1.00 and 1.00, with a total of 2.01.
        cells[BUDGET_TOTAL_COL] = PlannedCell::of_number(round_to_decimals(material + labor, 2));
    }
    // Groups, top to bottom, from the values their direct children hold at that moment.
    for (std::size_t r = 0; r < body.size(); ++r) {
        if (!group[r])
            continue;
        const auto found = children.constFind(codes[r]);
        if (found == children.constEnd() || found->empty())
            continue;
        widen(body[r]);
        for (const int column : {BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL}) {
            double sum = 0.0;
            for (const std::size_t child : *found) {
                const PlannedRow& cells = body[child];
                // A child row too short to have this column adds nothing. Leaves without a
                // quantity were not widened above, so such rows can occur.
                if (static_cast<std::size_t>(column) < cells.size())
                    sum += planned_num(cells[static_cast<std::size_t>(column)]);
            }
            body[r][static_cast<std::size_t>(column)] = PlannedCell::of_number(round_to_decimals(sum, 2));
        }
    }
    // The total row: the coded leaves only, so neither groups nor the budget's own total row count.
    PlannedRow total(static_cast<std::size_t>(BUDGET_TOTAL_COL + 1));
    total[BUDGET_DESCRIPTION_COL] = PlannedCell::of_text(total_label);
    // Tells a sum of zero from having nothing to sum: with no coded leaf, the total row carries
    // its label and no figures.
    bool any_leaf = false;
    double sums[3] = {0.0, 0.0, 0.0};
    for (std::size_t r = 0; r < body.size(); ++r) {
        // Counting groups as well would double the amounts: a group with leaves of 100 and 50
        // holds 150 itself, and the total must be 150, not 300.
        if (codes[r].isEmpty() || group[r])
            continue;
        any_leaf = true;
        const int columns[3] = {BUDGET_MATERIAL_TOTAL_COL, BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL};
        for (int k = 0; k < 3; ++k) {
            if (static_cast<std::size_t>(columns[k]) < body[r].size())
                sums[k] += planned_num(body[r][static_cast<std::size_t>(columns[k])]);
        }
    }
    if (any_leaf) {
        total[BUDGET_MATERIAL_TOTAL_COL] = PlannedCell::of_number(round_to_decimals(sums[0], 2));
        total[BUDGET_LABOR_TOTAL_COL] = PlannedCell::of_number(round_to_decimals(sums[1], 2));
        total[BUDGET_TOTAL_COL] = PlannedCell::of_number(round_to_decimals(sums[2], 2));
    }

    // The body is moved away here, so all sums have to be finished by now. Only the group flags
    // are used further down.
    PlannedSheet sheet = plain_values_sheet(title, budget_sheet_headers(currency_code), std::move(body));
    sheet.rows.push_back(std::move(total));
    // Sized after the total row is appended, so header, body and total each have an entry. The
    // total row keeps the default format.
    sheet.row_formats.assign(sheet.rows.size(), CellFormat{});
    sheet.row_formats[0] = dark_row_format();
    for (std::size_t r = 0; r < group.size(); ++r) {
        if (group[r])
            sheet.row_formats[r + 1] = dark_row_format();
    }
    // One width for each of the twelve headers, in the same order. A new column needs an entry in
    // both lists.
    sheet.column_widths = {16, 60, 14, 8, 14, 14, 14, 14, 14, 36, 36, 28};
    sheet.freeze_row = 1;
    sheet.fit_one_page_wide = true;
    sheet.merge_code_blocks = true;
    return sheet;
}

// Appends to the rows already planned, so it belongs after the sheet is built. Blank contact texts
// are dropped, and if none remain the sheet is left unchanged, without the label.
void add_signature_block(PlannedSheet& sheet, const QStringList& contact_texts)
{
    QStringList texts;
    for (const QString& text : contact_texts) {
        if (!text.trimmed().isEmpty())
            texts.append(text);
    }
    if (texts.isEmpty())
        return;
    // The extra one leaves an empty row above the block. With 10 rows and 2 texts, first is 11 and
    // the sheet grows to 13 rows: index 10 stays blank, and the label shares row 11 with the first
    // text.
    const std::size_t first = sheet.rows.size() + 1;
    sheet.rows.resize(first + static_cast<std::size_t>(texts.size()));
    sheet.rows[first].resize(3);
    sheet.rows[first][1] = PlannedCell::of_text(QStringLiteral("Pakkumise koostas:"));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        PlannedRow& row = sheet.rows[first + static_cast<std::size_t>(i)];
        row.resize(3);
        row[2] = PlannedCell::of_text(texts[i]);
    }
}

// Tries three sources in turn: the last computed rows, then the texts of the table, then a fresh
// collection. The callback runs only when neither of the first two has exportable rows.
ExportBudgetRows _project_budget_rows_and_sources_for_export(
    const std::vector<BudgetRow>& last_rows, const std::vector<std::vector<int>>& last_sources,
    const std::vector<QStringList>& table_rows, const std::function<ExportBudgetRows()>& collect_fresh)
{
    if (_has_exportable_budget_rows(last_rows))
        return {last_rows, last_sources};
    std::vector<BudgetRow> from_table;
    for (const QStringList& texts : table_rows) {
        BudgetRow row;
        bool blank = true;
        for (int c = 0; c < BUDGET_COLUMN_COUNT; ++c) {
            // value() gives an empty string past the end of the list, so a short table row still
            // yields the full number of budget columns.
            const QString text = texts.value(c);
            blank = blank && text.trimmed().isEmpty();
            row.push_back(BudgetCell(text));
        }
        if (!blank)
            from_table.push_back(std::move(row));
    }
    if (_has_exportable_budget_rows(from_table))
        return {std::move(from_table), last_sources};
    // Without a callback the result is empty, the same as after a failed collection, so callers
    // can't tell the two apart.
    if (!collect_fresh)
        return {};
    try {
        // Exceptions derived from std::exception end in an empty result; anything else thrown
        // passes through to the caller.
        return collect_fresh();
    } catch (const std::exception&) {
        return {};
    }
}

// The cost comes from the unrounded quantity and price, so it can differ from the product of the
// figures shown: 10.004 units at 100 show as 10 and 100, but cost 1000.4. It is a plain number,
// not a formula, and does not follow later edits in the workbook.
PlannedSheet project_summary_sheet(const std::vector<ProjectSummaryLine>& lines, const QString& currency_code)
{
    std::vector<PlannedRow> rows;
    rows.reserve(lines.size());
    for (const ProjectSummaryLine& line : lines) {
        rows.push_back({PlannedCell::of_text(line.code), PlannedCell::of_text(line.group),
                        PlannedCell::of_text(line.sub_group), PlannedCell::of_text(line.class_name),
                        PlannedCell::of_text(line.name), PlannedCell::of_text(line.type),
                        PlannedCell::of_number(round_to_decimals(line.quantity, 2)),
                        PlannedCell::of_text(line.unit),
                        PlannedCell::of_number(round_to_decimals(line.unit_price, 4)),
                        PlannedCell::of_number(round_to_decimals(line.quantity * line.unit_price, 2))});
    }
    return plain_values_sheet(QStringLiteral("Project Summary"),
                              {QStringLiteral("Code"), QStringLiteral("Group"), QStringLiteral("Sub-group"),
                               QStringLiteral("Class"), QStringLiteral("Name"), QStringLiteral("Type"),
                               QStringLiteral("Total"), QStringLiteral("Units"), QStringLiteral("Unit Price"),
                               QStringLiteral("Cost (%1)").arg(currency_code)},
                              std::move(rows));
}

} // namespace kelvoran
