// Package settings and packages and rows made by hand, in the real window offscreen: the buttons of
// the Procurement tab with the window's prompts answered by the test.

#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/procurement/manual_packages.h"
#include "kelvoran/ui/procurement/package_settings_dialog.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cstdlib>

namespace kelvoran::ui {
namespace {

using kelvoran::testing::TempHome;
using namespace procurement_controller;
using procurement::_clean_text;

// Fills a real window from JSON text, then lets each test put its own answers into win->prompts
// before it clicks a button of the tab. Message boxes end up in boxes as "title: text", where a
// test takes them out again. The window and the tab don't exist until start() has run, so a test
// calls it before anything else and before replacing a prompt.
class PackageEditsWindow : public ::testing::Test
{
protected:
    // Takes a JSON array of packages, "[]" for an empty project, and puts it in place of the
    // window's list; the refresh then builds the cards from it. The assertion returns from start()
    // alone, not from the test that called it.
    void start(const char* packages)
    {
        win = kelvoran::testing::quiet_window(boxes);
        win->lists_section().procurement_packages = Json::parse(packages).get<std::vector<Json>>();
        refresh_procurement_view(*win);
        tab = procurement_tab(*win);
        ASSERT_NE(tab, nullptr);
        // Cleared last, so that a flag found set later comes from the test's own click and not
        // from filling the list.
        win->session_section()._has_unsaved_changes = false;
    }

    // A card's text has several lines with the package name on the first. Without a current item
    // the result is an empty string, which matches no named package.
    QString current_name() const
    {
        QListWidgetItem* item = tab->procurement_list->currentItem();
        return item ? item->text().section(u'\n', 0, 0) : QString();
    }

    // Finds a card by its shown name, because group headings are items of the same list and row
    // numbers don't match package indices. The name is the cleaned one: "  Roof " is found as
    // "Roof". The loop runs on after a match, so of two equal names the later card is taken.
    void select(const QString& name)
    {
        for (int i = 0; i < tab->procurement_list->count(); ++i)
            if (tab->procurement_list->item(i)->text().section(u'\n', 0, 0) == name)
                tab->procurement_list->setCurrentRow(i);
        ASSERT_EQ(current_name(), name);
    }

    // Declared before the window, so it is set up earlier and destroyed later. The same order
    // keeps boxes alive as long as the window that reports into it.
    TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    ProcurementTab* tab = nullptr;
};

// One window goes through several dialogs in a row, and each step starts from what the step before
// it saved. Moving a step changes the groups and values that the following ones expect.
TEST_F(PackageEditsWindow, SettingsOpenWithThePackageAndSaveItsValues)
{
    start(
        R"([{"id": "a", "name": "Walls", "group": "Seinad", "target_offers": 2, "deadline": "2030-05-01 09:45:30"},
              {"id": "b", "name": "  Roof ", "recipients": ["x@y.ee", "z@y.ee"]}])");
    ASSERT_TRUE(tab->btn_proc_package_settings->isEnabled());

    // Without a selection: the box, no dialog.
    tab->procurement_list->setCurrentRow(-1);
    int dialogs = 0;
    // run_dialog receives the finished dialog in place of showing it, and the returned code stands
    // for the button that closes it. The comma expression counts the call first and then gives
    // Rejected.
    win->prompts.run_dialog = [&](QDialog&) { return ++dialogs, int(QDialog::Rejected); };
    tab->btn_proc_package_settings->click();
    EXPECT_EQ(dialogs, 0);
    // takeLast also removes the entry, so a later check can't be met by this box.
    EXPECT_EQ(boxes.takeLast(), "Bid package settings: Select a bid package first.");

