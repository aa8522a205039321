// Reminders in the real window, offscreen, against SMTP servers the test runs on 127.0.0.1: the
// dialog with the unanswered recipients ticked, one message per ticked recipient, the reminder
// times and the log entry; a second click during a run; a run ending part way; the window closed
// mid-send.

#include "kelvoran/project/contacts_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/email_send_worker.h"
#include "kelvoran/services/reminder_compose.h"
#include "kelvoran/ui/procurement/procurement_reminders.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include "core/services/mail_server_fixture.h"
#include "test_support.h"
#include "ui/scaled_page.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <deque>

namespace kelvoran::ui {
namespace {

using procurement_reminders::running_reminders;

Json three_recipient_package()
{
    return Json::parse(R"({
        "id": "pkg-1", "name": "Roofs",
        "recipients": ["sales@acme.ee", "mari@example.com", "jaan@example.com", "nobody@example.com"],
        "recipient_contacts": [
            {"company": "Acme", "first_name": "", "last_name": "", "email": "sales@acme.ee"},
            {"company": "Katus OÜ", "first_name": "Mari", "last_name": "Tamm", "email": "mari@example.com"},
            {"company": "", "first_name": "Jaan", "last_name": "", "email": "jaan@example.com"},
            {"company": "Done", "first_name": "Nobody", "last_name": "", "email": "nobody@example.com"}
        ],
        "recipient_statuses": {"nobody@example.com": "will_bid"}
    })");
}

// Holds a window with one package selected and replaces its dialog runner, so a test clicks the
// real button and plays the user in a callback. The send itself runs on a worker thread, so its
// progress becomes visible while the wait helpers pump events on the test's thread.
class ReminderWindow : public test::MailServerFixture
{
protected:
    void SetUp() override
    {
        test::MailServerFixture::SetUp();
        // A skip in the base class returns from the base SetUp alone, so without this check the
        // window would still be built for a test that is not going to run.
        if (IsSkipped())
            return;
        win = kelvoran::testing::quiet_window(boxes);
        // The wait helpers pump the event loop for up to a minute, long enough for a pending
        // autosave to fire in the middle of a run.
        win->_autosave_timer->stop();
        win->lists_section().project_info["project_name"] = "Villa";
        win->lists_section().project_info["user_email"] = "estimator@example.com";
        win->lists_section().procurement_packages = {three_recipient_package()};
        procurement_controller::refresh_procurement_view(*win);
        procurement_controller::_select_procurement_package_by_id(*win, "pkg-1");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // selected package and tab without checking them again.
        ASSERT_NE(procurement_controller::_selected_package(*win), nullptr);
        tab = procurement_controller::procurement_tab(*win);
        ASSERT_NE(tab, nullptr);
        // The CA path is reached through a reference that outlives the window, not through the
        // window's settings. It has to be set before a run starts, and TearDown has to clear it so
        // that the next test does not inherit it.
        procurement_reminders::reminder_ca_file() = certs_->ca;
    }
    void TearDown() override
    {
        // The window goes first because its destruction waits for a run still under way, which may
        // need the CA path. After a skipped SetUp, or a test that destroyed the window itself, the
        // pointer is null and this does nothing.
        win.reset();
        procurement_reminders::reminder_ca_file().clear();
    }
    void use_server(int port)
    {
        // Replaces the settings as a whole. use_ssl matches the implicit TLS of the test servers.
        // The login "user" is no e-mail address, so a run also needs the user_email that SetUp
        // puts in the project information.
        win->contacts_section().smtp_settings =
            Json{{"host", "localhost"}, {"port", port},         {"use_ssl", true},
                 {"username", "user"},  {"password", "secret"}, {"remember_pass", false}};
    }
    // The dialog answered by step (which may change it) and sent, or cancelled when step says so.
    void answer_dialog(const std::function<bool(ProcurementReminderDialog&)>& step)
    {
        // Stands in for the modal loop: step acts on the dialog as the user would, and its result
        // becomes Accepted or Rejected. The callback stays installed after this function returns,
        // so step is captured by copy, and later clicks get the same answer until it is replaced.
        win->prompts.run_dialog = [this, step](QDialog& dialog) {
            auto* reminders = dynamic_cast<ProcurementReminderDialog*>(&dialog);
            EXPECT_NE(reminders, nullptr);
            // An ASSERT cannot be used in a lambda that returns int, so the null case is recorded
            // by the EXPECT and then left by hand as a cancelled dialog.
            if (reminders == nullptr)
                return int(QDialog::Rejected);
            ++dialogs;
            return int(step(*reminders) ? QDialog::Accepted : QDialog::Rejected);
        };
    }
    void wait_until_done()
    {
        QDeadlineTimer deadline(60000);
        // The 50 ms is an upper limit for one pass; processEvents returns sooner when nothing is
        // pending, so this loop polls instead of sleeping. It has to run on the window's thread,
        // where the end of the run is handled.
        while (running_reminders(*win) != nullptr && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // One more pass delivers what was posted while the run was being taken down, so the caller
        // sees the settled window.
        QCoreApplication::processEvents();
        // A fatal failure here leaves this helper but not the test that called it, which goes on
        // to its own checks.
        ASSERT_EQ(running_reminders(*win), nullptr) << "the run did not end";
    }
    void wait_for_sent(int count)
    {
        QDeadlineTimer deadline(30000);
        // A missing run counts as not there yet, so a run that ended too early is reported after
        // the full 30 seconds, by the ASSERT_NE below.
        while ((running_reminders(*win) == nullptr || running_reminders(*win)->sent < count) &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_NE(running_reminders(*win), nullptr);
        // Equality, not a minimum: a run that has gone past count fails as well, since the tests
        // rely on the exact point at which it stalls.
        ASSERT_EQ(running_reminders(*win)->sent, count);
    }
    // A run to a server that takes the first message and never answers the next sender, one sent.
    std::unique_ptr<test::SmtpTestServer> start_stalled_run()
    {
        // The replies to MAIL are used in order: the first sender gets 250 and its message goes
        // through, the second gets no answer. With three recipients ticked the run therefore
        // stands still at 1 of 3 until something stops it.
        auto server = test::SmtpTestServer::scripted(
            {{"tls", "implicit"}, {"replies", QJsonObject{{"MAIL", QJsonArray{"250 ok", "stall"}}}}},
            *certs_);
        EXPECT_TRUE(server->running()) << server->error().toStdString();
        use_server(server->port());
        answer_dialog([](ProcurementReminderDialog&) { return true; });
        // click() runs its handler before returning, so the dialog has been answered and the run
        // started, or refused with a box, by the next line.
        tab->btn_proc_send_reminders->click();
        EXPECT_NE(running_reminders(*win), nullptr) << boxes.join('\n').toStdString();
        wait_for_sent(1);
        // The caller has to hold the returned server for as long as it needs the stall. ASSERT
        // cannot be used in a function that returns a value, so the tests check again that a run
        // exists before they dereference it.
        return server;
    }
    // Refers to the live entry in the window, so it shows what the run wrote. The reference ends
    // with the window, and at(0) throws when the list is empty.
    const Json& package() const { return win->lists_section().procurement_packages.at(0); }

    // Declared before the window so that it is destroyed after it: the window may still use its
    // files while closing.
    testing::TempHome home;
    QStringList boxes;
    std::unique_ptr<KelvoranQt> win;
    ProcurementTab* tab = nullptr;
    int dialogs = 0;
};

TEST_F(ReminderWindow, TheUnansweredAreTickedAndEachGetsItsOwnMessageTimeAndOneLogEntry)
{
    auto server = test::SmtpTestServer::aiosmtpd("implicit", *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    use_server(server->port());
    answer_dialog([&](ProcurementReminderDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Send reminders");
        QStringList items;
        // Joins the tick to the label, so one string comparison checks both: the unanswered
        // contact ends in [x], the one that will bid ends in its status.
        for (int i = 0; i < d.list_recipients->count(); ++i)
            items << d.list_recipients->item(i)->text() +
                         (d.list_recipients->item(i)->checkState() == Qt::Checked ? " [x]" : "");
        EXPECT_EQ(items.size(), 4);
        EXPECT_TRUE(items.contains("Acme <sales@acme.ee> - No response [x]"))
            << items.join('\n').toStdString();
        EXPECT_TRUE(items.contains("Done - Nobody <nobody@example.com> - Will bid"))
            << items.join('\n').toStdString();
        // The subject arrives with the package name filled in, while the body below still shows
        // its placeholders.
        EXPECT_EQ(d.edit_subject->text(), "Reminder: Roofs");
        EXPECT_EQ(
            d.txt_body->toPlainText(),
            "Hello {first_name},\n\nThis is a reminder about the bid request: {package_name}.\nProject: "
            "{project_name}.\n\nPlease let us know whether you will submit an offer.\n\n{email_signature}");
        // Stray blanks and two placeholders in one subject: it is stored as "Reminder:
        // {package_name} for {company}", with the placeholders kept and the blanks collapsed.
        d.edit_subject->setText("  Reminder:   {package_name} for {company} ");
        return true;
    });
    tab->btn_proc_send_reminders->click();
    ASSERT_NE(running_reminders(*win), nullptr) << boxes.join('\n').toStdString();
    EXPECT_FALSE(tab->btn_proc_send_reminders->isEnabled());
    // Compares the beginning alone because the text gains a progress part such as " (1 sent)" as
    // messages go out.
    EXPECT_TRUE(tab->btn_proc_send_reminders->text().startsWith("Sending 3 reminder(s)..."));
    wait_until_done();
    EXPECT_TRUE(boxes.contains("Procurement: Sent 3 reminder email(s).")) << boxes.join('\n').toStdString();
    EXPECT_EQ(server->count("MESSAGE"), 3);
    // The table rebuilt after the run counts who has still not answered.
    EXPECT_TRUE(tab->btn_proc_send_reminders->isEnabled());
    // Still 3 after the run: being reminded is not an answer, and the recipient that will bid was
    // not counted before either.
    EXPECT_EQ(tab->btn_proc_send_reminders->text(), "Send reminders (3)");

    // The templates as typed (blanks collapsed), unreplaced; the same time for every reminded one.
    EXPECT_EQ(package()["reminder_template"]["subject"], "Reminder: {package_name} for {company}");
    const Json& times = package()["recipient_reminders"];
    ASSERT_EQ(times.size(), 3u);
    EXPECT_FALSE(times.contains("nobody@example.com"));
    EXPECT_EQ(times["sales@acme.ee"], times["jaan@example.com"]);
    ASSERT_EQ(win->lists_section().project_email_log.size(), 1u);
    const Json& entry = win->lists_section().project_email_log[0];
    // The one log entry covers three recipients, so {company} has no single value: it becomes
    // empty and the blank before it is trimmed. {package_name} is the same for them and is filled
    // in. The body, in contrast, is logged as the template.
    EXPECT_EQ(entry["subject"], "Reminder: Roofs for");
    EXPECT_EQ(entry["summary_labels"], Json::parse(R"(["Roofs"])"));
    EXPECT_EQ(entry["bid_package_id"], "pkg-1");
    EXPECT_TRUE(QString::fromStdString(entry["body"].get<std::string>()).startsWith("Hello {first_name},"));

    // Each message is personal: the greeting "there" for a recipient without a first name.
    const QList<QByteArray> kept = server->kept_messages();
    ASSERT_EQ(kept.size(), 3);
    QStringList texts;
    for (const QByteArray& message : kept)
        texts << QString::fromUtf8(message);
    // The messages are searched as one text, so the checks do not depend on the order in which
    // they reached the server.
    const QString joined = texts.join("\n-----\n");
    EXPECT_TRUE(joined.contains("Hello there,")) << joined.toStdString();
    EXPECT_TRUE(joined.contains("Hello Mari,")) << joined.toStdString();
    EXPECT_TRUE(joined.contains("Message-ID:", Qt::CaseInsensitive)) << joined.toStdString();
    EXPECT_FALSE(joined.contains("{first_name}"));
}

TEST_F(ReminderWindow, RefusalsSayWhyAndSendNothing)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        std::function<bool(ProcurementReminderDialog&)> step;
        QString box;
    };
    // The cases run in this order on one window and inherit what earlier ones changed, which is
    // why the cases after the missing settings call use_server again. No server runs on that port:
    // the refusal has to come before a connection.
    const std::vector<Case> cases = {
        {"nothing ticked", [] {},
         [](ProcurementReminderDialog& d) {
             d.btn_clear->click();
             return true;
         },
         "Procurement: Select at least one subcontractor to remind."},
        {"no SMTP settings", [this] { win->contacts_section().smtp_settings = Json::object(); },
         [](ProcurementReminderDialog&) { return true; },
         "Procurement: Configure SMTP settings in the Email tab before sending reminders."},
        {"empty body", [this] { use_server(1); },
         [](ProcurementReminderDialog& d) {
             d.txt_body->setPlainText("  \n");
             return true;
         },
         "Procurement: Subject and body are required."},
        {"a login that is no address and no own e-mail",
         [this] {
             use_server(1);
             // This is not undone, so a case added after this one has to set user_email again if
             // it needs it.
             win->lists_section().project_info.erase("user_email");
         },
         [](ProcurementReminderDialog&) { return true; },
         "Procurement: The SMTP username is not an e-mail address: set your e-mail in Project information."},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison with a one-element list also proves that a
        // refusal shows a single box.
        boxes.clear();
        c.prepare();
        answer_dialog(c.step);
        tab->btn_proc_send_reminders->click();
        EXPECT_EQ(boxes, QStringList{c.box}) << c.what;
        EXPECT_EQ(running_reminders(*win), nullptr) << c.what;
    }
    // No package chosen.
    win->lists_section().procurement_packages.clear();
    procurement_controller::refresh_procurement_view(*win);
    boxes.clear();
    // Called directly, so that the function's own check is reached whatever state the button has
    // without a package.
    procurement_reminders::send_procurement_reminders(*win);
    EXPECT_EQ(boxes, QStringList{"Procurement: Select a bid package first."});
}

// The server takes the first message and never answers the next sender.
TEST_F(ReminderWindow, ASecondClickDuringARunIsRefusedAndTheFailurePartWayRecordsWhoWasReminded)
{
    auto server = start_stalled_run();
    ASSERT_NE(running_reminders(*win), nullptr);
    EXPECT_EQ(tab->btn_proc_send_reminders->text(), "Sending 3 reminder(s)... (1 sent)");
    // A rebuild of the tab does not free the button during the run.
    procurement_controller::refresh_procurement_view(*win);
    // Enabled by force: once events are processed the running send has to have disabled it again,
    // with its progress text intact.
    tab->btn_proc_send_reminders->setEnabled(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab->btn_proc_send_reminders->isEnabled());
    EXPECT_EQ(tab->btn_proc_send_reminders->text(), "Sending 3 reminder(s)... (1 sent)");
    // Started anyway: it says so and sends nothing.
    procurement_reminders::send_procurement_reminders(*win);
    EXPECT_TRUE(boxes.contains("Procurement: A reminder send is already running."))
        << boxes.join('\n').toStdString();
    // One dialog from start_stalled_run and one from the direct call: the refusal comes after the
    // second dialog was accepted, not before it opens.
    EXPECT_EQ(dialogs, 2);

    // The run ends with an error: the one reminded keeps the time, one log entry with a note.
    running_reminders(*win)->worker->stop();
    wait_until_done();
    const Json& times = package()["recipient_reminders"];
    ASSERT_TRUE(times.is_object());
    EXPECT_EQ(times.size(), 1u);
    ASSERT_EQ(win->lists_section().project_email_log.size(), 1u);
    EXPECT_EQ(win->lists_section().project_email_log[0]["recipients"].size(), 1u);
    // The reason after the colon is left open here; when the user stops the run by closing, its
    // exact text is checked in the next test.
    EXPECT_TRUE(QString::fromStdString(win->lists_section().project_email_log[0]["note"].get<std::string>())
                    .startsWith("Stopped after 1 of 3: "));
    QString error_box;
    for (const QString& b : boxes)
        if (b.startsWith("Procurement reminder error: "))
            error_box = b;
    // If no error box was shown, error_box is still empty and this fails, with the boxes that did
    // appear printed.
    EXPECT_TRUE(error_box.endsWith("\n\n1 of 3 email(s) were sent before the error."))
        << boxes.join('\n').toStdString();
    EXPECT_TRUE(tab->btn_proc_send_reminders->isEnabled());
    EXPECT_EQ(server->count("MESSAGE"), 1);
}

TEST_F(ReminderWindow, ClosingTheWindowMidSendAsksStopsAndRecordsTheSent)
{
    auto server = start_stalled_run();
    ASSERT_NE(running_reminders(*win), nullptr);
    QStringList questions;
    win->prompts.question = [&](QWidget*, const QString& title, const QString& text,
                                QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        questions << title + ": " + text;
        // The question is appended before its answer is chosen, so the size is 1 on the first
        // call, which gets No, and larger afterwards, which gets Yes.
        return questions.size() == 1 ? QMessageBox::No : QMessageBox::Yes;
    };
    EXPECT_FALSE(procurement_reminders::confirm_close_while_sending(*win));
    EXPECT_NE(running_reminders(*win), nullptr);
    // After Yes the stop, the reminder time and the log entry are complete when this returns, so
    // the checks below need no wait.
    EXPECT_TRUE(procurement_reminders::confirm_close_while_sending(*win));
    EXPECT_EQ(questions.value(0),
              "Procurement: Emails are still being sent (1 of 3). Stop sending and close?");
    EXPECT_EQ(running_reminders(*win), nullptr);
    EXPECT_EQ(package()["recipient_reminders"].size(), 1u);
    ASSERT_EQ(win->lists_section().project_email_log.size(), 1u);
    EXPECT_EQ(win->lists_section().project_email_log[0]["note"], "Stopped after 1 of 3: stopped by the user");
    // No error box over a closing window.
    for (const QString& b : boxes)
        EXPECT_FALSE(b.startsWith("Procurement reminder error")) << b.toStdString();
}

TEST_F(ReminderWindow, DestroyingTheWindowDuringARunWaitsForTheThread)
{
    // The server stays alive and silent until the test ends, so the window cannot count on a reply
    // or a closed connection to finish its thread.
    auto server = start_stalled_run();
    ASSERT_NE(running_reminders(*win), nullptr);
    // A running QThread destroyed aborts the program; this must come back.
    win.reset();
    // Getting here is the check itself; a hang or an abort in the line above would not.
    SUCCEED();
}

// The window holds only the password typed this run: the host and user come from the contacts
// file. A logo in the project information gives each message an HTML part with the logo inline.
TEST_F(ReminderWindow, MissingSettingsAreReadFromTheFileAndALogoGoesInline)
{
    auto server = test::SmtpTestServer::aiosmtpd("implicit", *certs_);
    ASSERT_TRUE(server->running()) << server->error().toStdString();
    ContactsSection stored;
    stored.smtp_settings = Json{{"host", "localhost"}, {"port", server->port()}, {"use_ssl", true},
                                {"username", "user"},  {"password_enc", ""},     {"remember_pass", false}};
    ASSERT_TRUE(services::save_contacts(stored));
    // Replaces the window's settings with the password alone, so host, port and user have to be
    // taken from the file saved above.
    win->contacts_section().smtp_settings = Json{{"password", "secret"}};
    QImage logo(4, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    // The PNG is encoded into memory, then stored as base64 text, because the project information
    // carries the image itself and not a path to it.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    win->lists_section().project_info["email_signature_image_name"] = "logo.png";
    win->lists_section().project_info["email_signature_image_mime"] = "image/png";
    win->lists_section().project_info["email_signature_image_data"] = png.toBase64().toStdString();
    answer_dialog([](ProcurementReminderDialog& d) {
        // Clears the preset ticks and sets one, so each run of this test sends a single message.
        d.btn_clear->click();
        d.list_recipients->item(0)->setCheckState(Qt::Checked);
        return true;
    });
    tab->btn_proc_send_reminders->click();
    ASSERT_NE(running_reminders(*win), nullptr) << boxes.join('\n').toStdString();
    wait_until_done();
    EXPECT_TRUE(boxes.contains("Procurement: Sent 1 reminder email(s).")) << boxes.join('\n').toStdString();
    // The settings read from the file are also put into the window's section, not merely used for
    // this run.
    EXPECT_EQ(json_string(win->contacts_section().smtp_settings, "host"), "localhost");
    const QList<QByteArray> kept = server->kept_messages();
    ASSERT_EQ(kept.size(), 1);
    const QString message = QString::fromUtf8(kept[0]);
    EXPECT_TRUE(message.contains("multipart/related", Qt::CaseInsensitive)) << message.toStdString();
    EXPECT_TRUE(message.contains("text/html", Qt::CaseInsensitive));
    EXPECT_TRUE(message.contains("Content-ID:", Qt::CaseInsensitive));
    EXPECT_TRUE(message.contains("image/png", Qt::CaseInsensitive));

    // A logo whose type is no image gives plain text only.
    win->lists_section().project_info["email_signature_image_mime"] = "text/plain";
    // The dialog callback from above is still installed, so this click sends one more message to
    // the same recipient.
    tab->btn_proc_send_reminders->click();
    wait_until_done();
    // If the click had been refused, the wait would have returned at once; the count proves that a
    // second message came and guards the index below.
    ASSERT_EQ(server->kept_messages().size(), 2);
    EXPECT_FALSE(QString::fromUtf8(server->kept_messages()[1]).contains("text/html", Qt::CaseInsensitive));
}

TEST_F(ReminderWindow, TemplatesAreSavedLoadedAndReplacedByName)
{
    QStringList asked;
    // Two spellings of one name. The first is stored as "Polite one"; the second matches it
    // despite the capitals, so saving it asks about replacing instead of adding a template.
    std::deque<QString> names{"  Polite   one ", "POLITE ONE"};
    win->prompts.text = [&](QWidget*, const QString& title, const QString& label, const QString& preset) {
        asked << title + "|" + label + "|" + preset;
        // With the names used up the answer stays empty, as when the user cancels the input.
        std::optional<QString> answer;
        if (!names.empty()) {
            answer = names.front();
            names.pop_front();
        }
        return answer;
    };
    win->prompts.question = [&](QWidget*, const QString&, const QString& text, QMessageBox::StandardButtons,
                                QMessageBox::StandardButton) {
        asked << text;
        return QMessageBox::Yes;
    };
    win->prompts.list_entry = [&](QWidget*, const QString& title, const QString& label,
                                  const QStringList& entries, int) -> std::optional<int> {
        asked << title + "|" + label + "|" + entries.join(",");
        return 0;
    };
    // Built directly, without a package, run or server: the contacts, the statuses by address, the
    // two texts and the prompts are its input. The first contact has no status and counts as
    // unanswered. It lives on the stack and so goes before the parent window, which TearDown
    // destroys.
    ProcurementReminderDialog d(
        win.get(), {three_recipient_package()["recipient_contacts"][0], Json{{"email", "bare@x.ee"}}},
        Json{{"bare@x.ee", "offer_received"}}, "Subject A", "Body A", win->prompts);
    // A bare address is its own label; an answered recipient is listed but not ticked.
    ASSERT_EQ(d.list_recipients->count(), 2);
    EXPECT_EQ(d.list_recipients->item(0)->text(), "Acme <sales@acme.ee> - No response");
    EXPECT_EQ(d.list_recipients->item(1)->text(), "bare@x.ee - Offer received");
    EXPECT_EQ(d.list_recipients->item(1)->checkState(), Qt::Unchecked);
    // Ticks answered recipients too: the status decides the initial ticks and does not stop the
    // user from choosing such a recipient.
    d.btn_select_all->click();
    EXPECT_EQ(d.selected_recipients().size(), 2u);
    d.btn_clear->click();
    EXPECT_TRUE(d.selected_recipients().empty());
    d.btn_load_template->click();
    EXPECT_EQ(boxes.back(), "Reminder template: No saved reminder templates.");
    d.btn_save_template->click();
    // The third part is the suggested name, which is the current subject.
    EXPECT_EQ(asked.back(), "Save reminder template|Template name:|Subject A");
    EXPECT_EQ(boxes.back(), "Reminder template: Template saved: Polite one");
    d.edit_subject->setText("Subject B");
    d.btn_save_template->click();
    EXPECT_EQ(asked.back(), "Template 'POLITE ONE' already exists. Replace it?");
    const std::vector<services::ReminderTemplate> stored = services::_load_reminder_templates();
    ASSERT_EQ(stored.size(), 1u);
    // Replacing takes over the new spelling of the name along with the new subject; the unchanged
    // body is saved again.
    EXPECT_EQ(stored[0], (services::ReminderTemplate{"POLITE ONE", "Subject B", "Body A"}));
    // Both fields are overwritten so that the comparison after loading can pass only if the
    // template restored them.
    d.edit_subject->setText("changed");
    d.txt_body->setPlainText("changed");
    d.btn_load_template->click();
    EXPECT_EQ(asked.back(), "Load reminder template|Template:|POLITE ONE");
    EXPECT_EQ(d.template_data(), (std::pair<QString, QString>{"Subject B", "Body A"}));
    d.txt_body->setPlainText("  ");
    d.btn_save_template->click();
    EXPECT_EQ(boxes.back(), "Reminder template: Subject and body are required before saving.");
}

} // namespace
} // namespace kelvoran::ui
