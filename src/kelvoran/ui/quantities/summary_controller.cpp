/*
 * Runs the closing steps after a summary pass or a sub-component edit: the sub-component table,
 * the budget, then the autosave. refresh_summaries leaves the budget to the timer, while
 * force_sublayer_recalc rebuilds it directly and checks the window's two refreshing flags to avoid
 * nested work.
 */
#include "kelvoran/ui/quantities/summary_controller.h"

#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace kelvoran::ui::summary_controller {

void _schedule_budget_refresh(KelvoranQt& win, int delay_ms)
{
    if (win._budget_refresh_mode() != QLatin1String("auto") || !win._budget_tab_is_active()) {
        win.session_section()._budget_dirty = true;
        budget_controller::update_performance_toggle_buttons(win);
        return;
    }
    // A newer request replaces the waiting one with its own delay; without a timer to wait on the
    // request is made at once, forced.
    if (win._budget_refresh_timer == nullptr) {
        win._refresh_budget_views(true);
        return;
    }
    win._budget_refresh_timer->stop();
    // Stopping and starting again makes a burst of edits cause one refresh, after the last edit's
    // delay. A negative delay counts as 0.
    win._budget_refresh_timer->start(std::max(0, delay_ms));
}

void refresh_budget_views(KelvoranQt& win)
{
    budget_controller::refresh_budget_views(win);
    // Guarded separately, so a price book failure does not reach the caller. An exception from the
    // budget rebuild above does, and skips this step.
    guarded_step(win, "refresh_pricebook_tab", [&win] { pricebook_controller::refresh_pricebook_tab(win); });
}

void force_sublayer_recalc(KelvoranQt& win)
{
    win._refresh_last_sublayers();
    if (!win._refreshing_budget_views)
        guarded_step(win, "force_sublayer_recalc_budget", [&win] { refresh_budget_views(win); });
    if (!win._refreshing_summaries)
        win.autosave_project();
}

void refresh_summaries(KelvoranQt& win) noexcept
{
    guarded_step(win, "refresh_summaries", [&win] {
        win._refresh_last_sublayers();
        try {
            _schedule_budget_refresh(win);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "Budget refresh error: %s\n", failure.what());
        }
        win.autosave_project();
    });
}

} // namespace kelvoran::ui::summary_controller
