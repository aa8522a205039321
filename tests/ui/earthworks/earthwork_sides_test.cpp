// Choosing edges on the plan in the real window offscreen: the slope sides of an excavation with the
// backfill question (its row, the new volume, Esc and a closed box) and the kerb sub-rows of a road,
// an existing row chosen by its place in the list.

#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/earthworks/earthwork_edits.h"
#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_sides.h"
#include "kelvoran/ui/earthworks/earthwork_tree.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "ui/earthworks/earthwork_window.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

namespace kelvoran {
namespace {

using ui::KelvoranQt;
namespace sides = ui::earthwork_sides;

// How the test answers a message box. Close stands for pressing Esc, which the backfill question
// treats differently from No.
enum class Answer { Yes, No, Close };

// Fixture for choosing edges on the plan. SetUp replaces the window's three prompts by hooks that
// note what was asked and give the answer held in the members, so a test sets the answer first,
// chooses edges by clicks given in metres and saves by a double-click or a right click. The
// records, the undo stack and the status line then show the outcome.
class EarthworkSides : public ::testing::Test
{
protected:
    void SetUp() override
    {
        win = testing::earthworks_window(boxes, page);
        ASSERT_NE(win, nullptr);
        win->prompts.run_dialog = [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            // A dialog that is no message box is turned down at once, so an unexpected one can't
            // hold up the run.
            if (box == nullptr)
                return static_cast<int>(QDialog::Rejected);
            questions << box->text();
            // Noted before the answer, because the preset button depends on whether the excavation
            // already has backfill.
            default_was_yes = box->defaultButton() == box->button(QMessageBox::Yes);
            if (answer == Answer::Yes)
                box->button(QMessageBox::Yes)->click();
            else if (answer == Answer::No)
                box->button(QMessageBox::No)->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
            // The click or the key has already closed the box, so its result can be read without
            // running it.
            return box->result();
        };
        // Notes the entries offered and returns the chosen place; an empty optional would mean
        // that the list was cancelled.
        win->prompts.list_entry = [this](QWidget*, const QString&, const QString&, const QStringList& entries,
                                         int) -> std::optional<int> {
            listed = entries;
            return list_choice;
        };
        win->prompts.text = [this](QWidget*, const QString&, const QString& label,
                                   const QString& preset) -> std::optional<QString> {
            asked << label + QStringLiteral(" ") + preset;
            // Without a name set by the test the preset is accepted, as if the user had just
            // pressed OK.
            return name_answer ? name_answer : std::optional<QString>(preset);
        };
        const double s = page.px_per_m;
        // Leaves room round the pit and the road, since the tests click beside the edges, for
        // example at (5, -2.5).
        win->view->fitInView(QRectF(-3 * s, -3 * s, 30 * s, 16 * s), Qt::KeepAspectRatio);
    }

    // A 10 m square pit at the page's top left, 2 m deep with 45° slopes.
    EarthworkMeasurement pit(int id) const
    {
        const double s = page.px_per_m;
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("excavation");
        e.name = QStringLiteral("Pit");
        e.pdf_path = page.key;
        e.points = {{0, 0}, {10 * s, 0}, {10 * s, 10 * s}, {0, 10 * s}};
        e.depth = 2.0;
        // At 45 degrees a slope runs out as far as the pit is deep, here 2 m. A 10 m side then
        // adds a wedge of 10 x 2 x 2 / 2 = 20 m³, and a corner between two sloped sides adds 2 x 2
        // x 2 / 3 = 2.667 m³.
        e.slope_angle = 45.0;
        e.unit = earthwork_default_unit_for_kind(QStringLiteral("excavation"), QStringLiteral("metric"));
        e.subcomponents = {Json{{"name", "Excavation"}, {"unit", "m3"}}};
        return e;
    }

