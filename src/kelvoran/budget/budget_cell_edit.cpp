/*
 * Works out where an edit typed into the budget table belongs and changes the stores of a
 * BudgetSection to match. budget_edit_row resolves the table row to an item index, a manual index
 * or nothing; store_budget_price_edit and remove_typed_budget_price take that result and work on
 * the item overrides, the prices kept by code and the manual rows. Both test target and range
 * again, so for an unmapped row only the step that handles the prices under the code runs. Writes
 * made here go through edit() on the store, while tests read it directly. The text helpers keep no
 * state.
 */
#include "kelvoran/budget/budget_cell_edit.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/budget_number.h"
#include "kelvoran/project/budget_section.h"

#include <algorithm>
#include <tuple>

namespace kelvoran {

namespace {

constexpr qsizetype kFullCodeLength = 10;

bool all_digits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

QString _next_full_code(const QString& typed, const QStringList& codes)
{
    const QString code = typed.trimmed();
    // Empty text fails the digit test, and ten or more digits leave no room for a continuation, so
    // both come back merely trimmed.
    if (!all_digits(code) || code.size() >= kFullCodeLength)
        return code;
    const qsizetype width = kFullCodeLength - code.size();
    unsigned long long highest = 0;
    for (const QString& raw : codes) {
        const QString other = raw.trimmed();
        // The exact length keeps codes of another shape out of the count: for "2101" the width is
        // 6, so "2101000003" is read as 3, while "21010003" and "2101-3" are passed over.
        if (other.size() != code.size() + width || !other.startsWith(code))
            continue;
        const QString rest = other.mid(code.size());
        if (!all_digits(rest))
            continue;
        // At most nine digits: always inside the range.
        highest = std::max(highest, rest.toULongLong());
    }
    // The number is padded to the width left over: a highest of 3 becomes 4 and then "000004".
    // With no match highest is still 0 and the new code ends in 1.
    return code + QString::number(highest + 1).rightJustified(width, u'0');
}

QStringList _budget_override_key(const QString& code, const QString& description, const QString& unit)
{
    return {code.trimmed(), description.trimmed(), unit.trimmed()};
}

QStringList _budget_override_key_norm(const QString& code, const QString& description, const QString& unit)
{
    return {code.trimmed().toLower(), description.trimmed().toLower(), _norm_budget_unit(unit)};
}

void set_budget_override_keys(Json& override_map, const QString& code, const QString& description,
                              const QString& unit)
{
    if (!override_map.is_object())
        override_map = Json::object();
    const auto list = [](const QStringList& parts) {
        Json out = Json::array();
        for (const QString& part : parts)
            out.push_back(to_json(part));
        return out;
    };
    override_map["_key"] = list(_budget_override_key(code, description, unit));
    override_map["_key_norm"] = list(_budget_override_key_norm(code, description, unit));
}

// The row's first source is tested before its map entry, so a manual marker wins over an item
// index on the same row. Both tables may be shorter than the row number asks for: each lookup
// checks the size first, and a missing entry counts as absent.
BudgetEditRow budget_edit_row(const BudgetSection& budget, int table_row, bool price_edit)
{
    BudgetEditRow out;
    if (table_row < 0)
        return out;
    const auto r = static_cast<std::size_t>(table_row);
    const int manual_count = static_cast<int>(budget._manual_budget_rows.size());
    const auto manual = [&](int index) {
        out.target = BudgetEditTarget::manual;
        out.index = index;
        out.external = is_external_budget_record(budget._manual_budget_rows[static_cast<std::size_t>(index)]);
        return out;
    };
    const bool marked_by_source = r < budget._budget_row_sources.size() &&
                                  !budget._budget_row_sources[r].empty() &&
                                  manual_index_of_marker(budget._budget_row_sources[r].front()).has_value();
    const bool has_entry = r < budget._budget_row_to_item.size() && budget._budget_row_to_item[r].has_value();
    const int entry = has_entry ? budget._budget_row_to_item[r].value_or(0) : 0;
    // Without a marker in the sources, a negative map entry makes the row manual only for a price
    // edit; for other edits it stays unmapped.
    if (marked_by_source || (price_edit && has_entry && entry < 0)) {
        const int index = _budget_manual_idx_for_table_row(budget, table_row);
        if (index >= 0 && index < manual_count)
            return manual(index);
        // The row is known to be manual but its index is outside the list, so it stays unmapped
        // instead of falling through to the item branch, which is meant for rows without a manual
        // marker.
        return out;
    }
    if (has_entry && entry >= 0) {
        out.target = BudgetEditTarget::item;
        out.index = entry;
    }
    return out;
}

void _remember_code_override(BudgetSection& budget, const QString& code, const Json& override_map)
{
    const QString trimmed = code.trimmed();
    if (trimmed.isEmpty() || !override_map.is_object())
        return;
    budget._budget_code_overrides.edit()[trimmed] = Json(override_map);
}

BudgetPriceEdit read_budget_price_edit(const QString& quantity, const QString& material_unit,
                                       const QString& labor_unit)
{
    return {_num(quantity), _num(material_unit), _num(labor_unit)};
}

std::optional<double> read_typed_budget_number(const QString& text)
{
    return read_grouped_decimal_number(text.trimmed());
}

void remove_typed_budget_price(BudgetSection& budget, const BudgetEditRow& row, const QString& code,
                               int column)
{
    // The two unit prices of an item row or a code are stored together whichever was typed: the
    // row goes back to the book as a whole, its mark and the origin the mark wrote with it.
    const auto forget_typed = [](Json& entry) {
        for (const char* key : {"material_unit", "labor_unit", "manual_price", "price_origin"})
            entry.erase(key);
    };
    if (row.target == BudgetEditTarget::item && row.index >= 0) {
        const auto found = budget._budget_overrides.find(row.index);
        // The read-only search comes first, so the store is opened for editing only when there is
        // an entry to strip, and no empty entry is created. Erasing by key also needs an object
        // and throws on other values.
        if (found != budget._budget_overrides.end() && found->second.is_object()) {
            Json& entry = budget._budget_overrides.edit().at(row.index);
            forget_typed(entry);
            // The total cells were computed from the removed prices, so they go too; otherwise the
            // entry would keep sums of prices it no longer holds. The code and the match keys
            // stay.
            for (const int cell : {BUDGET_MATERIAL_UNIT_COL, BUDGET_LABOR_UNIT_COL, BUDGET_MATERIAL_TOTAL_COL,
                                   BUDGET_LABOR_TOTAL_COL, BUDGET_TOTAL_COL})
                erase_override_cell(entry, cell);
        }
    }
    const QString trimmed_code = code.trimmed();
    if (!trimmed_code.isEmpty()) {
        auto& units = budget._budget_manual_units_by_code.edit();
        units.erase(trimmed_code);
        units.erase(trimmed_code.toLower());
    }
    // A manual row's prices are its own: only the emptied one becomes 0, which the book may fill.
    if (row.target == BudgetEditTarget::manual && row.index >= 0 &&
        row.index < static_cast<int>(budget._manual_budget_rows.size())) {
        Json& manual = budget._manual_budget_rows.edit()[static_cast<std::size_t>(row.index)];
        if (manual.is_object()) {
            const bool labor = column == BUDGET_LABOR_UNIT_COL;
            manual[labor ? "labor_unit" : "material_unit"] = 0.0;
            manual[labor ? "labor" : "material"] = 0.0;
            // Example: with unit prices 12 for material and 5 for labour, emptying labour sets
            // labor_unit and labor to 0 but keeps the mark, as the material price is not 0.
            // Emptying material afterwards finds 0 on the other side and drops the mark. An absent
            // price counts as 0.
            if (_num(manual.value(labor ? "material_unit" : "labor_unit", Json(0.0))) == 0.0) {
                manual.erase("manual_price");
                manual.erase("price_origin");
            }
        }
    }
}

// The three blocks are independent: an item row with a code writes its override and the prices by
// code, an unmapped row with a code only the latter. An item's override receives no quantity here;
// it enters only through the totals.
void store_budget_price_edit(BudgetSection& budget, const BudgetEditRow& row, const QString& code,
                             const QString& description, const QString& unit, const BudgetPriceEdit& edit)
{
    const QString trimmed_code = code.trimmed();
    if (row.target == BudgetEditTarget::item && row.index >= 0) {
        Json& entry = budget._budget_overrides.edit()[row.index];
        if (!entry.is_object())
            entry = Json::object();
        entry["material_unit"] = edit.material_unit;
        entry["labor_unit"] = edit.labor_unit;
        set_override_cell(entry, BUDGET_MATERIAL_UNIT_COL, edit.material_unit);
        set_override_cell(entry, BUDGET_LABOR_UNIT_COL, edit.labor_unit);
        // Quantity 3 with unit prices 10 and 4 gives 30, 12 and 42. Unit and total cells are set
        // together so that the stored row adds up.
        set_override_cell(entry, BUDGET_MATERIAL_TOTAL_COL, edit.material());
        set_override_cell(entry, BUDGET_LABOR_TOTAL_COL, edit.labor());
        set_override_cell(entry, BUDGET_TOTAL_COL, edit.material() + edit.labor());
        if (!trimmed_code.isEmpty())
            entry["code"] = to_json(trimmed_code);
        set_budget_override_keys(entry, trimmed_code, description, unit);
        _mark_manual_price_source(&budget, entry);
    }
    if (!trimmed_code.isEmpty()) {
        Json units = Json::object();
        units["material_unit"] = edit.material_unit;
        units["labor_unit"] = edit.labor_unit;
        set_budget_override_keys(units, trimmed_code, description, unit);
        _mark_manual_price_source(&budget, units);
        _store_budget_manual_units_by_code(budget, trimmed_code, units);
    }
    if (row.target == BudgetEditTarget::manual && row.index >= 0 &&
        row.index < static_cast<int>(budget._manual_budget_rows.size())) {
        Json& manual = budget._manual_budget_rows.edit()[static_cast<std::size_t>(row.index)];
        if (!manual.is_object())
            manual = Json::object();
        manual["quantity"] = edit.quantity;
        manual["material_unit"] = edit.material_unit;
        manual["labor_unit"] = edit.labor_unit;
        manual["material"] = edit.material();
        manual["labor"] = edit.labor();
        _mark_manual_price_source(&budget, manual);
    }
}

QString budget_debug_line(int row, int column, const QString& code, const QString& name, const QString& unit,
                          const QString& value)
{
    // The four texts go in through one arg call: Qt then does not look for place markers inside
    // them, so a name that contains %6 is kept as typed.
    return QStringLiteral("[dbg] row=%1 col=%2 code=%3 name=%4 unit=%5 val=%6")
        .arg(row)
        .arg(column)
        .arg(code, name, unit, value);
}

std::optional<QString> append_formula_reference(const QString& formula, const QString& code,
                                                const QString& reference)
{
    if (code.trimmed().isEmpty())
        return std::nullopt;
    QString text = formula.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("=");
    if (!text.startsWith(u'='))
        return std::nullopt;
    static const QString open_ends = QStringLiteral("=+-*/(");
    // Example: "=2*" takes the reference directly, "=2" gets a "+" before it, and "2+3" was
    // already refused above for want of the "=".
    const bool operand_missing =
        text == QLatin1String("=") || text == QLatin1String("=(") || open_ends.contains(text.back());
    return operand_missing ? text + reference : text + u'+' + reference;
}

} // namespace kelvoran
