/*
 * Drives the contacts tab and the contacts manager through their real buttons and checks after the
 * edits that the tab, the window's book, the contacts file and the email composer agree. Dialogs
 * never open: the window's prompts are replaced by lambdas which record what was asked and give
 * the answers a test has set. An edit goes into the window's book at once and into the file by a
 * write behind it, so a test finishes the pending writes before it reads the file. The composer
 * reloads that file when it refreshes, which is why an emptied book gets its default groups back.
 */
#include "kelvoran/ui/contacts/contacts_tab.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/contacts_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_csv.h"
#include "kelvoran/services/contacts_file_sync.h"
#include "kelvoran/ui/contacts/contact_dialogs.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/widgets/widgets.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/prompt_answers.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

namespace kelvoran::ui {
namespace {

using contacts_controller::contacts_tab;

// Fixture with a whole window whose prompts are scripted. A test fills texts, yes or answer_form
// before it clicks, and afterwards reads asked, boxes and forms_seen, which grow in the order the
// prompts came and are not cleared between steps.
class ContactsTabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        win = std::make_unique<KelvoranQt>();
        // With the timer stopped, no timed autosave can run in the middle of a test.
        win->_autosave_timer->stop();
        testing::record_boxes(win->prompts, [this](QMessageBox::Icon, const QString& title,
                                                   const QString& text) { boxes << title + ": " + text; });
        // The text prompt is logged as title, label and preset joined by bars. A prompt with no
        // preset therefore ends in a bare bar, as in "Add group|Group name:|".
        win->prompts.text = [this](QWidget*, const QString& title, const QString& label,
                                   const QString& preset) -> std::optional<QString> {
            asked << title + "|" + label + "|" + preset;
            // An empty queue stands for the user pressing Cancel. Each answer is used once, so a
            // test that queues one text and clicks twice gets that text first and a cancel second.
            if (texts.empty())
                return std::nullopt;
            std::optional<QString> answer = texts.front();
            texts.pop_front();
            return answer;
        };
        // The offered buttons and the default one are ignored: yes alone decides, and it keeps its
        // value for later questions until the test changes it.
        win->prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            asked << title + "|" + text;
            return yes ? QMessageBox::Yes : QMessageBox::No;
        };
        tab = contacts_tab(*win);
        ASSERT_NE(tab, nullptr);
    }
    void TearDown() override
    {
        // The window goes before the second logger reset and before the fixture's members are
        // destroyed, so home is still there while it shuts down. A test may already have reset
        // win, in which case this does nothing.
        win.reset();
        reset_loggers_for_tests();
    }

    QStringList group_lines() const
    {
        // Each line carries the group's name and its contact count, such as "Roofing (2)", so
        // comparing the lines checks names, order and counts together.
        QStringList lines;
        for (int i = 0; i < tab->contacts_group_list->count(); ++i)
            lines << tab->contacts_group_list->item(i)->text();
        return lines;
    }
    QStringList table_rows() const
    {
        QStringList rows;
        for (int r = 0; r < tab->contacts_table->rowCount(); ++r) {
            QStringList cells;
            // Each cell must hold an item, blank ones too, because its text is read without a null
            // check. Six columns give five bars, so a contact with no values reads "|||||".
            for (int c = 0; c < tab->contacts_table->columnCount(); ++c)
                cells << tab->contacts_table->item(r, c)->text();
            rows << cells.join(u'|');
        }
        return rows;
    }
    // The composer's recipients, "group/email" per contact row.
    QStringList composer_rows() const
    {
        QStringList rows;
        QTreeWidget* tree = win->email_widget->contacts_tree;
        // Groups without contacts add no row here. A test that cares about them counts the top
        // level items of the tree instead.
        for (int g = 0; g < tree->topLevelItemCount(); ++g)
            for (int c = 0; c < tree->topLevelItem(g)->childCount(); ++c)
                rows << tree->topLevelItem(g)->text(0) + "/" + tree->topLevelItem(g)->child(c)->text(1);
        return rows;
    }
    // The file once the window's writes behind its edits are done.
    std::vector<ContactGroup> file_groups() const
    {
        // Without this wait the load could still find the file from before the last edit. It needs
        // a living window. The result comes from a fresh section, so it shows the file and not the
        // window's book; for an emptied file it holds the default groups, never an empty list.
        services::ContactsFileSync::of(*win).finish();
        ContactsSection read;
        services::load_contacts(read);
        return read.contact_groups;
    }
    // The form run by the seam filled with these values and saved (or cancelled).
    void answer_form(const ContactEntry& values, bool save = true)
    {
        // The lambda runs later, at the click, so values and save are captured by copy. It stays
        // in place for later dialogs until another answer replaces it.
        win->prompts.run_dialog = [this, values, save](QDialog& dialog) {
            // EXPECT is used because ASSERT returns nothing and would not compile in a lambda that
            // returns int. When another dialog arrives, the test fails but the click still gets a
            // Rejected answer to go on with.
            auto* form = dynamic_cast<ContactEditDialog*>(&dialog);
            EXPECT_NE(form, nullptr);
            if (form == nullptr)
                return int(QDialog::Rejected);
            // Recorded before the fields are overwritten, so it shows what the form was opened
            // with: "|" for a new contact, the stored company and email for an edit.
            forms_seen << form->edit_company->text() + "|" + form->edit_email->text();
            form->edit_company->setText(values.company);
            form->edit_first_name->setText(values.first_name);
            form->edit_last_name->setText(values.last_name);
            form->edit_email->setText(values.email);
            form->edit_phone->setText(values.phone);
            form->edit_notes->setPlainText(values.notes);
            // The fields are filled in the cancelled case too, so a test can show that the typed
            // values are dropped because of the result alone.
            return int(save ? QDialog::Accepted : QDialog::Rejected);
        };
    }

    // Constructed with the fixture, thus before SetUp builds the window that reads and writes its
    // files.
    testing::TempHome home;
    std::unique_ptr<KelvoranQt> win;
    // Belongs to the window and dangles once win is reset. A test that builds a second window has
    // to look it up again.
    ContactsTab* tab = nullptr;
    QStringList boxes;
    QStringList asked;
    QStringList forms_seen;
    std::deque<QString> texts;
    bool yes = true;
};