    // A 10 m by 5 m road to the right of the pit.
    EarthworkMeasurement road(int id) const
    {
        const double s = page.px_per_m;
        EarthworkMeasurement e;
        e.id = id;
        e.kind = QStringLiteral("road");
        e.name = QStringLiteral("Road");
        e.pdf_path = page.key;
        // Edge n starts at point n: 0 is the top (10 m), 1 the right (5 m), 2 the bottom (10 m)
        // and 3 the left (5 m). The lengths in the status texts follow from these.
        e.points = {{14 * s, 0}, {24 * s, 0}, {24 * s, 5 * s}, {14 * s, 5 * s}};
        e.unit = QStringLiteral("m2");
        return e;
    }

    QPoint at_m(double x, double y) const
    {
        return win->view->mapFromScene(QPointF(x * page.px_per_m, y * page.px_per_m));
    }
    void click_m(double x, double y)
    {
        QTest::mouseClick(win->view->viewport(), Qt::LeftButton, {}, at_m(x, y));
    }
    void double_click_m(double x, double y)
    {
        // As a real double-click arrives: a press that toggles, then the double-click that saves.
        click_m(x, y);
        QTest::mouseDClick(win->view->viewport(), Qt::LeftButton, {}, at_m(x, y));
    }
    void right_click_m(double x, double y)
    {
        QTest::mouseClick(win->view->viewport(), Qt::RightButton, {}, at_m(x, y));
    }

    // Points into the record vector, or null for an unknown id. Saving and undoing may replace
    // records, so the tests look the record up again after them.
    const EarthworkMeasurement* by_id(int id) const
    {
        for (const EarthworkMeasurement& e : win->takeoff_section().earthworks) {
            if (e.id == id)
                return &e;
        }
        return nullptr;
    }

    static bool is_backfill(const Json& row)
    {
        // The mark may stand on the row itself or under its "parameters"; either is enough.
        return truthy(member(row, "slope_backfill")) ||
               truthy(member(member(row, "parameters"), "slope_backfill"));
    }

    bool has_backfill_row(int id) const
    {
        // The id must exist, as the result of the lookup is used without a check for null.
        for (const Json& row : by_id(id)->subcomponents) {
            if (is_backfill(row))
                return true;
        }
        return false;
    }

    void choose_row(int row)
    {
        // Cleared first so that no earlier row stays chosen with the new one.
        win->earth_table->clearSelection();
        win->earth_table->selectRow(row);
    }

    QPushButton* slope_button() const
    {
        for (QPushButton* b : win->tab_earthworks->findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Slope sides"))
                return b;
        }
        return nullptr;
    }

    QString status() const { return win->lbl_status->text(); }
    QString last_note() const
    {
        // The note of the newest undo step. The stack must not be empty when this is called; a
        // step without a note gives an empty text.
        return QString::fromStdString(
            win->history_section()._undo_stack.back().fields.value("note", std::string()));
    }

