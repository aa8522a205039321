// Every sum over an item's measurements leaves out what a damaged file makes of a bad coordinate
// or value: a sound 10 m x 2.5 m wall keeps its 25 m² in the item total, the tree's sort total, the
// item's context, the row statistics and the budget estimate, beside walls holding NaN or infinite
// numbers; walls at 1e300 or 1e308 give no total that is not a number, however many there are.
#include "kelvoran/base/finite_sum.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/quantities/live_estimate.h"
#include "kelvoran/quantities/wall_layers.h"
#include "quantity_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelvoran {
namespace {

using testing::kPlan;
using testing::QuantityProject;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FiniteSum, LeavesOutWhatIsNoNumberOrOverflows)
{
    double sum = 25.0;
    EXPECT_FALSE(add_finite(sum, kNaN));
    EXPECT_FALSE(add_finite(sum, kInf));
    EXPECT_FALSE(add_finite(sum, -kInf));
    EXPECT_TRUE(add_finite(sum, 1e308));
    EXPECT_FALSE(add_finite(sum, 1e308)) << "the sum would overflow";
    EXPECT_DOUBLE_EQ(sum, 25.0 + 1e308);
}

TEST(FiniteTotals, ASoundWallKeepsItsAreaBesideBrokenOnes)
{
    struct Case
    {
        const char* what;
        PointList points;
        double value;
        int copies;
        // Whether the broken walls count nothing, so the item totals exactly the sound 25 m² (the
        // tree's total adds the stored values, the others the values the geometry gives).
        bool nothing_counts;
    };
    const std::vector<Case> cases = {
        {"NaN coordinates and value", {{kNaN, 0}, {500, kNaN}}, kNaN, 1, true},
        {"a NaN coordinate, an infinite value", {{0, kNaN}, {500, 0}}, -kInf, 1, true},
        {"infinite coordinates and value", {{-kInf, 0}, {kInf, 0}}, kInf, 1, true},
        {"coordinates past the largest double apart", {{-1e308, 0}, {1e308, 0}}, kInf, 3, true},
        {"many walls at 1e308", {{0, 0}, {1e308, 0}}, 1e308, 200, false},
        {"many walls at 1e300", {{0, 0}, {1e300, 1e300}}, 1e300, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuantityProject p;
        const int wall = p.item(QStringLiteral("Wall"), QStringLiteral("Outer wall"));
        p.item_at(wall).height = 2.5;
        p.add(wall, QStringLiteral("Wall"), {{0, 0}, {1000, 0}}, 25.0);
        for (int i = 0; i < c.copies; ++i)
            p.add(wall, QStringLiteral("Wall"), c.points, c.value);
        const auto expect_total = [&c](double total, const char* where) {
            ASSERT_TRUE(std::isfinite(total)) << where;
            if (c.nothing_counts)
                EXPECT_NEAR(total, 25.0, 1e-9) << where;
            else
                EXPECT_GE(total, 25.0) << where;
        };

        QuantityCache cache;
        {
            const QuantityEngine engine(p.state, cache);
            expect_total(engine._aggregate_totals_by_item().total(wall), "item total");
            const std::optional<MeasurementContext> context = engine._item_measurement_context(wall);
            ASSERT_TRUE(context);
            expect_total(context->wall_area, "item context");
            const MeasurementStats stats = item_measurement_stats(engine, wall);
            EXPECT_EQ(stats.count, c.copies + 1);
            expect_total(stats.total, "row statistics");
            QuantityCalculator calculator;
            const std::optional<BudgetEstimate> estimate =
                estimate_budget_qty(build_item_estimate_contexts(engine, wall),
                                    parse_json(R"({"unit": "m2", "calculation_method": "area"})"), calculator,
                                    QStringLiteral("metric"));
            ASSERT_TRUE(estimate);
            expect_total(estimate->quantity, "budget estimate");
        }

        // The tree sorts and marks the item by the stored values.
        const ItemOrderResult order = rebuild_items_sorted(p.state);
        ASSERT_EQ(order.measured_totals.size(), 1u);
        expect_total(order.measured_totals[0], "tree total");
    }
}

} // namespace
} // namespace kelvoran