TEST_F(ContactsTabTest, SitsInItsPageWithTheButtonsTheGroupsAndAnEmptyTable)
{
    EXPECT_TRUE(win->tab_contacts->isAncestorOf(tab));
    QStringList buttons;
    for (QPushButton* b : {tab->btn_add_group, tab->btn_rename_group, tab->btn_delete_group,
                           tab->btn_add_contact, tab->btn_edit_contact, tab->btn_delete_contact,
                           tab->btn_import_csv, tab->btn_export_csv, tab->btn_refresh}) {
        buttons << b->text();
        // The buttons for a contact are enabled although the table is empty. They answer a click
        // without a choice with a box, not by being greyed out.
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    }
    EXPECT_EQ(buttons,
              (QStringList{"Add group", "Rename group", "Delete group", "Add contact", "Edit contact",
                           "Delete contact", "Import CSV", "Export CSV", "Refresh"}));
    EXPECT_EQ(group_lines(), (QStringList{"Masonry work (0)", "Roofing work (0)", "Finishing work (0)"}));
    EXPECT_EQ(tab->contacts_group_list->currentRow(), 0);
    EXPECT_EQ(tab->contacts_group_title->text(), "Contacts - Masonry work");
    QStringList headers;
    for (int c = 0; c < tab->contacts_table->columnCount(); ++c)
        headers << tab->contacts_table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Company", "First name", "Last name", "Email", "Phone", "Notes"}));
    EXPECT_EQ(tab->contacts_table->rowCount(), 0);
    EXPECT_EQ(tab->contacts_table->columnWidth(3), 260);
    EXPECT_EQ(tab->contacts_table->selectionBehavior(), QAbstractItemView::SelectRows);
    ASSERT_NE(win->act_manage_contacts, nullptr);
    EXPECT_TRUE(win->act_manage_contacts->isEnabled());
}

