/*
 * Drives the e-mail composer of a real main window through its widgets and checks what the user
 * would see, what the project holds and what reaches disk. A fixture builds the window next to its
 * own TempHome and points the composer at the window's e-mail widget. Modal dialogs, questions and
 * file pickers go through replaceable hooks in the window's prompts, so a test installs its answer
 * first and clicks afterwards. Message boxes are collected as text instead of being shown.
 * Building a second window in the same test stands for restarting the program, since only what was
 * saved carries over.
 */
#include "kelvoran/ui/email/email_composer.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/contacts_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/services/email_templates.h"
#include "kelvoran/ui/email/email_log_controller.h"
#include "kelvoran/ui/email/email_template_dialogs.h"
#include "kelvoran/ui/email/smtp_settings_dialog.h"
#include "kelvoran/ui/layout/layout_panels.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/prompt_answers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran::ui {
namespace {

// Parsing runs with exceptions off, so a missing or broken file gives a discarded value instead of
// a throw. Callers that index into the result should check is_object() first, because a discarded
// value is not an object.
Json read_json(const QString& path)
{
    const QByteArray bytes = testing::TempHome::read_all(path);
    return Json::parse(bytes.toStdString(), nullptr, false);
}

class ComposerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_loggers_for_tests();
        make_window();
    }
    void TearDown() override
    {
        // The window goes first, so that anything it logs while closing still happens before the
        // loggers are reset for the next test.
        win.reset();
        reset_loggers_for_tests();
    }
    // Also serves as a restart in the middle of a test. Hooks set on the old window's prompts are
    // lost with it, and widget pointers taken from the old composer dangle, so both have to be set
    // up again after a call.
    void make_window()
    {
        // Without this reset the new window would be constructed while the old one is still alive,
        // because the assignment below destroys the old object only after make_unique has
        // returned.
        win.reset();
        win = std::make_unique<KelvoranQt>();
        // Stopped so that no autosave fires in the middle of a test and writes files the test did
        // not ask for.
        win->_autosave_timer->stop();
        // Boxes are recorded as "title: text", the form the expectations compare with, for example
        // "Template: Nothing to save."
        testing::record_boxes(win->prompts, [this](QMessageBox::Icon, const QString& title,
                                                   const QString& text) { boxes << title + ": " + text; });
        ASSERT_NE(win->email_widget, nullptr);
        composer = win->email_widget;
    }
    // The texts of the contacts tree, one "group/shown name|email [x]" per row.
    QStringList tree_rows() const
    {
        // Only contacts produce rows: a group without children adds nothing, so the size of the
        // list is the number of contacts shown.
        QStringList rows;
        for (int g = 0; g < composer->contacts_tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = composer->contacts_tree->topLevelItem(g);
            for (int c = 0; c < group->childCount(); ++c) {
                QTreeWidgetItem* row = group->child(c);
                // The four values go into one arg() call, which replaces them in a single pass, so
                // a percent sign inside a name is not taken for a placeholder. The suffix " [x]"
                // lets tests pick the checked rows with filter().
                rows << QStringLiteral("%1/%2|%3%4")
                            .arg(group->text(0), row->text(0), row->text(1),
                                 row->checkState(0) == Qt::Checked ? " [x]" : "");
            }
        }
        return rows;
    }

    // Declared before win, so it is constructed before any window exists and destroyed after the
    // window is gone.
    testing::TempHome home;
    std::unique_ptr<KelvoranQt> win;
    // Not owned: it belongs to the window and is valid only until the next make_window() or
    // win.reset().
    EmailSendDialog* composer = nullptr;
    // Grows until a test clears it, so a test that compares the whole list clears it just before
    // the action it checks.
    QStringList boxes;
};

