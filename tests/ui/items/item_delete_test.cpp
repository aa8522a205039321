// Deleting items and moving measurements between items on the real window offscreen, on a page
// built from a project file the test writes: the panel's "Delete" and the Delete key on the tree ask
// first and delete the selected items with their measurements (a wall's finish layers and a
// cut-out's hole with them), one undo step each; deleting an item's last measurements on the plan
// offers the emptied item; the Organize menu removes the items without measurements as one step;
// measurements move to an item of their type, one undo step with the emptied item's deletion.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_delete.h"
#include "kelvoran/ui/items/item_move.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/project/state_controller.h"

#include "ui/measuring/takeoff_page.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace kelvoran::ui {
namespace {

using takeoff_page::square;

// Deletes and moves items and measurements of one small known take-off, then compares names, ids,
// owners and undo steps. open() replaces the window's prompts with lambdas that append each dialog
// to questions and take the reply from answers or pick_entry, so a test sets the reply first, acts
// and then reads what was asked. Operations can re-sort the items, so tests find them by name
// through index_of() and measurements by id. Where the steps are undone, expect_whole_takeoff()
// checks that data, links and drawings are back.
struct Question
{
    QString title;
    QString text;
    QMessageBox::StandardButton default_button;
};

// The lambdas set in open() read the members below when a dialog comes up, so a test may change
// the replies between two actions.
class ItemDeleteTest : public takeoff_page::TakeoffPageTest
{
protected:
    // Beside the floor, its shaft and the kerb: a brick wall with a plaster finish layer on it, an
    // area item and a line item without measurements; every measurement worth 1, so that the items
    // holding them sort before the empty ones of their category.
    void add_to_takeoff(KelvoranQt& writer) override
    {
        // Measurements name their item by position: in the order written here Brick is 3 and
        // Plaster 4, as the measurements below expect. Once the page is open the items may stand
        // in another order.
        writer.takeoff_section().items.push_back(item("Brick", "Wall"));
        writer.takeoff_section().items.push_back(item("Plaster", "Wall"));
        writer.takeoff_section().items.back().wall_draw_mode = QStringLiteral("finish_layer");
        writer.takeoff_section().items.push_back(item("Spare", "Area"));
        writer.takeoff_section().items.push_back(item("Edge", "Linear", "m"));
        Measurement plaster = measurement(5, 4, "Wall", {{100, 1410}, {900, 1410}});
        // This link makes the plaster a layer on wall measurement 4. Deleting the Brick item must
        // follow it and remove measurement 5, even though that one belongs to Plaster.
        plaster.offset_source_mid = 4;
        writer.takeoff_section().measurements.push_back(
            measurement(4, 3, "Wall", {{100, 1400}, {900, 1400}}));
        writer.takeoff_section().measurements.push_back(plaster);
        for (Measurement& m : writer.takeoff_section().measurements)
            m.value = 1.0;
        // Ids 4 and 5 were given by hand, so the counter starts past them and a new measurement
        // cannot repeat one.
        writer.takeoff_section()._next_measurement_id = 6;
    }

    // The page with the questions recorded and answered from answers (No once they run out), the
    // list input answered with pick_entry, several emptied items kept.
    KelvoranQt& open()
    {
        KelvoranQt& w = open_page();
        w.prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons,
                                    QMessageBox::StandardButton default_button) {
            questions.push_back({title, text, default_button});
            // Replies are used up in order, one for each question. A question nobody planned for
            // gets No, so it cannot delete anything unnoticed.
            return answers.empty() ? QMessageBox::No : answers.takeFirst();
        };
        w.prompts.list_entry = [this](QWidget*, const QString& title, const QString& label,
                                      const QStringList& entries, int current) -> std::optional<int> {
            // The label and the offered entries are joined into one text, so a single comparison
            // covers which targets were offered and in what order. NoButton only fills the field,
            // as a list has no default button.
            questions.push_back(
                {title, label + QLatin1Char('\n') + entries.join(QLatin1Char('\n')), QMessageBox::NoButton});
            EXPECT_EQ(current, 0);
            const qsizetype at = entries.indexOf(pick_entry);
            // An entry that is not on offer gives -1 and is passed on as a cancel.
            return at < 0 ? std::nullopt : std::optional<int>(static_cast<int>(at));
        };
        w.prompts.choose = [this](QWidget*, const ChoiceBox& box) {
            questions.push_back(
                {box.title, box.text + QLatin1Char('\n') + box.informative_text, QMessageBox::NoButton});
            // This reply stands for "Keep all", so the items emptied together must still be there
            // afterwards.
            return 1;
        };
        return w;
    }

