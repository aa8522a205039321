#pragma once
// What a cell typed into the project budget table does to the budget's stores, on plain values: the
// number a typed cell stands for, the completion of a typed numeric code, which store a table row's
// edits go to, the match keys every by-code entry carries, the stores a typed price writes, and the reference
// a click adds to a quantity formula. The window's cell handler reads the table, calls these and writes the
// table back.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/budget_section.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvoran {

struct ProjectState;

// A trimmed all-digit code shorter than 10 characters is continued to 10 with the next free number
// among the codes given (the largest all-digit continuation of exactly that length, plus 1; 1 when
// there is none), zero-padded: "2101" with "2101000003" present gives "2101000004". Any other code
// is returned trimmed.
QString _next_full_code(const QString& typed, const QStringList& codes);

// The match keys of an override: (code, description, unit) as the cells read, trimmed, and the same
// normalised as the rebuild compares them (code lower case, description trimmed lower case, unit
// by the budget unit key), so that a typed price finds its own row again and no other.
QStringList _budget_override_key(const QString& code, const QString& description, const QString& unit);
QStringList _budget_override_key_norm(const QString& code, const QString& description, const QString& unit);
// Both keys set in an override (made a map when it is none).
void set_budget_override_keys(Json& override_map, const QString& code, const QString& description,
                              const QString& unit);

// Where a table row's stored edits go.
enum class BudgetEditTarget {
    item,
    manual,
    unmapped,
};

struct BudgetEditRow
{
    BudgetEditTarget target = BudgetEditTarget::unmapped;
    // The item index of an item row, the manual index of a manual row; -1 otherwise.
    int index = -1;
    // A manual row whose record came from an imported workbook.
    bool external = false;
};

// The row kind by the row map: a first source that is a manual marker of a row inside the list
// makes a manual row; otherwise an item index in the row's map entry an item row; for a price or
// quantity edit a manual marker in that entry also selects its manual row. Anything else, rows
// outside the map included, is unmapped.
BudgetEditRow budget_edit_row(const BudgetSection& budget, int table_row, bool price_edit);

// A deep copy of the override under the trimmed code in the code overrides, which the rebuild
// applies to every row of that code; nothing for an empty code or an override that is no map.
void _remember_code_override(BudgetSection& budget, const QString& code, const Json& override_map);

// A typed quantity or unit price of a row: the three figures as read and the totals they give.
struct BudgetPriceEdit
{
    double quantity = 0.0;
    double material_unit = 0.0;
    double labor_unit = 0.0;
    double material() const { return quantity * material_unit; }
    double labor() const { return quantity * labor_unit; }
};

BudgetPriceEdit read_budget_price_edit(const QString& quantity, const QString& material_unit,
                                       const QString& labor_unit);

// A number typed over a unit price or a manual row's quantity, read as a price list writes it (a
// comma or a point as the decimal mark, thousands grouped, a minus sign allowed); none for a text
// that is no finite number ("abc", "1e400", "NaN") or is empty, which the cell then refuses or
// treats as its own act: a price typed over is never silently lost to 0.
std::optional<double> read_typed_budget_number(const QString& text);

// An emptied unit price cell (column BUDGET_MATERIAL_UNIT_COL or BUDGET_LABOR_UNIT_COL): an item
// row's override and the code's typed unit prices lose both typed unit prices (they are stored
// together), their cells, the stored totals and the typed-price mark, so that the book prices the
// row again at the next build; a manual row's emptied price becomes 0, and its mark goes once
// both of its unit prices are 0.
void remove_typed_budget_price(BudgetSection& budget, const BudgetEditRow& row, const QString& code,
                               int column);

// The stores a typed quantity or unit price changes: an item row's override gets the unit prices,
// their column cells, the three totals, its code when given and the typed-price mark; a manual row
// gets quantity, unit prices, material and labour and the mark; a code's typed unit prices (as
// written and lower case) get the two unit prices with the mark whatever the row, when the code is
// not empty. The override of an item row also gets its match keys.
void store_budget_price_edit(BudgetSection& budget, const BudgetEditRow& row, const QString& code,
                             const QString& description, const QString& unit, const BudgetPriceEdit& edit);

// The "budget_debug.log" line of an edit.
QString budget_debug_line(int row, int column, const QString& code, const QString& name, const QString& unit,
                          const QString& value);

// The formula after a click on another row's quantity: the reference to the code appended, after
// "+" unless the formula is "=" or "=(" or ends with an operator or "(". None when the formula (an
// empty one counts as "=") does not begin with "=" or the code is empty.
std::optional<QString> append_formula_reference(const QString& formula, const QString& code,
                                                const QString& reference);

} // namespace kelvoran
