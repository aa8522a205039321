// What the window tells of its plan tool, on the real window offscreen: the lit tool button follows
// the tool that is armed, an undo that takes the active item disarms its tool, and Ctrl+Z, Ctrl+Y and
// Ctrl+Shift+Z step the take-off from the plan, the item tree and the window.

#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/decimal_spin_box.h"
#include "kelvoran/ui/items/item_setup_dialog.h"
#include "kelvoran/ui/layout/layout_top_bar.h"
#include "kelvoran/ui/measuring/tool_activation.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/tool_controller.h"

#include "ui/event_wait.h"
#include "ui/measuring/takeoff_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <functional>
#include <optional>

namespace kelvoran::ui {
namespace {

using takeoff_page::TakeoffPageTest;

class ToolStateTest : public TakeoffPageTest
{
protected:
    static QStringList lit_buttons(const KelvoranQt& w)
    {
        QStringList lit;
        for (auto it = w.tool_buttons.cbegin(); it != w.tool_buttons.cend(); ++it) {
            if (it.value() != nullptr && it.value()->styleSheet() == top_bar::tool_active_style())
                lit << it.key();
        }
        return lit;
    }

    // A two-point line into the active Linear item, finished by a double-click on its end.
    void draw_line(KelvoranQt& w, const QPointF& a, const QPointF& b)
    {
        click(w, a);
        click(w, b);
        QTest::mouseDClick(w.view->viewport(), Qt::LeftButton, {}, pixel(w, b));
        QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, pixel(w, b));
    }

    // The Linear item of the page; the tree's order decides its index.
    static int kerb(const KelvoranQt& w)
    {
        for (std::size_t i = 0; i < w.takeoff_section().items.size(); ++i) {
            if (w.takeoff_section().items[i].name == QLatin1String("Kerb"))
                return static_cast<int>(i);
        }
        ADD_FAILURE() << "no Kerb item";
        return -1;
    }

    static bool has_measurement(const KelvoranQt& w, int id)
    {
        return std::any_of(w.takeoff_section().measurements.begin(), w.takeoff_section().measurements.end(),
                           [id](const Measurement& m) { return m.id == id; });
    }

    // The item form accepted under the name given, as the user would type it.
    static void accept_item_forms(KelvoranQt& w, const QString& name, double height = 0.0)
    {
        w.prompts.run_dialog = [name, height](QDialog& dialog) {
            auto* form = dynamic_cast<ItemSetupDialog*>(&dialog);
            if (form == nullptr)
                return int(QDialog::Rejected);
            form->ed_name->setText(name);
            if (height > 0.0)
                form->spin_height->setValue(height);
            return int(QDialog::Accepted);
        };
    }
};

TEST_F(ToolStateTest, UndoAndRedoKeysStepTheTakeoffWhereverTheFocusIs)
{
    KelvoranQt& w = open_page();
    struct Case
    {
        const char* where;
        std::function<QWidget*(KelvoranQt&)> target;
        Qt::Key redo_key;
        Qt::KeyboardModifiers redo_mods;
    };
    const std::vector<Case> cases = {
        {"plan", [](KelvoranQt& k) -> QWidget* { return k.view; }, Qt::Key_Y, Qt::ControlModifier},
        {"plan viewport", [](KelvoranQt& k) -> QWidget* { return k.view->viewport(); }, Qt::Key_Z,
         Qt::ControlModifier | Qt::ShiftModifier},
        {"item tree", [](KelvoranQt& k) -> QWidget* { return k.items_list; }, Qt::Key_Y, Qt::ControlModifier},
        {"window", [](KelvoranQt& k) -> QWidget* { return &k; }, Qt::Key_Z,
         Qt::ControlModifier | Qt::ShiftModifier},
    };
    double y = 640;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_TRUE(tool_controller::_activate_item_index(w, kerb(w)));
        const int id = w.takeoff_section()._next_measurement_id;
        const std::size_t before = w.takeoff_section().measurements.size();
        draw_line(w, {440, y}, {560, y});
        y += 20;
        ASSERT_EQ(w.takeoff_section().measurements.size(), before + 1);
        ASSERT_TRUE(has_measurement(w, id));

        QWidget* target = c.target(w);
        w.activateWindow();
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(w.takeoff_section().measurements.size(), before);
        EXPECT_FALSE(has_measurement(w, id));

        target->setFocus();
        QTest::keyClick(target, c.redo_key, c.redo_mods);
        EXPECT_EQ(w.takeoff_section().measurements.size(), before + 1);
        EXPECT_TRUE(has_measurement(w, id));
    }
}