// Nothing is typed or checked before the first expectations, so they describe a first start. With
// no contact checked, {first_name} is filled with "there", which gives "Hello there," in the
// preview.
TEST_F(ComposerTest, LivesInTheEmailTabWithItsDefaultsAndEveryControlBound)
{
    ASSERT_NE(win->tab_email, nullptr);
    EXPECT_TRUE(win->tab_email->isAncestorOf(composer));
    EXPECT_EQ(composer->edit_subject->text(), "Project - Bid request");
    EXPECT_EQ(composer->txt_body->toPlainText(),
              "Hello {first_name},\n\n{summary}\n{subcomponents}\n\n{email_signature}");
    EXPECT_EQ(composer->lbl_smtp_summary->text(), "SMTP not configured");
    EXPECT_EQ(composer->btn_email_log->text(), "Email log (0)");
    EXPECT_EQ(composer->date_deadline->date(), QDate::currentDate().addDays(7));
    EXPECT_TRUE(
        composer->txt_preview->toPlainText().startsWith("Subject: Project - Bid request\n\nHello there,"));
    // The default groups of a first start, no contacts yet.
    EXPECT_EQ(composer->contacts_tree->topLevelItemCount(), 3);
    // property() returns an invalid variant for a property that was never set, so these controls
    // must be enabled and also carry no pending mark.
    for (QWidget* w : std::initializer_list<QWidget*>{composer->btn_send, composer->chk_attach_excel,
                                                      composer->chk_attach_viewer}) {
        EXPECT_TRUE(w->isEnabled());
        EXPECT_FALSE(w->property(panels::PENDING_OPERATION_PROPERTY).isValid());
    }
    // An empty project: nothing to pick from, and a picker accepted with nothing ticked changes nothing.
    EXPECT_EQ(composer->summary_tree->topLevelItemCount(), 0);
    // Starts false and is set only from inside the hook, so a click that opens no dialog, or one
    // with another title, fails the test.
    bool picker_shown = false;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        picker_shown = dialog.windowTitle() == "Select budget items";
        return int(QDialog::Accepted);
    };
    composer->btn_pick_budget->click();
    EXPECT_TRUE(picker_shown);
    EXPECT_EQ(composer->summary_tree->topLevelItemCount(), 0);
    // The log button follows the log.
    email_log_controller::_log_project_email(*win, "S", "B", {}, {"a@example.com"}, false, {});
    EXPECT_EQ(composer->btn_email_log->text(), "Email log (1)");
    // The timer is stopped once more in case the steps above started it again.
    win->_autosave_timer->stop();
}

