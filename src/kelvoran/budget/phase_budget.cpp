#include "kelvoran/budget/phase_budget.h"

#include "kelvoran/base/rounding.h"

#include "kelvoran/budget/budget_row_lookups.h"
#include "kelvoran/budget/budget_values.h"
#include "kelvoran/project/budget_section.h"

#include <cmath>

namespace kelvoran {

namespace {

bool is_empty_cell(const BudgetCell& cell)
{
    return cell.is_text() && cell.text().trimmed().isEmpty();
}

// A price cell of the project row: a number, or a text that reads as one; none for an empty cell.
std::optional<double> price_of(const BudgetRow& row, int column)
{
    const BudgetCell cell = budget_cell(row, column);
    if (is_empty_cell(cell))
        return std::nullopt;
    if (cell.is_number())
        return budget_values::fin(cell.number());
    return read_grouped_decimal_number(cell.text());
}

bool near_zero(const BudgetCell& cell)
{
    return std::abs(_num(cell)) <= 1e-12;
}

// The same row in every phase: its code, name and unit and the prices it is charged at. The items
// behind a row are left out, as a phase may hold only some of them.
QString carry_key(const BudgetRow& row, std::optional<double> material, std::optional<double> labor)
{
    const auto price = [](std::optional<double> value) {
        return value ? QString::number(*value, 'g', 17) : QString();
    };
    const QChar separator(0x1f);
    return budget_cell_text(row, BUDGET_CODE_COL).trimmed() + separator +
           budget_cell_text(row, BUDGET_DESCRIPTION_COL).trimmed() + separator +
           budget_cell_text(row, BUDGET_UNIT_COL).trimmed() + separator + price(material) + separator +
           price(labor);
}

// This phase's share of a total to the cent: the running sum rounded less what the phases before
// it were charged, rounded.
double carried_cents(double& charged, double own)
{
    const double before = round_money(charged);
    charged = budget_values::fin(charged + own);
    return round_money(round_money(charged) - before);
}

} // namespace

std::vector<BudgetRow> _apply_phase_budget_prices(const BudgetSection& budget, const BudgetPriceBooks& books,
                                                  const JsonList* procurement_packages,
                                                  const std::vector<BudgetRow>& rows,
                                                  const std::vector<std::vector<int>>* row_sources,
                                                  PhaseCentCarry* carry)
{
    std::vector<BudgetRow> out = rows;
    const PhaseRowProjectRows project_rows(budget, nullptr);
    for (std::size_t i = 0; i < out.size(); ++i) {
        BudgetRow& row = out[i];
        if (row.size() < 9)
            continue;
        const std::vector<int>* sources =
            row_sources != nullptr && i < row_sources->size() ? &(*row_sources)[i] : nullptr;
        std::optional<double> material;
        std::optional<double> labor;
        QString origin;
        // The project row's own figures, never the table's rounded texts.
        const std::optional<BudgetRow> project = project_rows.find(row, sources);
        if (project) {
            material = price_of(*project, BUDGET_MATERIAL_UNIT_COL);
            labor = price_of(*project, BUDGET_LABOR_UNIT_COL);
            origin = budget_cell_text(*project, BUDGET_PRICE_ORIGIN_COL);
            row = _normalize_budget_display_row(row);
            // The note and the comment come along whatever the prices are.
            row[BUDGET_GROSS_NET_COL] = budget_cell(*project, BUDGET_GROSS_NET_COL);
            row[BUDGET_USER_COMMENT_COL] = budget_cell(*project, BUDGET_USER_COMMENT_COL);
        } else {
            const BudgetRowUnitPrices stored = _manual_units_for_budget_row(budget, books, row);
            material = stored.material;
            labor = stored.labor;
            origin = _manual_price_origin_for_budget_row(budget, books, procurement_packages, row);
        }
        const double quantity = _num(budget_cell(row, BUDGET_QUANTITY_COL));
        std::pair<double, double>* charged = carry != nullptr && (material || labor) && quantity != 0.0
                                                 ? &carry->charged[carry_key(row, material, labor)]
                                                 : nullptr;
        if (material) {
            const double own = budget_values::fin(quantity * *material);
            row[BUDGET_MATERIAL_UNIT_COL] = *material;
            row[BUDGET_MATERIAL_TOTAL_COL] = charged ? carried_cents(charged->first, own) : round_money(own);
        }
        if (labor) {
            const double own = budget_values::fin(quantity * *labor);
            row[BUDGET_LABOR_UNIT_COL] = *labor;
            row[BUDGET_LABOR_TOTAL_COL] = charged ? carried_cents(charged->second, own) : round_money(own);
        }
        // Material and labour to the cent each, the total their sum, as the project budget rounds a
        // row: a phase's rows add up to the project's.
        if (material || labor)
            row[BUDGET_TOTAL_COL] = _num(budget_cell(row, BUDGET_MATERIAL_TOTAL_COL)) +
                                    _num(budget_cell(row, BUDGET_LABOR_TOTAL_COL));
        if (material || labor || !origin.isEmpty()) {
            row = _normalize_budget_display_row(row);
            row[BUDGET_PRICE_ORIGIN_COL] = origin;
        }
    }

    // Group rows without figures show the sums of the rows under their code.
    for (std::size_t g = 0; g < out.size(); ++g) {
        BudgetRow& group = out[g];
        if (group.size() < 9)
            continue;
        const QString code = budget_cell_text(group, BUDGET_CODE_COL).trimmed();
        if (code.isEmpty() || !near_zero(group[BUDGET_QUANTITY_COL]) ||
            !near_zero(group[BUDGET_MATERIAL_UNIT_COL]) || !near_zero(group[BUDGET_LABOR_UNIT_COL]))
            continue;
        double sums[3] = {0.0, 0.0, 0.0};
        bool same_code_run = true;
        for (std::size_t j = 0; j < out.size(); ++j) {
            if (j == g)
                continue;
            const BudgetRow& child = out[j];
            const QString child_code =
                child.size() >= 9 ? budget_cell_text(child, BUDGET_CODE_COL).trimmed() : QString();
            if (j > g && !child_code.isEmpty() && !child_code.startsWith(code))
                same_code_run = false;
            if (child.size() < 9 || child_code.isEmpty() || _num(child[BUDGET_QUANTITY_COL]) <= 0.0)
                continue;
            const bool below = child_code != code && child_code.startsWith(code);
            const bool same = child_code == code && j > g && same_code_run;
            if (!below && !same)
                continue;
            sums[0] += _num(child[BUDGET_MATERIAL_TOTAL_COL]);
            sums[1] += _num(child[BUDGET_LABOR_TOTAL_COL]);
            sums[2] += _num(child[BUDGET_TOTAL_COL]);
        }
        group[BUDGET_MATERIAL_TOTAL_COL] = round_money(budget_values::fin(sums[0]));
        group[BUDGET_LABOR_TOTAL_COL] = round_money(budget_values::fin(sums[1]));
        group[BUDGET_TOTAL_COL] = round_money(budget_values::fin(sums[2]));
    }
    return out;
}

} // namespace kelvoran
