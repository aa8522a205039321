/*
 * Turns a bid comparison table into worksheet cells that recalculate. The package gives the layout
 * (which columns exist) and the row kinds with their codes; together with the table's texts these
 * go into plan_comparison_cells. It works in a CellGrid: plain numbers first, then the leaves'
 * formulas, then the group and total sums, which read the results the leaves left there. A formula
 * is planned together with its result, and the writer lays the finished cells over the sheet. The
 * file-name helper at the end stands apart from this path.
 */
#include "kelvoran/exports/comparison_workbook.h"

#include "kelvoran/exports/table_sheet.h"
#include "kelvoran/procurement/bid_rows.h"
#include "kelvoran/procurement/comparison_settings.h"

#include <QHash>

#include <algorithm>

namespace kelvoran {

using procurement::ComparisonRowMeta;

namespace {

// Counted in UTF-16 units, the way QString counts, not in visible characters.
constexpr int kMaxStemLength = 120;

using Value = std::optional<double>;

// The planned cells by table row and column, each written once whatever pass changed it last.
class CellGrid
{
public:
    // at_ has one slot per table cell, row by row, holding the cell's index in cells_ or -1 while
    // nothing is planned there. Rows and columns are not range-checked later, so the size given
    // here must cover whatever set and value are asked for.
    CellGrid(std::size_t rows, int columns)
        : columns_(columns)
        , at_(rows * static_cast<std::size_t>(columns), -1)
    {
    }

    // Replaces formula and value together, so a later pass that adds a formula must pass its
    // result too. The cell keeps the place in cells_ it got when first set.
    void set(int row, int column, QString formula, Value value)
    {
        int& slot = at_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                        static_cast<std::size_t>(column)];
        if (slot < 0) {
            slot = static_cast<int>(cells_.size());
            cells_.push_back({row, column, {}, {}});
        }
        cells_[static_cast<std::size_t>(slot)].formula = std::move(formula);
        cells_[static_cast<std::size_t>(slot)].value = value;
    }

    // No value means either that the cell was never planned or that it was planned without a
    // number; callers treat both as a blank cell.
    Value value(int row, int column) const
    {
        const int slot = at_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                             static_cast<std::size_t>(column)];
        return slot < 0 ? Value() : cells_[static_cast<std::size_t>(slot)].value;
    }

    // Moves the cells out while at_ still points at them, so the grid must not be used afterwards.
    std::vector<ComparisonSheetCell> take() { return std::move(cells_); }

private:
    int columns_;
    std::vector<int> at_;
    std::vector<ComparisonSheetCell> cells_;
};

// Sums the way a spreadsheet's SUM does: cells without a number add nothing.
Value sum_of(const CellGrid& grid, const std::vector<int>& rows, int column)
{
    // Starts from 0, so rows that are all blank give 0 and not "no value", just as SUM does.
    double sum = 0.0;
    for (int row : rows)
        sum += grid.value(row, column).value_or(0.0);
    return sum;
}

QStringList refs_of(const std::vector<int>& rows, int column)
{
    QStringList refs;
    refs.reserve(static_cast<qsizetype>(rows.size()));
    for (int row : rows)
        refs.append(_excel_cell_ref(row, column));
    return refs;
}

// With no rows to sum the formula is empty and the cell keeps the number read from the table. The
// rows' own values must be final before this runs, as the result is worked out at once.
void set_sum(CellGrid& grid, int row, int column, const std::vector<int>& rows)
{
    const QString formula = _excel_sum_refs(refs_of(rows, column));
    if (!formula.isEmpty())
        grid.set(row, column, formula, sum_of(grid, rows, column));
}