TEST_F(ContactsTabTest, GroupButtonsAskThroughTheSeamWriteTheFileAndTheComposerFollows)
{
    // Blank and cancelled names change nothing.
    texts = {"   "};
    // The first click takes the blank name, the second finds the queue empty and counts as
    // cancelled. Both must leave the three default groups.
    tab->btn_add_group->click();
    tab->btn_add_group->click();
    EXPECT_EQ(group_lines().size(), 3);

    texts = {"  Roofing  "};
    tab->btn_add_group->click();
    EXPECT_EQ(asked.back(), "Add group|Group name:|");
    EXPECT_EQ(group_lines().back(), "Roofing (0)");
    EXPECT_EQ(tab->contacts_group_list->currentRow(), 3);
    EXPECT_EQ(tab->contacts_group_title->text(), "Contacts - Roofing");
    // This one is an ASSERT because the next line indexes element 3, which would be out of range
    // if the write had not added the group.
    ASSERT_EQ(file_groups().size(), 4u);
    EXPECT_EQ(file_groups()[3].name, "Roofing");
    EXPECT_EQ(win->email_widget->contacts_tree->topLevelItemCount(), 4);
    EXPECT_EQ(win->email_widget->contacts_tree->topLevelItem(3)->text(0), "Roofing");

    // Rename: offered with the current name; blanks change nothing.
    texts = {" \t "};
    tab->btn_rename_group->click();
    EXPECT_EQ(asked.back(), "Rename group|Group name:|Roofing");
    // The tab and white space name trims to nothing, so the old name has to stay in the book.
    EXPECT_EQ(win->contacts_section().contact_groups[3].name, "Roofing");
    texts = {"Roofs "};
    tab->btn_rename_group->click();
    EXPECT_EQ(win->contacts_section().contact_groups[3].name, "Roofs");
    EXPECT_EQ(tab->contacts_group_list->currentRow(), 3);
    EXPECT_EQ(file_groups()[3].name, "Roofs");

    // Delete: No keeps it, Yes removes it with its contacts.
    win->contacts_section().contact_groups[3].contacts.push_back(ContactEntry{"", "A", "", "a@x.ee", "", ""});
    yes = false;
    tab->btn_delete_group->click();
    // The contact was put straight into the window's book, after the list line was last drawn with
    // a count of 0. The 1 in the question shows that the count is taken from the book at the
    // click.
    EXPECT_EQ(asked.back(), "Delete group|Delete group 'Roofs' and its 1 contact(s)?");
    EXPECT_EQ(win->contacts_section().contact_groups.size(), 4u);
    yes = true;
    tab->btn_delete_group->click();
    EXPECT_EQ(group_lines(), (QStringList{"Masonry work (0)", "Roofing work (0)", "Finishing work (0)"}));
    EXPECT_EQ(file_groups().size(), 3u);
    EXPECT_EQ(win->email_widget->contacts_tree->topLevelItemCount(), 3);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(ContactsTabTest, DeletingEveryGroupLeavesNothingChosenAndTheButtonsSaySo)
{
    // Without a composer the tab shows exactly the emptied list.
    win->email_widget = nullptr;
    // No row is chosen between the clicks, so after each deletion the tab itself must make a
    // remaining group current. Otherwise the second click would only bring up the "Select a group
    // first." box.
    for (int i = 0; i < 3; ++i)
        tab->btn_delete_group->click();
    EXPECT_TRUE(win->contacts_section().contact_groups.empty());
    EXPECT_EQ(tab->contacts_group_list->count(), 0);
    EXPECT_EQ(tab->contacts_group_title->text(), "Contacts");
    for (QPushButton* b : {tab->btn_rename_group, tab->btn_delete_group, tab->btn_add_contact})
        b->click();
    // These two ask for a contact rather than a group even though no group is left, which gives
    // the last two of the five boxes.
    tab->btn_edit_contact->click();
    tab->btn_delete_contact->click();
    EXPECT_EQ(boxes, (QStringList{"Contacts: Select a group first.", "Contacts: Select a group first.",
                                  "Contacts: Select a group first.", "Contacts: Select a contact first.",
                                  "Contacts: Select a contact first."}));
    // The next load of the emptied file brings the default groups back, and Refresh shows them.
    tab->btn_refresh->click();
    EXPECT_EQ(group_lines(), (QStringList{"Masonry work (0)", "Roofing work (0)", "Finishing work (0)"}));
}

TEST_F(ContactsTabTest, WithTheComposerThereTheTabShowsTheGroupsTheWindowHoldsAfterTheLastIsDeleted)
{
    for (int i = 0; i < 3; ++i)
        tab->btn_delete_group->click();
    // The composer reloads the file, which gives the default groups again: the tab must not show
    // an empty list while the window holds three groups.
    EXPECT_EQ(static_cast<std::size_t>(tab->contacts_group_list->count()),
              win->contacts_section().contact_groups.size());
}

TEST_F(ContactsTabTest, ContactButtonsUseTheFormKeepTheChoiceAndTheComposerFollows)
{
    tab->contacts_group_list->setCurrentRow(1);
    answer_form({"Katus OÜ", "Mari", "Maasikas", "  mari@katus.ee  ", "555", "roofs\nonly"});
    tab->btn_add_contact->click();
    EXPECT_EQ(forms_seen.back(), "|");
    EXPECT_EQ(table_rows(), (QStringList{"Katus OÜ|Mari|Maasikas|mari@katus.ee|555|roofs\nonly"}));
    EXPECT_EQ(tab->contacts_table->item(0, 3)->toolTip(), "mari@katus.ee");
    EXPECT_EQ(group_lines()[1], "Roofing work (1)");
    EXPECT_EQ(tab->contacts_group_list->currentRow(), 1);
    EXPECT_EQ(tab->contacts_table->currentRow(), 0);
    EXPECT_EQ(composer_rows(), (QStringList{"Roofing work/mari@katus.ee"}));
    EXPECT_EQ(file_groups()[1].contacts.front().email, "mari@katus.ee");

    // A contact with all fields blank is accepted by the form. It becomes the current row and
    // later shows how the composer and the delete question treat a contact without a name or
    // address.
    answer_form({"", "", "", "", "", ""});
    tab->btn_add_contact->click();
    EXPECT_EQ(tab->contacts_table->currentRow(), 1);
    EXPECT_EQ(tab->contacts_table->item(1, 3)->toolTip(), "");

    // A cancelled form changes nothing; a double-click edits the row.
    answer_form({"X", "", "", "x@x.ee", "", ""}, false);
    tab->btn_add_contact->click();
    EXPECT_EQ(tab->contacts_table->rowCount(), 2);
    answer_form({"Katus OÜ", "Mari", "Maasikas", "mari@roofs.ee", "555", ""});
    tab->contacts_table->selectRow(0);
    // The signal is emitted by hand in place of a mouse event. Column 1 is "First name", so the
    // edit must follow from the row and not from the cell that was hit.
    Q_EMIT tab->contacts_table->cellDoubleClicked(0, 1);
    EXPECT_EQ(forms_seen.back(), "Katus OÜ|mari@katus.ee");
    EXPECT_EQ(win->contacts_section().contact_groups[1].contacts[0].email, "mari@roofs.ee");
    EXPECT_EQ(tab->contacts_table->currentRow(), 0);
    EXPECT_EQ(composer_rows(), (QStringList{"Roofing work/mari@roofs.ee", "Roofing work/"}));

    // Delete names the contact by its display name, "contact" when it has none.
    tab->contacts_table->selectRow(1);
    // With No as the answer, both questions below are asked and recorded while the table keeps its
    // two rows.
    yes = false;
    tab->btn_delete_contact->click();
    EXPECT_EQ(asked.back(), "Delete contact|Delete contact?");
    tab->contacts_table->selectRow(0);
    tab->btn_delete_contact->click();
    EXPECT_EQ(asked.back(), "Delete contact|Delete Mari Maasikas?");
    EXPECT_EQ(tab->contacts_table->rowCount(), 2);
    yes = true;
    tab->btn_delete_contact->click();
    EXPECT_EQ(table_rows(), (QStringList{"|||||"}));
    EXPECT_EQ(tab->contacts_group_list->currentRow(), 1);
    EXPECT_EQ(file_groups()[1].contacts.size(), 1u);
    EXPECT_EQ(composer_rows(), (QStringList{"Roofing work/"}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(ContactsTabTest, CsvExportAndImportGoThroughTheFileDialogsAndReportTheirCounts)
{
    // The data holds the hard cases for CSV: a comma and a line break inside a field, two group
    // names that differ only in case, and a contact without an address. The book is replaced
    // directly, and the export must take it from there.
    win->contacts_section().contact_groups = {
        ContactGroup{"Roofing", {ContactEntry{"Katus, OÜ", "Mari", "", "mari@katus.ee", "", ""}}},
        ContactGroup{"roofing", {ContactEntry{"", "Jüri", "", "", "", "a\nb"}}}};
    const QString path = home.home_file("out/sub/book.csv");
    QStringList dialogs;
    win->prompts.save_file_name = [&](QWidget*, const QString& title, const QString&, const QString& filter) {
        dialogs << title + "|" + filter;
        return path;
    };
    tab->btn_export_csv->click();
    EXPECT_EQ(dialogs.back(), "Export contacts|CSV files (*.csv);;All files (*.*)");
    EXPECT_EQ(boxes.back(), "Export contacts: Contacts exported.");
    // Comparing with the bytes made from the same book leaves the format to the CSV service and
    // checks only that the button wrote all of it to the chosen path.
    EXPECT_EQ(testing::TempHome::read_all(path),
              services::contacts_csv_bytes(win->contacts_section().contact_groups));

    win->prompts.open_file_name = [&](QWidget*, const QString& title, const QString&, const QString& filter) {
        dialogs << title + "|" + filter;
        return path;
    };
    tab->btn_import_csv->click();
    EXPECT_EQ(dialogs.back(), "Import contacts|CSV files (*.csv);;All files (*.*)");
    // The contact without an address is not taken back in; the box counts it.
    EXPECT_EQ(boxes.back(),
              "Import contacts: Imported 1 contact(s).\nSkipped 1 row(s) without a valid e-mail address.");
    // The contact comes in a second time beside its equal, so "Roofing" goes from 1 to 2: an
    // import adds and does not merge duplicates. "roofing" keeps its 1, as its only row was
    // skipped and group names are matched with their case.
    EXPECT_EQ(group_lines(), (QStringList{"Roofing (2)", "roofing (1)"}));
    EXPECT_EQ(file_groups()[1].contacts.size(), 1u);
    EXPECT_EQ(composer_rows().size(), 3);

    // A file of another kind under a CSV name is refused, and the address book stays as it was.
    const QString project = testing::TempHome::write_text(
        home.home_file("project.csv"), "{\"project_name\": \"Harbour House\", \"pdfs\": []}\n");
    win->prompts.open_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        return project;
    };
    tab->btn_import_csv->click();
    EXPECT_EQ(boxes.back(),
              "Import contacts: Failed to import:\n" + project +
                  " is not a contacts CSV file: its first row does not name the columns group, company, "
                  "first_name, last_name, email, phone, notes.");
    EXPECT_EQ(group_lines(), (QStringList{"Roofing (2)", "roofing (1)"}));
    EXPECT_EQ(file_groups().size(), 2u);

    // A file with a blank group and a missing one: into "Imported", made at the end.
    const QString other =
        testing::TempHome::write_text(home.home_file("blank.csv"), "email,group\r\nnew@x.ee,\r\n");
    win->prompts.open_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        return other;
    };
    tab->btn_import_csv->click();
    EXPECT_EQ(group_lines().back(), "Imported (1)");

    // Failures: a missing file, and a folder where the export should go. Cancelled dialogs do nothing.
    const std::size_t before = boxes.size();
    // Counting the boxes first shows that the failed import reports exactly once, and that the box
    // checked below is a new one.
    win->prompts.open_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        return home.home_file("missing.csv");
    };
    tab->btn_import_csv->click();
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_TRUE(boxes.back().startsWith("Import contacts: Failed to import:\nCannot read "))
        << boxes.back().toStdString();
    // A folder already bearing the chosen name cannot be written as a file, which makes the export
    // fail.
    QDir().mkpath(home.home_file("folder.csv"));
    win->prompts.save_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
        return home.home_file("folder.csv");
    };
    tab->btn_export_csv->click();
    EXPECT_TRUE(boxes.back().startsWith("Export contacts: Failed to export:\n"))
        << boxes.back().toStdString();
    win->prompts.open_file_name = [](QWidget*, const QString&, const QString&, const QString&) {
        return QString();
    };
    // Both prompts have the same signature, so one lambda that returns an empty path serves as
    // Cancel for opening and for saving.
    win->prompts.save_file_name = win->prompts.open_file_name;
    const std::size_t settled = boxes.size();
    tab->btn_import_csv->click();
    tab->btn_export_csv->click();
    EXPECT_EQ(boxes.size(), settled);
    EXPECT_EQ(group_lines().size(), 3);
}