TEST_F(ToolStateTest, TheBudgetTableKeepsCtrlZForItself)
{
    KelvoranQt& w = open_page();
    ASSERT_TRUE(tool_controller::_activate_item_index(w, kerb(w)));
    const std::size_t before = w.takeoff_section().measurements.size();
    draw_line(w, {440, 640}, {560, 640});
    const std::size_t drawn = w.takeoff_section().measurements.size();
    ASSERT_EQ(drawn, before + 1);
    w.tabs->setCurrentWidget(w.tab_budget);
    w.activateWindow();
    w.table_budget->setFocus();
    // The table opens an editor on its current cell, so the focus may sit in that editor.
    const auto focus_in_table = [&w] {
        QWidget* focus = QApplication::focusWidget();
        return focus == w.table_budget || (focus != nullptr && w.table_budget->isAncestorOf(focus));
    };
    ASSERT_TRUE(QTest::qWaitFor(focus_in_table, kelvoran::testing::kEventDeadlineMs));
    QTest::keyClick(w.table_budget, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w.takeoff_section().measurements.size(), drawn);
}

TEST_F(ToolStateTest, AnUndoThatTakesTheActiveItemDisarmsItsTool)
{
    KelvoranQt& w = open_page();
    accept_item_forms(w, QStringLiteral("Party wall"));
    tool_controller::on_tool_clicked(w, QStringLiteral("Wall"));
    ASSERT_EQ(w.takeoff_section().items.size(), 4u);
    ASSERT_EQ(w.mode, ToolMode::Wall);
    EXPECT_EQ(lit_buttons(w), QStringList{QStringLiteral("Wall")});
    click(w, {440, 640});
    ASSERT_EQ(w._temp_points.size(), 1u);

    state_controller::action_undo(w);
    ASSERT_EQ(w.takeoff_section().items.size(), 3u) << "the new item is undone";
    EXPECT_FALSE(w.active_item_index.has_value());
    EXPECT_EQ(w.mode, ToolMode::Select);
    EXPECT_TRUE(w._temp_points.empty());
    EXPECT_EQ(status(w), QString::fromLatin1(state_controller::kUndoRemovedActiveItemStatus));
    EXPECT_TRUE(lit_buttons(w).isEmpty()) << lit_buttons(w).join(u',').toStdString();
    EXPECT_EQ(w.view->viewport()->cursor().shape(), Qt::ArrowCursor);

    // A redo brings the item back, not its tool: nothing is armed until the user chooses it.
    state_controller::action_redo(w);
    EXPECT_EQ(w.takeoff_section().items.size(), 4u);
    EXPECT_EQ(w.mode, ToolMode::Select);
    EXPECT_TRUE(lit_buttons(w).isEmpty());

    // Clicks on the plan now select; they collect no points for an item that is gone.
    const std::size_t measurements = w.takeoff_section().measurements.size();
    click(w, {440, 640});
    click(w, {560, 640});
    EXPECT_EQ(w.takeoff_section().measurements.size(), measurements);
    EXPECT_TRUE(w._temp_points.empty());

    // An undo that keeps the active item keeps its tool armed and lit.
    ASSERT_TRUE(tool_controller::_activate_item_index(w, kerb(w)));
    draw_line(w, {440, 680}, {560, 680});
    state_controller::action_undo(w);
    EXPECT_EQ(w.mode, ToolMode::Polygon);
    ASSERT_TRUE(w.active_item_index.has_value());
    EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(*w.active_item_index)].name,
              QStringLiteral("Kerb"));
    EXPECT_EQ(lit_buttons(w), QStringList{QStringLiteral("Linear")});
}