// Lowest, Highest and Difference of one row over its offer cells; zeros count, as they do in MIN.
void set_statistics(CellGrid& grid, const ComparisonSheetLayout& layout, int row)
{
    // Reads the row's offer cells from the grid, so on a group row the offer sums must be set
    // first. Offers 100, blank and 80 give Lowest 80, Highest 100 and Difference 20.
    const int low_col = layout.stats_column();
    if (low_col < 0 || layout.offer_count <= 0)
        return;
    QStringList refs;
    Value low, high;
    for (int k = 0; k < layout.offer_count; ++k) {
        const int column = layout.first_offer_column() + k;
        refs.append(_excel_cell_ref(row, column));
        if (const Value v = grid.value(row, column)) {
            low = low ? std::min(*low, *v) : *v;
            high = high ? std::max(*high, *v) : *v;
        }
    }
    const QString joined = refs.join(u',');
    // MIN and MAX over blank cells alone would show 0, which reads like an offer of zero; the
    // COUNT test shows "" instead, matching the missing cached value.
    grid.set(row, low_col, QStringLiteral("=IF(COUNT(%1)=0,\"\",MIN(%1))").arg(joined), low);
    grid.set(row, low_col + 1, QStringLiteral("=IF(COUNT(%1)=0,\"\",MAX(%1))").arg(joined), high);
    const QString low_ref = _excel_cell_ref(row, low_col);
    const QString high_ref = _excel_cell_ref(row, low_col + 1);
    grid.set(row, low_col + 2, QStringLiteral("=IF(OR(%1=\"\",%2=\"\"),\"\",%2-%1)").arg(low_ref, high_ref),
             low && high ? Value(*high - *low) : Value());
}

// Budget % of a summing row: its budget value against its value in the budget offer's column.
void set_budget_percent_of_sums(CellGrid& grid, const ComparisonSheetLayout& layout, int row)
{
    // Needs the row's offer sums and budget sum in place already. Without the budget offer among
    // the compared columns there is nothing to divide by, and the table's percentage stays as a
    // number.
    const int selected = layout.selected_offer_column();
    if (selected < 0 || layout.budget_percent_column() < 0)
        return;
    const Value budget = grid.value(row, layout.budget_value_column());
    const Value base = grid.value(row, selected);
    // A budget value of 450 against 500 gives 90. A missing or zero base gives no value, the case
    // IFERROR turns into "" on the sheet.
    const Value percent = base && *base != 0.0 ? Value(budget.value_or(0.0) / *base * 100.0) : Value();
    grid.set(row, layout.budget_percent_column(),
             QStringLiteral("=IFERROR(%1/%2*100,\"\")")
                 .arg(_excel_cell_ref(row, layout.budget_value_column()), _excel_cell_ref(row, selected)),
             percent);
}

bool is_stem_forbidden(QChar c)
{
    // Control characters that count as blanks are let through here, because collapsing blanks
    // takes care of them.
    return c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'/' || c == u'\\' || c == u'|' ||
           c == u'?' || c == u'*' || (c.category() == QChar::Other_Control && !c.isSpace());
}

// Strips only the ends: "..a.b. " becomes "a.b".
QString trim_blanks_and_dots(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'.'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'.'))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

ComparisonSheetLayout comparison_sheet_layout(Json& package)
{
    ComparisonSheetLayout layout;
    const std::vector<Json*> compared = procurement::_comparison_offers(package);
    layout.offer_count = static_cast<int>(compared.size());
    layout.stats_shown = procurement::_comparison_stats_visible(&package);
    const Json* budget = procurement::_selected_budget_offer(package);
    layout.has_budget_offer = budget != nullptr;
    // Compares addresses, not names or ids: both calls must hand out pointers into this same
    // package. When no pointer agrees, the index stays -1 and the budget columns keep plain
    // numbers.
    for (std::size_t k = 0; k < compared.size(); ++k)
        if (compared[k] == budget)
            layout.budget_offer_index = static_cast<int>(k);
    return layout;
}