TEST_F(ComposerTest, AddEmailChecksTheAddressSplitsTheNameAndChecksTheNewContact)
{
    struct Case
    {
        // Decides how the contact is shown. "Mari Maasikas" is split into first and last name and
        // shown in brackets after the address, "Roofs" and "Best Roofs Ltd" are shown as they are,
        // and an empty name leaves the address itself.
        const char* name;
        const char* email;
        const char* box; // empty when the contact is added
        // The one checked row expected after adding, empty when the address is refused.
        const char* row;
    };
    // Four addresses are accepted, then seven are refused. The field takes exactly one bare
    // address, so line breaks, a comma-separated pair, an inner space and angle brackets are all
    // turned down with the same message as an empty field.
    const std::vector<Case> cases = {
        {"Mari Maasikas", "mari@example.com", "",
         "Masonry work/mari@example.com (Mari Maasikas)|mari@example.com [x]"},
        {"Roofs", "info@roofs.example", "", "Masonry work/Roofs|info@roofs.example [x]"},
        {"Best Roofs Ltd", "best@roofs.example", "", "Masonry work/Best Roofs Ltd|best@roofs.example [x]"},
        {"", "plain@example.com", "", "Masonry work/plain@example.com|plain@example.com [x]"},
        {"X", "MARI@Example.com", "Manual email: This email is already saved in contacts.", ""},
        {"X", "no-at-sign", "Manual email: Please enter a valid email address.", ""},
        {"X", "", "Manual email: Please enter a valid email address.", ""},
        {"X", "a@b.ee\r\nRCPT TO:<x@y.z>", "Manual email: Please enter a valid email address.", ""},
        {"X", "a@b.ee, c@d.ee", "Manual email: Please enter a valid email address.", ""},
        {"X", "two words@b.ee", "Manual email: Please enter a valid email address.", ""},
        {"X", "<a@b.ee>", "Manual email: Please enter a valid email address.", ""},
    };
    // Counts accepted contacts, so later size checks follow the table: 4 after the loop and 5 once
    // the Enter key has added another.
    int added = 0;
    for (const Case& c : cases) {
        boxes.clear();
        composer->edit_manual_name->setText(c.name);
        composer->edit_manual_email->setText(c.email);
        composer->btn_add_manual_email->click();
        if (*c.box != '\0') {
            EXPECT_EQ(boxes, QStringList{c.box}) << c.email;
            EXPECT_EQ(composer->edit_manual_email->text(), c.email) << "the field keeps a refused address";
            continue;
        }
        ++added;
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        const QStringList rows = tree_rows();
        // Comparing the whole filtered list proves that adding a contact also unchecks those added
        // before it.
        EXPECT_EQ(rows.filter(" [x]"), QStringList{c.row}) << "the new contact is the only checked row";
        EXPECT_TRUE(composer->edit_manual_email->text().isEmpty());
    }
    // The first added contact is greeted by its first name once it is the one checked.
    ASSERT_EQ(win->contacts_section().contact_groups[0].contacts.size(), std::size_t(added));
    EXPECT_EQ(win->contacts_section().contact_groups[0].contacts[0].first_name, "Mari");
    EXPECT_EQ(win->contacts_section().contact_groups[0].contacts[0].last_name, "Maasikas");
    QTreeWidgetItem* group = composer->contacts_tree->topLevelItem(0);
    // Clearing the group first leaves Mari as the only tick. One of four children checked must
    // show as partly checked on the group, and the greeting then uses her first name.
    group->setCheckState(0, Qt::Unchecked);
    group->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(group->checkState(0), Qt::PartiallyChecked);
    EXPECT_TRUE(composer->txt_preview->toPlainText().contains("Hello Mari,"));
    // Checking the group passes down to its children, so all four contacts count as selected.
    group->setCheckState(0, Qt::Checked);
    EXPECT_EQ(composer->_collect_selected_contacts().size(), std::size_t(added));

    // Enter in the address field adds it, as the button does.
    composer->edit_manual_name->clear();
    composer->edit_manual_email->setText("enter@example.com");
    QTest::keyClick(composer->edit_manual_email, Qt::Key_Return);
    ++added;
    // All four contacts were checked just before, so a single checked row shows that the Enter
    // path clears earlier ticks too. The name field was emptied, so the row shows the address
    // twice.
    EXPECT_EQ(tree_rows().filter(" [x]"),
              QStringList{"Masonry work/enter@example.com|enter@example.com [x]"});

    // Escape in the tab is no Cancel: the check marks stay.
    composer->contacts_tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    QTest::keyClick(composer->txt_body, Qt::Key_Escape);
    EXPECT_EQ(composer->_collect_selected_contacts().size(), std::size_t(added));

    // Cancel starts over: the status line cleared and nothing checked, the typed text kept.
    composer->txt_body->setPlainText("Kept");
    composer->lbl_status->setText("Template saved: x");
    composer->btn_cancel->click();
    EXPECT_TRUE(composer->_collect_selected_contacts().empty());
    EXPECT_TRUE(composer->lbl_status->text().isEmpty());
    EXPECT_EQ(composer->txt_body->toPlainText(), "Kept");
    // Cancel removes ticks, not contacts: the five rows are still in the tree.
    EXPECT_EQ(tree_rows().size(), added);

    // They are in the address book on disk, which the next window reads.
    const Json file = read_json(contacts_file());
    ASSERT_TRUE(file.is_object());
    // The outer "contacts" is the list of groups and the inner one holds a group's people, so [0]
    // is the first group and [1] the second contact added. A one-word name is stored as the
    // company.
    EXPECT_EQ(file["contacts"][0]["contacts"].size(), std::size_t(added));
    EXPECT_EQ(file["contacts"][0]["contacts"][1]["company"], "Roofs");
}

