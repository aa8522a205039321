// The custom standard editor under the offscreen platform: what construction shows, how the table
// commands change the table and the live tree, CSV import and export through the file dialogs, and
// that OK accepts only valid rows. Every box and file dialog is answered through the dialog's prompts.

#include "kelvoran/ui/standards/custom_standard_dialog.h"

#include "kelvoran/codes/custom_standard_csv.h"
#include "test_support.h"
#include "ui/prompt_answers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace kelvoran;
using kelvoran::ui::CustomStandardDialog;

namespace {

// One box the dialog asked to show. The texts are kept as std::string, so they compare directly
// with literals and print readably when an expectation fails.
struct Message
{
    QMessageBox::Icon icon;
    std::string title;
    std::string text;
};

// Builds one input row. The order is a Json so that a test can pass a whole number, a fraction,
// null or, by default, an empty string, and see how each one reaches the table.
Json row(const char* code, const char* parent, const char* name, Json order = "")
{
    return Json{{"code", code}, {"parent", parent}, {"name", name}, {"order", std::move(order)}};
}

// A dialog whose prompts record messages and answer from queues; a prompt asked with nothing queued
// fails the test instead of opening a real dialog.
class CustomStandardDialogTest : public ::testing::Test
{
protected:
    // Builds a dialog and then replaces its prompts, so the constructor itself still runs with the
    // default ones. The replacements capture the fixture and read its queues and paths when they
    // are called, so a test may set answers after make(); the dialog must not outlive the fixture.
    // Dialogs made in one test share the same records.
    std::unique_ptr<CustomStandardDialog> make(const JsonList& rows = {}, const QString& name = "Site",
                                               const QString& unit_system = "imperial",
                                               const QString& currency = "GBP", bool use_codes = false)
    {
        auto dialog =
            std::make_unique<CustomStandardDialog>(nullptr, name, rows, unit_system, currency, use_codes);
        ui::PromptSeam& prompts = dialog->prompts;
        kelvoran::testing::record_boxes(
            prompts, [this](QMessageBox::Icon icon, const QString& title, const QString& text) {
                messages.push_back({icon, title.toStdString(), text.toStdString()});
            });
        // The one dialog the editor runs of its own is the "Add node" form.
        prompts.run_dialog = [this](QDialog& form) {
            // Only a form for a child has a label named "parent"; for a root node an empty string
            // is recorded. The entry is made before the answer is looked up, so a cancelled prompt
            // counts too.
            const auto* parent_label = form.findChild<QLabel*>(QStringLiteral("parent"));
            prompted_parents.push_back(parent_label ? parent_label->text().toStdString() : std::string());
            // Rejected lets the command under test finish as if cancelled, after the failure has
            // been noted.
            if (node_answers.empty()) {
                ADD_FAILURE() << "unexpected Add node prompt";
                return int(QDialog::Rejected);
            }
            // This must be a copy: a reference to the front element would dangle after
            // pop_front().
            const auto answer = node_answers.front();
            node_answers.pop_front();
            // An empty optional stands for Cancel, while a pair holds the code and name to type.
            if (!answer)
                return int(QDialog::Rejected);
            // The form is never shown. Its fields are found by object name and filled with the raw
            // answer, blanks included, so any trimming seen in the table is the editor's own work.
            auto* code = form.findChild<QLineEdit*>(QStringLiteral("code"));
            auto* name = form.findChild<QLineEdit*>(QStringLiteral("name"));
            EXPECT_TRUE(code != nullptr && name != nullptr);
            // EXPECT_TRUE does not stop the function, so the pointers are tested again before use.
            // ASSERT_TRUE would not compile here because the lambda returns a value.
            if (code == nullptr || name == nullptr)
                return int(QDialog::Rejected);
            code->setText(answer->first);
            name->setText(answer->second);
            return int(QDialog::Accepted);
        };
        prompts.text = [this](QWidget*, const QString& title, const QString& label,
                              const QString& text) -> std::optional<QString> {
            // One string holds title, label and preset text, for example "Edit code|Code:|11", so
            // a single comparison also shows which value the prompt started from.
            asked_texts.push_back((title + u'|' + label + u'|' + text).toStdString());
            if (text_answers.empty()) {
                ADD_FAILURE() << "unexpected input dialog " << title.toStdString();
                return std::nullopt;
            }
            // As with the node answers, the value is copied before it is removed from the queue,
            // and an empty optional means Cancel.
            auto answer = text_answers.front();
            text_answers.pop_front();
            return answer;
        };
        prompts.open_file_name = [this](QWidget*, const QString& title, const QString&,
                                        const QString& filter) {
            // The request is recorded even when open_path is empty, which is how a cancelled file
            // dialog is played.
            file_dialogs.push_back((title + u'|' + filter).toStdString());
            return open_path;
        };
        prompts.save_file_name = [this](QWidget*, const QString& title, const QString&,
                                        const QString& filter) {
            file_dialogs.push_back((title + u'|' + filter).toStdString());
            return save_path;
        };
        return dialog;
    }