    // Returns the position at this moment, or -1 when no item has the name. Deletions, moves and
    // undo can shift positions, so tests call it again instead of keeping the result.
    static int index_of(const KelvoranQt& w, const char* name)
    {
        for (std::size_t i = 0; i < w.takeoff_section().items.size(); ++i) {
            if (w.takeoff_section().items[i].name == QLatin1String(name))
                return static_cast<int>(i);
        }
        return -1;
    }

    // Sorted by name, so the comparison holds whatever order the items have in the window.
    static QStringList names(const KelvoranQt& w)
    {
        QStringList out;
        for (const Item& it : w.takeoff_section().items)
            out << it.name;
        out.sort();
        return out;
    }

    static std::set<int> ids(const KelvoranQt& w)
    {
        std::set<int> out;
        for (const Measurement& m : w.takeoff_section().measurements)
            out.insert(m.id);
        return out;
    }

    // Replaces the selection with exactly the named rows. A name without a row stops the helper
    // with a failure, but the calling test runs on.
    static void select_rows(KelvoranQt& w, std::initializer_list<const char*> items)
    {
        w.items_list->clearSelection();
        for (const char* name : items) {
            // The tree is asked for the row of an item position, so the selection does not depend
            // on how the rows are grouped or ordered.
            QTreeWidgetItem* row =
                item_tree_controller::tree_item_for_measurement_index(w, index_of(w, name));
            ASSERT_NE(row, nullptr) << name;
            row->setSelected(true);
        }
    }

    // The Organize menu's entry with that text (bound entries no longer carry their operation).
    static QAction* organize_action(const KelvoranQt& w, const char* text)
    {
        for (QAction* action : w.btn_item_organize_menu->menu()->actions()) {
            if (action->text() == QLatin1String(text))
                return action;
        }
        return nullptr;
    }

    // Every item names the measurements it named in the file, by item name.
    static void expect_whole_takeoff(const KelvoranQt& w)
    {
        EXPECT_EQ(names(w), (QStringList{"Brick", "Edge", "Floor", "Kerb", "Plaster", "Shaft", "Spare"}));
        EXPECT_EQ(ids(w), (std::set<int>{1, 2, 3, 4, 5}));
        const std::map<int, const char*> owner{
            {1, "Floor"}, {2, "Kerb"}, {3, "Shaft"}, {4, "Brick"}, {5, "Plaster"}};
        // The owner is compared by name because the stored position may differ from the file while
        // still leading to the right item. An id missing from the map makes at() throw, which
        // fails the test as well.
        for (const Measurement& m : w.takeoff_section().measurements) {
            EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(m.item_idx)].name,
                      QLatin1String(owner.at(m.id)))
                << m.id;
            // The shaft is stored twice, as a hole in measurement 1 and as measurement 3 that
            // points to hole 0 of it. An undo has to restore both ends, or the two no longer
            // match.
            if (m.id == 1) {
                ASSERT_TRUE(m.holes);
                EXPECT_EQ(m.holes->size(), 1u);
            }
            if (m.id == 3) {
                EXPECT_EQ(m.cutout_parent_mid, 1);
                EXPECT_EQ(m.cutout_hole_index, 0);
            }
        }
        // Restored data alone is not enough: each measurement must also have its drawing on the
        // plan again.
        for (int id : {1, 2, 3, 4, 5})
            EXPECT_EQ(w._graphics_by_mid.count(id), 1u) << "drawn: " << id;
    }

    // Nothing clears this list, so its size and positions count from the start of the test, across
    // all actions.
    std::vector<Question> questions;
    QList<QMessageBox::StandardButton> answers;
    // The entry the list input answers with; none when it matches no entry (Cancel).
    QString pick_entry;
};