    QStringList boxes;
    QStringList questions;
    QStringList asked;
    QStringList listed;
    // The place in the offered list. 0 is the entry for a new row, and existing rows follow from
    // 1.
    std::optional<int> list_choice = 0;
    std::optional<QString> name_answer;
    Answer answer = Answer::Yes;
    bool default_was_yes = false;
    // The hooks held by the window write to the members above, so those are declared first and
    // outlive it.
    std::unique_ptr<KelvoranQt> win;
    testing::ScaledPage page;
};

TEST_F(EarthworkSides, TwoSlopeSidesWithBackfillGiveTheirVolume)
{
    testing::put_earthworks(*win, {pit(1)});
    QPushButton* button = slope_button();
    ASSERT_NE(button, nullptr);
    // Nothing chosen yet.
    win->earth_table->clearSelection();
    // Clearing the selection leaves the current cell where it was, and the current cell could
    // still name a row. Both have to go for "nothing chosen".
    win->earth_table->setCurrentCell(-1, -1);
    button->click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Slope sides: Select an Excavation polygon first.")});
    boxes.clear();

    choose_row(0);
    // With all four sides sloped this is 200 + 4 x 20 + 4 x 2.667 = 290.667 m³.
    const double all_sides = by_id(1)->value;
    button->click();
    ASSERT_EQ(win->mode, ToolMode::EarthworkSlopeSideSelect);
    // Every edge is drawn by default: the preview has graphics, each tagged.
    ASSERT_FALSE(win->_earthwork_slope_preview_items.isEmpty());
    for (QGraphicsItem* item : std::as_const(win->_earthwork_slope_preview_items))
        EXPECT_EQ(item->data(0).toString(), QStringLiteral("earthwork_slope_preview"));

    // Side 0 (the top) by a click well outside the pit: no distance limit.
    click_m(5, -2.5);
    // The first click chooses this side alone, although every side was sloped before: the choice
    // begins empty and does not take one side away from four.
    EXPECT_EQ(win->_earthwork_slope_segments, (std::set<int>{0}));
    EXPECT_EQ(status(), QStringLiteral("Slope sides: 1 selected side(s), 10.00 m."));
    const std::size_t steps = win->history_section()._undo_stack.size();
    // Side 1 (the right) and the double-click that saves.
    double_click_m(11, 5);
    // The double-click toggles side 1 once and saves. The question comes up a single time, with No
    // as its preset because there was no backfill yet.
    ASSERT_EQ(questions, QStringList{QString::fromLatin1(sides::kBackfillQuestion)});
    EXPECT_FALSE(default_was_yes);
    // The sides, the volume and the backfill row make one undo step together, so a single undo
    // later takes them all back.
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_note(), QString::fromLatin1(sides::kSlopeUndo));
    const EarthworkMeasurement* e = by_id(1);
    EXPECT_EQ(e->slope_segments, (std::vector<int>{0, 1}));
    EXPECT_TRUE(e->slope_backfill);
    // 200 m³ of pit, two 20 m³ side wedges and the 2.667 m³ corner between them.
    EXPECT_NEAR(e->value, 242.667, 0.01);
    EXPECT_LT(e->value, all_sides);
    // The backfill is what the slopes add to the upright pit: 242.667 - 200 = 42.667 m³.
    EXPECT_NEAR(e->slope_backfill_value, 42.667, 0.01);
    EXPECT_TRUE(has_backfill_row(1));
    EXPECT_EQ(status(), QStringLiteral("Slope sides: selected 2 side(s). Backfill 42.67 %1.").arg(e->unit));
    EXPECT_EQ(win->mode, ToolMode::Select);
    EXPECT_TRUE(win->_earthwork_slope_preview_items.isEmpty());

    // Esc discards a new choice.
    choose_row(0);
    button->click();
    // Toggles side 2, so there is a change for Esc to discard.
    click_m(5, 11);
    QTest::keyClick(win->view->viewport(), Qt::Key_Escape);
    EXPECT_EQ(status(), QStringLiteral("Slope sides: cancelled."));
    EXPECT_EQ(by_id(1)->slope_segments, (std::vector<int>{0, 1}));
    EXPECT_EQ(win->mode, ToolMode::Select);

    // Ending the earthwork focus in mid-choice takes the preview off the plan.
    choose_row(0);
    button->click();
    ASSERT_FALSE(win->_earthwork_slope_preview_items.isEmpty());
    ui::earthwork_tree::clear_active_focus(*win);
    EXPECT_TRUE(win->_earthwork_slope_preview_items.isEmpty());
    // The list of preview items may be empty while its graphics are still drawn, so the scene
    // itself is searched for the tag.
    for (const QGraphicsItem* item : win->scene->items())
        EXPECT_NE(item->data(0).toString(), QStringLiteral("earthwork_slope_preview"));
    EXPECT_EQ(win->mode, ToolMode::Select);

