#include "kelvoran/budget/budget_utils.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

TEST(BudgetRefreshMode, StoredTextOrTheEnabledFlag)
{
    const struct
    {
        const char* stored;
        bool enabled;
        const char* mode;
    } cases[] = {
        {"auto", false, "auto"},     {" MANUAL ", true, "manual"}, {"Off", true, "off"},
        {"", true, "auto"},          {"", false, "off"},           {"sometimes", true, "auto"},
        {"sometimes", false, "off"}, {"manual-ish", false, "off"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(budget_refresh_mode(QString::fromLatin1(c.stored), c.enabled), QLatin1String(c.mode))
            << c.stored << " " << c.enabled;
        EXPECT_EQ(budget_manual_only_mode(QString::fromLatin1(c.stored), c.enabled),
                  QLatin1String(c.mode) == QLatin1String("manual"));
    }
}

TEST(BudgetRefreshGate, WhoPassesInWhichMode)
{
    using D = BudgetRefreshDecision;
    const struct
    {
        const char* mode;
        bool force, manual, tab, rebuilding;
        D decision;
    } cases[] = {
        // A running rebuild drops everything, forced requests included.
        {"auto", true, false, true, true, D::Drop},
        {"off", false, true, true, true, D::Drop},
        // Forced requests pass in every mode and on every tab.
        {"off", true, false, false, false, D::Rebuild},
        {"manual", true, false, false, false, D::Rebuild},
        // Off: everything else only marks the budget out of date.
        {"off", false, true, true, false, D::MarkDirty},
        {"off", false, false, true, false, D::MarkDirty},
        // Manual: manual-row requests pass on any tab (the budget in its own window), others wait.
        {"manual", false, true, false, false, D::Rebuild},
        {"manual", false, false, true, false, D::MarkDirty},
        // Auto: plain requests need the Budget tab shown.
        {"auto", false, false, true, false, D::Rebuild},
        {"auto", false, false, false, false, D::MarkDirty},
        {"auto", false, true, false, false, D::Rebuild},
        {" AUTO ", false, false, true, false, D::Rebuild},
    };
    for (const auto& c : cases) {
        const BudgetRefreshRequest request{c.force, c.manual, QString::fromLatin1(c.mode), c.tab,
                                           c.rebuilding};
        EXPECT_EQ(decide_budget_refresh(request), c.decision)
            << c.mode << " force=" << c.force << " manual=" << c.manual << " tab=" << c.tab
            << " rebuilding=" << c.rebuilding;
    }
}

} // namespace
} // namespace kelvoran