// Subject and body are judged separately on refresh: an empty one gets its default, while a filled
// one stays even when the other was reset.
TEST_F(ComposerTest, RefreshGivesAnEmptySubjectItsDefaultButKeepsATypedBody)
{
    struct Case
    {
        const char* body;
        const char* expected_body;
    };
    const char* const default_body = "Hello {first_name},\n\n{summary}\n{subcomponents}\n\n{email_signature}";
    // The second body holds only spaces and a line break, which counts as empty and so brings the
    // default text back.
    for (const Case& c : {Case{"Typed after the subject was cleared", "Typed after the subject was cleared"},
                          Case{"  \n ", default_body}}) {
        composer->edit_subject->clear();
        composer->txt_body->setPlainText(c.body);
        composer->refresh_from_parent();
        EXPECT_EQ(composer->edit_subject->text(), "Project - Bid request");
        EXPECT_EQ(composer->txt_body->toPlainText(), c.expected_body);
    }
    // A subject typed by the user survives too.
    composer->edit_subject->setText("Mine");
    composer->txt_body->setPlainText("Body");
    composer->refresh_from_parent();
    EXPECT_EQ(composer->edit_subject->text(), "Mine");
    EXPECT_EQ(composer->txt_body->toPlainText(), "Body");
}

// The Quote tab's date and the Email tab's deadline are one kind of text: the same day reads the
// same in both, and so does the deadline the e-mail text is given.
TEST_F(ComposerTest, TheQuoteDateAndTheEmailDeadlineShowDatesAlike)
{
    QuoteTab* quote = quote_controller::quote_tab(*win);
    ASSERT_NE(quote, nullptr);
    ASSERT_NE(quote->quote_date, nullptr);
    // A fresh quote shows today; the deadline field set to today must read the same.
    composer->date_deadline->setDate(QDate::currentDate());
    EXPECT_EQ(composer->date_deadline->text(), quote->quote_date->text());

    struct Case
    {
        QDate date;
        const char* shown;
    };
    // The fifth of January needs a leading zero in both month and day, the last of October in
    // neither, so a format without padding would fail on the first date.
    for (const Case& c : {Case{QDate(2027, 1, 5), "2027-01-05"}, Case{QDate(2026, 12, 29), "2026-12-29"},
                          Case{QDate(2030, 10, 31), "2030-10-31"}}) {
        composer->date_deadline->setDate(c.date);
        EXPECT_EQ(composer->date_deadline->text(), QString::fromLatin1(c.shown));
        // From the second round on the subject already holds this text, and setting a line edit to
        // the same text signals no change. The preview therefore has to follow the date field by
        // itself.
        composer->edit_subject->setText(QStringLiteral("Due {quote_deadline}"));
        EXPECT_TRUE(composer->txt_preview->toPlainText().startsWith(QStringLiteral("Subject: Due ") +
                                                                    QString::fromLatin1(c.shown)))
            << composer->txt_preview->toPlainText().toStdString();
    }
}

// Replacement runs over the text one placeholder after another. {project_name} becomes "Tower
// {project_address}", and the later step for {project_address} turns that into "Tower Harbour 1".
// Changing the order of the steps would leave the inner placeholder unfilled.
TEST_F(ComposerTest, PlaceholdersFillInOrderSoEarlierValuesMayHoldLaterOnes)
{
    win->lists_section().project_info["project_name"] = "Tower {project_address}";
    win->lists_section().project_info["project_address"] = "Harbour 1";
    win->lists_section().project_info["email_signature"] = "Kind regards, Ann";
    composer->date_deadline->setDate(QDate(2027, 3, 9));
    composer->edit_subject->setText("{project_name} by {quote_deadline}");
    // With no package name the filled-in subject takes its place, which is why the last line of
    // the expected preview repeats it.
    composer->edit_bid_package_name->setText("");
    composer->txt_body->setPlainText("Hi {first_name}\n{email_signature}");
    EXPECT_EQ(composer->txt_preview->toPlainText(),
              "Subject: Tower Harbour 1 by 2027-03-09\n\nHi there\nKind regards, Ann\n\n"
              "Procurement package: Tower Harbour 1 by 2027-03-09");
    // Filling in works on a copy of the text: the value stored in the project is unchanged.
    EXPECT_EQ(win->lists_section().project_info["email_signature"], "Kind regards, Ann");
    composer->edit_bid_package_name->setText("Pkg {project_address}");
    EXPECT_TRUE(composer->txt_preview->toPlainText().endsWith("Procurement package: Pkg Harbour 1"));
}