    // Undo of the save brings back all sides and no backfill row.
    ui::state_controller::action_undo(*win);
    // An empty list of sides means that all of them slope, so the volume returns to the first
    // value. The undo reaches the save directly, which shows that the two broken-off choices left
    // no step of their own.
    EXPECT_TRUE(by_id(1)->slope_segments.empty());
    EXPECT_FALSE(has_backfill_row(1));
    EXPECT_NEAR(by_id(1)->value, all_sides, 1e-6);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkSides, ClosingTheBackfillQuestionKeepsTheBackfillRow)
{
    EarthworkMeasurement e = pit(1);
    e.slope_segments = {0, 1};
    e.slope_backfill = true;
    testing::put_earthworks(*win, {e});
    // The record was given just its "Excavation" row; the backfill row comes from the flag when
    // the records are put in the window.
    ASSERT_TRUE(has_backfill_row(1));
    // The user's own name on the backfill row.
    Json* row = nullptr;
    for (Json& r : win->takeoff_section().earthworks[0].subcomponents) {
        if (is_backfill(r))
            row = &r;
    }
    ASSERT_NE(row, nullptr);
    (*row)["name"] = "Sand backfill";
    choose_row(0);
    sides::start_slope_side_selection(*win);
    click_m(5, 11); // side 2 as well
    answer = Answer::Close;
    // A right click saves without toggling a side, wherever it falls: the sides end as 0, 1 and 2.
    right_click_m(20, 20);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(default_was_yes);
    // Closing the question does not cancel the save. The new side is stored, and the backfill
    // stays as it was.
    EXPECT_EQ(by_id(1)->slope_segments, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(by_id(1)->slope_backfill);
    bool kept = false;
    // Looks for the user's name, since a row that was deleted and built again would have lost it.
    for (const Json& r : by_id(1)->subcomponents)
        kept = kept || r.value("name", std::string()) == "Sand backfill";
    EXPECT_TRUE(kept);

    // No drops the row.
    choose_row(0);
    sides::start_slope_side_selection(*win);
    answer = Answer::No;
    right_click_m(20, 20);
    EXPECT_FALSE(by_id(1)->slope_backfill);
    EXPECT_FALSE(has_backfill_row(1));

    // "Show slope sides" flips the display of the excavation.
    sides::toggle_slope_sides_visible(*win, 1);
    // The display is kept as a set of ids in the window, so the second call takes the id out
    // again.
    EXPECT_EQ(win->_show_earthwork_slope_side_ids, (std::set<int>{1}));
    EXPECT_EQ(status(), QStringLiteral("Slope sides shown: Pit."));
    sides::toggle_slope_sides_visible(*win, 1);
    EXPECT_TRUE(win->_show_earthwork_slope_side_ids.empty());
    EXPECT_EQ(status(), QStringLiteral("Slope sides hidden: Pit."));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(EarthworkSides, KerbsOnTwoRoadEdgesAndARowChosenByItsPlace)
{
    testing::put_earthworks(*win, {pit(1), road(2)});
    sides::start_edge_selection(*win, 1);
    // Record 1 is an excavation, which has no kerbs, so the call ends in a message and no choice
    // starts.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Kerbs / Edges: Select a Road/Area polygon first.")});
    boxes.clear();

    // A new row: no list while the road has none, the name asked with "Kerbstone".
    sides::start_edge_selection(*win, 2);
    EXPECT_TRUE(listed.isEmpty());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Sublayer name: Kerbstone")});
    ASSERT_EQ(win->mode, ToolMode::EarthworkEdgeSelect);
    // One metre above the road's top edge at y = 0; the next click is one metre below the bottom
    // edge at y = 5. The nearest edge is taken in both cases.
    click_m(19, -1); // the top edge, 10 m
    click_m(19, 6);  // the bottom edge, 10 m
    EXPECT_EQ(status(), QStringLiteral("Kerbs / Edges: 2 edge(s), 20.00 m."));
    // Both edges are drawn by one graphics item, so the size of this list is not the number of
    // edges.
    EXPECT_EQ(win->_earthwork_edge_preview_items.size(), 1);
    const std::size_t steps = win->history_section()._undo_stack.size();
    right_click_m(30, 20);
    EXPECT_EQ(status(), QStringLiteral("Added edge sublayer 'Kerbstone' (20.00 m)."));
    ASSERT_EQ(win->history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_note(), QString::fromLatin1(sides::kAddEdgeUndo));
    const Json kerb = by_id(2)->subcomponents.back();
    EXPECT_EQ(kerb["segments"], Json::array({0, 2}));
    EXPECT_EQ(kerb["basis"], "earthwork_edge");
    EXPECT_EQ(win->mode, ToolMode::Select);

    // A second row reading the same: "Kerbstone (2 edges)" twice. The second one is edited.
    EarthworkMeasurement twin = *by_id(2);
    // The same name and the same number of edges as the first row, so the two read alike in the
    // list. The code "K-2" lets the test tell them apart afterwards.
    Json second = earthwork_edge_row(QStringLiteral("Kerbstone"), {1, 3});
    second["evs_code"] = "K-2";
    twin.subcomponents.push_back(second);
    testing::put_earthworks(*win, {pit(1), twin});
    // The two kerb rows are the last ones, whatever rows stand before them.
    const std::size_t first_at = twin.subcomponents.size() - 2;
    list_choice = 2;
    sides::start_edge_selection(*win, 2);
    EXPECT_EQ(listed, (QStringList{"New edge sublayer...", "Kerbstone (2 edges)", "Kerbstone (2 edges)"}));
    // The list and the sub-rows are counted differently: place 2 in the list is the second kerb
    // row, which is at first_at + 1 among the sub-rows.
    EXPECT_EQ(win->_earthwork_edge_payload_index, std::optional<int>(static_cast<int>(first_at + 1)));
    EXPECT_EQ(win->_earthwork_edge_segments, (std::set<int>{1, 3}));
    // Half a metre right of the edge at x = 24. Taking edge 1 off leaves edge 3, which is 5 m
    // long.
    click_m(24.5, 2.5); // edge 1 off
    right_click_m(30, 20);
    EXPECT_EQ(status(), QStringLiteral("Updated edge sublayer 'Kerbstone' (5.00 m)."));
    EXPECT_EQ(last_note(), QString::fromLatin1(sides::kEditEdgeUndo));
    const std::vector<Json>& rows = by_id(2)->subcomponents;
    // The twin must stay as it was, and the edited row must keep the fields that the choice of
    // edges doesn't touch.
    EXPECT_EQ(rows[first_at]["segments"], Json::array({0, 2}));
    EXPECT_EQ(rows[first_at + 1]["segments"], Json::array({3}));
    EXPECT_EQ(rows[first_at + 1]["evs_code"], "K-2");

    // The second row emptied is removed; the first stays.
    sides::start_edge_selection(*win, 2);
    click_m(13.5, 2.5); // edge 3 off
    right_click_m(30, 20);
    EXPECT_EQ(status(), QStringLiteral("Removed edge sublayer 'Kerbstone'."));
    // One row fewer: the kerb row at first_at is the last again.
    EXPECT_EQ(by_id(2)->subcomponents.size(), first_at + 1);
    EXPECT_EQ(by_id(2)->subcomponents.back()["segments"], Json::array({0, 2}));

    // A new row saved empty changes nothing.
    list_choice = 0;
    name_answer = QStringLiteral("Edge");
    sides::start_edge_selection(*win, 2);
    // Read after the choice has started, so the step counted below comes from the save itself. It
    // is pushed even though no row is added.
    const std::size_t before = win->history_section()._undo_stack.size();
    right_click_m(30, 20);
    EXPECT_EQ(status(), QStringLiteral("Kerbs / Edges: no edges selected."));
    EXPECT_EQ(win->history_section()._undo_stack.size(), before + 1);
    EXPECT_EQ(by_id(2)->subcomponents.size(), first_at + 1);

    // Esc discards.
    sides::start_edge_selection(*win, 2);
    // An edge is chosen before Esc, so a save by mistake would show as one more row.
    click_m(19, -1);
    QTest::keyClick(win->view->viewport(), Qt::Key_Escape);
    EXPECT_EQ(status(), QStringLiteral("Kerbs / Edges: cancelled."));
    EXPECT_EQ(by_id(2)->subcomponents.size(), first_at + 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace kelvoran
