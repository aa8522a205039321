// Send in the real window, offscreen, against an SMTP server the test runs on 127.0.0.1: one
// message per checked contact with the generated workbook and viewer ZIP, the log entry and the bid
// package made after it, and the checks that stop a send before anything goes.

#include "kelvoran/project/contacts_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/project/project_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include "core/services/mail_server_fixture.h"
#include "core/services/mime_read_back.h"
#include "test_support.h"
#include "ui/scaled_page.h"
#include "ui/summary_tree_wait.h"
#include "ui/window_items.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

namespace kelvoran::ui {
namespace {

class EmailSendWindow : public test::MailServerFixture
{
protected:
    void SetUp() override
    {
        test::MailServerFixture::SetUp();
        if (IsSkipped())
            return;
        win = kelvoran::testing::quiet_window(boxes);
        const kelvoran::testing::ScaledPage page = kelvoran::testing::add_scaled_page(*win);
        const double m = page.px_per_m;
        win->takeoff_section().items = kelvoran::testing::areas_wall_and_window();
        win->standard_section().classification = QStringLiteral("EVS");
        Measurement area;
        area.id = 1;
        area.item_idx = 0;
        area.pdf_path = page.key;
        area.typ = QStringLiteral("Area");
        area.points = {{m, m}, {5 * m, m}, {5 * m, 6 * m}, {m, 6 * m}};
        win->takeoff_section().measurements.push_back(area);
        quantity_controller::_recompute_measurements_values(*win);
        show_email_tab();
        composer->rebuild_selection_lists();
        kelvoran::testing::wait_for_summary_tree(*composer);
    }

    // The window shown on its Email tab, its composer trusting the test servers' certificates.
    void show_email_tab()
    {
        win->lists_section().project_info["user_email"] = "estimator@example.com";
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
        composer = win->email_widget;
        ASSERT_NE(composer, nullptr);
        composer->smtp_ca_file = certs_->ca;
        win->tabs->setCurrentWidget(win->tab_email);
        QApplication::processEvents();
        kelvoran::testing::wait_for_summary_tree(*composer);
    }

    void TearDown() override
    {
        win.reset();
        if (!old_tmpdir.isNull())
            qputenv("TMPDIR", old_tmpdir);
    }

    // The generated files' folders go into a temporary directory of the test's own, so that what
    // is left behind can be seen.
    QString private_tmpdir()
    {
        old_tmpdir = qgetenv("TMPDIR");
        if (old_tmpdir.isNull())
            old_tmpdir = QByteArray("");
        const QString dir = home.home_file("tmp");
        QDir().mkpath(dir);
        qputenv("TMPDIR", dir.toLocal8Bit());
        return dir;
    }

    static QStringList generated_folders(const QString& dir)
    {
        return QDir(dir).entryList({"kv_mail_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Two contacts in the address book, both checked: a company without a first name, and Mari.
    void check_two_contacts()
    {
        ContactEntry acme;
        acme.company = "Acme";
        acme.email = "sales@acme.ee";
        ContactEntry mari;
        mari.first_name = "Mari";
        mari.last_name = "Tamm";
        mari.email = "mari@example.com";
        win->contacts_section().contact_groups = {{QStringLiteral("Suppliers"), {acme, mari}}};
        // The tree reads the address book from its file, as after every send.
        services::save_contacts_or_throw(*win);
        composer->_populate_contacts_tree();
        for (int g = 0; g < composer->contacts_tree->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = composer->contacts_tree->topLevelItem(g);
            for (int c = 0; c < group->childCount(); ++c)
                group->child(c)->setCheckState(0, Qt::Checked);
        }
    }

    bool check_leaf(const QString& text)
    {
        bool found = false;
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            if (item->childCount() == 0 && item->text(0).contains(text)) {
                item->setCheckState(0, Qt::Checked);
                found = true;
            }
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i));
        };
        for (int i = 0; i < composer->summary_tree->topLevelItemCount(); ++i)
            walk(composer->summary_tree->topLevelItem(i));
        return found;
    }