TEST_F(ComposerTest, SmtpSettingsRememberedAreProtectedOnDiskAndSurviveARestart)
{
    struct Case
    {
        bool remember;
        const char* summary_after_restart;
    };
    // The second round starts from a window that has loaded the remembered password of the first,
    // so it also checks that clearing the tick removes the stored one.
    for (const Case& c : {Case{true, "user@mail.example.com - signed in"},
                          Case{false, "user@mail.example.com - password not saved"}}) {
        // Set anew in each round because make_window() at the end of the loop replaces the window
        // together with its prompts.
        win->prompts.run_dialog = [&](QDialog& dialog) {
            // A reference cast throws std::bad_cast if the button opens any other dialog, so the
            // wrong dialog cannot pass unnoticed.
            auto& smtp = dynamic_cast<SmtpSettingsDialog&>(dialog);
            smtp.cbo_provider->setCurrentIndex(4);
            EXPECT_EQ(smtp.spin_port->value(), 587);
            smtp.edit_host->setText("mail.example.com");
            smtp.edit_username->setText("user");
            smtp.edit_password->setText("pa ss\"word");
            smtp.chk_remember->setChecked(c.remember);
            return static_cast<int>(QDialog::Accepted);
        };
        composer->btn_smtp_settings->click();
        // Either way this run has the password: sends use it until the program ends.
        EXPECT_EQ(composer->lbl_smtp_summary->text(), "user@mail.example.com - signed in") << c.remember;

        const QByteArray raw = testing::TempHome::read_all(contacts_file());
        // Only the part before the quote is searched for. JSON writes the quote as a backslash and
        // a quote, so a search for the whole password would miss it even if it were there in
        // clear.
        EXPECT_FALSE(raw.contains("pa ss")) << "the password is never on disk in clear";
        const Json smtp = read_json(contacts_file())["smtp"];
        EXPECT_EQ(smtp["host"], "mail.example.com");
        EXPECT_EQ(smtp["port"], 587);
        EXPECT_EQ(smtp["use_ssl"], false);
        EXPECT_EQ(smtp["remember_pass"], c.remember);
        EXPECT_FALSE(smtp.contains("password"));
        // value() with a default treats a missing key like an empty one, so the case without
        // remembering accepts either.
        const QString token = QString::fromStdString(smtp.value("password_enc", std::string()));
        if (c.remember)
            EXPECT_TRUE(token.startsWith("sealed:") || token.startsWith("keyring:")) << token.toStdString();
        else
            EXPECT_TRUE(token.isEmpty()) << token.toStdString();

        // The new window knows only the file, so without a saved password the summary still names
        // the account but reports the password as not saved.
        make_window();
        EXPECT_EQ(composer->lbl_smtp_summary->text(), c.summary_after_restart);
    }
}

