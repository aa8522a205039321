#pragma once
// The Planyard workbook: the budget (the project's or one phase's) in the layout Planyard imports,
// category rows for the code groups with their level, item rows merged by code, name and unit,
// three price blocks at the budget, client and target percentages, and a comment.

#include "kelvoran/base/json_io.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/budget/planyard_view.h"
#include "kelvoran/exports/budget_workbook.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran {

struct PlanyardEntry
{
    bool category = false;
    // A category's level (top row added); an item's own level text as typed, possibly empty.
    int level = 1;
    QString own_level;
    QString code;
    QString name;
    QString unit;
    double quantity = 0.0;
    double sum = 0.0;
    QStringList comments;
};

// The entries in order: the top category row when it is on, then one per group row (a category)
// and one per distinct code, name and unit of the other rows (an item, quantities and sums added).
// mapping is the budget's Planyard mapping (row key to {"category_level": ...}).
std::vector<PlanyardEntry> planyard_export_entries(const std::vector<BudgetRow>& rows, const Json& mapping,
                                                   const PlanyardRoot& root);

// The sheet "sheet" of the entries.
PlannedSheet planyard_sheet(const std::vector<PlanyardEntry>& entries, const PlanyardRoot& root,
                            const PlanyardPercents& percents);

} // namespace kelvoran