    // A package without a deadline: "No deadline" ticked, the editor disabled a week ahead; the
    // target derived from two recipients. Unticking and saving stores the date to the minute, a
    // group typed with doubled blanks cleaned, the derived target fixed.
    select("Roof");
    // Read before the click, so the dialog works out its default at this time or later. The bounds
    // below leave room for seconds dropped from the minute: a dialog opened at 12:00:40 and
    // showing 12:00 a week on gives 604760, between 604680 and 604800.
    const QDateTime before = QDateTime::currentDateTime();
    QString stored_deadline;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        // The cast to a reference throws if some other dialog opens, which fails the test instead
        // of leaving the checks below undone.
        auto& settings = dynamic_cast<ProcurementPackageSettingsDialog&>(dialog);
        EXPECT_EQ(settings.windowTitle(), "Bid package settings");
        EXPECT_EQ(settings.edit_name->text(), "Roof");
        EXPECT_EQ(settings.edit_group->text(), "");
        EXPECT_TRUE(settings.chk_no_deadline->isChecked());
        EXPECT_FALSE(settings.edit_deadline->isEnabled());
        const qint64 ahead = before.secsTo(settings.edit_deadline->dateTime());
        EXPECT_GT(ahead, 7 * 86400 - 120);
        EXPECT_LE(ahead, 7 * 86400);
        EXPECT_EQ(settings.edit_deadline->displayFormat(), "yyyy-MM-dd HH:mm");
        EXPECT_EQ(settings.spn_target->value(), 2);
        EXPECT_EQ(settings.spn_target->minimum(), 1);
        EXPECT_EQ(settings.spn_target->maximum(), 999);
        EXPECT_EQ(settings.buttons->button(QDialogButtonBox::Ok)->text(), "Save");
        // The editor has to become usable at once, while the dialog is still open, or the user
        // couldn't set a date after unticking.
        settings.chk_no_deadline->setChecked(false);
        EXPECT_TRUE(settings.edit_deadline->isEnabled());
        settings.edit_group->setText(QStringLiteral("  Katused   ja  lagi "));
        // The default depends on the clock, so the expected text is copied from the editor here,
        // in the same minute format the package stores.
        stored_deadline = settings.edit_deadline->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        return int(QDialog::Accepted);
    };
    tab->btn_proc_package_settings->click();
    // Index 1 is the stored order; the list shows Roof's group first. The reference points into
    // the package vector and is read before the next dialog changes anything.
    Json& roof = win->lists_section().procurement_packages[1];
    EXPECT_EQ(roof["deadline"], stored_deadline.toStdString());
    EXPECT_EQ(roof["group"], "Katused ja lagi");
    EXPECT_EQ(roof["target_offers"], 2);
    // The name field wasn't touched, yet the blanks around the stored "  Roof " are gone: saving
    // writes back the cleaned name.
    EXPECT_EQ(roof["name"], "Roof");
    EXPECT_TRUE(win->session_section()._has_unsaved_changes);
    // The list followed, and the card stayed selected.
    EXPECT_EQ(current_name(), "Roof");
    // Group headings are items too, in capitals and with the number of packages in the group, so
    // the new group shows up as item 0.
    EXPECT_EQ(tab->procurement_list->item(0)->text(), "v KATUSED JA LAGI (1)");

    // A stored deadline with seconds opens without them; "No deadline" removes the key.
    select("Walls");
    win->session_section()._has_unsaved_changes = false;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto& settings = dynamic_cast<ProcurementPackageSettingsDialog&>(dialog);
        EXPECT_FALSE(settings.chk_no_deadline->isChecked());
        EXPECT_EQ(settings.edit_deadline->dateTime(), QDateTime(QDate(2030, 5, 1), QTime(9, 45)));
        EXPECT_EQ(settings.spn_target->value(), 2);
        settings.chk_no_deadline->setChecked(true);
        settings.spn_target->setValue(7);
        settings.edit_group->clear();
        return int(QDialog::Accepted);
    };
    tab->btn_proc_package_settings->click();
    // The emptied fields are stored differently: the deadline loses its key, while the group keeps
    // its key with an empty string.
    Json& walls = win->lists_section().procurement_packages[0];
    EXPECT_FALSE(walls.contains("deadline"));
    EXPECT_EQ(walls["target_offers"], 7);
    EXPECT_EQ(walls["group"], "");
    // Clearing the group moved the card out of "Seinad", and the selection has to follow the
    // package and not the row number.
    EXPECT_EQ(current_name(), "Walls");
    EXPECT_TRUE(tab->procurement_list->currentItem()->text().contains("Due: No deadline"));

    // An empty name is refused and Cancel changes nothing.
    const Json kept = walls;
    // The dialog is accepted here, so the refusal comes from the check made after it closes. A
    // name of blanks counts as empty.
    win->prompts.run_dialog = [&](QDialog& dialog) {
        dynamic_cast<ProcurementPackageSettingsDialog&>(dialog).edit_name->setText(QStringLiteral("   "));
        return int(QDialog::Accepted);
    };
    tab->btn_proc_package_settings->click();
    EXPECT_EQ(boxes.takeLast(), "Bid package settings: Package name is required.");
    win->prompts.run_dialog = [&](QDialog& dialog) {
        dynamic_cast<ProcurementPackageSettingsDialog&>(dialog).edit_name->setText(QStringLiteral("Changed"));
        return int(QDialog::Rejected);
    };
    tab->btn_proc_package_settings->click();
    // kept is a copy made before both attempts, so this one comparison of the whole package covers
    // the refused name as well as Cancel.
    EXPECT_EQ(win->lists_section().procurement_packages[0], kept);
}