TEST_F(ComposerTest, TemplatesAreSavedReplacedAndLoaded)
{
    // The answers to the name prompt, in order. " bid " must be trimmed and matched to "Bid"
    // without regard to case. The third entry is a spare: an unwanted third prompt gets a cancel,
    // and the count in asked then gives it away.
    std::vector<std::optional<QString>> names = {QString("Bid"), QString(" bid "), std::nullopt};
    std::size_t asked = 0;
    QStringList questions;
    QStringList offered;
    win->prompts.text = [&](QWidget*, const QString&, const QString&, const QString& preset) {
        offered << preset;
        return names[asked++];
    };
    win->prompts.question = [&](QWidget*, const QString&, const QString& text, QMessageBox::StandardButtons,
                                QMessageBox::StandardButton) {
        questions << text;
        return QMessageBox::Yes;
    };
    composer->edit_subject->setText("First subject");
    composer->edit_bid_package_name->setText("Package {project_name}");
    composer->txt_body->setPlainText("First body");
    composer->act_save_template->trigger();
    EXPECT_EQ(composer->lbl_status->text(), "Template saved: Bid");
    composer->edit_subject->setText("");
    composer->txt_body->setPlainText("Second body");
    composer->act_save_template->trigger();
    // The name offered is the subject, or "Email template" when the subject is empty, as it was
    // for the second save.
    EXPECT_EQ(offered, (QStringList{"First subject", "Email template"}));
    EXPECT_EQ(questions, QStringList{"Template 'bid' already exists. Replace it?"});
    // One row remains after two saves: the replacement takes over the new spelling of the name
    // along with the new body.
    std::vector<Json> rows = services::_load_email_templates();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["name"], "bid");
    EXPECT_EQ(rows[0]["body"], "Second body");
    EXPECT_EQ(rows[0]["bid_package_name"], "Package {project_name}");

    // Nothing typed: nothing to save, and no name is asked.
    composer->edit_subject->clear();
    composer->edit_bid_package_name->clear();
    composer->txt_body->setPlainText("  ");
    boxes.clear();
    composer->act_save_template->trigger();
    EXPECT_EQ(boxes, QStringList{"Template: Nothing to save."});
    EXPECT_EQ(asked, 2u);

    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto& picker = dynamic_cast<EmailTemplatePickerDialog&>(dialog);
        EXPECT_EQ(picker.list_templates->count(), 1);
        EXPECT_EQ(picker.txt_preview->toPlainText(), "Subject: \n\nSecond body");
        picker.btn_load->click();
        // Returns what the Load button decided, so the template is loaded only if the click really
        // accepted the dialog.
        return picker.result();
    };
    composer->act_load_template->trigger();
    EXPECT_EQ(composer->txt_body->toPlainText(), "Second body");
    // This field was cleared before loading, so its text can only have come from the template.
    EXPECT_EQ(composer->edit_bid_package_name->text(), "Package {project_name}");
    EXPECT_EQ(composer->lbl_status->text(), "Template loaded: bid");

    // The picker's Delete writes the file at once, even when the dialog is then cancelled.
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto& picker = dynamic_cast<EmailTemplatePickerDialog&>(dialog);
        picker.btn_delete->click();
        EXPECT_EQ(picker.list_templates->count(), 0);
        // With the list now empty nothing is selected, so Load must answer with a message box.
        picker.btn_load->click();
        return static_cast<int>(QDialog::Rejected);
    };
    boxes.clear();
    composer->act_load_template->trigger();
    EXPECT_EQ(boxes, QStringList{"Template: Select a template first."});
    EXPECT_TRUE(services::_load_email_templates().empty());
    boxes.clear();
    // With no templates left the message comes instead of the picker. The hook above is still
    // installed, so an opened picker would show up as a different box.
    composer->act_load_template->trigger();
    EXPECT_EQ(boxes, QStringList{"Template: No saved templates found."});
}

