// Doors and windows placed with the opening tool in the real window, offscreen, on a project file
// the test writes: a scaled page with two walls and a facade.

#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/codes/code_memory.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/ui/openings/opening_controller.h"
#include "kelvoran/ui/openings/wall_opening_controller.h"
#include "kelvoran/ui/pdf/pdf_view.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/label_text.h"
#include "ui/prompt_answers.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <memory>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::item_of;
using kelvoran::testing::TempHome;

constexpr int kWallA = 1;
constexpr int kWallB = 2;
constexpr int kFacade = 3;
constexpr int kZeta = 4;

class OpeningPlacementFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto writer = make_window();
        PdfPageSpec page;
        page.content = "72 720 m 288 720 l S";
        const QString key =
            add_pdf_bytes(writer->_pdf_state, write_simple_pdf({page}), QStringLiteral("plan.pdf")).key;
        pdf_view::load_pdf_page(*writer, key, 0);
        scale_controller::set_scale_ratio(*writer, 50.0);
        pxpm = scale_for(writer->_pdf_state, key);
        Item wall = item_of("Brick", "Wall", "m2");
        wall.height = 2.5;
        wall.wall_use_net = true;
        // Zeta: an opening item that has an opening already (of no size, so it deducts nothing). The
        // new item "Window" sorts after it until its first opening moves it ahead.
        Item zeta = item_of("Zeta", "Count", "pcs");
        zeta.opening_default_kind = QStringLiteral("window");
        writer->items = {wall, item_of("Front", "Facade", "m2"), item_of("Window", "Area", "m2"), zeta};
        path = home.home_file(QStringLiteral("Openings.morv"));
        save_project_file(path, collect_project_snapshot(*writer));
        Json file = read_json_file(path);
        // Two 4 m walls far apart, and a facade of 3 m x 3 m away from both.
        const auto shape = [&key](int id, int item, const char* typ, PointList points) {
            Measurement m;
            m.id = id;
            m.item_idx = item;
            m.pdf_path = key;
            m.typ = QString::fromLatin1(typ);
            m.points = std::move(points);
            return to_json(m);
        };
        a0 = {100, 100};
        b0 = {100, 500};
        f0 = {600, 200};
        file["measurements"] = Json::array({
            shape(kWallA, 0, "Wall", {{a0.x(), a0.y()}, {a0.x() + 4 * pxpm, a0.y()}}),
            shape(kWallB, 0, "Wall", {{b0.x(), b0.y()}, {b0.x() + 4 * pxpm, b0.y()}}),
            shape(kFacade, 1, "Facade",
                  {{f0.x(), f0.y()},
                   {f0.x() + 3 * pxpm, f0.y()},
                   {f0.x() + 3 * pxpm, f0.y() + 3 * pxpm},
                   {f0.x(), f0.y() + 3 * pxpm}}),
        });
        Measurement zeta_opening;
        zeta_opening.id = kZeta;
        zeta_opening.item_idx = 3;
        zeta_opening.pdf_path = key;
        zeta_opening.typ = QStringLiteral("Count");
        zeta_opening.points = {{1000, 900}};
        zeta_opening.value = 1.0;
        zeta_opening.opening_kind = QStringLiteral("window");
        zeta_opening.opening_mode = QStringLiteral("count");
        file["measurements"].push_back(to_json(zeta_opening));
        write_json_file(path, file);
        release_project_lock(*writer);
        writer.reset();

        win = make_window();
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
            << boxes.join(u'\n').toStdString();
        win->chk_snap->setChecked(false);
        win->chk_ortho->setChecked(false);
    }

    void TearDown() override
    {
        if (win)
            release_project_lock(*win);
        win.reset();
    }

    std::unique_ptr<KelvoranQt> make_window()
    {
        auto made = std::make_unique<KelvoranQt>();
        made->_run_guarded_autosave = [](KelvoranQt&) {};
        kelvoran::testing::record_boxes(made->prompts,
                                        [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                            boxes << title + QStringLiteral(": ") + text;
                                        });
        return made;
    }

    void choose_tool(const char* entry)
    {
        QPushButton* button = win->tool_buttons.value(QStringLiteral("Opening"));
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->menu(), nullptr);
        for (QAction* action : button->menu()->actions()) {
            if (action->text() == QLatin1String(entry)) {
                ASSERT_TRUE(action->isEnabled());
                action->trigger();
                return;
            }
        }
        FAIL() << "no entry " << entry;
    }

    QPoint pixel(const QPointF& scene) const { return win->view->mapFromScene(scene); }
    QPointF landed(const QPointF& scene) const { return win->view->mapToScene(pixel(scene)); }
    void click(const QPointF& scene)
    {
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, pixel(scene));
    }

    int item_count(const char* name, const char* typ) const
    {
        int n = 0;
        for (const Item& item : win->items)
            n += item.name == QLatin1String(name) && item.typ == QLatin1String(typ) ? 1 : 0;
        return n;
    }
    int window_item() const { return find_opening_item(win->items, QStringLiteral("Window")); }
    int openings() const
    {
        int n = 0;
        for (const Measurement& m : win->measurements)
            n += m.opening_kind.isEmpty() || m.id == kZeta ? 0 : 1;
        return n;
    }
    double brick_total() const
    {
        return quantity_controller::_aggregate_totals_by_item(*win).total(
            testing::item_index(win->items, "Brick"));
    }
    QString label_text(int id) const { return testing::registered_label_text(*win, id); }

    TempHome home;
    std::unique_ptr<KelvoranQt> win;
    QString path;
    double pxpm = 0.0;
    QPointF a0, b0, f0;
    QStringList boxes;
};