// Starts from an empty project and builds one package by clicks. The rows checked at the end are
// the sum of all the Add row clicks, including the ones that must leave nothing behind.
TEST_F(PackageEditsWindow, PackagesAndRowsAreAddedByHandAndDeleted)
{
    start("[]");
    // The buttons stay enabled even with no package, so the clicks themselves have to cope with a
    // missing selection.
    for (QPushButton* b : {tab->btn_proc_add_package, tab->btn_proc_add_row, tab->btn_proc_delete})
        EXPECT_TRUE(b->isEnabled());

    // Add row without a package; Delete without one does nothing.
    tab->btn_proc_add_row->click();
    EXPECT_EQ(boxes.takeLast(), "Bid comparison: Select or add a bid package first.");
    int questions = 0;
    // Answering No keeps the data as it is even if a question did appear; the counter is what
    // shows whether one was asked.
    win->prompts.question = [&](QWidget*, const QString&, const QString&, QMessageBox::StandardButtons,
                                QMessageBox::StandardButton) { return ++questions, QMessageBox::No; };
    tab->btn_proc_delete->click();
    EXPECT_EQ(questions, 0);

    // Add package: the prompt, a blank name refused, then a name with blanks collapsed.
    std::optional<QString> package_answer = QStringLiteral("   ");
    QStringList asked;
    std::optional<QString> code_answer;
    // One hook serves both text prompts and tells them apart by title. The answers are captured by
    // reference, so the test changes them between clicks without installing the hook again. An
    // empty optional stands for Cancel, a string of blanks for OK on a blank field.
    win->prompts.text = [&](QWidget*, const QString& title, const QString& label, const QString& preset) {
        asked << title + "|" + label + "|" + preset;
        return title == "Add bid package" ? package_answer : code_answer;
    };
    tab->btn_proc_add_package->click();
    EXPECT_EQ(boxes.takeLast(), "Bid comparison: Package name is required.");
    EXPECT_TRUE(win->lists_section().procurement_packages.empty());
    package_answer = QStringLiteral("  Drywall   package ");
    tab->btn_proc_add_package->click();
    ASSERT_EQ(win->lists_section().procurement_packages.size(), 1u);
    EXPECT_EQ(asked.first(), "Add bid package|Package name:|New bid package");
    EXPECT_EQ(win->lists_section().procurement_packages[0]["name"], "Drywall package");
    // A package made by hand has no recipients to derive a target from and starts at 1, the lowest
    // value the settings dialog allows.
    EXPECT_EQ(win->lists_section().procurement_packages[0]["target_offers"], 1);
    EXPECT_EQ(current_name(), "Drywall package");
    EXPECT_TRUE(win->session_section()._has_unsaved_changes);

    // Add row: the code picker declined, the free-text code prompt answered; the row dialog gets
    // the next child code in the window's format.
    win->standard_section().sublayer_code_format = QStringLiteral("hyphen");
    // What the test enters in the row dialog. A null code, QString(), leaves the offered code in
    // place, while a string that is merely empty would overwrite it.
    struct Typed
    {
        QString description;
        double qty;
        QString unit;
        QString code;
    };
    std::optional<Typed> typed;
    QString offered_code;
    int row_dialogs = 0;
    // One Add row click can pass through here twice, first with the code picker and then with the
    // row dialog, with the text prompt between them. The pointer cast gives null for the picker,
    // so both can be told apart without an exception.
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* row = dynamic_cast<ManualBidRowDialog*>(&dialog);
        if (row == nullptr)
            return int(QDialog::Rejected); // the code picker: nothing chosen
        ++row_dialogs;
        EXPECT_EQ(row->windowTitle(), "Add procurement row");
        EXPECT_EQ(row->spn_qty->minimum(), -1e9);
        EXPECT_EQ(row->spn_qty->maximum(), 1e9);
        EXPECT_EQ(row->spn_qty->decimals(), 4);
        // Read before the typed code replaces it, so offered_code is what the window suggested.
        offered_code = row->edit_code->text();
        if (!typed)
            return int(QDialog::Rejected);
        if (!typed->code.isNull())
            row->edit_code->setText(typed->code);
        row->edit_description->setText(typed->description);
        row->spn_qty->setValue(typed->qty);
        row->edit_unit->setText(typed->unit);
        return int(QDialog::Accepted);
    };
    // Cancelling the free-text prompt adds nothing and opens no row dialog.
    code_answer.reset();
    tab->btn_proc_add_row->click();
    EXPECT_EQ(row_dialogs, 0);
    EXPECT_EQ(asked.last(), "Code|Enter code manually:|");

    // The blanks around the code must go before the child is derived, or the offer wouldn't read
    // "117-1".
    code_answer = QStringLiteral(" 117 ");
    // This quantity and the 1e9 further down sit exactly on the spin box's limits, so the stored
    // values also show that neither end is cut off or rounded.
    typed = Typed{QStringLiteral("Gypsum  board"), -1'000'000'000.0, QStringLiteral("m2"), QString()};
    tab->btn_proc_add_row->click();
    EXPECT_EQ(offered_code, "117-1");
    typed = Typed{QStringLiteral("Studs"), 1'000'000'000.0, QStringLiteral("m"), QString()};
    tab->btn_proc_add_row->click();
    // The number follows the rows already in the package: with 117-1 stored, the next child is
    // 117-2.
    EXPECT_EQ(offered_code, "117-2");
    // The same key again, in other letters and spacing, adds to that row's quantity.
    typed = Typed{QStringLiteral(" gypsum BOARD "), 2.5, QStringLiteral("M2"), QStringLiteral("117-1")};
    tab->btn_proc_add_row->click();
    // Without a description nothing is added.
    typed = Typed{QStringLiteral("  "), 1.0, QStringLiteral("m2"), QString()};
    tab->btn_proc_add_row->click();
    EXPECT_EQ(boxes.takeLast(), "Bid comparison: Code and description are required.");

    // The leaves in the order added, after the group rows the active standard names (117 has no
    // name of its own, its parent 1 has).
    const Json& rows = win->lists_section().procurement_packages[0]["rows"];
    // Five clicks leave two leaves: one was cancelled, one merged into 117-1 and one refused for
    // its blank description. With the two group rows that makes four. The assertion also guards
    // the fixed indices below.
    ASSERT_EQ(rows.size(), 4u) << rows.dump();
    EXPECT_EQ(rows[0]["code"], "1");
    EXPECT_EQ(rows[0]["row_type"], "group");
    EXPECT_FALSE(rows[0]["description"].get<std::string>().empty());
    EXPECT_EQ(rows[1]["code"], "117");
    EXPECT_EQ(rows[1]["row_type"], "group");
    EXPECT_EQ(rows[2]["code"], "117-1");
    // The first spelling stays, with its doubled blank collapsed; the later " gypsum BOARD " gives
    // its quantity and no text: -1000000000 + 2.5 = -999999997.5.
    EXPECT_EQ(rows[2]["description"], "Gypsum board");
    EXPECT_DOUBLE_EQ(rows[2]["qty"].get<double>(), -1e9 + 2.5);
    EXPECT_EQ(rows[3]["code"], "117-2");
    EXPECT_EQ(rows[3]["row_type"], "leaf");
    EXPECT_DOUBLE_EQ(rows[3]["qty"].get<double>(), 1e9);
    // The card counts group rows along with the leaves, hence 4 and not 2.
    EXPECT_TRUE(tab->procurement_list->currentItem()->text().contains(" - 4 rows - "));

    // Delete package: No keeps it, Yes removes it and the tab shows no package.
    QString question;
    QMessageBox::StandardButton answer = QMessageBox::No;
    win->prompts.question = [&](QWidget*, const QString& title, const QString& text,
                                QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        return question = title + ": " + text, answer;
    };
    tab->btn_proc_delete->click();
    EXPECT_EQ(question, "Delete bid package: Delete bid package 'Drywall package'?");
    EXPECT_EQ(win->lists_section().procurement_packages.size(), 1u);
    answer = QMessageBox::Yes;
    win->session_section()._has_unsaved_changes = false;
    // rows refers into the package that goes away with this click and must not be read after it.
    tab->btn_proc_delete->click();
    EXPECT_TRUE(win->lists_section().procurement_packages.empty());
    EXPECT_EQ(tab->procurement_list->count(), 0);
    EXPECT_EQ(tab->lbl_proc_package_title->text(), "No bid package selected");
    EXPECT_TRUE(win->session_section()._has_unsaved_changes);
}

// Checks what Add row takes over from the comparison table: the code and unit of the current row,
// but neither its description nor its quantity.
TEST_F(PackageEditsWindow, AddRowStartsFromTheComparisonTablesCurrentRow)
{
    start(R"([{"id": "a", "name": "Walls", "rows": [
        {"key": "117-3||plaster||m2", "code": "117-3", "description": "Plaster", "qty": 4, "unit": "m2",
         "row_type": "leaf"}]}])");
    // The comparison table's current row, the package's leaf: code in column 0, unit in column 3.
    QTableWidget* table = tab->procurement_table;
    int leaf_row = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0) != nullptr && table->item(r, 0)->text().trimmed() == QLatin1String("117-3"))
            leaf_row = r;
    ASSERT_GE(leaf_row, 2) << "below the section and TOTAL rows";
    ASSERT_EQ(table->item(leaf_row, 3)->text(), "m2");
    // The current cell is in column 1, so the code and unit must be looked up by row and not read
    // from the current cell.
    table->setCurrentCell(leaf_row, 1);
    const Json rows_before = win->lists_section().procurement_packages[0]["rows"];
    QString preset;
    // Handing the offered text back is like pressing OK without typing, so the code that follows
    // comes from the table row.
    win->prompts.text = [&](QWidget*, const QString&, const QString&, const QString& offered) {
        preset = offered;
        return std::optional<QString>(offered);
    };
    QString offered_code, offered_unit;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto* row = dynamic_cast<ManualBidRowDialog*>(&dialog);
        if (row == nullptr)
            return int(QDialog::Rejected);
        offered_code = row->edit_code->text();
        offered_unit = row->edit_unit->text();
        EXPECT_EQ(row->edit_description->text(), "");
        EXPECT_EQ(row->spn_qty->value(), 0.0);
        return int(QDialog::Rejected);
    };
    tab->btn_proc_add_row->click();
    // The picker starts at the part before "-"; the next child after 117-3 in the default format.
    EXPECT_EQ(preset, "117");
    // 117 followed by 4 in seven digits. The existing child counts as number 3 although its code
    // is written with a hyphen.
    EXPECT_EQ(offered_code, "1170000004");
    EXPECT_EQ(offered_unit, "m2");
    // Cancel in the row dialog adds nothing.
    EXPECT_EQ(win->lists_section().procurement_packages[0]["rows"], rows_before);
}

