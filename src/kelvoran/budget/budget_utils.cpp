/*
 * Settles the refresh mode from a stored text and then, from that mode and the state of the
 * request, whether a rebuild runs now, is only noted or is dropped.
 */
#include "kelvoran/budget/budget_utils.h"

namespace kelvoran {

QString budget_refresh_mode(const QString& stored_mode, bool enabled)
{
    const QString mode = stored_mode.trimmed().toLower();
    if (mode == QLatin1String("off") || mode == QLatin1String("auto") || mode == QLatin1String("manual"))
        return mode;
    return enabled ? QStringLiteral("auto") : QStringLiteral("off");
}

bool budget_manual_only_mode(const QString& stored_mode, bool enabled)
{
    return budget_refresh_mode(stored_mode, enabled) == QLatin1String("manual");
}

BudgetRefreshDecision decide_budget_refresh(const BudgetRefreshRequest& request)
{
    // This test stands before the forced one, so even a forced request cannot start a rebuild
    // inside a running one.
    if (request.rebuilding)
        return BudgetRefreshDecision::Drop;
    if (request.force)
        return BudgetRefreshDecision::Rebuild;
    // With the flag passed as true, an empty or unknown mode text counts as "auto" here.
    const QString mode = budget_refresh_mode(request.mode, true);
    if (mode == QLatin1String("off"))
        return BudgetRefreshDecision::MarkDirty;
    if (mode == QLatin1String("manual") && !request.manual)
        return BudgetRefreshDecision::MarkDirty;
    if (!request.manual && !request.budget_tab_shown)
        return BudgetRefreshDecision::MarkDirty;
    return BudgetRefreshDecision::Rebuild;
}

} // namespace kelvoran
