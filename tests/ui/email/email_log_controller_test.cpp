/*
 * Runs a real main window to check that logged e-mails land in the project and can be read back
 * through the menu action. The tests call _log_project_email directly, so no mail server is
 * needed; entries are appended to the project_email_log JSON, oldest first, and the dialog lists
 * them in reverse. Message boxes and the dialog are caught by hooks on the window's prompts. Both
 * tests stop the autosave timer before destroying the window, and reset the loggers before
 * creating it and after it is gone.
 */
#include "kelvoran/ui/email/email_log_controller.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/email/email_log_dialog.h"
#include "kelvoran/ui/window/main_window.h"
#include "test_support.h"
#include "ui/prompt_answers.h"

#include <QAction>
#include <QListWidget>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace kelvoran::ui {
namespace {

TEST(EmailLogController, LoggingAppendsInSendingOrderAndRequestsAnAutosave)
{
    testing::TempHome home;
    reset_loggers_for_tests();
    auto win = std::make_unique<KelvoranQt>();
    // Clears both signs of a pending change, so the two checks after logging can pass only if
    // logging itself sets them again.
    win->_autosave_timer->stop();
    win->session_section()._has_unsaved_changes = false;
    email_log_controller::_log_project_email(*win, "First", "Body {first_name}", {"Walls"}, {"a@example.com"},
                                             true, {1, 2});
    email_log_controller::_log_project_email(*win, "Second", "", {}, {}, false, {}, "pkg-7");
    ASSERT_EQ(win->lists_section().project_email_log.size(), 2u);
    EXPECT_EQ(win->lists_section().project_email_log[0]["subject"], "First");
    EXPECT_EQ(win->lists_section().project_email_log[0]["measurement_ids"], Json::array({1, 2}));
    // The first call leaves out the package id, which must be stored as an empty string, not as a
    // missing key.
    EXPECT_EQ(win->lists_section().project_email_log[0]["bid_package_id"], "");
    EXPECT_EQ(win->lists_section().project_email_log[1]["subject"], "Second");
    EXPECT_EQ(win->lists_section().project_email_log[1]["bid_package_id"], "pkg-7");
    // Only the length is compared, since the time differs on every run.
    EXPECT_EQ(win->lists_section().project_email_log[1]["timestamp"].get<std::string>().size(), 19u);
    EXPECT_TRUE(win->session_section()._has_unsaved_changes);
    EXPECT_TRUE(win->_autosave_timer->isActive());
    win->_autosave_timer->stop();
    win.reset();
    reset_loggers_for_tests();
}

TEST(EmailLogController, FileMenuEntryShowsTheLogNewestFirstOrSaysNothingWasSent)
{
    testing::TempHome home;
    reset_loggers_for_tests();
    auto win = std::make_unique<KelvoranQt>();
    ASSERT_NE(win->act_show_email_log, nullptr);
    EXPECT_TRUE(win->act_show_email_log->isEnabled());
    QStringList boxes;
    testing::record_boxes(win->prompts, [&](QMessageBox::Icon, const QString& title, const QString& text) {
        boxes << title + ": " + text;
    });
    int dialogs = 0;
    QStringList lines;
    QString details;
    win->prompts.run_dialog = [&](QDialog& dialog) {
        ++dialogs;
        // The reference cast throws if the action opens another kind of dialog, so the test fails
        // instead of reading wrong widgets.
        auto& log = dynamic_cast<EmailLogDialog&>(dialog);
        EXPECT_EQ(log.windowTitle(), "Project Email Log");
        for (int i = 0; i < log.list_entries->count(); ++i)
            lines << log.list_entries->item(i)->text();
        // Row 0 is preselected, so the details read next belong to the newest entry.
        EXPECT_EQ(log.list_entries->currentRow(), 0);
        details = log.text_details->toPlainText();
        return static_cast<int>(QDialog::Accepted);
    };

    win->act_show_email_log->trigger();
    EXPECT_EQ(boxes, QStringList{"Email log: No emails have been sent for this project yet."});
    EXPECT_EQ(dialogs, 0);

    for (const char* subject : {"First", "Second", "Third"})
        email_log_controller::_log_project_email(*win, subject, "Body", {"Walls"}, {"a@example.com"}, false,
                                                 std::vector<qint64>(12, 1));
    // Index 2 is "Third", the last appended. Without recipients its list row says "No recipients",
    // while the details leave the field blank.
    win->lists_section().project_email_log[2]["recipients"] = Json::array();
    win->act_show_email_log->trigger();
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" - No recipients - Third")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(" - a@example.com - Second"));
    EXPECT_TRUE(lines[2].endsWith(" - a@example.com - First"));
    // Twelve ids, all equal to 1, give "12": the details show how many ids there are, duplicates
    // included.
    EXPECT_TRUE(details.contains("Subject: Third\nRecipients: \nAttachment: False\nMeasurement ids: 12\n"))
        << details.toStdString();
    win->_autosave_timer->stop();
    win.reset();
    reset_loggers_for_tests();
}

} // namespace
} // namespace kelvoran::ui