TEST_F(ItemDeleteTest, DeleteButtonDeletesTheSelectedItemsWithTheirMeasurementsAndUndoBringsThemBack)
{
    KelvoranQt& w = open();
    // Confirms the starting state, so that the same check after the undo really means a return to
    // it.
    expect_whole_takeoff(w);
    ASSERT_TRUE(w.btn_delete_item->isEnabled());
    const std::size_t steps = w.history_section()._undo_stack.size();
    // The floor is active, so the shift of the active index is seen.
    item_tree_controller::set_current_measurement_item_index(w, index_of(w, "Floor"));
    ASSERT_EQ(w.active_item_index, index_of(w, "Floor"));

    // No keeps everything and records no step.
    select_rows(w, {"Shaft", "Brick"});
    w.btn_delete_item->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Delete item"));
    EXPECT_EQ(questions[0].text, QStringLiteral("Are you sure you want to delete the selected item(s)?"));
    EXPECT_EQ(questions[0].default_button, QMessageBox::No);
    EXPECT_EQ(w.takeoff_section().items.size(), 7u);
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);

    answers = {QMessageBox::Yes};
    const int saves_before = autosaves;
    select_rows(w, {"Shaft", "Brick"});
    w.btn_delete_item->click();
    EXPECT_EQ(names(w), (QStringList{"Edge", "Floor", "Kerb", "Plaster", "Spare"}));
    // The brick wall took the plaster laid on it, although that belongs to another item.
    EXPECT_EQ(ids(w), (std::set<int>{1, 2}));
    for (const Measurement& m : w.takeoff_section().measurements) {
        // Removing an item moves those behind it down, and the measurements have to be renumbered
        // with them. The check by name would catch a position left as it was, since it would lead
        // to a neighbour.
        EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(m.item_idx)].name,
                  QLatin1String(m.id == 1 ? "Floor" : "Kerb"));
        if (m.id == 1) {
            EXPECT_FALSE(m.holes) << "the shaft's hole went with its item";
        }
    }
    ASSERT_TRUE(w.active_item_index);
    EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(*w.active_item_index)].name,
              QStringLiteral("Floor"));
    for (int id : {3, 4, 5})
        EXPECT_EQ(w._graphics_by_mid.count(id), 0u) << id;
    EXPECT_EQ(w._graphics_by_mid.count(1), 1u);
    // Two items were selected, so two steps were added and it takes two undos below: 5 items
    // become 6 and then 7.
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 2) << "one step per deleted item";
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Delete item"));
    EXPECT_GT(autosaves, saves_before) << "the autosave is written at once";
    // The deleted item has no position any more, so the lookup gets -1 and must answer with no
    // row.
    EXPECT_EQ(item_tree_controller::tree_item_for_measurement_index(w, index_of(w, "Shaft")), nullptr);
    EXPECT_EQ(questions.size(), 2u) << "no further question";

    state_controller::action_undo(w);
    EXPECT_EQ(w.takeoff_section().items.size(), 6u);
    state_controller::action_undo(w);
    expect_whole_takeoff(w);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('\n')).toStdString();
}

