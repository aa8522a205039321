/*
 * Re-sums the group rows and the project total of a budget from its priced rows, after a build or
 * an edit of the table. The same templates serve the window's text rows and the build's BudgetRow
 * rows; overloads of the cell readers and writers hide the difference. A full re-sum parses the
 * rows once into PreparedRow, adds each priced row to the groups whose code is a prefix of its
 * own, writes those groups and then the total, in that order. ManualRecords tells which rows are
 * manual and finds their stored records, which decide what counts toward the total.
 * _recompute_budget_parents is the narrow variant for one code and leaves the total row alone.
 */
#include "kelvoran/budget/budget_resums.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/budget/budget_values.h"
#include "kelvoran/project/budget_number.h"
#include "kelvoran/project/budget_section.h"

#include <array>
#include <string_view>
#include <unordered_map>

namespace kelvoran {

namespace {

// Total is kept apart from material and labor because an imported total may state a figure that is
// not their sum.
struct Sums
{
    double material = 0.0;
    double labor = 0.0;
    double total = 0.0;

    void add(const Sums& other)
    {
        material += other.material;
        labor += other.labor;
        total += other.total;
    }
};

// Trimmed, because codes are compared by prefix and a leading blank would cut a row off from its
// groups.
template <typename Row> QString code_of(const Row& row)
{
    return budget_cell_text(row, BUDGET_CODE_COL).trimmed();
}

// Writing a re-summed figure: the table's text rows get the table's form ("150,00", "0,0"), the
// rows of a build numbers to the cent; a cell the row lacks is left out either way.
void set_cell(QStringList& row, int column, const QString& text)
{
    if (column < row.size())
        row[column] = text;
}

void set_money(QStringList& row, int column, double value)
{
    set_cell(row, column, budget_money_text(value));
}

void set_quantity(QStringList& row, int column, double value)
{
    set_cell(row, column, budget_quantity_text(value));
}

void set_cell(BudgetRow& row, int column, const QString& text)
{
    if (column < static_cast<int>(row.size()))
        row[static_cast<std::size_t>(column)] = BudgetCell(text);
}

void set_money(BudgetRow& row, int column, double value)
{
    if (column < static_cast<int>(row.size()))
        row[static_cast<std::size_t>(column)] = BudgetCell(budget_values::rounded(_num(value), 2));
}

// Unlike money, a build's quantity is stored unrounded; the text form above keeps only the shown
// decimal.
void set_quantity(BudgetRow& row, int column, double value)
{
    if (column < static_cast<int>(row.size()))
        row[static_cast<std::size_t>(column)] = BudgetCell(_num(value));
}

template <typename Row> void write_sums(Row& row, double material, double labor, double total)
{
    set_money(row, BUDGET_MATERIAL_TOTAL_COL, material);
    set_money(row, BUDGET_LABOR_TOTAL_COL, labor);
    set_money(row, BUDGET_TOTAL_COL, total);
}

double cell_number(const QStringList& row, int column)
{
    return _num(budget_cell_text(row, column));
}

double cell_number(const BudgetRow& row, int column)
{
    return _num(budget_cell(row, column));
}

template <typename Row> Sums row_sums(const Row& row)
{
    return {cell_number(row, BUDGET_MATERIAL_TOTAL_COL), cell_number(row, BUDGET_LABOR_TOTAL_COL),
            cell_number(row, BUDGET_TOTAL_COL)};
}

bool reads_as_number(const QString& text)
{
    // A blank cell must not pass for a zero here: _recompute_budget_parents skips rows by this
    // test.
    return !text.trimmed().isEmpty() && read_decimal_number(text).has_value();
}

// What the re-sums read of a row, each cell parsed once.
struct PreparedRow
{
    // The map keys in recompute_by_prefix are views into this text, so it must not change, nor the
    // vector grow, while that map is in use.
    QString code;
    bool priced = false;
    Sums sums;
};

template <typename Rows> std::vector<PreparedRow> prepare(const Rows& rows)
{
    std::vector<PreparedRow> out;
    out.reserve(rows.size());
    for (const auto& row : rows)
        out.push_back({code_of(row), is_priced_budget_row(row), row_sums(row)});
    return out;
}

// A view of the first `length` characters without a copy. It is valid only while the text lives
// unchanged, and length must not exceed its size.
std::u16string_view view_of(const QString& text, qsizetype length)
{
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(length)};
}

// A row above the leaf with the leaf's very code that is not priced, with only rows of codes
// under the leaf's (or without a code) between the two.
bool has_same_code_group_row(const std::vector<PreparedRow>& rows, std::size_t leaf)
{
    const QString& code = rows[leaf].code;
    // Walks upward from the row just above the leaf to row 0; the decrement inside the test keeps
    // the unsigned index from wrapping.
    for (std::size_t row = leaf; row-- > 0;) {
        const QString& other = rows[row].code;
        if (other == code && !rows[row].priced)
            return true;
        // Any coded row outside the leaf's code ends the search. For a leaf "11", a group "11"
        // above it is found across "111" or a row without a code, but not across "12".
        if (!other.isEmpty() && !other.startsWith(code))
            return false;
    }
    return false;
}

// The manual rows behind the rows: the window's table reads its row map, a build its own.
class ManualRecords
{
public:
    // Keeps pointers into the budget, so the budget must outlive this object and its row map must
    // not be replaced meanwhile.
    explicit ManualRecords(const BudgetSection& budget)
        : budget_(&budget)
        , row_to_item_(&budget._budget_row_to_item)
        , manual_rows_(&budget._manual_budget_rows.get())
    {
    }
    // budget_ stays null here, which makes record() decode the markers itself. Both arguments must
    // outlive the object.
    ManualRecords(const std::vector<std::optional<int>>& row_to_item, const JsonList& manual_rows)
        : row_to_item_(&row_to_item)
        , manual_rows_(&manual_rows)
    {
    }

