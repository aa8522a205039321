// Doors and windows placed with the opening tool in the real window, offscreen, on a project file
// the test writes: a scaled page with two walls and a facade.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/user_memory_section.h"
#include "kelvoran/ui/items/item_flow_seams.h"
#include "ui/event_wait.h"
#include "ui/openings/opening_flow_page.h"

namespace kelvoran::ui {
namespace {

using namespace testing_openings;

class OpeningPlacementFlowTest : public OpeningFlowPage
{
};

TEST_F(OpeningPlacementFlowTest, WindowsPlacedOnWallsAndAFacadeAndUndoneToNothing)
{
    ASSERT_GT(pxpm, 0.0);
    const std::size_t steps_before = win->history_section()._undo_stack.size();
    win->_refresh_summaries_now();
    const double gross = brick_total();
    ASSERT_NEAR(gross, 2 * 4 * 2.5, 1e-6);

    // A form left without rows: the new item gets the built-in rows.
    answer_form = name_by_kind_without_rows;
    choose_tool("Window");
    EXPECT_EQ(win->mode, ToolMode::Opening);
    EXPECT_EQ(win->lbl_status->text(), QString::fromLatin1(wall_opening_controller::kOpeningToolStatus));

    // Just below the middle of wall A.
    click({a0.x() + 2 * pxpm, a0.y() + 6});
    ASSERT_EQ(openings(), 1);
    // Its first opening moved the new item ahead of Zeta: the item that received it is active.
    EXPECT_LT(window_item(), testing::item_index(win->takeoff_section().items, "Zeta"));
    // The area item of the name is no opening item: a Count item "Window" is made beside it.
    EXPECT_EQ(item_count("Window", "Area"), 1);
    EXPECT_EQ(item_count("Window", "Count"), 1);
    const int item = window_item();
    ASSERT_GE(item, 0);
    const Measurement first = win->takeoff_section().measurements.back();
    EXPECT_EQ(first.item_idx, item);
    EXPECT_EQ(first.opening_link_mid, std::optional<int>(kWallA));
    EXPECT_EQ(label_text(first.id), QStringLiteral("Window - 1.000 pcs (1.00x1.00 m)"));
    EXPECT_EQ(win->takeoff_section().items[static_cast<std::size_t>(item)].subcomponents.size(), 8u);
    kelvoran::testing::wait_until([&] { return win->page_table->rowCount() == 8; });
    ASSERT_EQ(win->page_table->rowCount(), 8);
    EXPECT_EQ(win->page_table->item(0, 1)->text(), QStringLiteral("Window reveal construction: 3.00 m"));
    EXPECT_EQ(win->mode, ToolMode::Opening);
    EXPECT_EQ(win->active_item_index, std::optional<int>(item));
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps_before + 1);
    EXPECT_EQ(win->history_section()._undo_stack.back().fields["note"],
              opening_controller::kAddOpeningUndoNote);

    // After the summary pass wall A counts 1 m² less.
    win->_refresh_summaries_now();
    EXPECT_NEAR(brick_total(), gross - 1.0, 1e-6);

    // The delayed re-activations find the item again, wherever it is now.
    win->active_item_index.reset();
    kelvoran::testing::wait_until(
        [&] { return win->active_item_index == std::optional<int>(window_item()); });
    ASSERT_EQ(win->active_item_index, std::optional<int>(window_item()));

    // The next clicks go to the same item: one on wall B, one inside the facade.
    click({b0.x() + pxpm, b0.y() - 4});
    click({f0.x() + 1.5 * pxpm, f0.y() + 1.5 * pxpm});
    ASSERT_EQ(openings(), 3);
    EXPECT_EQ(item_count("Window", "Count"), 1);
    const Measurement& second =
        win->takeoff_section().measurements[win->takeoff_section().measurements.size() - 2];
    const Measurement& third = win->takeoff_section().measurements.back();
    EXPECT_EQ(second.item_idx, window_item());
    EXPECT_EQ(third.item_idx, window_item());
    EXPECT_EQ(second.opening_link_mid, std::optional<int>(kWallB));
    EXPECT_EQ(third.opening_link_mid, std::optional<int>(kFacade));
    win->_refresh_summaries_now();
    EXPECT_NEAR(brick_total(), gross - 2.0, 1e-6);