TEST_F(ToolStateTest, TheLitButtonFollowsTheToolAndGoesOutWhenItEnds)
{
    page_count = 2;
    KelvoranQt& w = open_page();
    accept_item_forms(w, QStringLiteral("Sockets"));
    struct Case
    {
        const char* ending;
        std::function<void(KelvoranQt&)> end;
        QStringList lit_after;
    };
    const std::vector<Case> cases = {
        {"Esc",
         [](KelvoranQt& k) {
             k.activateWindow();
             k.view->setFocus();
             QTest::keyClick(k.view->viewport(), Qt::Key_Escape);
         },
         {}},
        {"another tool",
         [](KelvoranQt& k) { tool_controller::on_tool_clicked(k, QStringLiteral("Dimension")); },
         {QStringLiteral("Dimension")}},
        // The tool goes with the item to the next page, and so does its button.
        {"page change", [](KelvoranQt& k) { k.btn_next->click(); }, {QStringLiteral("Count")}},
        {"undo of the item", [](KelvoranQt& k) { state_controller::action_undo(k); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        tool_controller::on_tool_clicked(w, QStringLiteral("Count"));
        ASSERT_EQ(w.mode, ToolMode::Count);
        ASSERT_EQ(lit_buttons(w), QStringList{QStringLiteral("Count")});
        c.end(w);
        EXPECT_EQ(lit_buttons(w), c.lit_after);
        if (c.lit_after.isEmpty()) {
            EXPECT_TRUE(!w.mode || *w.mode == ToolMode::Select);
        }
    }
    EXPECT_EQ(w.pdf_section().current_page, 1);

    // An item whose type changes lights its new type's button when it is made active again, as
    // "Apply takeoff type" does.
    ASSERT_TRUE(tool_controller::_activate_item_index(w, kerb(w)));
    EXPECT_EQ(lit_buttons(w), QStringList{QStringLiteral("Linear")});
    w.takeoff_section().items[static_cast<std::size_t>(kerb(w))].typ = QStringLiteral("Wall");
    ASSERT_TRUE(tool_controller::_activate_item_index(w, kerb(w), true, false));
    EXPECT_EQ(w.mode, ToolMode::Wall);
    EXPECT_EQ(lit_buttons(w), QStringList{QStringLiteral("Wall")});
}

// A new item is shown in italics while it has nothing measured, and upright from its first
// measurement on, without waiting for another refresh.
TEST_F(ToolStateTest, ANewItemLeavesItalicsWithItsFirstMeasurement)
{
    KelvoranQt& w = open_page();
    struct Case
    {
        const char* tool;
        const char* name;
        double height;
        std::vector<QPointF> clicks;
        bool double_click;
    };
    // A wall's quantity is its face, so it needs a height to count as measured.
    const std::vector<Case> cases = {
        {"Count", "Sockets", 0.0, {{470, 660}}, false},
        {"Wall", "Party wall", 2.7, {{440, 700}, {560, 700}}, true},
        {"Linear", "Skirting", 0.0, {{440, 720}, {560, 720}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const QString name = QString::fromLatin1(c.name);
        accept_item_forms(w, name, c.height);
        tool_controller::on_tool_clicked(w, QString::fromLatin1(c.tool));
        const auto row_font = [&w, &name]() -> std::optional<QFont> {
            for (QTreeWidgetItemIterator it(w.items_list); *it; ++it) {
                if ((*it)->text(0).contains(name))
                    return (*it)->font(0);
            }
            return std::nullopt;
        };
        ASSERT_TRUE(row_font().has_value());
        EXPECT_TRUE(row_font()->italic());
        const std::size_t before = w.takeoff_section().measurements.size();
        for (const QPointF& p : c.clicks)
            click(w, p);
        if (c.double_click) {
            QTest::mouseDClick(w.view->viewport(), Qt::LeftButton, {}, pixel(w, c.clicks.back()));
            QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, pixel(w, c.clicks.back()));
        }
        ASSERT_EQ(w.takeoff_section().measurements.size(), before + 1);
        ASSERT_TRUE(row_font().has_value());
        EXPECT_FALSE(row_font()->italic());
        EXPECT_TRUE(row_font()->bold()) << "still the active item";
    }
}

TEST_F(ToolStateTest, OpeningAProjectLeavesNoToolLit)
{
    KelvoranQt& w = open_page();
    ASSERT_TRUE(tool_controller::_activate_item_index(w, kerb(w)));
    ASSERT_EQ(lit_buttons(w), QStringList{QStringLiteral("Linear")});
    w._run_guarded_autosave = [](KelvoranQt&) {};
    release_project_lock(w);
    project_controller::open_project_file(w, home.home_file(QStringLiteral("Page.morv")));
    EXPECT_FALSE(w.active_item_index.has_value());
    EXPECT_TRUE(lit_buttons(w).isEmpty()) << lit_buttons(w).join(u',').toStdString();
}

} // namespace
} // namespace kelvoran::ui