    static std::string column(const CustomStandardDialog& dialog, int col)
    {
        QStringList cells;
        for (int r = 0; r < dialog.table->rowCount(); ++r) {
            const QTableWidgetItem* item = dialog.table->item(r, col);
            cells.append(item ? item->text() : QStringLiteral("<none>"));
        }
        return cells.join(u',').toStdString();
    }

    // The tree as "code[children]" lists, children in display order.
    static QString shape(const QTreeWidgetItem* item)
    {
        QString text = item->text(0);
        // A leaf is just its code, without brackets. Code 1 with children 10 and 11, where 11
        // holds 111, becomes "1[10,11[111]]" through the recursion.
        if (item->childCount() > 0) {
            QStringList children;
            for (int i = 0; i < item->childCount(); ++i)
                children.append(shape(item->child(i)));
            text += u'[' + children.join(u',') + u']';
        }
        return text;
    }
    // Joins the shapes of the top-level items, so one string checks nesting and order of the whole
    // tree.
    static std::string tree_shape(const CustomStandardDialog& dialog)
    {
        QStringList top;
        for (int i = 0; i < dialog.tree->topLevelItemCount(); ++i)
            top.append(shape(dialog.tree->topLevelItem(i)));
        return top.join(u',').toStdString();
    }

    static void select_row(CustomStandardDialog& dialog, int row) { dialog.table->selectRow(row); }

    // Boxes in the order they were shown. Tests count them as well as read them, since a missing
    // or extra box is also an error.
    std::vector<Message> messages;
    // One entry for each "Add node" form that was run, with the parent code it showed or an empty
    // string.
    std::vector<std::string> prompted_parents;
    // Answers for the "Add node" form, used from the front, one for each prompt.
    std::deque<std::optional<std::pair<QString, QString>>> node_answers;
    std::vector<std::string> asked_texts;
    std::deque<std::optional<QString>> text_answers;
    std::vector<std::string> file_dialogs;
    // Paths the file dialogs return; empty means that the user cancelled.
    QString open_path;
    QString save_path;
};

// Tests address these rows by index: 0 is code 2, 1 is code 1, 2 is code 11, 3 is code 10 and 4 is
// code 111. The codes are deliberately out of order, and the orders cover a whole number, a
// fraction, an empty string and null. Changing a row here changes the expected strings in most
// tests below.
const JsonList SAMPLE_ROWS = {
    row("2", "", "Two", 1),    row("1", "", "One", 2.5),
    row("11", "1", "One-one"), row("10", "1", "One-ten", nullptr),
    row("111", "11", "Deep"),
};

} // namespace

// --- Construction --------------------------------------------------------------------------