    // Undo past the first: no opening and no item made for them.
    for (int i = 0; i < 3; ++i)
        state_controller::action_undo(*win);
    EXPECT_EQ(openings(), 0);
    EXPECT_EQ(item_count("Window", "Count"), 0);
    EXPECT_EQ(item_count("Window", "Area"), 1);
    EXPECT_EQ(win->history_section()._undo_stack.size(), steps_before);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}

TEST_F(OpeningPlacementFlowTest, ADoorGetsItsOwnItemAndRowsAndTheOverrideFileIsWrittenOnlyOnChange)
{
    const QString overrides = opening_layer_overrides_write_path();
    TempHome::write_text(overrides, "{\"door\": {\"lintel\": ");
    load_opening_layer_overrides(*win);

    // A window first: the Door tool then places doors, not windows on the active Window item. The
    // forms bring no rows, so there is nothing new to remember.
    answer_form = name_by_kind_without_rows;
    choose_tool("Window");
    click({b0.x() + pxpm, b0.y() - 5});
    choose_tool("Door");
    click({a0.x() + pxpm, a0.y() - 5});
    ASSERT_EQ(openings(), 2);
    EXPECT_EQ(win->takeoff_section().measurements.back().opening_kind, QStringLiteral("door"));
    const int door = find_opening_item(win->takeoff_section().items, QStringLiteral("Door"));
    ASSERT_GE(door, 0);
    const Item& item = win->takeoff_section().items[static_cast<std::size_t>(door)];
    EXPECT_EQ(item.subcomponents.size(), 6u);
    EXPECT_EQ(item.opening_default_kind, QStringLiteral("door"));
    EXPECT_EQ(item.evs_class, QStringLiteral("43"));
    EXPECT_EQ(item.unit, QStringLiteral("pcs"));
    EXPECT_DOUBLE_EQ(win->takeoff_section().measurements.back().value, 1.0);
    // Nothing new to remember: the damaged file is left as it was.
    EXPECT_EQ(TempHome::read_all(overrides), QByteArray("{\"door\": {\"lintel\": "));
    EXPECT_FALSE(QFileInfo::exists(unreadable_backup_path(overrides)));

    // A placement that brings a new name: the damaged file is kept aside, then written.
    Json data = win->memory_section()._opening_defaults;
    data["layer_overrides"] = Json::array({Json{{"role", "lintel"}, {"name", "Steel lintel"}}});
    item_flow_seams(*win)._add_opening(*win, a0.x() + 3 * pxpm, a0.y() + 5, data);
    ASSERT_EQ(openings(), 3);
    EXPECT_EQ(TempHome::read_all(unreadable_backup_path(overrides)), QByteArray("{\"door\": {\"lintel\": "));
    const std::optional<Json> written = try_read_json_file(overrides);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ((*written)["door"]["lintel"]["name"], "Steel lintel");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}

// The rows an edited opening item gets from the opening form's result: numbered under its class,
// laid over the old rows of the same role and name.
TEST_F(OpeningPlacementFlowTest, AnEditedOpeningItemsRowsComeFromTheResultUnderItsClass)
{
    const auto& build = item_flow_seams(*win).build_opening_subcomponents;
    ASSERT_TRUE(build);
    const std::vector<Json> old_rows = {
        Json{{"name", "Sill"}, {"role", "sill"}, {"unit_price", 40.0}, {"evs_class", "421-1"}},
    };
    const Json result = {{"kind", "window"},
                         {"evs_class", "44"},
                         {"width", 1.2},
                         {"height", 1.4},
                         {"sublayers", Json::array({Json{{"name", "Sill"}, {"calc", "window sill"}},
                                                    Json{{"name", "Leaf"}, {"calc", "opening count"}}})}};
    const std::vector<Json> rows = build(*win, result, old_rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["role"], "sill");
    EXPECT_DOUBLE_EQ(rows[0]["unit_price"].get<double>(), 40.0);
    EXPECT_DOUBLE_EQ(rows[0]["parameters"]["width"].get<double>(), 1.2);
    // A leaf without a code takes the class, numbered in the project's child-code format.
    const QString leaf_code = json_string(rows[1], "evs_class");
    EXPECT_TRUE(leaf_code.startsWith(QStringLiteral("44")) && leaf_code.size() > 2)
        << leaf_code.toStdString();
    EXPECT_EQ(rows[1]["type"], "opening_auto");
    // A result without rows leaves the item's rows as they are.
    EXPECT_TRUE(build(*win, Json{{"kind", "door"}}, old_rows).empty());
}

TEST_F(OpeningPlacementFlowTest, StaleLinksAreMadeGoodBeforeTheSummaryPassOnlyWhileMarked)
{
    choose_tool("Window");
    click({a0.x() + 2 * pxpm, a0.y() + 6});
    ASSERT_EQ(openings(), 1);
    Measurement& placed = win->takeoff_section().measurements.back();
    ASSERT_EQ(placed.opening_link_mid, std::optional<int>(kWallA));
    const int id = placed.id;
    const auto link = [this, id] {
        for (const Measurement& m : win->takeoff_section().measurements) {
            if (m.id == id)
                return m.opening_link_mid;
        }
        return std::optional<int>(-1);
    };

    // A link to the opening itself while nothing marks it stale: the pass leaves it.
    placed.opening_link_mid = id;
    win->_refresh_summaries_now();
    EXPECT_EQ(link(), std::optional<int>(id));
    EXPECT_TRUE(std::isfinite(brick_total()));

    // Marked stale: the pass relinks first, and the mark goes.
    win->takeoff_section()._opening_links_dirty = true;
    win->_refresh_summaries_now();
    EXPECT_EQ(link(), std::optional<int>(kWallA));
    EXPECT_FALSE(win->takeoff_section()._opening_links_dirty);
    EXPECT_NEAR(brick_total(), 2 * 4 * 2.5 - 1.0, 1e-6);
}

} // namespace
} // namespace kelvoran::ui

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;