// Each edit's file, written behind it, is byte for byte the file a write at once of the same book
// gives.
TEST_F(ContactsTabTest, TheFileWrittenBehindAnEditIsTheFileAWriteAtOnceGives)
{
    const QString at_once = home.home_file(QStringLiteral("at_once.json"));
    const auto same_as_at_once = [&] {
        // The write behind the edit has to be finished before the comparison, or the older file
        // would be compared with the new book.
        services::ContactsFileSync::of(*win).finish();
        EXPECT_TRUE(services::save_contacts(*win, at_once));
        const QByteArray written = testing::TempHome::read_all(contacts_file());
        // Two files that could not be read might both give empty bytes and compare equal, so an
        // empty contacts file is failed on its own.
        EXPECT_FALSE(written.isEmpty());
        return written == testing::TempHome::read_all(at_once);
    };
    struct Step
    {
        const char* what;
        std::function<void()> run;
    };
    // The steps build on each other and must run in this order: the new group stays current, so
    // the contact is added to it, then edited, then the group is renamed and the contact deleted.
    const std::vector<Step> steps{
        {"add a group",
         [&] {
             texts = {"Tiling \"Ü\""};
             tab->btn_add_group->click();
         }},
        {"add a contact",
         [&] {
             answer_form(ContactEntry{"Plaat OÜ", "Mari", "Kask", "mari@plaat.ee", "+372 5", "line\nnext"});
             tab->btn_add_contact->click();
         }},
        {"edit it",
         [&] {
             tab->contacts_table->selectRow(0);
             answer_form(ContactEntry{"Plaat AS", "Mari", "Kask", "mari@plaat.ee", "", ""});
             tab->btn_edit_contact->click();
         }},
        {"rename the group",
         [&] {
             texts = {"Tiles"};
             tab->btn_rename_group->click();
         }},
        {"delete the contact",
         [&] {
             tab->contacts_table->selectRow(0);
             tab->btn_delete_contact->click();
         }},
        {"delete every group (the default groups come back)",
         [&] {
             // The count is taken once, before the loop: four groups here, so four clicks.
             // Deleting the last one brings the default groups back, and a loop that waited for an
             // empty list would never end.
             for (int n = tab->contacts_group_list->count(); n > 0; --n)
                 tab->btn_delete_group->click();
             EXPECT_EQ(win->contacts_section().contact_groups, services::default_contact_groups());
         }},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_TRUE(same_as_at_once()) << step.what;
    }
    EXPECT_EQ(file_groups(), win->contacts_section().contact_groups);
}

