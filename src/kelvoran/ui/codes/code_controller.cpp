/*
 * Connects the item code functions to the open project: the wrappers pass in its counters,
 * classification and code format. Where items may be renumbered, the group keys are noted first,
 * then the codes change, then groups and budget stores are moved to the new codes. The code format
 * is stored before the combo box, budget views and autosave follow.
 */
#include "kelvoran/ui/codes/code_controller.h"

#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/items/item_groups.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace kelvoran::ui::code_controller {

QString assign_evs_code(KelvoranQt& win, const QString& evs_class)
{
    // The kelvoran:: qualifier is needed, as this wrapper has the same name and hides the outer
    // function.
    return kelvoran::assign_evs_code(win.standard_section().evs_code_counters, evs_class,
                                     win.standard_section().classification);
}

QString assign_sub_evs_code(KelvoranQt& win, const QString& evs_class)
{
    return kelvoran::assign_sub_evs_code(win.standard_section().sub_evs_code_counters, evs_class,
                                         win.standard_section().classification,
                                         win.standard_section().sublayer_code_format);
}

void set_sublayer_code_format(KelvoranQt& win, const QString& value)
{
    // A false result ends here, with no budget refresh and no autosave.
    if (!kelvoran::set_sublayer_code_format(win.standard_section().sublayer_code_format, value))
        return;
    show_sublayer_code_format(win);
    // The format is stored whatever these do; the budget shows it at its next refresh.
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(true); });
    guarded_step(win, nullptr, [&win] { win.autosave_project(); });
}

// Groups are keyed by the item code among others, and so are the budget's stores: a renumbered
// item keeps its group and its prices.
bool normalize_codes_non_evs(KelvoranQt& win)
{
    // Has to be built before the renumbering, while the items still carry the codes their groups
    // are keyed by.
    const GroupKeyTracker keys(win.takeoff_section().items);
    CodeRenames renamed;
    const bool changed = kelvoran::normalize_codes_non_evs(
        win.takeoff_section().items, win.standard_section().classification,
        win.standard_section().evs_code_counters, win.standard_section().sub_evs_code_counters, &renamed);
    if (changed)
        keys.carry(win.takeoff_section()._measurement_item_groups, win.takeoff_section().items);
    // Runs whatever the result was, with the renames collected by the call above.
    move_budget_codes(win, renamed);
    return changed;
}

void rebuild_evs_counters(KelvoranQt& win)
{
    const GroupKeyTracker keys(win.takeoff_section().items);
    CodeRenames renamed;
    kelvoran::rebuild_evs_counters(win.takeoff_section().items, win.standard_section().classification,
                                   win.standard_section().evs_code_counters,
                                   win.standard_section().sub_evs_code_counters, &renamed);
    // There is no changed result to test here, so the groups are carried over each time.
    keys.carry(win.takeoff_section()._measurement_item_groups, win.takeoff_section().items);
    move_budget_codes(win, renamed);
}

void rebuild_sub_evs_counters(KelvoranQt& win)
{
    win.standard_section().sub_evs_code_counters =
        kelvoran::rebuild_sub_evs_counters(win.takeoff_section().items);
}

void show_sublayer_code_format(KelvoranQt& win)
{
    QComboBox* combo = win.cb_sublayer_code_format;
    if (combo == nullptr)
        return;
    const int index = combo->findData(win.standard_section().sublayer_code_format);
    // findData gives -1 for a format the combo does not offer, and the selection then stays as it
    // was.
    if (index < 0 || index == combo->currentIndex())
        return;
    // Without the blocker, showing the stored format could run the combo's handler as if the user
    // had chosen it.
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

// The kind of change is ignored: any notice brings the combo in line with the stored format.
void on_change(KelvoranQt& win, Change)
{
    guarded_step(win, "open_project_code_format", [&win] { show_sublayer_code_format(win); });
}

void connect_code_controls(KelvoranQt& win)
{
    QComboBox* combo = win.cb_sublayer_code_format;
    // The format is read from the item's data, not its label, matching the findData lookup above.
    bind(win, combo, "set_sublayer_code_format",
         [&win, combo] { set_sublayer_code_format(win, combo->currentData().toString()); });
}

} // namespace kelvoran::ui::code_controller
