#pragma once
// What the stores and the project budget hold for a budget row seen elsewhere (a phase budget row,
// a sub-component budget row): the unit prices typed or stored for it, the price origin of those
// prices, and the project row that stands for the same thing. They only read; none changes a store.

#include "kelvoran/budget/budget_price_match.h"
#include "kelvoran/budget/budget_row.h"
#include "kelvoran/project/budget_section.h"

#include <QStringList>

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvoran {

struct ProjectState;

struct BudgetRowUnitPrices
{
    std::optional<double> material;
    std::optional<double> labor;

    friend bool operator==(const BudgetRowUnitPrices&, const BudgetRowUnitPrices&) = default;
};

// The stored unit prices of a row: its typed prices by code, then the entries of the code, unmapped,
// item and manual-value stores that belong to its code, or to its description and unit; a later
// entry wins over an earlier one. A price none of them gives comes from the price books; a stored 0
// stays 0. Rows of fewer than 6 cells give none.
BudgetRowUnitPrices _manual_units_for_budget_row(const BudgetSection& budget, const BudgetPriceBooks& books,
                                                 const BudgetRow& row);

// The origin of those prices: the first stored entry that names one (links to packages that are
// gone give none), else the price books' origin for the description, else "".
QString _manual_price_origin_for_budget_row(const BudgetSection& budget, const BudgetPriceBooks& books,
                                            const JsonList* procurement_packages, const BudgetRow& row);

// The two lookups above for many rows: the stored entries are read once, each row is then matched
// against what was read. Valid while the stores it was made from stay unchanged.
class BudgetStoredPriceLookup
{
public:
    explicit BudgetStoredPriceLookup(const BudgetSection& budget);
    ~BudgetStoredPriceLookup();
    BudgetStoredPriceLookup(const BudgetStoredPriceLookup&) = delete;
    BudgetStoredPriceLookup& operator=(const BudgetStoredPriceLookup&) = delete;

    BudgetRowUnitPrices units(const BudgetPriceBooks& books, const BudgetRow& row) const;
    QString origin(const BudgetPriceBooks& books, const JsonList* procurement_packages,
                   const BudgetRow& row) const;

private:
    struct Entry;
    std::vector<const Json*> candidates(const QString& code, const QString& description, const QString& name,
                                        const QString& unit) const;
    const BudgetSection& budget_;
    std::vector<Entry> entries_;
};

// The project row that stands for a phase row: the same code, description and unit first, then a
// row sharing a source item with the same description and unit, then the same code; among equals
// the table before the shown rows before all rows, then the first. Without such a row, the one row
// of the same description and unit, when it is the only one gathered. The table rows are the texts
// of the project budget table (null when it is not at hand); the shown and all rows and the sources
// come from the last build. Rows of fewer than 6 cells, and rows with neither code nor name, give
// none.
std::optional<BudgetRow> _project_budget_row_for_phase_row(const BudgetSection& budget,
                                                           const std::vector<QStringList>* table_rows,
                                                           const BudgetRow& row,
                                                           const std::vector<int>* source_items = nullptr);

// The same lookup for many rows: the candidates are read and normalised once, each kept under its
// code and under its description and unit, and a row is then matched against the candidates of its
// own code or description and unit alone, in their order. Valid while the budget and table rows it
// was made from stay unchanged.
class PhaseRowProjectRows
{
public:
    PhaseRowProjectRows(const BudgetSection& budget, const std::vector<QStringList>* table_rows);
    ~PhaseRowProjectRows();
    PhaseRowProjectRows(const PhaseRowProjectRows&) = delete;
    PhaseRowProjectRows& operator=(const PhaseRowProjectRows&) = delete;

    std::optional<BudgetRow> find(const BudgetRow& row, const std::vector<int>* source_items = nullptr) const;

private:
    struct Candidate;
    std::vector<Candidate> candidates_;
    std::unordered_map<QString, std::vector<std::size_t>> by_code_;
    std::map<std::pair<QString, QString>, std::vector<std::size_t>> by_name_unit_;
};

} // namespace kelvoran