// The finish layer tool's target item is kept by position beside its identity: a deletion below it
// moves it down with its item, a re-sort follows the item, and its own deletion ends it.
TEST_F(ItemDeleteTest, TheFinishLayerTargetFollowsItsItemThroughDeletionsAndReSorts)
{
    KelvoranQt& w = open();
    const int plaster = index_of(w, "Plaster");
    // Only a deletion in front of the target shifts it, so the test needs Brick to stand before
    // Plaster.
    ASSERT_GT(plaster, index_of(w, "Brick"));
    w._finish_layer_target_item_idx = plaster;
    w._finish_layer_target_item_id = w.takeoff_section().items[static_cast<std::size_t>(plaster)].uid();

    // Called directly, with no reply queued, the deletion still goes through; the confirmation
    // belongs to the button and the key.
    ASSERT_TRUE(item_tree_controller::delete_item(w, index_of(w, "Brick")));
    ASSERT_TRUE(w._finish_layer_target_item_idx);
    EXPECT_EQ(*w._finish_layer_target_item_idx, plaster - 1);
    EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(*w._finish_layer_target_item_idx)].name,
              QStringLiteral("Plaster"));
    EXPECT_EQ(w._finish_layer_target_item_id,
              w.takeoff_section().items[static_cast<std::size_t>(plaster - 1)].uid());

    // A new measured wall item that sorts before it moves it up; the target goes along.
    w.takeoff_section().items.push_back(item("Apron", "Wall"));
    Measurement apron = measurement(9, static_cast<int>(w.takeoff_section().items.size()) - 1, "Wall",
                                    {{100, 1500}, {900, 1500}});
    apron.value = 1.0;
    w.takeoff_section().measurements.push_back(apron);
    item_tree_controller::rebuild_items_list_sorted(w);
    ASSERT_TRUE(w._finish_layer_target_item_idx);
    // The first deletion took the target from its old position p to p - 1, and Apron in front of
    // it brings it back to p. The name check shows it is still the same item.
    EXPECT_EQ(*w._finish_layer_target_item_idx, plaster);
    EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(*w._finish_layer_target_item_idx)].name,
              QStringLiteral("Plaster"));

    // Both the position and the identity must be emptied. A position that stayed would point at
    // whichever item moved into the gap.
    ASSERT_TRUE(item_tree_controller::delete_item(w, *w._finish_layer_target_item_idx));
    EXPECT_FALSE(w._finish_layer_target_item_idx);
    EXPECT_FALSE(w._finish_layer_target_item_id);
}

TEST_F(ItemDeleteTest, DeleteKeyOnTheFocusedTreeAsksThenDeletes)
{
    KelvoranQt& w = open();
    // A widget gets the keyboard focus only in the active window, and the key below is meant for
    // the focused tree, which is asserted before it is pressed.
    w.activateWindow();
    // The floor, listed after the kerb, stays the active item one index lower.
    item_tree_controller::set_current_measurement_item_index(w, index_of(w, "Floor"));
    const int floor_before = index_of(w, "Floor");
    // The floor must stand behind the kerb, or deleting the kerb would not move it and the check
    // of the active position would prove nothing.
    ASSERT_GT(floor_before, index_of(w, "Kerb"));
    select_rows(w, {"Kerb"});
    w.items_list->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(w.items_list));
    answers = {QMessageBox::Yes};
    QTest::keyClick(w.items_list, Qt::Key_Delete);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Delete item"));
    EXPECT_EQ(index_of(w, "Kerb"), -1);
    EXPECT_EQ(ids(w), (std::set<int>{1, 3, 4, 5}));
    EXPECT_EQ(w.active_item_index, floor_before - 1);
    EXPECT_EQ(index_of(w, "Floor"), floor_before - 1);
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Delete item"));
    state_controller::action_undo(w);
    expect_whole_takeoff(w);
}

TEST_F(ItemDeleteTest, DeletingTheLastMeasurementOnThePlanOffersItsItem)
{
    KelvoranQt& w = open();
    const std::size_t steps = w.history_section()._undo_stack.size();
    // The kerb runs from 100 to 900 at y 1200, so the click falls on its middle, one unit beside
    // the line. The scene point is converted first because mouse events use viewport coordinates.
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      w.view->mapFromScene(QPointF(500, 1201)));
    ASSERT_EQ(selection_controller::current_selected_measurement_ids(w), (std::set<int>{2}));
    answers = {QMessageBox::Yes};
    w.view->setFocus();
    QTest::keyClick(w.view->viewport(), Qt::Key_Delete);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Delete empty item"));
    EXPECT_EQ(questions[0].text,
              QStringLiteral("The item \"Kerb\" no longer has any measurements.\n\nDelete this item too?"));
    EXPECT_EQ(questions[0].default_button, QMessageBox::No);
    EXPECT_EQ(index_of(w, "Kerb"), -1);
    EXPECT_EQ(ids(w), (std::set<int>{1, 3, 4, 5}));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1)
        << "the item goes within the deletion's step";
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Delete measurements"));
    // The item went too, so the remaining positions were shifted; none may lead to the deleted
    // name.
    for (const Measurement& m : w.takeoff_section().measurements)
        EXPECT_NE(w.takeoff_section().items[static_cast<std::size_t>(m.item_idx)].name,
                  QStringLiteral("Kerb"));

    state_controller::action_undo(w);
    expect_whole_takeoff(w);

    // Several emptied items are offered together; "Keep all" keeps them.
    for (int id : {2, 3})
        selection_controller::set_measurement_graphics_selected(w, id, true);
    selection_controller::delete_selected_measurements(w);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].title, QStringLiteral("Delete empty items"));
    EXPECT_EQ(questions[1].text, QStringLiteral("2 item(s) no longer have any measurements.\n- Kerb\n- "
                                                "Shaft\n\nDelete all empty items?"));
    // All seven items stay because of the reply, while the two measurements are gone: keeping the
    // items does not take the deletion back.
    EXPECT_EQ(w.takeoff_section().items.size(), 7u);
    EXPECT_EQ(ids(w), (std::set<int>{1, 4, 5}));
}