TEST_F(CustomStandardDialogTest, ShowsTheGivenValuesInItsFieldsCombosAndTable)
{
    // The blanks around the name must survive in the field; they are trimmed only when data() is
    // read.
    auto dialog = make(SAMPLE_ROWS, "  Site ");
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Manage custom standard");
    EXPECT_EQ(dialog->name_edit->text().toStdString(), "  Site ");

    QStringList units, currencies;
    for (int i = 0; i < dialog->unit_combo->count(); ++i)
        units.append(dialog->unit_combo->itemText(i) + u'=' + dialog->unit_combo->itemData(i).toString());
    // Just the first three currencies are pinned. The list goes on after them: a later test picks
    // SEK.
    for (int i = 0; i < 3; ++i)
        currencies.append(dialog->currency_combo->itemText(i) + u'=' +
                          dialog->currency_combo->itemData(i).toString());
    EXPECT_EQ(units.join(u',').toStdString(), "metric (m)=metric,imperial (ft)=imperial");
    EXPECT_EQ(currencies.join(u',').toStdString(), "EUR (€)=EUR,USD ($)=USD,GBP (£)=GBP");
    EXPECT_EQ(dialog->unit_combo->currentData().toString().toStdString(), "imperial");
    EXPECT_EQ(dialog->currency_combo->currentData().toString().toStdString(), "GBP");
    EXPECT_FALSE(dialog->chk_use_codes->isChecked());
    EXPECT_EQ(dialog->chk_use_codes->text().toStdString(), "Use item codes (long codes)");

    QStringList headers;
    for (int c = 0; c < dialog->table->columnCount(); ++c)
        headers.append(dialog->table->horizontalHeaderItem(c)->text());
    EXPECT_EQ(headers.join(u',').toStdString(), "Code,Parent,Name,Order");
    EXPECT_FALSE(dialog->table->verticalHeader()->isVisible());
    EXPECT_EQ(dialog->table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(dialog->table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(dialog->tree->columnWidth(0), 140);
    EXPECT_EQ(dialog->tree->columnWidth(1), 280);

    // Numbers become text, a missing order stays empty.
    EXPECT_EQ(column(*dialog, 0), "2,1,11,10,111");
    EXPECT_EQ(column(*dialog, 3), "1,2.5,,,");
    EXPECT_TRUE(messages.empty());
}

TEST_F(CustomStandardDialogTest, FallsBackToCustomAndTheFirstEntriesForUnknownValues)
{
    // Neither "furlongs" nor "XYZ" matches a combo entry, so both combos must stay on index 0
    // instead of showing no choice.
    auto dialog = make({}, "", "furlongs", "XYZ", true);
    EXPECT_EQ(dialog->name_edit->text().toStdString(), "Custom");
    EXPECT_EQ(dialog->unit_combo->currentIndex(), 0);
    EXPECT_EQ(dialog->currency_combo->currentIndex(), 0);
    EXPECT_TRUE(dialog->chk_use_codes->isChecked());

    // Built without make(), so its prompts are the default ones. That works here because nothing
    // in the test makes the dialog ask.
    CustomStandardDialog defaults;
    EXPECT_EQ(defaults.name_edit->text().toStdString(), "Custom");
    EXPECT_EQ(defaults.unit_combo->currentData().toString().toStdString(), "metric");
    EXPECT_EQ(defaults.currency_combo->currentData().toString().toStdString(), "EUR");
    EXPECT_TRUE(defaults.chk_use_codes->isChecked());
    EXPECT_EQ(defaults.table->rowCount(), 0);
}

// --- Tree preview ----------------------------------------------------------------------------

TEST_F(CustomStandardDialogTest, TreeFollowsParentsInCodeOrderAndHidesCycles)
{
    // Three rows are added to a copy: A and B name each other as parent, and 9 names a code that
    // no row has.
    JsonList rows = SAMPLE_ROWS;
    rows.push_back(row("A", "B", "cycle"));
    rows.push_back(row("B", "A", "cycle"));
    rows.push_back(row("9", "missing", "orphan"));
    auto dialog = make(rows);
    EXPECT_EQ(tree_shape(*dialog), "1[10,11[111]],2,9");
    // Eight rows less the two in the cycle leave six items. A and B cannot be reached from any
    // top-level row, while the orphan 9 is moved to the top level and so stays visible.
    EXPECT_EQ(dialog->_tree_index.size(), 6);
    EXPECT_FALSE(dialog->_tree_index.contains("A"));
    for (const char* code : {"1", "11"})
        EXPECT_TRUE(dialog->_tree_index.value(code)->isExpanded()) << code;
    EXPECT_EQ(dialog->_tree_index.value("111")->text(1).toStdString(), "Deep");
}

TEST_F(CustomStandardDialogTest, LargeListsExpandOnlyTheTopLevel)
{
    // The root, 598 children and R1.1 make exactly 600 rows, the largest list in this test that is
    // still fully expanded.
    JsonList rows = {row("R", "", "root")};
    for (int i = 1; i <= 598; ++i)
        rows.push_back(row(("R" + std::to_string(i)).c_str(), "R", ""));
    rows.push_back(row("R1.1", "R1", ""));
    auto full = make(rows);
    EXPECT_TRUE(full->_tree_index.value("R")->isExpanded());
    EXPECT_TRUE(full->_tree_index.value("R1")->isExpanded());

    // Row 601 crosses the limit: the root stays open, but R1 on the second level is now closed
    // although it has children.
    rows.push_back(row("R1.2", "R1", ""));
    auto large = make(rows);
    EXPECT_EQ(large->_tree_index.size(), 601);
    EXPECT_TRUE(large->_tree_index.value("R")->isExpanded());
    EXPECT_FALSE(large->_tree_index.value("R1")->isExpanded());
}

TEST_F(CustomStandardDialogTest, EditingACellRebuildsTheTree)
{
    auto dialog = make(SAMPLE_ROWS);
    // Row 4 is code 111. Its new parent is typed with blanks and must still match code 2, so the
    // item moves from under 11 to under 2.
    dialog->table->item(4, 1)->setText(" 2 ");
    EXPECT_EQ(tree_shape(*dialog), "1[10,11],2[111]");
    dialog->table->item(0, 2)->setText("Renamed");
    // The item is looked up again by code, because an item pointer taken before the edit may not
    // outlive the rebuild.
    EXPECT_EQ(dialog->_tree_index.value("2")->text(1).toStdString(), "Renamed");
}

TEST_F(CustomStandardDialogTest, SelectionFollowsBetweenTableAndTree)
{
    auto dialog = make(SAMPLE_ROWS);
    // Row 4 holds code 111, so that is the tree item expected to become selected.
    select_row(*dialog, 4);
    ASSERT_EQ(dialog->tree->selectedItems().size(), 1);
    EXPECT_EQ(dialog->tree->selectedItems().front()->text(0).toStdString(), "111");

    // The old tree selection is cleared first, so that the next step leaves one chosen item
    // whatever selection mode the tree has.
    dialog->tree->clearSelection();
    dialog->_tree_index.value("10")->setSelected(true);
    // Code 10 sits in table row 3 although it comes before 11 in the tree, so the match must go by
    // code and not by position.
    const QModelIndexList selected = dialog->table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 3);
    // The tree selection that led there is the only one.
    ASSERT_EQ(dialog->tree->selectedItems().size(), 1);
    EXPECT_EQ(dialog->tree->selectedItems().front()->text(0).toStdString(), "10");
}

// --- Adding and deleting ---------------------------------------------------------------------

TEST_F(CustomStandardDialogTest, AddRootAndChildAppendRowsAndRefuseAnEmptyCode)
{
    auto dialog = make(SAMPLE_ROWS);
    // One answer for each of the three clicks: a code with blanks that is trimmed and added, a
    // blank code that is refused, and a Cancel.
    node_answers = {std::make_pair(QString("  3 "), QString(" Three ")),
                    std::make_pair(QString("  "), QString("x")), std::nullopt};
    dialog->btn_add_root->click();
    dialog->btn_add_root->click();
    dialog->btn_add_root->click();
    EXPECT_EQ(column(*dialog, 0), "2,1,11,10,111,3");
    EXPECT_EQ(column(*dialog, 2), "Two,One,One-one,One-ten,Deep,Three");
    // The blank code gives the one warning; the cancelled third prompt adds neither a row nor a
    // box.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].title, "Add node");
    EXPECT_EQ(messages[0].text, "Code is required.");

    // No selection: nothing is asked.
    dialog->table->clearSelection();
    dialog->btn_add_child->click();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].icon, QMessageBox::Information);
    EXPECT_EQ(messages[1].title, "Add child");
    EXPECT_EQ(messages[1].text, "Select a row to add child under.");

    // Row 2 is code 11, which becomes the parent of the new node.
    select_row(*dialog, 2);
    node_answers = {std::make_pair(QString("112"), QString("Second"))};
    dialog->btn_add_child->click();
    // The child goes to the end of the table, after root 3, and not next to its parent. Only the
    // tree places it under 11.
    EXPECT_EQ(column(*dialog, 1), ",,1,1,11,,11");
    EXPECT_EQ(column(*dialog, 3), "1,2.5,,,,,");
    EXPECT_EQ(tree_shape(*dialog), "1[10,11[111,112]],2,3");
    // Three root prompts recorded an empty parent. The click without a selection left no entry,
    // which shows that it stopped before the form.
    EXPECT_EQ(prompted_parents, (std::vector<std::string>{"", "", "", "11"}));
}

