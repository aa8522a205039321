/*
 * Supports a budget table that is patched in place when a manual row comes or goes: it builds the
 * row's record, checks shown cells against it, finds its place in code order and makes the changed
 * texts. Table cells are read by one number reader, so the match check and the project total
 * accept the same spellings. The row map is a set of parallel lists in BudgetSection that must
 * line up with the table rows. Inserting and removing first bring those lists to one length, then
 * change them at the same position, and last derive the manual index map from the row-to-item
 * list.
 */
#include "kelvoran/budget/manual_budget_rows.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_codes.h"
#include "kelvoran/budget/budget_resums.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/budget_section.h"

#include <cmath>

#include <algorithm>
#include <tuple>

namespace kelvoran {

namespace {

// Quantities are shown with one decimal, so a stored 12.34 stands in the table as 12.3; that
// difference of 0.04 must still count as a match.
constexpr double kMatchTolerance = 0.05;

double cell_number(const QString& text)
{
    return read_budget_cell_number(text).value_or(0.0);
}

// Takes a JSON number as it is and reads a JSON string like a table cell, so a stored "2,5"
// compares as 2.5. A missing key, null or another type gives 0, as an unreadable cell does.
double record_number(const Json& row, const char* key)
{
    const auto found = row.find(key);
    if (found == row.end())
        return 0.0;
    if (found->is_number())
        return found->get<double>();
    if (found->is_string())
        return cell_number(json_to_qstring(*found));
    return 0.0;
}

QString record_text(const Json& row, const char* key)
{
    return manual_row_text(row, key).trimmed();
}

// Entries that give no manual index keep their value, and so do markers up to the deleted one;
// only rows behind the gap get a new marker.
void shift_marker(int& entry, int deleted_manual_index)
{
    if (const std::optional<int> manual = manual_index_of_marker(entry);
        manual && *manual > deleted_manual_index)
        entry += 1;
}

// Starts from none for every row, so nothing stale survives a shift. Must run after
// _budget_row_to_item has its final entries, since the markers are read from there.
void rebuild_manual_row_map(BudgetSection& budget)
{
    budget._budget_manual_row_map.assign(budget._budget_row_to_item.size(), std::nullopt);
    for (std::size_t r = 0; r < budget._budget_row_to_item.size(); ++r) {
        if (const auto& entry = budget._budget_row_to_item[r])
            budget._budget_manual_row_map[r] = manual_index_of_marker(*entry);
    }
}

// A negative position inserts at the front and one past the end appends, so the iterator stays
// within the list.
template <typename List, typename Value> void insert_at(List& list, int at, Value value)
{
    const auto position = std::min(static_cast<std::size_t>(std::max(at, 0)), list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(value));
}

// Unlike insert_at, a position outside the list is ignored instead of clamped, so no neighbouring
// row is erased in its place.
template <typename List> void erase_at(List& list, int at)
{
    if (at >= 0 && static_cast<std::size_t>(at) < list.size())
        list.erase(list.begin() + at);
}

} // namespace

QString budget_match_unit_key(const QString& unit)
{
    QString key = unit.trimmed().toLower();
    key.replace(QStringLiteral("^2"), QStringLiteral("2"));
    key.replace(QStringLiteral("^3"), QStringLiteral("3"));
    key.replace(QChar(0x00B2), u'2');
    key.replace(QChar(0x00B3), u'3');
    // Blanks go before the table below is searched, so it needs no spaced forms: "Sq M" becomes
    // "sqm" and then "m2". A unit not in the table, such as "pcs", comes back in its compact form.
    QString compact;
    compact.reserve(key.size());
    for (const QChar c : key) {
        if (!c.isSpace())
            compact.append(c);
    }
    static const std::pair<const char*, const char*> spelled[] = {
        {"sqm", "m2"},   {"squaremeter", "m2"}, {"squaremeters", "m2"}, {"sq.m", "m2"},
        {"cbm", "m3"},   {"cubicmeter", "m3"},  {"cubicmeters", "m3"},  {"cu.m", "m3"},
        {"sqft", "ft2"}, {"squarefeet", "ft2"}, {"squarefoot", "ft2"},  {"sq.ft", "ft2"},
        {"cuft", "ft3"}, {"cubicfeet", "ft3"},  {"cubicfoot", "ft3"},   {"cu.ft", "ft3"},
    };
    for (const auto& [from, to] : spelled) {
        if (compact == QLatin1String(from))
            return QString::fromLatin1(to);
    }
    return compact;
}

Json new_manual_budget_row(const QString& code, const QString& description, const QString& unit,
                           const QString& comment, const QString& price_origin)
{
    Json row = Json::object();
    row["code"] = to_json(code);
    row["name"] = to_json(description.trimmed());
    row["quantity"] = 0.0;
    row["unit"] = to_json(unit);
    row["material_unit"] = 0.0;
    row["labor_unit"] = 0.0;
    row["material"] = 0.0;
    row["labor"] = 0.0;
    row["comment"] = to_json(comment);
    row["price_origin"] = to_json(price_origin);
    return row;
}

bool manual_budget_row_matches_cells(const QStringList& cells, const Json& row)
{
    if (!row.is_object())
        return false;
    const auto cell = [&cells](int column) { return budget_cell_text(cells, column); };
    if (cell(BUDGET_CODE_COL).trimmed() != record_text(row, "code"))
        return false;
    if (cell(BUDGET_DESCRIPTION_COL).trimmed() != record_text(row, "name"))
        return false;
    if (budget_match_unit_key(cell(BUDGET_UNIT_COL)) != budget_match_unit_key(manual_row_text(row, "unit")))
        return false;
    // Row totals, comment and price origin are not compared, so a difference there does not stop a
    // match.
    const std::pair<int, const char*> figures[] = {
        {BUDGET_QUANTITY_COL, "quantity"},
        {BUDGET_MATERIAL_UNIT_COL, "material_unit"},
        {BUDGET_LABOR_UNIT_COL, "labor_unit"},
    };
    for (const auto& [column, key] : figures) {
        if (std::abs(cell_number(cell(column)) - record_number(row, key)) > kMatchTolerance)
            return false;
    }
    return true;
}

int budget_fast_insert_row_for_code(const QStringList& codes_above_total, const CodeMap& lookup,
                                    const QString& code)
{
    const int total_row = static_cast<int>(codes_above_total.size());
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty())
        return total_row;
    const BudgetCodeOrderKey key = _budget_code_order_key(lookup, trimmed);
    for (int r = 0; r < total_row; ++r) {
        // The comparison is strict, so a new row lands behind rows with an equal key. If the rows
        // hold 100, blank and 300 and the keys sort by number, 200 goes to row 2, after the blank
        // one, and a second 100 goes there too.
        const QString other = codes_above_total[r].trimmed();
        if (!other.isEmpty() && _budget_code_order_key(lookup, other) > key)
            return r;
    }
    return total_row;
}