TEST_F(ItemDeleteTest, RemovingItemsWithoutMeasurementsIsOneStep)
{
    KelvoranQt& w = open();
    QAction* clean = organize_action(w, "Remove items without measurements");
    ASSERT_NE(clean, nullptr);
    EXPECT_TRUE(clean->isEnabled());
    const std::size_t steps = w.history_section()._undo_stack.size();
    answers = {QMessageBox::Yes};
    clean->trigger();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Clean used items"));
    EXPECT_EQ(questions[0].text,
              QStringLiteral("Delete 2 used item(s) without measurements?\n\nEdge\nSpare"));
    EXPECT_EQ(index_of(w, "Spare"), -1);
    EXPECT_EQ(index_of(w, "Edge"), -1);
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Removed 2 used item(s) without measurements."));
    // Two items go in one step here, whereas the panel's delete button records a step for each
    // item.
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Clean empty used items"));

    // Nothing left to clean: said, and nothing else.
    clean->trigger();
    // With nothing to remove the action shows a message instead of a question, and the undo stack
    // keeps its size.
    EXPECT_EQ(boxes, QStringList{
                         QStringLiteral("Clean used items: No used items without measurements were found.")});
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    state_controller::action_undo(w);
    expect_whole_takeoff(w);
}

TEST_F(ItemDeleteTest, MoveToItemTakesTheSelectionAlongAsOneStep)
{
    KelvoranQt& w = open();
    const std::size_t steps = w.history_section()._undo_stack.size();
    QTest::mouseClick(w.view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      w.view->mapFromScene(QPointF(500, 1201)));
    ASSERT_EQ(selection_controller::current_selected_measurement_ids(w), (std::set<int>{2}));

    // Cancel moves nothing and records no step.
    pick_entry.clear();
    // Without ids the call works on the selection on the plan; the later calls pass their ids
    // themselves.
    EXPECT_FALSE(item_tree_controller::move_selected_measurements_to_item(w));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].title, QStringLiteral("Move to item"));
    EXPECT_EQ(questions[0].text, QStringLiteral("Target item:\nEdge [Linear]")) << "only the other line item";
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);

    pick_entry = QStringLiteral("Edge [Linear]");
    EXPECT_TRUE(item_tree_controller::move_selected_measurements_to_item(w, {2}));
    const Measurement* kerb = measurement_with_id(w.takeoff_section().measurements, 2);
    ASSERT_NE(kerb, nullptr);
    EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(kerb->item_idx)].name,
              QStringLiteral("Edge"));
    ASSERT_TRUE(w.active_item_index);
    EXPECT_EQ(*w.active_item_index, kerb->item_idx) << "the target becomes active";
    EXPECT_EQ(selection_controller::current_selected_measurement_ids(w), (std::set<int>{2}));
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Moved 1 measurement(s) to Edge."));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1);
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Move measurements to item"));

    // A cut-out moved to an area item gives its hole back.
    pick_entry = QStringLiteral("Floor [Area]");
    EXPECT_TRUE(item_tree_controller::move_selected_measurements_to_item(w, {3}));
    // A cut-out may go to an area item, so the offer lists both of them, the measured Floor before
    // the empty Spare.
    EXPECT_TRUE(questions.back().text.contains(QStringLiteral("Floor [Area]\nSpare [Area]")))
        << questions.back().text.toStdString();
    EXPECT_FALSE(measurement_with_id(w.takeoff_section().measurements, 1)->holes);
    // The move changes the measurement's type to that of its new item and drops the link to
    // measurement 1, as it is no longer a cut-out.
    EXPECT_EQ(measurement_with_id(w.takeoff_section().measurements, 3)->typ, QStringLiteral("Area"));
    EXPECT_FALSE(measurement_with_id(w.takeoff_section().measurements, 3)->cutout_parent_mid);

    // Mixed types are refused with a box.
    EXPECT_FALSE(item_tree_controller::move_selected_measurements_to_item(w, {2, 4}));
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Move to item: Select measurements with the same type.")});

    state_controller::action_undo(w);
    state_controller::action_undo(w);
    expect_whole_takeoff(w);
}