TEST_F(ContactsTabTest, AnEditInTheTabShowsInTheComposerWhichMakesOnlyThatGroupsRowsAgain)
{
    QTreeWidget* tree = win->email_widget->contacts_tree;
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    // The item pointers are kept to compare identity later. Equal text would not tell a row that
    // was left alone from one that was deleted and made again.
    QTreeWidgetItem* first = tree->topLevelItem(0);
    QTreeWidgetItem* third = tree->topLevelItem(2);
    // A check mark on a row the edit leaves alone is cleared all the same, as every refresh clears them.
    third->setFlags(third->flags() | Qt::ItemIsUserCheckable);
    third->setCheckState(0, Qt::Checked);
    // Only the middle group is edited, so there is a neighbour on each side whose item must
    // survive.
    tab->contacts_group_list->setCurrentRow(1);
    answer_form(ContactEntry{"Katus OÜ", "", "", "info@katus.ee", "", ""});
    tab->btn_add_contact->click();
    EXPECT_EQ(composer_rows(), QStringList{"Roofing work/info@katus.ee"});
    EXPECT_EQ(tree->topLevelItem(0), first);
    EXPECT_EQ(tree->topLevelItem(2), third);
    EXPECT_EQ(third->checkState(0), Qt::Unchecked);
    // The row points at its contact in the window's book.
    tree->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
    // Collecting the checked rows goes from the tree item back to the contact, so a row made anew
    // but tied to the wrong entry would show up here.
    const std::vector<ContactEntry> chosen = win->email_widget->_collect_selected_contacts();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front().email, "info@katus.ee");

    // Another program's change of the file is read when the composer refreshes.
    ContactsSection other;
    other.contact_groups = {ContactGroup{"From disk", {ContactEntry{"", "", "", "d@x.ee", "", ""}}}};
    // Any write still pending from the edit above must land first. If it came after the save
    // below, it would replace the other program's file.
    services::ContactsFileSync::of(*win).finish();
    ASSERT_TRUE(services::save_contacts(other));
    win->email_widget->refresh_from_parent();
    EXPECT_EQ(win->contacts_section().contact_groups, other.contact_groups);
    EXPECT_EQ(composer_rows(), QStringList{"From disk/d@x.ee"});
}

