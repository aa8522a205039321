// One Finish Layer click decided on a small project at 100 units per metre: what it makes, its
// snapshot, and the refusals for sizes a project file may carry broken.

#include "kelvoran/finishes/finish_layer_click.h"

#include "core/quantities/quantity_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran::finishes {
namespace {

using testing::kPlan;

// Builds a fresh one-wall project for each click and checks what the finish layer decision
// returns. A helper turns a small set of sizes into a wall 400 units (4 m) long with a 1 m by 1 m
// opening, then clicks at a given point. One test follows accepted clicks on both sides of the
// wall through geometry, areas and status text; the other feeds in broken sizes and far or NaN
// points and expects a refusal without parts.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The cases fill this by position, so the field order matters: {0.2, 2.7, std::nullopt, 0.0} sets
// a custom height of 0. An unset optional leaves the wall's own size in force, while a set 0 is a
// value that gets refused.
struct ClickSetup
{
    double footprint = 0.2;
    double height = 2.7;
    std::optional<double> custom_offset;
    std::optional<double> custom_height;
    bool net = true;
};

FinishClickResult click(const ClickSetup& setup, const Point& at)
{
    testing::QuantityProject project(100.0);
    project.state.current_pdf = kPlan;
    const int wall = project.item(QStringLiteral("Wall"), QStringLiteral("Wall 200"));
    project.item_at(wall).footprint_thickness = setup.footprint;
    project.item_at(wall).height = setup.height;
    const Measurement& source = project.add(wall, QStringLiteral("Wall"), {{0, 0}, {400, 0}});
    const int source_id = source.id;
    project.opening({200, 0}, 1.0, 1.0, source_id);
    // A new cache per call, so no case can see quantities computed for another project.
    QuantityCache cache;
    FinishToolSettings settings;
    settings.net_basis = setup.net;
    settings.custom_offset_m = setup.custom_offset;
    settings.custom_height_m = setup.custom_height;
    return finish_layer_click(project.state, cache, at, settings);
}

TEST(FinishLayerClick, AWholeSegmentBesideTheWallWithItsOpeningDeducted)
{
    const FinishClickResult below = click({}, {200, 50});
    ASSERT_EQ(below.refusal, ClickRefusal::None);
    // Stops the test here if there is no part, since parts[0] is read next.
    ASSERT_EQ(below.parts.size(), 1u);
    const Measurement& part = below.parts[0];
    // Half the 0.2 m footprint at 100 units per metre is 10, towards the click at y = 50.
    EXPECT_NEAR(part.points[0].y, 10.0, 1e-9);
    EXPECT_NEAR(part.points[1].y, 10.0, 1e-9);
    EXPECT_NEAR(part.manual_wall_gross_area, 4.0 * 2.7, 1e-9);
    EXPECT_NEAR(part.manual_wall_opening_deduction, 1.0, 1e-9);
    EXPECT_NEAR(part.manual_wall_net_area, 4.0 * 2.7 - 1.0, 1e-9);
    EXPECT_EQ(part.manual_wall_net_note,
              QStringLiteral("Deducted openings: 1 pcs, 1.00 m². Height: 2.70 m."));
    EXPECT_TRUE(part.exclude_opening_links);
    EXPECT_EQ(part.offset_source_mid, std::optional<int>(1));
    EXPECT_EQ(
        click_created_status(below, QStringLiteral("metric")),
        QStringLiteral("Finish layer: created segment from Wall 200, 9.80 m². Click another visible Wall "
                       "segment or right-click/Esc to finish."));
    // The other side, a custom offset of 0.05 m whatever the footprint; gross basis: no note.
    const FinishClickResult above = click({0.0, 2.7, 0.05, std::nullopt, false}, {200, -50});
    ASSERT_EQ(above.refusal, ClickRefusal::None);
    ASSERT_EQ(above.parts.size(), 1u);
    EXPECT_NEAR(above.parts[0].points[0].y, -5.0, 1e-9);
    EXPECT_TRUE(above.parts[0].manual_wall_net_note.isEmpty());
    // The opening is still in the project, but on the gross basis nothing is deducted, so net
    // equals gross.
    EXPECT_DOUBLE_EQ(above.parts[0].manual_wall_opening_deduction, 0.0);
    EXPECT_DOUBLE_EQ(above.parts[0].manual_wall_net_area, above.parts[0].manual_wall_gross_area);
}

TEST(FinishLayerClick, BrokenSizesAreRefusedWithTheirText)
{
    struct Case
    {
        const char* what;
        ClickSetup setup;
        ClickRefusal refusal;
    };
    const Case cases[] = {
        {"footprint NaN", {kNan}, ClickRefusal::NoFootprint},
        {"footprint below 0", {-0.2}, ClickRefusal::NoFootprint},
        {"footprint 1e9", {1e9}, ClickRefusal::NoFootprint},
        {"height NaN", {0.2, kNan}, ClickRefusal::NoHeight},
        {"height 1e9", {0.2, 1e9}, ClickRefusal::NoHeight},
        {"custom height 0", {0.2, 2.7, std::nullopt, 0.0}, ClickRefusal::NoHeight},
        {"custom offset 0", {0.0, 2.7, 0.0}, ClickRefusal::NoOffset},
        {"custom offset NaN", {0.2, 2.7, kNan}, ClickRefusal::NoOffset},
    };
    for (const Case& c : cases) {
        const FinishClickResult result = click(c.setup, {200, 50});
        EXPECT_EQ(result.refusal, c.refusal) << c.what;
        EXPECT_TRUE(result.parts.empty()) << c.what;
        EXPECT_FALSE(click_refusal_status(result.refusal).isEmpty()) << c.what;
    }
    // The sizes are valid here; the point alone decides, 3 m from the wall or NaN.
    EXPECT_EQ(click({}, {200, 300}).refusal, ClickRefusal::NoSource);
    EXPECT_EQ(click({}, {kNan, 50}).refusal, ClickRefusal::NoSource);
}

} // namespace
} // namespace kelvoran::finishes