TEST_F(OpeningPlacementFlowTest, WindowsPlacedOnWallsAndAFacadeAndUndoneToNothing)
{
    ASSERT_GT(pxpm, 0.0);
    const std::size_t steps_before = win->_undo_stack.size();
    win->_refresh_summaries_now();
    const double gross = brick_total();
    ASSERT_NEAR(gross, 2 * 4 * 2.5, 1e-6);

    choose_tool("Window");
    EXPECT_EQ(win->mode, ToolMode::Opening);
    EXPECT_EQ(win->lbl_status->text(), QString::fromLatin1(wall_opening_controller::kOpeningToolStatus));

    // Just below the middle of wall A.
    click({a0.x() + 2 * pxpm, a0.y() + 6});
    ASSERT_EQ(openings(), 1);
    // Its first opening moved the new item ahead of Zeta: the item that received it is active.
    EXPECT_LT(window_item(), testing::item_index(win->items, "Zeta"));
    // The area item of the name is no opening item: a Count item "Window" is made beside it.
    EXPECT_EQ(item_count("Window", "Area"), 1);
    EXPECT_EQ(item_count("Window", "Count"), 1);
    const int item = window_item();
    ASSERT_GE(item, 0);
    const Measurement first = win->measurements.back();
    EXPECT_EQ(first.item_idx, item);
    EXPECT_EQ(first.opening_link_mid, std::optional<int>(kWallA));
    EXPECT_EQ(label_text(first.id), QStringLiteral("Window - 1.000 pcs (1.00x1.00 m)"));
    EXPECT_EQ(win->items[static_cast<std::size_t>(item)].subcomponents.size(), 8u);
    QTRY_COMPARE_WITH_TIMEOUT(win->page_table->rowCount(), 8, 5000);
    EXPECT_EQ(win->page_table->item(0, 1)->text(), QStringLiteral("Window reveal construction: 3.00 m"));
    EXPECT_EQ(win->mode, ToolMode::Opening);
    EXPECT_EQ(win->active_item_index, std::optional<int>(item));
    ASSERT_EQ(win->_undo_stack.size(), steps_before + 1);
    EXPECT_EQ(win->_undo_stack.back().fields["note"], opening_controller::kAddOpeningUndoNote);

    // After the summary pass wall A counts 1 m² less.
    win->_refresh_summaries_now();
    EXPECT_NEAR(brick_total(), gross - 1.0, 1e-6);

    // The delayed re-activations find the item again, wherever it is now.
    win->active_item_index.reset();
    QTRY_COMPARE_WITH_TIMEOUT(win->active_item_index, std::optional<int>(window_item()), 5000);

    // The next clicks go to the same item: one on wall B, one inside the facade.
    click({b0.x() + pxpm, b0.y() - 4});
    click({f0.x() + 1.5 * pxpm, f0.y() + 1.5 * pxpm});
    ASSERT_EQ(openings(), 3);
    EXPECT_EQ(item_count("Window", "Count"), 1);
    const Measurement& second = win->measurements[win->measurements.size() - 2];
    const Measurement& third = win->measurements.back();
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
    EXPECT_EQ(win->_undo_stack.size(), steps_before);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
}

