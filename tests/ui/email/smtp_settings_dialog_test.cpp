/*
 * Exercises the SMTP settings dialog first as a form and then against a local mail server. The
 * form tests check how provider, host, port, security mode and hint follow one another, and read
 * the outcome through result_settings(). The login tests share run_login_test, which fills the
 * fields, clicks the test button, tries to close the dialog while the test runs and then processes
 * events until testing() turns false. The outcome of a login arrives through the event loop, so
 * nothing may be expected of it before that loop has run.
 */
#include "kelvoran/ui/email/smtp_settings_dialog.h"

#include "kelvoran/services/smtp_presets.h"
#include "mail_server_fixture.h"
#include "test_support.h"
#include "ui/event_wait.h"
#include "ui/prompt_answers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace kelvoran::ui {
namespace {

Json settings(const char* host, int port, bool use_ssl)
{
    return Json::object({{"host", host}, {"port", port}, {"use_ssl", use_ssl}, {"username", "user"}});
}

TEST(SmtpSettingsDialog, ProvidersFillTheFieldsAndTheFieldsChooseTheProvider)
{
    testing::TempHome home;
    // The host is written in capitals to show that matching a provider ignores case.
    SmtpSettingsDialog dialog(nullptr, settings("SMTP.GMAIL.COM", 465, true));
    EXPECT_EQ(dialog.windowTitle(), "SMTP settings");
    // The count includes "Custom", which stands at index 0.
    EXPECT_EQ(dialog.cbo_provider->count(), 10);
    EXPECT_EQ(dialog.cbo_provider->currentText(), "Gmail");
    EXPECT_EQ(dialog.lbl_hint->text(),
              "Security mode: SSL/TLS. Google accounts usually require an app password.");

    // The fifth preset: Microsoft's submission port with STARTTLS.
    dialog.cbo_provider->setCurrentIndex(4);
    EXPECT_EQ(dialog.cbo_provider->currentText(), "Outlook / Microsoft 365");
    EXPECT_EQ(dialog.spin_port->value(), 587);
    EXPECT_FALSE(dialog.chk_ssl->isChecked());
    // The provider box and the preset list share their indexes, so entry 4 of one is entry 4 of
    // the other. Reordering the presets moves the indexes used in this test.
    EXPECT_EQ(dialog.edit_host->text(), services::smtp_presets()[4].host);
    EXPECT_EQ(dialog.lbl_hint->text(),
              "Security mode: STARTTLS. Uses STARTTLS. SMTP AUTH must be enabled for the mailbox.");

    // Another port no longer matches any preset.
    dialog.spin_port->setValue(2525);
    EXPECT_EQ(dialog.cbo_provider->currentText(), "Custom");
    // The hint is the security mode followed by the preset's own note; without a preset just the
    // mode remains.
    EXPECT_EQ(dialog.lbl_hint->text(), "Security mode: STARTTLS.");

    // Choosing "Custom" by hand keeps what the fields hold.
    dialog.cbo_provider->setCurrentIndex(3);
    // The preset at index 3 is chosen first so that the fields hold known values, port 465 with
    // SSL/TLS, which the change to "Custom" must then leave alone.
    dialog.cbo_provider->setCurrentIndex(0);
    EXPECT_EQ(dialog.edit_host->text(), services::smtp_presets()[3].host);
    EXPECT_EQ(dialog.spin_port->value(), 465);
    EXPECT_TRUE(dialog.chk_ssl->isChecked());
    EXPECT_EQ(dialog.lbl_hint->text(), "Security mode: SSL/TLS.");

    // Missing port and flags take their defaults; the result trims host and user, keeps the
    // password as typed and returns the token the dialog was opened with unchanged.
    SmtpSettingsDialog bare(nullptr,
                            Json::object({{"host", " mail.example.com "}, {"password_enc", "sealed:abc"}}));
    EXPECT_EQ(bare.spin_port->value(), 465);
    EXPECT_TRUE(bare.chk_ssl->isChecked());
    EXPECT_TRUE(bare.chk_remember->isChecked());
    bare.edit_username->setText("  me@example.com ");
    bare.edit_password->setText(" pass word ");
    // Unticking this changes the flag in the result and nothing else: the password and the token
    // below are still returned.
    bare.chk_remember->setChecked(false);
    const Json result = bare.result_settings();
    EXPECT_EQ(result["host"], "mail.example.com");
    EXPECT_EQ(result["username"], "me@example.com");
    EXPECT_EQ(result["password"], " pass word ");
    EXPECT_EQ(result["password_enc"], "sealed:abc");
    EXPECT_EQ(result["port"], 465);
    EXPECT_EQ(result["remember_pass"], false);
}

TEST(SmtpSettingsDialog, OlderUnprotectedTokenShowsItsPassword)
{
    testing::TempHome home;
    SmtpSettingsDialog dialog(nullptr, Json::object({{"host", "h"}, {"password_enc", "b64:c2VjcmV0"}}));
    EXPECT_EQ(dialog.edit_password->text(), "secret");
    // A password held in the settings wins over the one in the token.
    SmtpSettingsDialog held(nullptr, Json::object({{"password", "typed"}, {"password_enc", "b64:c2VjcmV0"}}));
    EXPECT_EQ(held.edit_password->text(), "typed");
    // A token that cannot be opened leaves the field empty instead of stopping the dialog from
    // being built.
    SmtpSettingsDialog broken(nullptr, Json::object({{"password_enc", "sealed:not-a-token"}}));
    EXPECT_EQ(broken.edit_password->text(), "");
}

TEST(SmtpSettingsDialog, TestNeedsServerUserAndPasswordAndStartsNothingWithout)
{
    testing::TempHome home;
    struct Case
    {
        const char* host;
        const char* user;
        const char* password;
    };
    // Each case lacks one of the three values. Host and user made of blanks count as missing,
    // since both are trimmed.
    for (const Case& c :
         {Case{"localhost", "user", ""}, Case{"  ", "user", "secret"}, Case{"localhost", " ", "secret"}}) {
        SmtpSettingsDialog dialog(nullptr, Json::object());
        QStringList boxes;
        testing::record_boxes(dialog.prompts, [&](QMessageBox::Icon, const QString& title,
                                                  const QString& text) { boxes << title + ": " + text; });
        dialog.edit_host->setText(c.host);
        dialog.edit_username->setText(c.user);
        dialog.edit_password->setText(c.password);
        dialog.btn_test->click();
        EXPECT_EQ(boxes, QStringList{"SMTP settings: Server, username and password are required."}) << c.host;
        // Refused at once: no test was started, so there is nothing to wait for and no result
        // text.
        EXPECT_FALSE(dialog.testing());
        EXPECT_TRUE(dialog.lbl_test_result->text().isEmpty());
    }
}

// Adds nothing to the mail server fixture but a suite name of its own; the certificates used as
// certs_ are inherited.
class SmtpDialogLoginTest : public test::MailServerFixture
{
};

// Runs one login test against port; while it runs, OK, Cancel, Escape and closing do nothing and
// the inputs are locked. Returns the boxes shown.
QStringList run_login_test(SmtpSettingsDialog& dialog, int port, bool use_ssl, const QString& password)
{
    QStringList boxes;
    testing::record_boxes(
        dialog.prompts, [&](QMessageBox::Icon icon, const QString& title, const QString& text) {
            // The icon becomes the first word, so one string comparison covers kind, title and
            // text. The three values go into a single arg() call, which keeps a percent sign in
            // the message from being taken for a placeholder.
            boxes << QStringLiteral("%1 %2: %3")
                         .arg(icon == QMessageBox::Warning ? "warning" : "info", title, text);
        });
    dialog.edit_host->setText("localhost");
    dialog.spin_port->setValue(port);
    dialog.chk_ssl->setChecked(use_ssl);
    dialog.edit_username->setText("user");
    dialog.edit_password->setText(password);
    // The dialog has to be shown, or the later check that it is still visible would mean nothing.
    dialog.show();
    dialog.btn_test->click();
    // The click returns while the login is still under way. The lines down to the deadline do not
    // run the event loop themselves, so they see the dialog in its testing state.
    EXPECT_TRUE(dialog.testing());
    EXPECT_EQ(dialog.lbl_test_result->text(), "Testing SMTP login...");
    for (QWidget* w : std::initializer_list<QWidget*>{
             dialog.cbo_provider, dialog.edit_host, dialog.spin_port, dialog.chk_ssl, dialog.edit_username,
             dialog.edit_password, dialog.chk_remember, dialog.btn_test, dialog.btn_cancel})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
    // OK is the exception: it stays enabled during the test, and its click must be ignored by the
    // dialog's own check.
    EXPECT_TRUE(dialog.btn_ok->isEnabled());
    dialog.btn_ok->click();
    dialog.reject();
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &escape);
    dialog.close();
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open during a test";
    // Rejected is also the value a dialog starts with; what this rules out is that the OK click
    // was accepted.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    QDeadlineTimer deadline(testing::kEventDeadlineMs);
    // Each round handles events for at most 50 ms and then looks at both conditions again. If the
    // deadline ends the loop, the next check fails.
    while (dialog.testing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(dialog.testing());
    EXPECT_TRUE(dialog.btn_test->isEnabled());
    EXPECT_TRUE(dialog.edit_password->isEnabled());
    return boxes;
}

TEST_F(SmtpDialogLoginTest, LoginPassesAndFailsInBothSecurityModesThenTheDialogClosesAgain)
{
    testing::TempHome home;
    struct Case
    {
        const char* mode;
        bool use_ssl;
    };
    // The server's mode and the dialog's checkbox have to agree: implicit TLS goes with the box
    // ticked, STARTTLS with it unticked.
    for (const Case& c : {Case{"implicit", true}, Case{"starttls", false}}) {
        auto server = test::SmtpTestServer::aiosmtpd(c.mode, *certs_);
        ASSERT_TRUE(server->running()) << server->error().toStdString();

        SmtpSettingsDialog good(nullptr, Json::object());
        // Set before the test starts, so that the login can check the local server's certificate
        // against the fixture's own authority.
        good.ca_file = certs_->ca;
        good.test_timeout = 10.0;
        EXPECT_EQ(run_login_test(good, server->port(), c.use_ssl, "secret"),
                  QStringList{"info SMTP settings: SMTP login successful."})
            << c.mode;
        EXPECT_EQ(good.lbl_test_result->text(), "SMTP login successful.");
        EXPECT_EQ(server->count("MESSAGE"), 0) << "a login test sends nothing";
        // After the result, Escape closes the dialog again.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&good, &escape);
        EXPECT_FALSE(good.isVisible());

        SmtpSettingsDialog bad(nullptr, Json::object());
        bad.ca_file = certs_->ca;
        bad.test_timeout = 10.0;
        // Same server and fields as before, with just the password changed, so the failure can
        // come from nothing but the login.
        const QStringList boxes = run_login_test(bad, server->port(), c.use_ssl, "wrong");
        ASSERT_EQ(boxes.size(), 1) << c.mode;
        EXPECT_TRUE(boxes[0].startsWith("warning SMTP settings: SMTP authentication failed (535)"))
            << boxes[0].toStdString();
        EXPECT_FALSE(boxes[0].contains("wrong")) << "the password never shows";
        EXPECT_EQ(bad.lbl_test_result->text(), "SMTP login failed.");
        // A failed login test does not stop the settings from being accepted.
        bad.btn_ok->click();
        EXPECT_EQ(bad.result(), QDialog::Accepted);
    }
}

} // namespace
} // namespace kelvoran::ui