// Checks the colour twice, in the item's data and in the painted pixels, because a style can paint
// over an item's background brush.
TEST_F(PackageEditsWindow, ACardShowsItsStateColour)
{
    // Reckoned from the current time, so the package stays due soon whenever the test runs.
    const QString soon =
        QDateTime::currentDateTime().addSecs(10 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const std::string packages = R"([{"id": "a", "name": "Due soon", "target_offers": 2, "deadline": ")" +
                                 soon.toStdString() + R"("}, {"id": "b", "name": "Open"}])";
    start(packages.c_str());
    win->tabs->setCurrentWidget(win->tab_procurement);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    // Selects the other card, so that no selection highlight is painted over the one being
    // measured.
    select("Open");
    QListWidget* list = tab->procurement_list;
    QListWidgetItem* due = list->item(0);
    ASSERT_EQ(due->text().section(u'\n', 0, 0), "Due soon");
    EXPECT_EQ(due->background().color(), QColor("#6b2c2c"));
    const QRect card = list->visualItemRect(due);
    // visualItemRect gives viewport coordinates, so the picture is taken of the viewport and not
    // of the whole list. Rectangle and pixels match at a device pixel ratio of 1.
    const QImage shot = list->viewport()->grab().toImage();
    // Inside the card, clear of its border and text: the state colour, not the list's own.
    const QColor seen = shot.pixelColor(card.left() + 4, card.center().y());
    // Adds up the differences of the three channels and so allows slight blending: #70302f is off
    // by 5 + 4 + 3 = 12 and passes.
    EXPECT_LT(std::abs(seen.red() - 0x6b) + std::abs(seen.green() - 0x2c) + std::abs(seen.blue() - 0x2c), 24)
        << seen.name().toStdString();
}

} // namespace
} // namespace kelvoran::ui