std::vector<ComparisonSheetRow> comparison_sheet_rows(const Json& package,
                                                      const std::vector<ComparisonRowMeta>& meta)
{
    // One row per meta entry in the same order, so an index into the result is also the table row.
    std::vector<ComparisonSheetRow> rows;
    rows.reserve(meta.size());
    const Json& package_rows = member(package, "rows");
    for (const ComparisonRowMeta& entry : meta) {
        ComparisonSheetRow row;
        if (entry.type == ComparisonRowMeta::Type::section_header) {
            row.kind = ComparisonSheetRow::Kind::section;
        } else if (entry.type == ComparisonRowMeta::Type::total) {
            row.kind = ComparisonSheetRow::Kind::total;
        } else if (package_rows.is_array() && entry.row_index < package_rows.size() &&
                   package_rows[entry.row_index].is_object()) {
            const Json& package_row = package_rows[entry.row_index];
            // A total can also come from the package's own rows, so the table may hold more than
            // one total row. The total test goes first and wins over the group test.
            if (procurement::_is_total_row(package_row))
                row.kind = ComparisonSheetRow::Kind::total;
            else
                row.kind = procurement::_is_group_row(package_row) ? ComparisonSheetRow::Kind::group
                                                                   : ComparisonSheetRow::Kind::leaf;
            row.code = procurement::_clean_text(member(package_row, "code"));
        } else {
            // A row the package no longer has is written as the table shows it.
            row.kind = ComparisonSheetRow::Kind::section;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QString _excel_cell_ref(int table_row, int column)
{
    // One added for the header row and one because sheet rows count from 1: table row 0, column 4
    // is "E2".
    return sheet_column_letters(column) + QString::number(table_row + 2);
}

QString _excel_sum_refs(const QStringList& references)
{
    return references.isEmpty() ? QString() : sum_formula_of(references);
}

std::vector<ComparisonSheetCell> plan_comparison_cells(const ComparisonSheetLayout& layout,
                                                       const std::vector<ComparisonSheetRow>& rows,
                                                       const std::vector<QStringList>& texts)
{
    if (layout.offer_count <= 0)
        return {};
    // The whole plan is dropped on the first row that does not fit, since one shifted column would
    // put formulas over the wrong figures.
    for (std::size_t r = 0; r < rows.size(); ++r)
        if (r >= texts.size() || texts[r].size() != layout.column_count())
            return {};
    // Column 2 becomes a number too, though no formula here refers to it. With 3 offers,
    // statistics and a budget offer the others are 4 to 6, 7 to 9, 10 and 11, and the grid is 12
    // columns wide.
    std::vector<int> number_columns{2};
    for (int k = 0; k < layout.offer_count; ++k)
        number_columns.push_back(layout.first_offer_column() + k);
    if (layout.stats_column() >= 0)
        for (int k = 0; k < 3; ++k)
            number_columns.push_back(layout.stats_column() + k);
    if (layout.has_budget_offer) {
        number_columns.push_back(layout.budget_percent_column());
        number_columns.push_back(layout.budget_value_column());
    }
    const int columns = *std::max_element(number_columns.begin(), number_columns.end()) + 1;
    CellGrid grid(rows.size(), columns);

    std::vector<int> leaves;
    std::vector<int> groups;
    int total_row = -1;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int row = static_cast<int>(r);
        // Section rows get no cells at all and stay as the table was written.
        if (rows[r].kind == ComparisonSheetRow::Kind::section)
            continue;
        // Every later pass reads its figures from the grid, so all rows need their plain numbers
        // before the first formula is set.
        for (int column : number_columns)
            grid.set(row, column, {}, procurement::_num(Json(to_utf8(texts[r][column]))));
        // Only the first total row gets formulas; a further one keeps the numbers of the table.
        if (rows[r].kind == ComparisonSheetRow::Kind::leaf)
            leaves.push_back(row);
        else if (rows[r].kind == ComparisonSheetRow::Kind::group)
            groups.push_back(row);
        else if (total_row < 0)
            total_row = row;
    }

    // Each leaf joins the groups whose codes begin its own: one lookup per prefix length.
    QHash<QString, std::vector<int>> groups_by_code;
    // Groups sharing a code are all kept, and each of them sums the same leaves.
    for (int row : groups)
        if (!rows[static_cast<std::size_t>(row)].code.isEmpty())
            groups_by_code[rows[static_cast<std::size_t>(row)].code].push_back(row);
    QHash<int, std::vector<int>> children;
    for (int leaf : leaves) {
        const QString& code = rows[static_cast<std::size_t>(leaf)].code;
        // Only prefixes shorter than the code are tried: leaf "1123" looks up "1", "11" and "112",
        // so a group with the code "1123" does not take it. Nested groups each list the leaf
        // itself and never another group, so nothing is counted twice. A leaf without a code joins
        // no group but still counts in the total.
        for (qsizetype length = 1; length < code.size() && !groups_by_code.isEmpty(); ++length) {
            const auto found = groups_by_code.constFind(code.left(length));
            if (found == groups_by_code.constEnd())
                continue;
            for (int group : *found)
                children[group].push_back(leaf);
        }
    }

    const int selected = layout.selected_offer_column();
    const int percent_col = layout.budget_percent_column();
    const int budget_col = layout.budget_value_column();

    // Leaves first: the sums above them start from the leaves' results.
    for (int row : leaves) {
        // An offer of 500 at 90 % gives a budget value of 450. A blank percentage counts as 0, a
        // blank offer gives a blank result. On leaves the percentage stays an input and the value
        // follows it; on summing rows it is the other way round.
        if (layout.has_budget_offer && selected >= 0) {
            const Value base = grid.value(row, selected);
            const Value percent = grid.value(row, percent_col);
            const QString base_ref = _excel_cell_ref(row, selected);
            grid.set(row, budget_col,
                     QStringLiteral("=IF(%1=\"\",\"\",%1*%2/100)")
                         .arg(base_ref, _excel_cell_ref(row, percent_col)),
                     base ? Value(*base * percent.value_or(0.0) / 100.0) : Value());
        }
        set_statistics(grid, layout, row);
    }

    for (int row : groups) {
        const auto found = children.constFind(row);
        // A group without leaves keeps the figures the table shows.
        if (found == children.constEnd())
            continue;
        // Sums come before the percentage and the statistics, which are worked out from this row's
        // sums.
        for (int k = 0; k < layout.offer_count; ++k)
            set_sum(grid, row, layout.first_offer_column() + k, *found);
        if (layout.has_budget_offer) {
            set_sum(grid, row, budget_col, *found);
            set_budget_percent_of_sums(grid, layout, row);
        }
        set_statistics(grid, layout, row);
    }

    if (total_row >= 0) {
        // Sums the leaves and not the groups, which already contain them.
        for (int k = 0; k < layout.offer_count; ++k)
            set_sum(grid, total_row, layout.first_offer_column() + k, leaves);
        if (layout.has_budget_offer) {
            set_sum(grid, total_row, budget_col, leaves);
            set_budget_percent_of_sums(grid, layout, total_row);
        }
        // The total adds up the leaves' statistics instead of comparing the offer totals. With
        // offers 100 and 80 on one leaf and 50 and 70 on another, both offers total 150, but
        // Lowest is 80 + 50 = 130, Highest 170 and Difference 40.
        if (layout.stats_column() >= 0)
            for (int k = 0; k < 3; ++k)
                set_sum(grid, total_row, layout.stats_column() + k, leaves);
    }
    return grid.take();
}

void write_comparison_cells(WorkbookWriter& writer, int sheet, const std::vector<ComparisonSheetCell>& cells,
                            const std::function<CellFormat(int table_row, int column)>& look_of)
{
    for (const ComparisonSheetCell& cell : cells) {
        CellFormat format = look_of ? look_of(cell.table_row, cell.column) : CellFormat();
        // Set after look_of, so it replaces whatever number format the look brought along.
        format.number_format = QStringLiteral("0.00");
        // The writer counts sheet rows from 0, so only the header is added here, while the
        // references inside the formulas count from 1.
        const int row = cell.table_row + 1;
        if (!cell.formula.isEmpty()) {
            // A formula without a number stores "" as its result, so that a reader that does not
            // calculate shows a blank and not 0.
            if (cell.value)
                writer.write_formula(sheet, row, cell.column, cell.formula, format, *cell.value);
            else
                writer.write_formula_text(sheet, row, cell.column, cell.formula, QString(), format);
        } else if (cell.value) {
            writer.write_number(sheet, row, cell.column, *cell.value, format);
        } else {
            // Still written, so that the cell keeps its look and a text that gave no number does
            // not remain among the figures.
            writer.write_string(sheet, row, cell.column, QString(), format);
        }
    }
}

QString _safe_export_filename(const QString& value)
{
    const QString collapsed = value.simplified();
    if (collapsed.isEmpty())
        return QStringLiteral("bid_comparison");
    QString stem;
    stem.reserve(collapsed.size());
    bool in_run = false;
    for (const QChar c : collapsed) {
        const bool forbidden = is_stem_forbidden(c);
        // A run of forbidden characters becomes one "_"; an "_" the user typed stays as it is.
        if (forbidden && !in_run)
            stem.append(u'_');
        else if (!forbidden)
            stem.append(c);
        in_run = forbidden;
    }
    stem = trim_blanks_and_dots(stem.simplified());
    if (stem.size() > kMaxStemLength) {
        qsizetype cut = kMaxStemLength;
        // Cutting between the two halves of a surrogate pair would leave a broken character at the
        // end, so the whole pair goes and 119 units remain.
        if (stem[cut - 1].isHighSurrogate())
            --cut;
        // The cut may leave a blank or a dot at the end, which some file systems drop silently.
        stem = trim_blanks_and_dots(stem.left(cut));
    }
    return stem.isEmpty() ? QStringLiteral("bid_comparison") : stem;
}

} // namespace kelvoran
