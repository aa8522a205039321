#include "kelvoran/ui/exports/take_off_sheets.h"

#include "kelvoran/ui/prices/subcomponent_costs.h"
#include "kelvoran/ui/window/main_window.h"

#include <cmath>
#include <set>

namespace kelvoran::ui::budget_workbook_controller {

namespace {

double round_to(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace

std::vector<PlannedRow> subcomponent_rows(KelvoranQt& win)
{
    std::vector<PlannedRow> rows;
    for (const SubcomponentTotal& total : subcomponent_costs::_collect_subcomponent_totals(win)) {
        rows.push_back({PlannedCell::of_text(total.name), PlannedCell::of_text(total.unit),
                        PlannedCell::of_number(round_to(total.quantity, 3)), PlannedCell::of_text(total.items),
                        PlannedCell::of_number(round_to(total.material_cost, 2)),
                        PlannedCell::of_number(round_to(total.labor_cost, 2)),
                        PlannedCell::of_number(round_to(total.material_cost + total.labor_cost, 2))});
    }
    return rows;
}

// Per phase, sub-component and unit: the phase quantity and the names of the items that hold it.
std::vector<PlannedRow> phase_subcomponent_rows(KelvoranQt& win)
{
    std::vector<PlannedRow> rows;
    for (const Phase& phase : win.phases) {
        const QString prefix = phase.name + QStringLiteral(": ");
        for (const SubcomponentSummaryEntry& entry :
             subcomponent_costs::_collect_phase_subcomponent_summary_entries(win, phase.id)) {
            // "{phase}: {name} — {quantity} {unit}"
            QString rest = entry.label.startsWith(prefix) ? entry.label.mid(prefix.size()) : entry.label;
            const qsizetype dash = rest.lastIndexOf(QStringLiteral(" — "));
            const QString name = dash >= 0 ? rest.left(dash) : rest;
            const QString amount = dash >= 0 ? rest.mid(dash + 3) : QString();
            const qsizetype space = amount.indexOf(u' ');
            const QString unit = space >= 0 ? amount.mid(space + 1) : QString();
            const double quantity = (space >= 0 ? amount.left(space) : amount).toDouble();
            std::set<QString> names;
            for (const auto& [item_idx, position] : entry.sub_refs) {
                if (item_idx >= 0 && item_idx < static_cast<int>(win.items.size()))
                    names.insert(win.items[static_cast<std::size_t>(item_idx)].name);
            }
            QStringList joined(names.begin(), names.end());
            rows.push_back({PlannedCell::of_text(phase.name), PlannedCell::of_text(name), PlannedCell::of_text(unit),
                            PlannedCell::of_number(quantity), PlannedCell::of_text(joined.join(QStringLiteral(", ")))});
        }
    }
    return rows;
}

} // namespace kelvoran::ui::budget_workbook_controller