TEST_F(CustomStandardDialogTest, AddNodeFormShowsTheParentOnlyWhenThereIsOne)
{
    // Lists the label texts of the form. A row that spans both columns may have no label item,
    // hence the null check.
    const auto labels = [](QDialog* dialog) {
        QStringList texts;
        auto* form = dialog->findChild<QFormLayout*>();
        for (int r = 0; r < form->rowCount(); ++r) {
            if (QLayoutItem* label = form->itemAt(r, QFormLayout::LabelRole))
                texts.append(qobject_cast<QLabel*>(label->widget())->text());
        }
        return texts.join(u',').toStdString();
    };
    std::unique_ptr<QDialog> child(ui::build_add_node_dialog(nullptr, "11"));
    std::unique_ptr<QDialog> root(ui::build_add_node_dialog(nullptr, ""));
    EXPECT_EQ(child->windowTitle().toStdString(), "Add node");
    EXPECT_EQ(labels(child.get()), "Parent,Code,Name");
    EXPECT_EQ(labels(root.get()), "Code,Name");
    // These object names are what the fixture looks up to fill in the form, so renaming a field
    // breaks the tests that add nodes.
    EXPECT_NE(root->findChild<QLineEdit*>("code"), nullptr);
    EXPECT_NE(root->findChild<QLineEdit*>("name"), nullptr);
}