TEST(OpeningToolDefaults, TheToolAndTheActiveItemGiveTheValues)
{
    Item window = item_of("W1", "Count", "pcs");
    window.opening_default_kind = QStringLiteral("window");
    window.opening_default_evs_class = QStringLiteral("42");
    window.opening_default_width = 1.4;
    window.opening_default_include_sill = false;
    Item plain = item_of("Sockets", "Count", "pcs");
    plain.label_size = 0;
    const Item wall = item_of("Brick", "Wall", "m2");
    const Json defaults = {{"name", "Opening"}, {"evs_class", "42"},  {"kind", "window"},
                           {"width", 1.0},      {"main_mode", "pcs"}, {"include_sill", true}};
    struct Case
    {
        const Item* active;
        const char* tool;
        const char* name;
        const char* kind;
        const char* mode;
        double width;
        bool sill;
    };
    const Case cases[] = {
        {nullptr, "Window", "Opening", "window", "pcs", 1.0, true},
        {nullptr, "Door", "Opening", "door", "count", 1.0, true},
        {nullptr, "Opening", "Opening", "window", "pcs", 1.0, true},
        {&wall, "Door", "Opening", "door", "count", 1.0, true},
        {&window, "Window", "W1", "window", "pcs", 1.4, false},
        // The Door tool with a window item active: a door, counted, under the item's name.
        {&window, "Door", "W1", "door", "count", 1.4, false},
        // Any Count item without a kind gives its values and name.
        {&plain, "Door", "Sockets", "door", "count", 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " with " + (c.active ? c.active->name.toStdString() : "nothing"));
        const Json got =
            wall_opening_controller::opening_tool_defaults(defaults, c.active, QString::fromUtf8(c.tool));
        EXPECT_EQ(got["name"], c.name);
        EXPECT_EQ(got["kind"], c.kind);
        EXPECT_EQ(got["main_mode"], c.mode);
        EXPECT_DOUBLE_EQ(got["width"].get<double>(), c.width);
        EXPECT_EQ(got["include_sill"], c.sill);
        EXPECT_EQ(got["evs_class"], "42");
    }
    EXPECT_EQ(wall_opening_controller::opening_tool_defaults(defaults, &plain,
                                                             QStringLiteral("Door"))["label_size"],
              9);
}

} // namespace
} // namespace kelvoran::ui