TEST_F(ContactsTabTest, NothingIsLostWhenTheWindowClosesRightAfterAnEdit)
{
    // The first pass closes the window and then destroys it, the second destroys it without a
    // close. Both ways out must finish the pending write.
    for (const bool close_first : {true, false}) {
        SCOPED_TRACE(close_first ? "closed" : "destroyed");
        // The first pass has destroyed the window, so the second builds its own. The new window
        // lacks the prompts from SetUp; only the form is answered, by answer_form below.
        if (!win) {
            win = std::make_unique<KelvoranQt>();
            win->_autosave_timer->stop();
            tab = contacts_tab(*win);
            ASSERT_NE(tab, nullptr);
        }
        // Each pass uses its own address, so the second cannot succeed on the file left by the
        // first.
        const QString email = close_first ? QStringLiteral("closed@x.ee") : QStringLiteral("destroyed@x.ee");
        answer_form(ContactEntry{"", "", "", email, "", ""});
        tab->btn_add_contact->click();
        // A copy, because the book goes away with the window. The file is then loaded directly, as
        // file_groups needs a window to ask for its writes.
        const std::vector<ContactGroup> edited = win->contacts_section().contact_groups;
        if (close_first)
            win->close();
        win.reset();
        ContactsSection read;
        services::load_contacts(read);
        EXPECT_EQ(read.contact_groups, edited);
    }
}

TEST_F(ContactsTabTest, RefreshReadsTheFileAgain)
{
    std::vector<ContactGroup> groups{ContactGroup{"From disk", {ContactEntry{"", "", "", "d@x.ee", "", ""}}}};
    ContactsSection other;
    other.contact_groups = groups;
    ASSERT_TRUE(services::save_contacts(other));
    // The file has changed, but the tab still shows its three default groups. Only the click on
    // Refresh brings in the single group from disk.
    EXPECT_EQ(group_lines().size(), 3);
    tab->btn_refresh->click();
    EXPECT_EQ(group_lines(), QStringList{"From disk (1)"});
    EXPECT_EQ(table_rows(), QStringList{"|||d@x.ee||"});
}