TEST_F(CustomStandardDialogTest, DeleteRemovesTheSelectedRowAndOkThenNamesTheMissingParent)
{
    auto dialog = make(SAMPLE_ROWS);
    // Without a selected row, Delete must leave all five rows in place and show no box.
    dialog->table->clearSelection();
    dialog->btn_delete->click();
    EXPECT_EQ(dialog->table->rowCount(), 5);

    select_row(*dialog, 1);
    dialog->btn_delete->click();
    EXPECT_EQ(column(*dialog, 0), "2,11,10,111");
    // Children of the deleted code still name it and show at the top level.
    EXPECT_EQ(tree_shape(*dialog), "2,10,11[111]");

    // Codes 11 and 10 both lost their parent, but one box appears and names 11, which comes first
    // in table order.
    dialog->accept();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
    EXPECT_EQ(messages[0].title, "Validation");
    EXPECT_EQ(messages[0].text, "Parent '1' not found for code '11'.");
}

// --- Tree commands ---------------------------------------------------------------------------

TEST_F(CustomStandardDialogTest, DoubleClickOnATreeItemEditsItsRow)
{
    auto dialog = make(SAMPLE_ROWS);
    text_answers = {QString(" 12 "), QString(" Twelve ")};
    // The signal is emitted directly instead of simulating the mouse. Pending events are then
    // processed, so the checks also hold when the edit is queued.
    Q_EMIT dialog->tree->itemDoubleClicked(dialog->_tree_index.value("11"), 0);
    QCoreApplication::processEvents();
    // The third part of each entry shows that the prompts start from the row's current code and
    // name.
    EXPECT_EQ(asked_texts, (std::vector<std::string>{"Edit code|Code:|11", "Edit name|Name:|One-one"}));
    EXPECT_EQ(column(*dialog, 0), "2,1,12,10,111");
    EXPECT_EQ(column(*dialog, 2), "Two,One,Twelve,One-ten,Deep");
    // The child still names the old code.
    EXPECT_EQ(tree_shape(*dialog), "1[10,12],2,111");

    // A blank code stops before the name is asked; Cancel on the name changes nothing.
    asked_texts.clear();
    // The first edit uses the blank code and ends there. The second takes "13" and then Cancel, so
    // the new code must not be written before the name is confirmed. That makes three prompts in
    // all.
    text_answers = {QString("   "), QString("13"), std::nullopt};
    dialog->_edit_from_tree("12");
    dialog->_edit_from_tree("12");
    EXPECT_EQ(asked_texts.size(), 3u);
    EXPECT_EQ(column(*dialog, 0), "2,1,12,10,111");
    // A code that no row has asks nothing, so the count stays at three.
    dialog->_edit_from_tree("not there");
    EXPECT_EQ(asked_texts.size(), 3u);
}

