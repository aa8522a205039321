#include "kelvoran/ui/exports/take_off_sheets.h"

#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/prices/subcomponent_costs.h"
#include "kelvoran/ui/window/main_window.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kelvoran::ui::budget_workbook_controller {

// Per phase, sub-component and unit: the phase quantity and the names of the items that hold it.
std::vector<PlannedRow> phase_subcomponent_rows(KelvoranQt& win)
{
    // One collection over all phases: asked phase by phase, every call would work out the shares
    // of every measurement in every phase again.
    QStringList names;
    for (const Phase& phase : win.phase_section().phases)
        names.append(phase.name);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    std::vector<PlannedRow> rows;
    for (const SubcomponentSummaryEntry& entry :
         subcomponent_costs::_collect_phase_subcomponent_summary_entries(win, std::nullopt)) {
        // "{phase}: {name} — {quantity} {unit}"
        QString phase;
        for (const QString& name : names) {
            if (entry.label.startsWith(name + QStringLiteral(": "))) {
                phase = name;
                break;
            }
        }
        const QString rest = phase.isEmpty() ? entry.label : entry.label.mid(phase.size() + 2);
        const qsizetype dash = rest.lastIndexOf(QStringLiteral(" — "));
        const QString name = dash >= 0 ? rest.left(dash) : rest;
        const QString amount = dash >= 0 ? rest.mid(dash + 3) : QString();
        const qsizetype space = amount.indexOf(u' ');
        const QString unit = space >= 0 ? amount.mid(space + 1) : QString();
        const double quantity = (space >= 0 ? amount.left(space) : amount).toDouble();
        std::set<QString> items;
        for (const auto& [item_idx, position] : entry.sub_refs) {
            if (item_idx >= 0 && item_idx < static_cast<int>(win.takeoff_section().items.size()))
                items.insert(win.takeoff_section().items[static_cast<std::size_t>(item_idx)].name);
        }
        const QStringList joined(items.begin(), items.end());
        rows.push_back({PlannedCell::of_text(phase), PlannedCell::of_text(name), PlannedCell::of_text(unit),
                        PlannedCell::of_number(quantity),
                        PlannedCell::of_text(joined.join(QStringLiteral(", ")))});
    }
    return rows;
}

} // namespace kelvoran::ui::budget_workbook_controller