std::optional<double> read_budget_cell_number(const QString& text)
{
    return read_decimal_number(text.trimmed());
}

BudgetTotalCells shifted_budget_total(const QString& old_material, const QString& old_labor, double material,
                                      double labor)
{
    const std::optional<double> m = read_budget_cell_number(old_material);
    const std::optional<double> l = read_budget_cell_number(old_labor);
    // One unreadable total voids both, so the sum never builds on half a pair: "100,00" and "abc"
    // with 20 and 5 added give 20, 5 and 25, while "100,00" and "50,00" give 120, 55 and 175.
    const double base_material = m && l ? *m : 0.0;
    const double base_labor = m && l ? *l : 0.0;
    const double new_material = base_material + material;
    const double new_labor = base_labor + labor;
    return {budget_money_text(new_material), budget_money_text(new_labor),
            budget_money_text(new_material + new_labor)};
}

QString _fmt_budget_cell_value(const BudgetCell& value, int column)
{
    if (value.is_text())
        return value.text();
    if (column == BUDGET_QUANTITY_COL)
        return budget_quantity_text(value.number());
    // The range check relies on the money columns lying side by side, from the material unit price
    // to the total.
    if (column >= BUDGET_MATERIAL_UNIT_COL && column <= BUDGET_TOTAL_COL)
        return budget_money_text(value.number());
    return value.text();
}

void insert_budget_row_map_entry(BudgetSection& budget, int at, std::optional<int> marker,
                                 const BudgetRow& shown)
{
    const std::size_t rows = budget._budget_row_to_item.size();
    // Levelling the lists to the old row count makes the position mean the same table row in all
    // of them. The count is taken before the insert, because the size check further down compares
    // with the unpatched table.
    budget._budget_row_sources.resize(rows);
    budget._budget_row_manual_ids.resize(rows, 0);
    // Stays 0 for a group row or an item index, the value the padding uses too.
    std::uint64_t identity = 0;
    if (marker) {
        if (const std::optional<int> manual = manual_index_of_marker(*marker))
            identity = manual_row_identity(budget, *manual);
    }
    insert_at(budget._budget_row_to_item, at, marker);
    insert_at(budget._budget_row_sources, at, marker ? std::vector<int>{*marker} : std::vector<int>{});
    insert_at(budget._budget_row_manual_ids, at, identity);
    // A list of shown rows shorter than the table does not line up with it, so it is left as it
    // is.
    if (budget._last_budget_evs_rows.size() >= rows)
        insert_at(budget._last_budget_evs_rows, at, shown);
    rebuild_manual_row_map(budget);
}

void remove_budget_row_map_entry(BudgetSection& budget, int at, int deleted_manual_index)
{
    const std::size_t rows = budget._budget_row_to_item.size();
    budget._budget_row_sources.resize(rows);
    budget._budget_row_manual_ids.resize(rows, 0);
    erase_at(budget._budget_row_to_item, at);
    erase_at(budget._budget_row_sources, at);
    erase_at(budget._budget_row_manual_ids, at);
    if (budget._last_budget_evs_rows.size() >= rows)
        erase_at(budget._last_budget_evs_rows, at);
    // The row list and the sources both hold markers, so both are shifted by the same rule;
    // otherwise a row and its sources would name different manual rows.
    for (auto& entry : budget._budget_row_to_item) {
        if (entry)
            shift_marker(*entry, deleted_manual_index);
    }
    for (auto& sources : budget._budget_row_sources) {
        for (int& source : sources)
            shift_marker(source, deleted_manual_index);
    }
    rebuild_manual_row_map(budget);
}

} // namespace kelvoran