TEST_F(CustomStandardDialogTest, TreeMenuOffersAddChildOnlyOverAnItem)
{
    auto dialog = make(SAMPLE_ROWS);
    // The window must be shown and its events processed before item rectangles and the viewport
    // height are meaningful.
    dialog->show();
    QCoreApplication::processEvents();
    QStringList offered;
    QString pick;
    // Stands in for the user at the menu: it records the actions offered and returns the one whose
    // text equals pick, or null if there is none. Since pick is captured by reference, each step
    // just assigns a new text.
    dialog->prompts.run_menu = [&](QMenu& menu, const QPoint&) -> QAction* {
        QStringList texts;
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            texts.append(action->text());
            if (action->text() == pick)
                chosen = action;
        }
        offered.append(texts.join(u'/'));
        return chosen;
    };
    const QPoint over_item = dialog->tree->visualItemRect(dialog->_tree_index.value("2")).center();
    // A point two pixels above the bottom edge of the viewport. The assertion after it makes sure
    // that no item lies there; otherwise the empty-area case would not be tested.
    const QPoint below_items(5, dialog->tree->viewport()->height() - 2);
    ASSERT_EQ(dialog->tree->itemAt(below_items), nullptr);

    pick = "Add child";
    node_answers = {std::make_pair(QString("21"), QString("Under two"))};
    // No row was selected by the test, so the parent 2 recorded below comes from the item under
    // the point.
    dialog->_show_tree_menu(over_item);
    EXPECT_EQ(tree_shape(*dialog), "1[10,11[111]],2[21]");

    pick = "Collapse all";
    dialog->_show_tree_menu(below_items);
    EXPECT_FALSE(dialog->_tree_index.value("1")->isExpanded());
    pick = "Expand all";
    dialog->_show_tree_menu(below_items);
    EXPECT_TRUE(dialog->_tree_index.value("11")->isExpanded());

    EXPECT_EQ(offered.join(u'|').toStdString(),
              "Add child/Expand all/Collapse all|Expand all/Collapse all|Expand all/Collapse all");
    // The two menus opened over the empty area added no prompt.
    EXPECT_EQ(prompted_parents, (std::vector<std::string>{"2"}));
}

// --- Sort and renumber -------------------------------------------------------------------------

