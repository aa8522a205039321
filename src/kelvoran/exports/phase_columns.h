#pragma once
// "Phase Columns": the project budget and the budget of every phase group side by side on one
// sheet, a quantity and a sum column per group and the project's own figures at the end. Rows of
// the project and of each group are matched by a key made of their sources (the items and manual
// rows behind them), so a phase budget that numbered a row differently still meets its project row.

#include "kelvoran/budget/budget_row.h"
#include "kelvoran/exports/budget_workbook.h"

#include <QString>

#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace kelvoran {

// (code or "SRC:" + sources, lower-cased description, lower-cased unit).
using BudgetRowKey = std::tuple<QString, QString, QString>;

// The row's key: its trimmed code, replaced by "SRC:" and its distinct sources in ascending order
// when it has any; a code beginning with "UN" (any case) counts as "UN".
BudgetRowKey _budget_row_key(const BudgetRow& row, const std::vector<int>& sources);

// Rows only phases have are sorted by this: codes not beginning with "UN" first, then the natural
// code order, description and unit.
bool phase_column_key_less(const BudgetRowKey& a, const BudgetRowKey& b);

// Rows that are no total rows and either have a code no other row's code extends, or no code and a
// total other than 0.
std::set<std::size_t> _budget_leaf_indexes(const std::vector<BudgetRow>& rows);
// The total of the first total row, else the sum of the leaves' totals.
double _budget_total_sum(const std::vector<BudgetRow>& rows);

using MeasurementShareMap = std::unordered_map<int, double>;
// Every share limited to 0..1, zeros dropped; where one measurement's shares over all groups add
// up past 1, each is divided by that sum, so overlapping groups never count it more than once.
std::vector<MeasurementShareMap>
_normalized_phase_group_ratio_maps(const std::vector<MeasurementShareMap>& maps);

struct PhaseColumnGroup
{
    QString name;
    std::vector<BudgetRow> rows;
    std::vector<std::vector<int>> sources;
};

// The sheet, or none without groups or project rows.
std::optional<PlannedSheet> phase_columns_sheet(const std::vector<BudgetRow>& project_rows,
                                                const std::vector<std::vector<int>>& project_sources,
                                                const std::vector<PhaseColumnGroup>& groups,
                                                const QString& currency_code);

} // namespace kelvoran