// ---- The contacts manager and the contact form ---------------------------------------------

TEST_F(ContactsTabTest, TheContactFormSelectsOnFocusAndTrimsWhatItReturns)
{
    ContactEditDialog empty(win.get());
    EXPECT_EQ(empty.windowTitle(), "Contact");
    EXPECT_EQ(empty.size(), QSize(420, 320));
    EXPECT_EQ(empty.edit_notes->maximumHeight(), 80);
    EXPECT_EQ(empty.data(), ContactEntry{});
    const ContactEntry filled{" Co ", "Ann", "Lee", "  ann@x.ee \t", "1", " n "};
    ContactEditDialog form(win.get(), filled);
    // The field shows the stored value with its spaces. Trimming happens in data(), for the notes
    // as well as the one-line fields.
    EXPECT_EQ(form.edit_email->text(), "  ann@x.ee \t");
    EXPECT_EQ(form.data(), (ContactEntry{"Co", "Ann", "Lee", "ann@x.ee", "1", "n"}));
    // Selecting on focus is checked through the type of the field, without sending focus events.
    EXPECT_NE(dynamic_cast<SelectAllLineEdit*>(form.edit_phone), nullptr);
    EXPECT_EQ(form.btn_save->text(), "Save");
    EXPECT_EQ(form.btn_cancel->text(), "Cancel");
}

// Starts the manager tests from a known book: "Roofing" with two contacts and an empty "Windows".
// The manager edits its own copy, so each test can compare that copy with the window's book during
// and after the dialog.
class ContactsManagerTest : public ContactsTabTest
{
protected:
    void SetUp() override
    {
        ContactsTabTest::SetUp();
        win->contacts_section().contact_groups = {
            ContactGroup{"Roofing",
                         {ContactEntry{"Katus", "Mari", "Maasikas", "mari@katus.ee", "", ""},
                          ContactEntry{"Plekk", "", "", "plekk@x.ee", "", ""}}},
            ContactGroup{"Windows", {}}};
        // The file must be saved before the composer refreshes, since the refresh reloads it and
        // would otherwise replace these groups with the ones on disk.
        services::save_contacts(*win);
        contacts_controller::refresh_contacts_tab(*win);
        win->email_widget->refresh_from_parent();
    }
    // Opens the manager, lets step act on it and returns what its frame or "Close" gives.
    void run_manager(const std::function<int(ContactsDialog&)>& step)
    {
        // The step's result becomes the dialog's result: Accepted hands the copy over, Rejected
        // drops it. The step runs inside trigger(), so it may use the test's locals by reference,
        // and everything is settled when run_manager returns.
        win->prompts.run_dialog = [this, step](QDialog& dialog) {
            auto* manager = dynamic_cast<ContactsDialog*>(&dialog);
            EXPECT_NE(manager, nullptr);
            if (manager == nullptr)
                return int(QDialog::Rejected);
            return step(*manager);
        };
        win->act_manage_contacts->trigger();
    }
    // Without a contact index this gives the group's own item. Tests call it again after each
    // change, because an index can then mean another row: once contact 0 is removed, the old
    // contact 1 is at 0.
    static QTreeWidgetItem* row(ContactsDialog& d, int group, int contact = -1)
    {
        QTreeWidgetItem* top = d.tree->topLevelItem(group);
        return contact < 0 ? top : top->child(contact);
    }
};