TEST_F(CustomStandardDialogTest, SortAndRenumberReloadTheTable)
{
    auto dialog = make(SAMPLE_ROWS);
    // Numbers are given among siblings in code order while the rows stay where they are. At the
    // top level code 1 gets 1 and code 2 gets 2; under 1, code 10 gets 1 and 11 gets 2; 111 is
    // alone and gets 1. The given orders 1 and 2.5 are overwritten.
    dialog->btn_renumber->click();
    EXPECT_EQ(column(*dialog, 0), "2,1,11,10,111");
    EXPECT_EQ(column(*dialog, 3), "2,1,2,1,1");

    // Sorting moves whole rows: parents and the new numbers travel with their codes, so code 2
    // still has order 2 in its new place.
    dialog->btn_sort->click();
    EXPECT_EQ(column(*dialog, 0), "1,2,10,11,111");
    EXPECT_EQ(column(*dialog, 1), ",,1,1,11");
    EXPECT_EQ(column(*dialog, 3), "1,2,1,2,1");
    EXPECT_EQ(tree_shape(*dialog), "1[10,11[111]],2");
}

// --- CSV ---------------------------------------------------------------------------------------

TEST_F(CustomStandardDialogTest, ImportReplacesTheRowsAndAFailureKeepsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto dialog = make(SAMPLE_ROWS);

    // An empty path means Cancel, so the table must keep its five rows.
    open_path.clear();
    dialog->btn_import->click();
    EXPECT_EQ(dialog->table->rowCount(), 5);

    // The header names two columns but the data row has three cells, which the import refuses
    // before it touches the table.
    open_path = kelvoran::testing::TempHome::write_text(dir.filePath("bad.csv"), "code,name\n1,One,extra\n");
    dialog->btn_import->click();
    EXPECT_EQ(column(*dialog, 0), "2,1,11,10,111");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].title, "Import failed");
    // rfind() with position 0 tests for a prefix. The reason after it is not fixed; the next check
    // just asks that there is one.
    EXPECT_EQ(messages[0].text.rfind("Could not import CSV:\n", 0), 0u) << messages[0].text;
    EXPECT_GT(messages[0].text.size(), std::string("Could not import CSV:\n").size());

    // This file brings a byte order mark, semicolons, other heading words and the name column
    // before the parent. The headings must still map to the right columns, and the apostrophe
    // before "=Esimene" must be removed.
    open_path = kelvoran::testing::TempHome::write_text(dir.filePath("good.csv"),
                                                        "\xEF\xBB\xBFKood;Nimetus;Vanem;Jrk\r\n"
                                                        "A;Alfa;;1\r\nA1;'=Esimene;A;\r\n;;;\r\n");
    dialog->btn_import->click();
    // The ";;;" line remains as a third, blank row in the table, but the tree leaves it out
    // because it has no code.
    EXPECT_EQ(column(*dialog, 0), "A,A1,");
    EXPECT_EQ(column(*dialog, 2), "Alfa,=Esimene,");
    EXPECT_EQ(tree_shape(*dialog), "A[A1]");
    EXPECT_EQ(file_dialogs.front(), "Import CSV|CSV files (*.csv);;All files (*.*)");
    // The one message is still the earlier failure: a successful import shows no box.
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(CustomStandardDialogTest, ExportWritesTheTableOrAsksNothingWhenEmpty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto empty = make();
    save_path = dir.filePath("never.csv");
    empty->btn_export->click();
    // The check for rows comes before the file dialog, so no path is asked for and no file
    // appears.
    EXPECT_TRUE(file_dialogs.empty());
    EXPECT_FALSE(QFileInfo::exists(save_path));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(messages[0].title, "Export CSV");
    EXPECT_EQ(messages[0].text, "No rows to export.");

    auto dialog = make(SAMPLE_ROWS);
    // One cell tests three export rules: outer blanks are trimmed, a leading minus gets an
    // apostrophe in front, and the comma forces quotes.
    dialog->table->item(0, 2)->setText("  -Two, with comma  ");
    save_path = dir.filePath("rows.csv");
    dialog->btn_export->click();
    EXPECT_EQ(file_dialogs.back(), "Export CSV|CSV files (*.csv);;All files (*.*)");
    // The bytes are compared whole, which also fixes the column order, the CRLF line ends and the
    // empty field for a missing or null order.
    EXPECT_EQ(kelvoran::testing::TempHome::read_all(save_path), QByteArray("code,parent,name,order\r\n"
                                                                           "2,,\"'-Two, with comma\",1\r\n"
                                                                           "1,,One,2.5\r\n"
                                                                           "11,1,One-one,\r\n"
                                                                           "10,1,One-ten,\r\n"
                                                                           "111,11,Deep,\r\n"));

    // Re-importing the export gives the table back.
    open_path = save_path;
    dialog->btn_import->click();
    // Import removes the apostrophe that export added. The outer blanks do not come back, since
    // they were trimmed on writing.
    EXPECT_EQ(column(*dialog, 2), "-Two, with comma,One,One-one,One-ten,Deep");
    EXPECT_EQ(column(*dialog, 3), "1,2.5,,,");

    // The folder does not exist, so the file cannot be opened for writing and the export must
    // report it.
    save_path = dir.filePath("no/such/folder/rows.csv");
    dialog->btn_export->click();
    // The first message came from the empty dialog at the start; both dialogs record into the same
    // list.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[1].title, "Export failed");
    EXPECT_EQ(messages[1].text.rfind("Could not export CSV:\n", 0), 0u) << messages[1].text;
}

