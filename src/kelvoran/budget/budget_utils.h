#pragma once
// When the project budget is rebuilt: the refresh mode the user chose (automatic, manual rows only,
// or off) read from what a project file or the window holds, and the decision every request for a
// rebuild meets. A rebuild walks the whole take-off, so requests that the mode or the tab shown
// hold back only mark the budget out of date.

#include <QString>

namespace kelvoran {

// The stored mode text trimmed and lower-cased when it is "off", "auto" or "manual"; otherwise
// "auto" while the enabled flag is set and "off" when it is not.
QString budget_refresh_mode(const QString& stored_mode, bool enabled);
bool budget_manual_only_mode(const QString& stored_mode, bool enabled);

struct BudgetRefreshRequest
{
    // Forced requests always pass; manual ones (from manual-row operations) also pass in mode
    // "manual", on any tab.
    bool force = false;
    bool manual = false;
    QString mode = QStringLiteral("auto");
    bool budget_tab_shown = false;
    // A rebuild already running: the request is dropped, not queued, and leaves no dirty mark.
    bool rebuilding = false;
};

enum class BudgetRefreshDecision { Drop, MarkDirty, Rebuild };

BudgetRefreshDecision decide_budget_refresh(const BudgetRefreshRequest& request);

} // namespace kelvoran