TEST_F(ItemDeleteTest, MoveAllMeasurementsThenDeleteTheEmptiedItemNeverAnother)
{
    KelvoranQt& w = open();
    QAction* move_all = organize_action(w, "Move all measurements to item");
    ASSERT_NE(move_all, nullptr);
    EXPECT_TRUE(move_all->isEnabled());
    move_all->trigger();
    // No single item is selected yet, so the action only shows a message and asks for no target.
    EXPECT_EQ(boxes,
              QStringList{QStringLiteral("Move item measurements: Select exactly one Used Item first.")});

    const std::size_t steps = w.history_section()._undo_stack.size();
    // The kerb sorts before the edge while it holds the line and after it once the line moved.
    ASSERT_LT(index_of(w, "Kerb"), index_of(w, "Edge"));
    select_rows(w, {"Kerb"});
    pick_entry = QStringLiteral("Edge [Linear]");
    answers = {QMessageBox::Yes};
    move_all->trigger();
    // The first question is the choice of the target, the second the offer to delete the emptied
    // item.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].title, QStringLiteral("Delete empty item"));
    EXPECT_EQ(questions[1].text,
              QStringLiteral("The item \"Kerb\" no longer has any measurements.\n\nDelete this item too?"));
    EXPECT_EQ(index_of(w, "Kerb"), -1);
    ASSERT_NE(index_of(w, "Edge"), -1);
    EXPECT_EQ(measurement_with_id(w.takeoff_section().measurements, 2)->item_idx, index_of(w, "Edge"));
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Moved all measurements from Kerb."));
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1) << "the deletion is part of the move's step";

    state_controller::action_undo(w);
    expect_whole_takeoff(w);
}

TEST_F(ItemDeleteTest, NewItemFromSelection)
{
    KelvoranQt& w = open();
    std::optional<QString> name = QStringLiteral("Kerb B");
    // The lambda holds a reference to the local name, so changing that variable changes the next
    // reply: empty stands for Cancel, a text for the name entered. It must not be called after the
    // test has ended.
    w.prompts.text = [&name](QWidget*, const QString& title, const QString& label, const QString& preset) {
        EXPECT_EQ(title, QStringLiteral("New item from measurement"));
        EXPECT_EQ(label, QStringLiteral("Item name:"));
        EXPECT_EQ(preset, QStringLiteral("Kerb copy"));
        return name;
    };
    const std::size_t steps = w.history_section()._undo_stack.size();
    name.reset();
    item_tree_controller::make_selected_measurements_new_item(w, {2});
    EXPECT_EQ(w.takeoff_section().items.size(), 7u) << "cancelled";
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);
    name = QStringLiteral("Kerb B");
    item_tree_controller::make_selected_measurements_new_item(w, {2});
    // Eight and not seven: Kerb stays as an item although its only measurement now belongs to the
    // new one.
    ASSERT_EQ(w.takeoff_section().items.size(), 8u);
    const int made = index_of(w, "Kerb B");
    ASSERT_GE(made, 0);
    // The position was looked up after the call, so it holds for the order the items have now, and
    // both the measurement and the active item must agree with it.
    EXPECT_EQ(measurement_with_id(w.takeoff_section().measurements, 2)->item_idx, made);
    EXPECT_EQ(w.active_item_index, made);
    EXPECT_EQ(w.lbl_status->text(), QStringLiteral("Created item 'Kerb B' from 1 measurement(s)."));
    EXPECT_EQ(last_undo_note(w), QStringLiteral("New item from measurement"));
    state_controller::action_undo(w);
    expect_whole_takeoff(w);
}

} // namespace
} // namespace kelvoran::ui