// --- Validation and result -----------------------------------------------------------------

TEST_F(CustomStandardDialogTest, ValidateReportsAndOkAcceptsOnlyValidRows)
{
    // Each row is the parent of the other. Both codes exist, so the missing-parent check passes
    // and the cycle is what gets reported, by Validate and by OK alike.
    auto dialog = make({row("A", "B", ""), row("B", "A", "")});
    dialog->btn_validate->click();
    dialog->accept();
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    ASSERT_EQ(messages.size(), 2u);
    for (const Message& message : messages) {
        EXPECT_EQ(message.icon, QMessageBox::Warning);
        EXPECT_EQ(message.title, "Validation");
        EXPECT_EQ(message.text, "Cycle detected involving code 'A'.");
    }

    // With A at the top level, B is simply its child and the cycle is gone.
    dialog->table->item(0, 1)->setText("");
    dialog->btn_validate->click();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].icon, QMessageBox::Information);
    EXPECT_EQ(messages[2].text, "No problems found.");
    // OK on valid rows closes without a box, so the count stays at three. The earlier refused
    // accept() left the dialog usable.
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(messages.size(), 3u);
}

TEST_F(CustomStandardDialogTest, DataGivesTrimmedRowsInTableOrderAndTheChoices)
{
    auto dialog = make(SAMPLE_ROWS, "Site");
    dialog->name_edit->setText("  Yard  ");
    dialog->unit_combo->setCurrentIndex(dialog->unit_combo->findData("metric"));
    dialog->currency_combo->setCurrentIndex(dialog->currency_combo->findData("SEK"));
    dialog->chk_use_codes->setChecked(true);
    dialog->table->item(1, 2)->setText("  One  ");
    // takeItem() hands the item to the caller, who must delete it. The cell then has no item at
    // all, and data() must read it as empty text.
    delete dialog->table->takeItem(2, 2);

    const ui::CustomStandardData data = dialog->data();
    EXPECT_EQ(data.name.toStdString(), "Yard");
    EXPECT_EQ(data.unit_system.toStdString(), "metric");
    EXPECT_EQ(data.currency.toStdString(), "SEK");
    EXPECT_TRUE(data.use_codes);
    ASSERT_EQ(data.rows.size(), 5u);
    // The order was given as the number 2.5 but comes back as the string "2.5", because data()
    // reads the table's text. The blanks typed around "One" are gone.
    EXPECT_EQ(dump_json(data.rows[1], -1), R"({"code":"1","name":"One","parent":"","order":"2.5"})");
    EXPECT_EQ(dump_json(data.rows[2], -1), R"({"code":"11","name":"","parent":"1","order":""})");

    // A name of blanks counts as empty after trimming, so data() falls back to the same default as
    // the constructor.
    dialog->name_edit->setText("   ");
    EXPECT_EQ(dialog->data().name.toStdString(), "Custom");
}