TEST_F(OpeningPlacementFlowTest, ADoorGetsItsOwnItemAndRowsAndTheOverrideFileIsWrittenOnlyOnChange)
{
    const QString overrides = opening_layer_overrides_write_path();
    TempHome::write_text(overrides, "{\"door\": {\"lintel\": ");
    load_opening_layer_overrides(*win);

    // A window first: the Door tool then places doors, not windows on the active Window item.
    choose_tool("Window");
    click({b0.x() + pxpm, b0.y() - 5});
    choose_tool("Door");
    click({a0.x() + pxpm, a0.y() - 5});
    ASSERT_EQ(openings(), 2);
    EXPECT_EQ(win->measurements.back().opening_kind, QStringLiteral("door"));
    const int door = find_opening_item(win->items, QStringLiteral("Door"));
    ASSERT_GE(door, 0);
    const Item& item = win->items[static_cast<std::size_t>(door)];
    EXPECT_EQ(item.subcomponents.size(), 6u);
    EXPECT_EQ(item.opening_default_kind, QStringLiteral("door"));
    EXPECT_EQ(item.evs_class, QStringLiteral("43"));
    EXPECT_EQ(item.unit, QStringLiteral("pcs"));
    EXPECT_DOUBLE_EQ(win->measurements.back().value, 1.0);
    // Nothing new to remember: the damaged file is left as it was.
    EXPECT_EQ(TempHome::read_all(overrides), QByteArray("{\"door\": {\"lintel\": "));
    EXPECT_FALSE(QFileInfo::exists(unreadable_backup_path(overrides)));

    // A placement that brings a new name: the damaged file is kept aside, then written.
    Json data = win->_opening_defaults;
    data["layer_overrides"] = Json::array({Json{{"role", "lintel"}, {"name", "Steel lintel"}}});
    win->_item_ui.seams._add_opening(*win, a0.x() + 3 * pxpm, a0.y() + 5, data);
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
    const auto& build = win->_item_ui.seams.build_opening_subcomponents;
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
    Measurement& placed = win->measurements.back();
    ASSERT_EQ(placed.opening_link_mid, std::optional<int>(kWallA));
    const int id = placed.id;
    const auto link = [this, id] {
        for (const Measurement& m : win->measurements) {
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
    win->_opening_links_dirty = true;
    win->_refresh_summaries_now();
    EXPECT_EQ(link(), std::optional<int>(kWallA));
    EXPECT_FALSE(win->_opening_links_dirty);
    EXPECT_NEAR(brick_total(), 2 * 4 * 2.5 - 1.0, 1e-6);
}

} // namespace
} // namespace kelvoran::ui

namespace kelvoran::ui {
namespace {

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
        {nullptr, "Window", "Window", "window", "pcs", 1.0, true},
        {nullptr, "Door", "Door", "door", "count", 1.0, true},
        {nullptr, "Opening", "Opening", "window", "pcs", 1.0, true},
        {&wall, "Door", "Door", "door", "count", 1.0, true},
        // An opening item of the tool's kind places with its own values and name.
        {&window, "Window", "W1", "window", "pcs", 1.4, false},
        // One of the other kind gives nothing.
        {&window, "Door", "Door", "door", "count", 1.0, true},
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
        // The class of the group, unless the item of the tool's kind has its own.
        EXPECT_EQ(got["evs_class"], std::string(c.kind) == "door" ? std::string("43") : std::string("42"));
    }
    EXPECT_EQ(wall_opening_controller::opening_tool_defaults(defaults, &plain,
                                                             QStringLiteral("Door"))["label_size"],
              9);
}

} // namespace
} // namespace kelvoran::ui