    void use_server(int port, bool use_ssl)
    {
        win->contacts_section().smtp_settings =
            Json{{"host", "localhost"}, {"port", port},         {"use_ssl", use_ssl},
                 {"username", "user"},  {"password", "secret"}, {"remember_pass", false}};
    }

    void wait_until_sent()
    {
        QDeadlineTimer deadline(60000);
        while (composer->_email_send_thread != nullptr && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(composer->_email_send_thread, nullptr) << "the send did not end";
    }

    testing::TempHome home;
    QByteArray old_tmpdir;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    EmailSendDialog* composer = nullptr;
};

TEST_F(EmailSendWindow, TwoContactsGetTheirMessagesAttachmentsLogAndPackage)
{
    auto server = test::SmtpTestServer::aiosmtpd("implicit", *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    check_two_contacts();
    use_server(server->port(), true);
    ASSERT_EQ(composer->_collect_selected_contacts().size(), 2u);
    ASSERT_TRUE(check_leaf("Alpha"));
    composer->chk_attach_excel->setChecked(true);
    composer->chk_attach_viewer->setChecked(true);
    const QString tmp = private_tmpdir();
    composer->btn_send->click();
    ASSERT_NE(composer->_email_send_thread, nullptr) << boxes.join('\n').toStdString();
    // The click returns while the files are still being written on their worker.
    EXPECT_EQ(composer->lbl_status->text(), "Preparing attachments...");
    EXPECT_EQ(composer->_email_send_worker, nullptr);
    EXPECT_EQ(composer->btn_cancel->text(), "Stop sending");
    EXPECT_FALSE(composer->btn_send->isEnabled());
    wait_until_sent();
    EXPECT_EQ(generated_folders(tmp), QStringList())
        << "the private folders are removed once the messages are built";
    EXPECT_TRUE(boxes.contains("Email: Sent 2 email(s).")) << boxes.join('\n').toStdString();
    EXPECT_EQ(composer->btn_cancel->text(), "Cancel");

    const QList<QByteArray> kept = server->kept_messages();
    ASSERT_EQ(kept.size(), 2);
    const QByteArray& first = kept[0];
    EXPECT_TRUE(first.contains("Hello there,")) << first.left(600).toStdString();
    EXPECT_TRUE(kept[1].contains("Hello Mari,"));
    // Read back by GMime: the text, then the workbook and the ZIP, each named, with Date and Message-ID.
    for (const QByteArray& message : kept) {
        const test::Parsed parsed(message);
        ASSERT_NE(parsed.message, nullptr);
        GMimeObject* body = g_mime_message_get_mime_part(parsed.message);
        EXPECT_EQ(
            test::structure(body),
            "multipart/mixed[text/plain,application/vnd.openxmlformats-officedocument.spreadsheetml.sheet,"
            "application/zip]");
        std::vector<GMimeObject*> parts;
        test::leaves(body, parts);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(parts[1])),
                     "project_Project_-_Bid_request_budget.xlsx");
        EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(parts[2])),
                     "project_Project_-_Bid_request_viewer.zip");
        EXPECT_TRUE(test::decoded(parts[2]).startsWith("PK"));
        EXPECT_NE(g_mime_message_get_date(parsed.message), nullptr);
        EXPECT_NE(g_mime_message_get_message_id(parsed.message), nullptr);
    }
    for (const QByteArray& message : kept) {
        EXPECT_TRUE(message.contains("\r\nDate: ")) << "every message is dated";
        EXPECT_TRUE(message.contains("\r\nMessage-Id: <") || message.contains("\r\nMessage-ID: <"));
        EXPECT_TRUE(message.contains("From: estimator@example.com")) << "the login name is no sender";
        EXPECT_TRUE(message.contains("_budget.xlsx"));
        EXPECT_TRUE(message.contains("_viewer.zip"));
        EXPECT_TRUE(message.contains("Content-Type: application/zip"));
    }
    ASSERT_EQ(win->lists_section().project_email_log.size(), 1u);
    const Json& entry = win->lists_section().project_email_log[0];
    EXPECT_EQ(entry["recipients"], Json::parse(R"(["sales@acme.ee", "mari@example.com"])"));
    EXPECT_EQ(entry["attachment"], true);
    EXPECT_FALSE(entry.contains("note"));
    ASSERT_EQ(win->lists_section().procurement_packages.size(), 1u);
    EXPECT_EQ(entry["bid_package_id"], win->lists_section().procurement_packages[0]["id"]);
    ProcurementTab* tab = procurement_controller::procurement_tab(*win);
    ASSERT_EQ(tab->procurement_list->count(), 1);
    EXPECT_TRUE(tab->procurement_list->item(0)->text().endsWith(" offers - 2 no response"))
        << tab->procurement_list->item(0)->text().toStdString();
    // The tab starts over: nothing checked, the subject kept, the lines still listed.
    EXPECT_TRUE(composer->_collect_selected_contacts().empty());
    EXPECT_TRUE(composer->_selected_summary_entries().empty());
    EXPECT_EQ(composer->summary_tree->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(check_leaf("Alpha")) << "the project's lines stay in the tree";
    EXPECT_EQ(composer->_selected_summary_entries().size(), 1u);
}

// A bid request as a user sends it from a project just opened: the saved project is opened in a
// fresh window whose start-up budget is of the empty project, the Email tab is the first tab shown
// (the Budget tab never was), two lines are chosen with "Attach viewer ZIP", and Send goes with the
// viewer ZIP of those lines.
TEST_F(EmailSendWindow, AProjectJustOpenedSendsTheViewerZipOfTwoLines)
{
    Measurement beta = win->takeoff_section().measurements[0];
    beta.id = 2;
    beta.item_idx = 1;
    win->takeoff_section().measurements.push_back(beta);
    quantity_controller::_recompute_measurements_values(*win);
    const QString path = home.home_file(QStringLiteral("Bid.morv"));
    save_project_file(path, collect_project_snapshot(*win));
    win = kelvoran::testing::quiet_window(boxes);
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win.get()));
    QApplication::processEvents();
    ASSERT_EQ(project_controller::open_project_file(*win, path).status, OpenStatus::Opened)
        << boxes.join(u'\n').toStdString();
    ASSERT_EQ(win->takeoff_section().measurements.size(), 2u);
    show_email_tab();

    auto server = test::SmtpTestServer::aiosmtpd("implicit", *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    check_two_contacts();
    use_server(server->port(), true);
    ASSERT_TRUE(check_leaf("Alpha"));
    ASSERT_TRUE(check_leaf("Beta"));
    composer->chk_attach_viewer->setChecked(true);
    composer->btn_send->click();
    ASSERT_NE(composer->_email_send_thread, nullptr) << boxes.join('\n').toStdString();
    wait_until_sent();
    EXPECT_TRUE(boxes.contains("Email: Sent 2 email(s).")) << boxes.join('\n').toStdString();
    const QList<QByteArray> kept = server->kept_messages();
    ASSERT_EQ(kept.size(), 2);
    for (const QByteArray& message : kept) {
        const test::Parsed parsed(message);
        ASSERT_NE(parsed.message, nullptr);
        std::vector<GMimeObject*> parts;
        test::leaves(g_mime_message_get_mime_part(parsed.message), parts);
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_TRUE(
            QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(parts[1]))).endsWith("_viewer.zip"));
        EXPECT_TRUE(test::decoded(parts[1]).startsWith("PK"));
    }
    release_project_lock(*win);
}

