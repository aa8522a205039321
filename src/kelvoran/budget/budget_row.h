#pragma once
// The budget's row records: the 12-cell row of the project and phase budget tables (cells hold a
// number or a text and are addressed by column number), the three widths rows arrive in, the row
// kinds told apart by their cells, and the budget leaf the take-off yields. Plain values, no
// window: the table, the exports, quotes, e-mail and versions all read the same rows.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/budget_cell.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace kelvoran {

inline constexpr int BUDGET_COLUMN_COUNT = 12;
inline constexpr int BUDGET_CODE_COL = 0;
inline constexpr int BUDGET_DESCRIPTION_COL = 1;
inline constexpr int BUDGET_QUANTITY_COL = 2;
inline constexpr int BUDGET_UNIT_COL = 3;
inline constexpr int BUDGET_MATERIAL_UNIT_COL = 4;
inline constexpr int BUDGET_LABOR_UNIT_COL = 5;
inline constexpr int BUDGET_MATERIAL_TOTAL_COL = 6;
inline constexpr int BUDGET_LABOR_TOTAL_COL = 7;
inline constexpr int BUDGET_TOTAL_COL = 8;
inline constexpr int BUDGET_GROSS_NET_COL = 9;
inline constexpr int BUDGET_USER_COMMENT_COL = 10;
inline constexpr int BUDGET_PRICE_ORIGIN_COL = 11;

// The cell of a column, or the empty text for a column past the row's end.
BudgetCell budget_cell(const BudgetRow& row, int column);
QString budget_cell_text(const BudgetRow& row, int column);
QString budget_cell_text(const QStringList& row, int column);

// A widened copy: a 10-cell code-tree row gets an empty comment and price origin; an 11-cell row
// of the earlier layout (price origin in cell 10) gets an empty comment inserted at 10; a shorter
// row is padded with empty texts to 12 cells; a longer one is copied unchanged.
BudgetRow _normalize_budget_display_row(const BudgetRow& row);
// The same widening of the row itself.
void normalize_budget_display_row(BudgetRow& row);

// The quantity of a row by the _num rule; 0 for a row of fewer than 3 cells.
double _row_qty_value(const BudgetRow& row);
double _row_qty_value(const QStringList& row);

// An empty trimmed code and one of the total descriptions ("kokku", "total", "kogu projekt",
// "project total", trimmed, any case).
bool _is_total_budget_row(const BudgetRow& row);
bool _is_total_budget_row(const QStringList& row);
// The description "kogu projekt" or "project total", whatever the code.
bool _is_project_total_row(const BudgetRow& row);
bool _is_project_total_row(const QStringList& row);
bool is_total_budget_description(const QString& description);

// A row whose quantity, material unit price or labour unit price reads above 1e-12 in absolute
// value; with a non-empty trimmed code such a row is a leaf row of the code tree.
bool is_priced_budget_row(const QStringList& row);
bool is_priced_budget_row(const BudgetRow& row);

// A manual row is external when its record has external_budget_import set, and an external group
// when it also has external_budget_group set or an empty unit. Non-map records are neither.
bool is_external_budget_record(const Json& manual_row);
bool is_external_group_record(const Json& manual_row);
// The imported source an external row belongs to: external_budget_source, else source_path, else
// "external" (trimmed; an empty name counts as "external").
QString external_budget_source(const Json& manual_row);

// One priced quantity of the take-off, before the code tree arranges it. An absent unit price means
// cost / quantity, worked out where the row is made.
struct BudgetLeaf
{
    QString evs_code;
    QString class_code;
    QString name;
    QString unit;
    double display_value = 0.0;
    double material_cost = 0.0;
    double labor_cost = 0.0;
    std::optional<double> material_unit;
    std::optional<double> labor_unit;
    QString comment;
    // The item the leaf belongs to; none for earthwork leaves.
    std::optional<int> source_idx;

    friend bool operator==(const BudgetLeaf&, const BudgetLeaf&) = default;
};

// A leaf as a map with every field written (absent prices and source as null), and back; a map
// whose fields are missing or of another type reads them as empty, 0 or absent.
Json budget_leaf_to_json(const BudgetLeaf& leaf);
BudgetLeaf budget_leaf_from_json(const Json& value);

} // namespace kelvoran