    bool has_marker(int row) const
    {
        const auto r = static_cast<std::size_t>(row);
        // A negative entry in the row map marks a manual row; a row beyond the map's end or with
        // no entry has no marker.
        return r < row_to_item_->size() && (*row_to_item_)[r] && *(*row_to_item_)[r] < 0;
    }

    // Null when the row has no manual record, or when its marker points past the manual rows, so
    // callers must test the result.
    const Json* record(int row) const
    {
        int index = -1;
        if (budget_ != nullptr) {
            index = _budget_manual_idx_for_table_row(*budget_, row);
        } else if (has_marker(row)) {
            index = manual_index_of_marker(*(*row_to_item_)[static_cast<std::size_t>(row)]).value_or(-1);
            if (index >= static_cast<int>(manual_rows_->size()))
                index = -1;
        }
        return index < 0 ? nullptr : &(*manual_rows_)[static_cast<std::size_t>(index)];
    }

private:
    const BudgetSection* budget_ = nullptr;
    const std::vector<std::optional<int>>* row_to_item_ = nullptr;
    const JsonList* manual_rows_ = nullptr;
};

bool total_leaf(const PreparedRow& row, int index, const ManualRecords& manual)
{
    // A marked manual row counts even without a code or a price, unless its record is an external
    // group, whose figures would repeat those of its members. A marker with no record behind it
    // counts too.
    if (manual.has_marker(index)) {
        const Json* record = manual.record(index);
        return record == nullptr || !is_external_group_record(*record);
    }
    return !row.code.isEmpty() && row.priced;
}

template <typename Row> bool total_row(const PreparedRow& prepared, const Row& row)
{
    return prepared.code.isEmpty() &&
           is_total_budget_description(budget_cell_text(row, BUDGET_DESCRIPTION_COL));
}

// An imported total row shows the project's figures once summed, so its source's own total is
// read from its manual row (as the refresh wrote it there) and from the cells only where the row
// holds none; else every re-sum would count the last project total again.
Sums stated_total(const Json& record, const Sums& cells)
{
    // The record is used as soon as it holds any one of the three figures; only a record with none
    // of them falls back to the cells.
    if (find_member(record, "total") == nullptr && find_member(record, "material") == nullptr &&
        find_member(record, "labor") == nullptr)
        return cells;
    const double material = _num(member(record, "material"));
    const double labor = _num(member(record, "labor"));
    // A missing or blank total is made from the parts: material 100 and labor 50 with no total
    // give 150, while a stated total of 160 is kept.
    const bool no_total = json_to_qstring(member(record, "total")).trimmed().isEmpty();
    return {material, labor, no_total ? material + labor : _num(member(record, "total"))};
}

template <typename Rows>
void recompute_total(Rows& rows, const std::vector<PreparedRow>& prepared, const ManualRecords& manual)
{
    if (rows.empty())
        return;
    // The last row is the project total itself, so both loops stop before it; otherwise it would
    // be added into its own sum.
    const int last = static_cast<int>(rows.size()) - 1;
    Sums native;
    // Both maps are keyed by the source of the imported rows, so that each source's total can
    // stand in for its own leaves.
    std::map<QString, Sums> source_leaves;
    std::map<QString, Sums> source_totals;
    for (int row = 0; row < last; ++row) {
        const PreparedRow& cells = prepared[static_cast<std::size_t>(row)];
        const Json* record = manual.has_marker(row) ? manual.record(row) : nullptr;
        if (record != nullptr && is_external_budget_record(*record)) {
            const QString source = external_budget_source(*record);
            // The total row is tested first, since a marked total row would pass for a leaf as
            // well and be counted with the rows it sums. If a source has several total rows, the
            // last one holds.
            if (total_row(cells, rows[static_cast<std::size_t>(row)]))
                source_totals[source] = stated_total(*record, cells.sums);
            else if (total_leaf(cells, row, manual))
                source_leaves[source].add(cells.sums);
            // Imported rows never reach the native sum; they enter the project through their
            // source below.
            continue;
        }
        if (total_leaf(cells, row, manual))
            native.add(cells.sums);
    }
    Sums project = native;
    for (const auto& [source, leaves] : source_leaves) {
        const auto total = source_totals.find(source);
        // A source adds either its stated total or the sum of its leaves, never both. Leaves of
        // 100 and 200 under a stated total of 320 add 320; without a total row they add 300.
        project.add(total != source_totals.end() ? total->second : leaves);
    }
    // Every total row above the last now gets the project's figures. This has to wait until all
    // sums are final, and it is why stated_total prefers the record over the cells.
    for (int row = 0; row < last; ++row) {
        auto& cells = rows[static_cast<std::size_t>(row)];
        if (!total_row(prepared[static_cast<std::size_t>(row)], cells))
            continue;
        set_quantity(cells, BUDGET_QUANTITY_COL, 0.0);
        set_money(cells, BUDGET_MATERIAL_UNIT_COL, 0.0);
        set_money(cells, BUDGET_LABOR_UNIT_COL, 0.0);
        write_sums(cells, project.material, project.labor, project.total);
        set_cell(cells, BUDGET_PRICE_ORIGIN_COL, QStringLiteral("Calculated project total"));
    }
    auto& total = rows[static_cast<std::size_t>(last)];
    set_cell(total, BUDGET_DESCRIPTION_COL, QStringLiteral("Project total"));
    write_sums(total, project.material, project.labor, project.total);
}

template <typename Rows> void recompute_by_prefix(Rows& rows, const ManualRecords& manual)
{
    if (rows.empty())
        return;
    // A snapshot: later writes to the rows do not show in it unless they are copied back.
    std::vector<PreparedRow> prepared = prepare(rows);
    // Only the codes of rows that are not priced receive sums; a leaf looks its prefixes up among
    // them without making a text of each.
    struct Received
    {
        Sums sums;
        bool any = false;
    };
    std::unordered_map<std::u16string_view, Received> sums;
    for (const PreparedRow& row : prepared) {
        // Rows sharing a code share one entry, as emplace leaves an existing key alone.
        if (!row.priced && !row.code.isEmpty())
            sums.emplace(view_of(row.code, row.code.size()), Received{});
    }
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const PreparedRow& row = prepared[i];
        if (!row.priced || row.code.isEmpty())
            continue;
        // The total stays zero because a group's total is written as material plus labor, whatever
        // totals its leaves show.
        const Sums own{row.sums.material, row.sums.labor, 0.0};
        // A priced "1101" is added to those of "110", "11" and "1" that exist as groups. Each
        // level gets the leaf directly and never another group's sum, so group order does not
        // matter and nothing counts twice.
        for (qsizetype length = row.code.size() - 1; length >= 1; --length) {
            if (const auto it = sums.find(view_of(row.code, length)); it != sums.end()) {
                it->second.sums.add(own);
                it->second.any = true;
            }
        }
        // The loop above covers only shorter codes. A leaf with the very code of a group counts
        // for it only when such a group row stands above it with nothing foreign in between.
        if (const auto it = sums.find(view_of(row.code, row.code.size()));
            it != sums.end() && has_same_code_group_row(prepared, i)) {
            it->second.sums.add(own);
            it->second.any = true;
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        PreparedRow& row = prepared[i];
        if (row.priced || row.code.isEmpty())
            continue;
        // Cannot fail: every row that gets this far put its code into the map above.
        const Received& received = sums.at(view_of(row.code, row.code.size()));
        // A group that no priced row reached keeps the figures it has instead of being set to
        // zero.
        if (!received.any)
            continue;
        const Sums& total = received.sums;
        write_sums(rows[i], total.material, total.labor, total.material + total.labor);
        // recompute_total reads the prepared sums, not the cells, so a manual group row that
        // counts toward the total would otherwise bring in its old figures.
        row.sums = row_sums(rows[i]);
    }
    recompute_total(rows, prepared, manual);
}

} // namespace