TEST_F(EmailSendWindow, ChecksBeforeAnythingGoes)
{
    composer->btn_send->click();
    EXPECT_EQ(boxes.value(0), "Email: Select at least one contact.");
    check_two_contacts();
    composer->btn_send->click();
    EXPECT_EQ(boxes.value(1), "Email: Select at least one item or subcomponent to include.");
    ASSERT_TRUE(check_leaf("Alpha"));
    win->contacts_section().smtp_settings = Json{{"host", " "}, {"username", "user"}, {"password", "secret"}};
    composer->smtp_settings_local = Json::object();
    composer->btn_send->click();
    EXPECT_EQ(boxes.value(2), "Email: Please configure SMTP host, user and password.");
    use_server(1, true);
    win->lists_section().project_info["user_email"] = "";
    composer->btn_send->click();
    EXPECT_EQ(boxes.value(3),
              "Email: The SMTP username is not an e-mail address: set your e-mail in Project information.");
    EXPECT_EQ(composer->_email_send_thread, nullptr);
    EXPECT_TRUE(win->lists_section().project_email_log.empty());
    EXPECT_TRUE(win->lists_section().procurement_packages.empty());
}

// Stop pressed while the workbook and the viewer file are still being made: nothing goes, nothing
// is logged or packaged, the files' folders are gone and the tab is ready for the next send.
TEST_F(EmailSendWindow, StopWhileTheFilesAreMadeSendsNothing)
{
    auto server = test::SmtpTestServer::aiosmtpd("implicit", *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    check_two_contacts();
    use_server(server->port(), true);
    ASSERT_TRUE(check_leaf("Alpha"));
    composer->chk_attach_excel->setChecked(true);
    composer->chk_attach_viewer->setChecked(true);
    const QString tmp = private_tmpdir();
    composer->btn_send->click();
    ASSERT_EQ(composer->lbl_status->text(), "Preparing attachments...") << boxes.join('\n').toStdString();
    composer->btn_cancel->click();
    wait_until_sent();
    EXPECT_EQ(boxes, QStringList{"Email: Stopped after 0 of 2 email(s)."});
    EXPECT_EQ(composer->lbl_status->text(), "Stopped after 0 of 2 email(s).");
    EXPECT_TRUE(server->kept_messages().isEmpty());
    EXPECT_TRUE(win->lists_section().project_email_log.empty());
    EXPECT_TRUE(win->lists_section().procurement_packages.empty());
    EXPECT_EQ(generated_folders(tmp), QStringList());
    EXPECT_EQ(composer->btn_cancel->text(), "Cancel");
    EXPECT_TRUE(composer->btn_send->isEnabled());
    // The checks stay, so the same request can go at once.
    EXPECT_EQ(composer->_collect_selected_contacts().size(), 2u);
    composer->btn_send->click();
    wait_until_sent();
    EXPECT_TRUE(boxes.contains("Email: Sent 2 email(s).")) << boxes.join('\n').toStdString();
    EXPECT_EQ(server->kept_messages().size(), 2);
}

// Closing the window while the files are made: the question names none sent, Yes stops the file
// worker and the window may go; nothing went and nothing is left in the temporary directory.
TEST_F(EmailSendWindow, ClosingWhileTheFilesAreMadeStopsThem)
{
    check_two_contacts();
    use_server(1, true);
    ASSERT_TRUE(check_leaf("Alpha"));
    composer->chk_attach_viewer->setChecked(true);
    const QString tmp = private_tmpdir();
    composer->btn_send->click();
    ASSERT_EQ(composer->lbl_status->text(), "Preparing attachments...") << boxes.join('\n').toStdString();
    QStringList questions;
    win->prompts.question = [&](QWidget*, const QString& title, const QString& text,
                                QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        questions << title + ": " + text;
        return QMessageBox::Yes;
    };
    EXPECT_TRUE(composer->confirm_close_while_sending());
    EXPECT_EQ(questions, QStringList{"Email: Emails are still being sent (0 of 2). Stop sending and close?"});
    EXPECT_EQ(composer->_email_send_thread, nullptr);
    EXPECT_TRUE(win->lists_section().project_email_log.empty());
    EXPECT_EQ(generated_folders(tmp), QStringList());
}

// Three recipients, the server taking the first message and then never answering the next sender:
// Stop ends the send, the one that went is logged with a note and packaged although the workbook box
// was unticked meanwhile, and the tab says how far it got.
TEST_F(EmailSendWindow, StopAfterOneOfThreeCompletesForTheOneThatWent)
{
    auto server = test::SmtpTestServer::scripted(
        {{"tls", "implicit"}, {"replies", QJsonObject{{"MAIL", QJsonArray{"250 ok", "stall"}}}}}, *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    check_two_contacts();
    ContactEntry third;
    third.first_name = "Jaan";
    third.email = "jaan@example.com";
    win->contacts_section().contact_groups[0].contacts.push_back(third);
    services::save_contacts_or_throw(*win);
    composer->_populate_contacts_tree();
    for (int c = 0; c < composer->contacts_tree->topLevelItem(0)->childCount(); ++c)
        composer->contacts_tree->topLevelItem(0)->child(c)->setCheckState(0, Qt::Checked);
    use_server(server->port(), true);
    ASSERT_TRUE(check_leaf("Alpha"));
    composer->chk_attach_excel->setChecked(true);
    composer->btn_send->click();
    ASSERT_NE(composer->_email_send_thread, nullptr) << boxes.join('\n').toStdString();
    QDeadlineTimer first(30000);
    while (composer->_email_send_sent < 1 && !first.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(composer->_email_send_sent, 1);
    EXPECT_EQ(composer->lbl_status->text(), "Sending 3 email(s)... (1 sent)");
    // Unticked while the messages go: the package still follows what was sent.
    composer->chk_attach_excel->setChecked(false);
    composer->btn_cancel->click();
    wait_until_sent();
    EXPECT_TRUE(boxes.contains("Email: Stopped after 1 of 3 email(s).")) << boxes.join('\n').toStdString();
    ASSERT_EQ(win->lists_section().project_email_log.size(), 1u);
    const Json& entry = win->lists_section().project_email_log[0];
    EXPECT_EQ(entry["recipients"], Json::parse(R"(["sales@acme.ee"])"));
    EXPECT_EQ(entry["note"], "Stopped after 1 of 3: stopped by the user");
    ASSERT_EQ(win->lists_section().procurement_packages.size(), 1u);
    EXPECT_EQ(win->lists_section().procurement_packages[0]["recipients"],
              Json::parse(R"(["sales@acme.ee"])"));
    EXPECT_EQ(server->count("MESSAGE"), 1);
}

// Closing the window while the server hangs before the second message: the question, then the send stopped
// and completed for what went before the window goes; no thread is left running.
TEST_F(EmailSendWindow, ClosingMidSendAsksStopsAndLogsWhatWent)
{
    auto server = test::SmtpTestServer::scripted(
        {{"tls", "implicit"}, {"replies", QJsonObject{{"MAIL", QJsonArray{"250 ok", "stall"}}}}}, *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    check_two_contacts();
    use_server(server->port(), true);
    ASSERT_TRUE(check_leaf("Alpha"));
    composer->btn_send->click();
    ASSERT_NE(composer->_email_send_thread, nullptr) << boxes.join('\n').toStdString();
    QDeadlineTimer first(30000);
    while (composer->_email_send_sent < 1 && !first.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(composer->_email_send_sent, 1);
    QStringList questions;
    win->prompts.question = [&](QWidget*, const QString& title, const QString& text,
                                QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        questions << title + ": " + text;
        return questions.size() == 1 ? QMessageBox::No : QMessageBox::Yes;
    };
    // No keeps the window and the send.
    EXPECT_FALSE(composer->confirm_close_while_sending());
    EXPECT_NE(composer->_email_send_thread, nullptr);
    const QPointer<QThread> thread = composer->_email_send_thread;
    EXPECT_TRUE(composer->confirm_close_while_sending());
    // Ended by the stop itself, not by the wait's time-out.
    EXPECT_TRUE(thread.isNull() || thread->isFinished());
    EXPECT_EQ(questions.value(0), "Email: Emails are still being sent (1 of 2). Stop sending and close?");
    EXPECT_EQ(composer->_email_send_thread, nullptr);
    ASSERT_EQ(win->lists_section().project_email_log.size(), 1u);
    EXPECT_EQ(win->lists_section().project_email_log[0]["recipients"], Json::parse(R"(["sales@acme.ee"])"));
    EXPECT_TRUE(win->lists_section().project_email_log[0].contains("note"));
}

} // namespace
} // namespace kelvoran::ui