TEST_F(ComposerTest, OwnAttachmentsAreListedOnceAndRemoved)
{
    const QString a = testing::TempHome::write_text(home.home_file("docs/a.pdf"), "a");
    const QString b = testing::TempHome::write_text(home.home_file("docs/b.txt"), "b");
    // An empty list still has one row, the text "(none)", so the row count alone does not tell
    // whether there are attachments. The disabled state does.
    EXPECT_EQ(composer->list_manual_attachments->item(0)->text(), "(none)");
    EXPECT_FALSE(composer->list_manual_attachments->isEnabled());
    // The same answer is given on both triggers. Of its four paths the repeated a.pdf and the
    // never written missing.pdf are dropped, and the second trigger adds nothing, which leaves
    // two.
    win->prompts.open_file_names = [&](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{a, b, a, home.home_file("docs/missing.pdf")};
    };
    composer->act_add_attachments->trigger();
    composer->act_add_attachments->trigger();
    EXPECT_EQ(composer->manual_attachments, (QStringList{a, b}));
    EXPECT_EQ(composer->list_manual_attachments->count(), 2);
    EXPECT_EQ(composer->list_manual_attachments->item(1)->text(), "b.txt");
    composer->list_manual_attachments->setCurrentRow(0);
    composer->act_remove_attachment->trigger();
    EXPECT_EQ(composer->manual_attachments, QStringList{b});
    // No row is chosen again, so the action has to work on b.txt straight after the first removal.
    composer->act_remove_attachment->trigger();
    EXPECT_TRUE(composer->manual_attachments.isEmpty());
    EXPECT_EQ(composer->list_manual_attachments->item(0)->text(), "(none)");
    EXPECT_FALSE(composer->list_manual_attachments->isEnabled());
}

TEST_F(ComposerTest, SignatureWithALogoReachesTheProjectTheSummaryAndThePreview)
{
    QImage logo(1200, 300, QImage::Format_RGB32);
    logo.fill(Qt::darkBlue);
    const QString path = home.home_file("logo.png");
    ASSERT_TRUE(logo.save(path));
    win->prompts.run_dialog = [&](QDialog& dialog) {
        auto& editor = dynamic_cast<SignatureEditorDialog&>(dialog);
        // The editor has its own prompts, so the file picker is replaced there and not on the
        // window. This must happen before the image button is clicked.
        editor.prompts.open_file_name = [&](QWidget*, const QString&, const QString&, const QString&) {
            return path;
        };
        // Blank space around the text is trimmed on accepting, while the line break inside it
        // stays.
        editor.edit_text->setPlainText("  Kind regards,\nAnn   \n\n");
        editor.btn_add_image->click();
        EXPECT_EQ(editor.spin_width->value(), 320);
        return static_cast<int>(QDialog::Accepted);
    };
    composer->btn_edit_signature->click();
    EXPECT_EQ(win->lists_section().project_info["email_signature"], "Kind regards,\nAnn");
    EXPECT_EQ(win->lists_section().project_info["email_signature_image_name"], "logo.png");
    EXPECT_EQ(win->lists_section().project_info["email_signature_image_mime"], "image/png");
    // Project values are kept as text, so the width is compared as a string.
    EXPECT_EQ(win->lists_section().project_info["email_signature_image_width"], "320");
    EXPECT_TRUE(
        composer->lbl_signature_summary->text().startsWith("Kind regards,\nAnn\nlogo.png (1200x300px, "))
        << composer->lbl_signature_summary->text().toStdString();
    EXPECT_TRUE(composer->lbl_signature_summary->text().endsWith(", email width 320px)"));
    EXPECT_TRUE(
        composer->txt_preview->toPlainText().contains("Kind regards,\nAnn\n\n[Signature image: logo.png]"));

    // Removing the logo removes its keys from the project.
    win->prompts.run_dialog = [&](QDialog& dialog) {
        // The text is not touched here, so the signature checked below shows that the editor
        // opened with the stored one.
        dynamic_cast<SignatureEditorDialog&>(dialog).btn_remove_image->click();
        return static_cast<int>(QDialog::Accepted);
    };
    composer->btn_edit_signature->click();
    // The keys must be gone, not merely set to empty, so the check is on contains().
    EXPECT_FALSE(win->lists_section().project_info.contains("email_signature_image_name"));
    EXPECT_FALSE(win->lists_section().project_info.contains("email_signature_image_data"));
    EXPECT_EQ(composer->lbl_signature_summary->text(), "Kind regards,\nAnn");
}

} // namespace
} // namespace kelvoran::ui