QString budget_money_text(double value)
{
    return format_money_shown(_num(value));
}

QString budget_quantity_text(double value)
{
    return format_quantity_shown(_num(value), 1);
}

// Nearest parent first: "1101" gives "110", "11", "1". Every shorter prefix is listed whether or
// not a row has it, and a code of one character or none gives an empty list.
QStringList budget_code_parents(const QString& code)
{
    QStringList parents;
    for (qsizetype length = code.size() - 1; length >= 1; --length)
        parents.push_back(code.left(length));
    return parents;
}

void _recompute_budget_parents(BudgetTableRows& rows, const QString& code,
                               const std::map<QString, int>& code_to_row)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return;
    for (const QString& parent : budget_code_parents(trimmed)) {
        const auto named = code_to_row.find(parent);
        // A prefix without a row, or an index outside the rows, is skipped, so a map that no
        // longer fits the table cannot cause a write out of range.
        if (named == code_to_row.end() || named->second < 0 || named->second >= static_cast<int>(rows.size()))
            continue;
        double material = 0.0;
        double labor = 0.0;
        for (const QStringList& row : rows) {
            const QString other = code_of(row);
            // Only codes strictly longer than the parent's count, which keeps the parent's own row
            // out of its sum.
            if (other.size() <= parent.size() || !other.startsWith(parent))
                continue;
            // A row without a readable quantity, such as a heading with a blank one, is not
            // summed.
            if (!reads_as_number(budget_cell_text(row, BUDGET_QUANTITY_COL)))
                continue;
            const QString material_text = budget_cell_text(row, BUDGET_MATERIAL_TOTAL_COL);
            const QString labor_text = budget_cell_text(row, BUDGET_LABOR_TOTAL_COL);
            // One readable total is enough; the other is then taken through _num.
            if (!reads_as_number(material_text) && !reads_as_number(labor_text))
                continue;
            material += _num(material_text);
            labor += _num(labor_text);
        }
        // Written even when no row qualified, so the parent then shows zeros, unlike in the full
        // re-sum.
        write_sums(rows[static_cast<std::size_t>(named->second)], material, labor, material + labor);
    }
}

void _recompute_parents_by_prefix(BudgetTableRows& rows, const BudgetSection& budget)
{
    recompute_by_prefix(rows, ManualRecords(budget));
}

// The row map must match the rows index for index, since markers are looked up by row position.
void _recompute_parents_by_prefix(std::vector<BudgetRow>& rows,
                                  const std::vector<std::optional<int>>& row_to_item,
                                  const JsonList& manual_rows)
{
    recompute_by_prefix(rows, ManualRecords(row_to_item, manual_rows));
}

bool is_budget_total_leaf(const BudgetTableRows& rows, int row, const BudgetSection& budget)
{
    const QStringList& cells = rows[static_cast<std::size_t>(row)];
    // The sums are left empty because total_leaf looks only at the code, the price flag and the
    // manual record. The row index must be valid, as it is not checked.
    return total_leaf(PreparedRow{code_of(cells), is_priced_budget_row(cells), {}}, row,
                      ManualRecords(budget));
}

void _recompute_budget_total_row(BudgetTableRows& rows, const BudgetSection& budget)
{
    // Group rows keep their figures; only the total rows are rewritten.
    recompute_total(rows, prepare(rows), ManualRecords(budget));
}

} // namespace kelvoran
