#include "kelvoran/ui/quantities/summary_controller.h"

#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace kelvoran::ui::summary_controller {

namespace {

bool budget_tab_is_active(const KelvoranQt& win)
{
    return win.tabs != nullptr && win.tab_budget != nullptr && win.tabs->currentWidget() == win.tab_budget;
}

QString resolved_budget_mode(const KelvoranQt& win)
{
    const QString mode = win._auto_budget_refresh_mode.trimmed().toLower();
    if (mode == QLatin1String("off") || mode == QLatin1String("auto") || mode == QLatin1String("manual"))
        return mode;
    return win._auto_budget_refresh_enabled ? QStringLiteral("auto") : QStringLiteral("off");
}

} // namespace

void _schedule_budget_refresh(KelvoranQt& win, int delay_ms)
{
    if (resolved_budget_mode(win) != QLatin1String("auto") || !budget_tab_is_active(win) ||
        win._budget_refresh_timer == nullptr) {
        if (win._budget_refresh_timer == nullptr && resolved_budget_mode(win) == QLatin1String("auto") &&
            budget_tab_is_active(win)) {
            win._refresh_budget_views(true);
            return;
        }
        win._budget_dirty = true;
        budget_controller::update_performance_toggle_buttons(win);
        return;
    }
    win._budget_refresh_timer->stop();
    win._budget_refresh_timer->start(std::max(0, delay_ms));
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
