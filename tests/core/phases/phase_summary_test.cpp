/*
 * Checks how measured values become the rows of a phase sheet, using one small example for the
 * calls. The ratio map gives the share of a measurement that lies in a phase, and a callback gives
 * the measurement's value. phase_summary_rows adds up value times share per item and asks a second
 * callback for the cost, while phase_subcomponent_rows keeps a row per measurement. An entry in
 * the ratio map is what makes a row: a share of zero counts, a missing entry does not.
 */
#include "kelvoran/phases/phase_summary.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

Item item(const QString& name, const QString& typ, const QString& unit)
{
    Item i;
    i.name = name;
    i.typ = typ;
    i.unit = unit;
    return i;
}

Measurement measurement(int id, int item_idx, double value)
{
    Measurement m;
    m.id = id;
    m.item_idx = item_idx;
    m.pdf_path = "a.pdf";
    m.value = value;
    return m;
}

TEST(PhaseSummary, RowsPerItemAndPerMeasurementZeroSharesIncluded)
{
    Phase a;
    a.id = 4;
    a.name = "A1";
    const std::vector<Phase> phases = {a};
    const std::vector<Item> items = {item("Wall paint", "Area", "m²"), item("Skirting", "Linear", "m")};
    // The skirting's first measurement comes first in the list, so its row comes first.
    const std::vector<Measurement> measurements = {measurement(1, 1, 10.0), measurement(2, 0, 20.0),
                                                   measurement(3, 0, 5.0), measurement(4, 1, 3.0)};
    // Skirting: 10 x 0.5 + 3 x 0 = 5. Wall paint: 20 x 1 + 5 x 0.25 = 21.25. Id 99 belongs to no
    // measurement.
    const PhaseRatios ratios = {{4, {{1, 0.5}, {2, 1.0}, {3, 0.25}, {4, 0.0}, {99, 1.0}}}};
    const PhaseValueFn value = [](const Measurement& m) { return m.value; };
    const PhaseCostFn cost = [](int phase_id, int item_index, double metric) {
        EXPECT_EQ(phase_id, 4);
        // The constant 0.125 shows that cost is asked once per item, on the summed value: 21.25 x
        // 2 + 0.125 = 42.625, rounded to 42.63. Asking per measurement would add it twice.
        return PhaseItemCost{metric * (item_index == 0 ? 2.0 : 1.0), 0.125};
    };

    const std::vector<PhaseSheetRow> summary =
        phase_summary_rows(phases, ratios, measurements, items, value, cost, "metric");
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0].item, "Skirting");
    EXPECT_NEAR(summary[0].value, 5.0, 1e-9);
    EXPECT_NEAR(*summary[0].cost, 5.13, 1e-9) << "5 + 0.125, rounded to 2 decimals";
    EXPECT_EQ(summary[1].item, "Wall paint");
    EXPECT_NEAR(summary[1].value, 21.25, 1e-9);
    EXPECT_NEAR(*summary[1].cost, 42.63, 1e-9);
    EXPECT_EQ(summary[1].phase, "A1");
    EXPECT_EQ(summary[1].unit, "m²");

    const std::vector<PhaseSheetRow> imperial =
        phase_summary_rows(phases, ratios, measurements, items, value, cost, "imperial");
    EXPECT_NEAR(imperial[0].value, 16.404, 1e-9) << "5 m in feet, 3 decimals";

    const std::vector<PhaseSheetRow> rows =
        phase_subcomponent_rows(phases, ratios, measurements, items, value);
    ASSERT_EQ(rows.size(), 4u) << "the unknown id is skipped, the zero share kept";
    EXPECT_NEAR(rows[0].value, 5.0, 1e-9);
    // Rows follow the measurement list, so index 2 is measurement 3: 5 x 0.25 = 1.25.
    EXPECT_NEAR(rows[2].value, 1.25, 1e-9);
    EXPECT_EQ(rows[3].value, 0.0);
    EXPECT_EQ(rows[3].item, "Skirting");
    EXPECT_FALSE(rows[3].cost.has_value());

    // An item measured on the page but wholly outside the phase still has its row, at 0.
    const PhaseRatios outside = {{4, {{1, 0.0}}}};
    const std::vector<PhaseSheetRow> zero =
        phase_summary_rows(phases, outside, measurements, items, value, cost, "metric");
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].value, 0.0);
    EXPECT_TRUE(phase_subcomponent_rows(phases, {}, measurements, items, value).empty());
}

} // namespace
} // namespace kelvoran
