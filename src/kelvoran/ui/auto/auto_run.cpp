/*
 * Guards and finishes a run of an automatic tool that solves on a worker. RunStart notes PDF,
 * page, project generation and number of measurements before the work starts; may_apply compares
 * them with the window once the result is there. refresh_after_run brings values, item list, plan
 * and saved project into line with what the run stored.
 */
#include "kelvoran/ui/auto/auto_run.h"

#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

namespace kelvoran::ui::auto_run {

RunStart::RunStart(const KelvoranQt& win)
    : pdf(win.pdf_section().current_pdf)
    , page(win.pdf_section().current_page)
    , generation(win._change_notices.project_generation)
    , measurement_count(win.takeoff_section().measurements.size())
{
}

bool RunStart::may_apply(KelvoranQt& win, bool cancelled, const QString& cancelled_status,
                         const QString& changed_status) const
{
    // Asked first, so a cancelled run says so even if the page has changed as well.
    if (cancelled) {
        set_status(win, cancelled_status);
        return false;
    }
    if (win._change_notices.project_generation != generation || win.pdf_section().current_pdf != pdf ||
        win.pdf_section().current_page != page ||
        win.takeoff_section().measurements.size() != measurement_count) {
        set_status(win, changed_status);
        return false;
    }
    return true;
}

void refresh_after_run(KelvoranQt& win, const std::vector<int>& created_ids)
{
    // Values come first, so that the list, the plan and the summaries are built from the new
    // numbers.
    guarded_step(win, "_recompute_measurements_values",
                 [&win] { quantity_controller::_recompute_measurements_values(win); });
    guarded_step(win, "_rebuild_items_list_sorted",
                 [&win] { item_tree_controller::rebuild_items_list_sorted(win); });
    announce(win, Change::ItemsChanged | Change::MeasurementsChanged);
    guarded_step(win, "rebuild_measurement_graphics", [&win, &created_ids] {
        measurement_graphics::redraw_with_added_in_steps(win, created_ids);
    });
    win.refresh_summaries();
    win.autosave_project();
}

} // namespace kelvoran::ui::auto_run