TEST_F(ContactsManagerTest, ShowsEveryGroupExpandedAndClosingByTheFrameDropsTheEdits)
{
    const QByteArray file_before = testing::TempHome::read_all(contacts_file());
    run_manager([&](ContactsDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Contacts");
        EXPECT_EQ(d.tree->topLevelItemCount(), 2);
        EXPECT_TRUE(row(d, 0)->isExpanded());
        EXPECT_EQ(row(d, 0, 0)->text(1), "Mari Maasikas");
        // This contact has only a company and an address. The name column stays blank and does not
        // fall back to the company.
        EXPECT_EQ(row(d, 0, 1)->text(1), "");
        EXPECT_EQ(row(d, 0, 1)->text(2), "plekk@x.ee");
        // Nothing chosen: the buttons that need a row say so or do nothing.
        d.btn_remove_group->click();
        d.btn_remove_contact->click();
        d.btn_add_contact->click();
        d.btn_edit_contact->click();
        // A group row is not a contact, so Edit must refuse here as well. The same choice is
        // enough for the removal that follows, which takes the copy from two groups to one.
        d.tree->setCurrentItem(row(d, 0));
        d.btn_edit_contact->click();
        d.btn_remove_group->click();
        EXPECT_EQ(d.groups.size(), 1u);
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(asked, QStringList{"Remove group|Remove group 'Roofing'?"});
    EXPECT_EQ(boxes, (QStringList{"Contacts: Select a group first.", "Contacts: Select a contact.",
                                  "Contacts: Select a contact."}));
    EXPECT_EQ(win->contacts_section().contact_groups.size(), 2u);
    // Byte equality shows that a manager closed by its frame has not changed the file, even though
    // a group was removed from the copy.
    EXPECT_EQ(testing::TempHome::read_all(contacts_file()), file_before);
    EXPECT_EQ(group_lines(), (QStringList{"Roofing (2)", "Windows (0)"}));
    EXPECT_EQ(composer_rows().size(), 2);
}

TEST_F(ContactsManagerTest, CloseHandsTheCopyToTheWindowFileTabAndComposer)
{
    run_manager([&](ContactsDialog& d) {
        // The window's list is untouched while the manager edits its copy.
        d.tree->setCurrentItem(row(d, 0, 0));
        d.btn_remove_contact->click();
        EXPECT_EQ(asked.back(), "Remove contact|Remove Mari?");
        EXPECT_EQ(win->contacts_section().contact_groups[0].contacts.size(), 2u);
        // A contact row chooses its group for "Add contact".
        d.tree->setCurrentItem(row(d, 0, 0));
        // The form is now opened by the manager, so the answer is set on the manager's prompts.
        d.prompts.run_dialog = [](QDialog& dialog) {
            auto& form = dynamic_cast<ContactEditDialog&>(dialog);
            form.edit_email->setText(" new@x.ee ");
            return int(QDialog::Accepted);
        };
        d.btn_add_contact->click();
        EXPECT_EQ(d.groups[0].contacts.back().email, "new@x.ee");
        d.prompts.text = [](QWidget*, const QString&, const QString&, const QString&) {
            return std::optional<QString>(" Doors ");
        };
        d.btn_add_group->click();
        EXPECT_EQ(d.tree->topLevelItemCount(), 3);
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(group_lines(), (QStringList{"Roofing (2)", "Windows (0)", "Doors (0)"}));
    ASSERT_EQ(file_groups().size(), 3u);
    // The removal left the second contact first in its group, and the new one was added behind it,
    // so "Roofing" counts 2 again: 2 - 1 + 1.
    EXPECT_EQ(file_groups()[0].contacts.front().email, "plekk@x.ee");
    EXPECT_EQ(composer_rows(), (QStringList{"Roofing/plekk@x.ee", "Roofing/new@x.ee"}));
}

TEST_F(ContactsManagerTest, ExportWritesTheUnsavedEditsAndImportAddsToTheCopy)
{
    const QString path = home.home_file("manager.csv");
    run_manager([&](ContactsDialog& d) {
        d.tree->setCurrentItem(row(d, 0, 1));
        d.prompts.run_dialog = [](QDialog& dialog) {
            auto& form = dynamic_cast<ContactEditDialog&>(dialog);
            EXPECT_EQ(form.edit_email->text(), "plekk@x.ee");
            form.edit_email->setText("edited@x.ee");
            return int(QDialog::Accepted);
        };
        d.btn_edit_contact->click();
        d.prompts.save_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
            return path;
        };
        d.btn_export_csv->click();
        // The file has the new address while the window's book still has the old one, so the
        // export was made from the manager's copy.
        EXPECT_TRUE(testing::TempHome::read_all(path).contains("edited@x.ee"));
        d.prompts.open_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
            return path;
        };
        d.btn_import_csv->click();
        // The exported file holds the two contacts of "Roofing", and importing it into the same
        // copy gives 2 + 2 = 4. The tree must show the same number as the copy.
        EXPECT_EQ(d.groups[0].contacts.size(), 4u);
        EXPECT_EQ(d.tree->topLevelItem(0)->childCount(), 4);
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(boxes, (QStringList{"Export contacts: Contacts exported.",
                                  "Import contacts: Imported 2 contact(s)."}));
    // The manager ended with Rejected, so neither the edited address nor the two imported contacts
    // reach the window's book.
    EXPECT_EQ(win->contacts_section().contact_groups[0].contacts[1].email, "plekk@x.ee");
    EXPECT_EQ(win->contacts_section().contact_groups[0].contacts.size(), 2u);
}

} // namespace
} // namespace kelvoran::ui
