#pragma once
// A budget workbook made elsewhere read as manual budget rows: the header found by the comparison
// import's search (Estonian or English column names), each row's figures derived from the columns
// the file has, and the rows put into the project's manual rows, replacing the user's own and
// earlier imported ones or appended after them. Rows that quantity sets, reference objects and
// procurement wrote stay: those write them again on their own, and removing them would change the
// budget at the next opening with nothing edited.

#include "kelvoran/base/json_io.h"
#include "kelvoran/base/workbook.h"
#include "kelvoran/budget/budget_versions.h"
#include "kelvoran/project/budget_section.h"

#include <QString>

#include <optional>

namespace kelvoran {

struct ProjectState;

struct ManualBudgetImport
{
    JsonList rows;
    // Non-empty cells of the number columns that read as no number (counted as 0).
    int unreadable_numbers = 0;
};

// The rows below the header as imported manual rows, source_name recorded as their source.
ManualBudgetImport read_manual_budget_import_rows(const Sheet& sheet, const BudgetImportHeader& header,
                                                  const QString& source_name);

// The first worksheet with a budget header, read; none when no sheet has one.
std::optional<ManualBudgetImport> read_manual_budget_import(const Workbook& workbook,
                                                            const QString& source_name);

// A manual row that a quantity set, a reference object or procurement wrote.
bool is_generated_manual_budget_row(const Json& row);

struct ManualRowCounts
{
    // Typed by the user or imported earlier.
    int own = 0;
    int generated = 0;
};
ManualRowCounts count_manual_budget_rows(const JsonList& rows);

// Replace: the own rows go, the generated ones stay in their order, the imported rows follow them.
// Append: the imported rows follow every existing row.
void put_imported_manual_rows(BudgetSection& budget, JsonList imported, bool replace);

} // namespace kelvoran
