#pragma once
// The price check: which sub-components and budget rows have no material or no labour price in the
// active book, each name once, and the spreadsheet templates the user fills in and imports back
// through the unit prices tab.

#include "kelvoran/prices/price_lookup.h"
#include "kelvoran/project/budget_cell.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran {

struct MissingPriceRow
{
    // Always empty: the template leaves it to the user.
    QString category;
    QString match;
    QString unit;

    friend bool operator==(const MissingPriceRow&, const MissingPriceRow&) = default;
};

struct MissingPrices
{
    std::vector<MissingPriceRow> materials;
    std::vector<MissingPriceRow> labor;

    bool empty() const { return materials.empty() && labor.empty(); }
};

// A sub-component to check: its name and unit.
struct PricedComponent
{
    QString name;
    QString unit;
};

class QuantityEngine;

// The sub-components of every item that has them and a non-empty item context, in item order:
// those are the ones a budget prices. Stored rows that are no maps are passed over.
std::vector<PricedComponent> components_to_price(const QuantityEngine& engine);

// Every component without a material price above 0 goes to the missing materials, without a labour
// price to the missing labour. Budget rows (code, description, quantity, unit, material unit price,
// labour unit price, ...) with fewer than six cells or a quantity that reads as 0 (or not at all)
// are passed over; the others are listed under their description, or their code when it is blank.
// Repeats are kept here.
MissingPrices collect_missing_prices(const std::vector<PricedComponent>& components,
                                     const std::vector<BudgetRow>& budget_rows, const PriceLookup& lookup);

// One row per (match, unit) exactly as written, in the order of first appearance.
std::vector<MissingPriceRow> unique_missing_rows(const std::vector<MissingPriceRow>& rows);

// The dialog's text: "Missing materials:" and "Missing labor:" blocks, each only when it has rows,
// one "- name (unit)" line per row; "No price rule found." when both are empty.
QString missing_prices_text(const MissingPrices& missing);

// Writes "missing_prices_materials_<timestamp>.xlsx" and "missing_prices_labor_<timestamp>.xlsx"
// into folder (created when missing), each only when its list has rows, with the import's headers
// and styled; returns the written paths, the materials file first. Throws on the first failure;
// files written before it stay.
QStringList write_missing_price_templates(const QString& folder,
                                          const std::vector<MissingPriceRow>& materials,
                                          const std::vector<MissingPriceRow>& labor,
                                          const QString& timestamp);

} // namespace kelvoran
