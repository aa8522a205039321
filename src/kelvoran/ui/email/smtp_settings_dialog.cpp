/*
 * Shows stored SMTP settings for editing, keeps the provider list in step with server, port and
 * security mode, and tries the login in the background. Choosing a provider writes the three
 * fields, and changing a field searches for the matching provider; choosing_preset_ keeps the
 * second direction from setting off the first. A test locks the inputs and stores its thread in
 * test_thread_, which is what testing() looks at. Both outcomes pass through test_ended(), which
 * has to run before their message is shown. The caller reads the edited values with
 * result_settings().
 */
#include "kelvoran/ui/email/smtp_settings_dialog.h"

#include "kelvoran/services/contacts.h"
#include "kelvoran/services/email_send_worker.h"
#include "kelvoran/services/smtp_presets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

namespace kelvoran::ui {

namespace {

// A null value counts as on, so settings that never stored the flag open with it ticked. Any other
// value is judged by truthy().
bool setting_flag(const Json& settings, const char* key)
{
    const Json& value = member(settings, key);
    return value.is_null() ? true : truthy(value);
}

} // namespace

SmtpSettingsDialog::SmtpSettingsDialog(QWidget* parent, const Json& settings, PromptSeam prompts_)
    : QDialog(parent)
    , prompts(std::move(prompts_))
    , opened_token_(json_string(settings, "password_enc"))
{
    setWindowTitle(QStringLiteral("SMTP settings"));
    resize(520, 360);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbo_provider = new QComboBox(this);
    // Entries are added in preset order, so a list index is also an index into smtp_presets().
    // on_provider_chosen() and match_preset() depend on that.
    for (const services::SmtpPreset& preset : services::smtp_presets())
        cbo_provider->addItem(preset.name);
    edit_host = new QLineEdit(json_string(settings, "host"), this);
    spin_port = new QSpinBox(this);
    spin_port->setRange(1, 65535);
    const Json& port = member(settings, "port");
    // Anything but a number from 1 to 65535 falls back to 465, the usual port for mail submission
    // over immediate TLS. A stored 587 is kept, while 0, 70000 or the text "587" gives 465.
    const int stored_port = port.is_number() ? port.get<int>() : 0;
    spin_port->setValue(stored_port > 0 && stored_port <= 65535 ? stored_port : 465);
    chk_ssl = new QCheckBox(QStringLiteral("Use SSL/TLS immediately (off = STARTTLS)"), this);
    chk_ssl->setChecked(setting_flag(settings, "use_ssl"));
    edit_username = new QLineEdit(json_string(settings, "username"), this);
    edit_password = new QLineEdit(this);
    edit_password->setEchoMode(QLineEdit::Password);
    edit_password->setText(services::smtp_password(settings));
    chk_remember = new QCheckBox(QStringLiteral("Remember password on this device"), this);
    chk_remember->setChecked(setting_flag(settings, "remember_pass"));
    form->addRow(QStringLiteral("Provider:"), cbo_provider);
    form->addRow(QStringLiteral("Server:"), edit_host);
    form->addRow(QStringLiteral("Port:"), spin_port);
    form->addRow(QString(), chk_ssl);
    form->addRow(QStringLiteral("Username:"), edit_username);
    form->addRow(QStringLiteral("Password:"), edit_password);
    form->addRow(QString(), chk_remember);
    layout->addLayout(form);

    lbl_hint = new QLabel(this);
    lbl_hint->setWordWrap(true);
    layout->addWidget(lbl_hint);
    lbl_test_result = new QLabel(this);
    layout->addWidget(lbl_test_result);

    auto* buttons = new QHBoxLayout;
    btn_test = new QPushButton(QStringLiteral("Test connection"), this);
    btn_ok = new QPushButton(QStringLiteral("OK"), this);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_ok->setDefault(true);
    buttons->addWidget(btn_test);
    buttons->addStretch();
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);

    // Connected after the fields were filled, so loading the stored values does not run the
    // matching once per field. The single call at the end selects the provider for the finished
    // set.
    connect(cbo_provider, &QComboBox::currentIndexChanged, this, &SmtpSettingsDialog::on_provider_chosen);
    connect(edit_host, &QLineEdit::textChanged, this, &SmtpSettingsDialog::match_preset);
    connect(spin_port, &QSpinBox::valueChanged, this, &SmtpSettingsDialog::match_preset);
    connect(chk_ssl, &QCheckBox::toggled, this, &SmtpSettingsDialog::match_preset);
    connect(btn_test, &QPushButton::clicked, this, &SmtpSettingsDialog::test_connection);
    connect(btn_ok, &QPushButton::clicked, this, &SmtpSettingsDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &SmtpSettingsDialog::reject);

    match_preset();
}

SmtpSettingsDialog::~SmtpSettingsDialog()
{
    // A test under way is stopped, and a thread still winding down after its result no longer
    // belongs to the dialog, which would otherwise destroy it running; each thread deletes itself
    // once it has finished, and its results find no one to report to.
    if (test_worker_)
        test_worker_->stop();
    // Searches the children instead of using test_thread_, because test_ended() has already
    // cleared that pointer for a thread that reported its result but is still finishing. Threads
    // no longer running stay children and are destroyed with the dialog.
    for (QThread* thread : findChildren<QThread*>(Qt::FindDirectChildrenOnly)) {
        if (thread->isRunning())
            thread->setParent(nullptr);
    }
}

// The password is passed on untrimmed, since spaces may belong to it. The token is the one read at
// opening, even if the password was edited, so the two need not belong together.
Json SmtpSettingsDialog::result_settings() const
{
    return Json::object({{"host", to_json(edit_host->text().trimmed())},
                         {"port", spin_port->value()},
                         {"use_ssl", chk_ssl->isChecked()},
                         {"username", to_json(edit_username->text().trimmed())},
                         {"password", to_json(edit_password->text())},
                         {"password_enc", to_json(opened_token_)},
                         {"remember_pass", chk_remember->isChecked()}});
}

// The OK button stays enabled during a test, so this check is what keeps it from closing the
// dialog.
void SmtpSettingsDialog::accept()
{
    if (!testing())
        QDialog::accept();
}

void SmtpSettingsDialog::reject()
{
    if (!testing())
        QDialog::reject();
}

// Copies the chosen provider's values into the fields. Index 0 stands for no particular preset: it
// leaves the fields alone and only updates the hint.
void SmtpSettingsDialog::on_provider_chosen(int index)
{
    // The selection was moved by match_preset(), which follows the fields. Writing them back here
    // would overwrite what the user is typing.
    if (choosing_preset_)
        return;
    const std::vector<services::SmtpPreset>& presets = services::smtp_presets();
    if (index > 0 && index < static_cast<int>(presets.size())) {
        const services::SmtpPreset preset = presets[index];
        // Each write matches again; the last one lands on this preset.
        edit_host->setText(preset.host);
        spin_port->setValue(preset.port);
        chk_ssl->setChecked(preset.use_ssl);
    }
    update_hint();
}

// Selects the provider that fits the current server, port and security mode. Runs after a change
// to any of the three.
void SmtpSettingsDialog::match_preset()
{
    if (choosing_preset_)
        return;
    const int preset =
        services::matching_smtp_preset(edit_host->text(), spin_port->value(), chk_ssl->isChecked());
    // setCurrentIndex() emits its signal before returning, so the flag is up exactly while
    // on_provider_chosen() has to ignore it.
    choosing_preset_ = true;
    cbo_provider->setCurrentIndex(preset);
    choosing_preset_ = false;
    update_hint();
}

// Depends on the provider selection as well as the checkbox, so it is called after the selection
// has settled.
void SmtpSettingsDialog::update_hint()
{
    lbl_hint->setText(services::smtp_security_hint(chk_ssl->isChecked(), cbo_provider->currentIndex()));
}

// OK is left out of the list, as accept() refuses by itself while a test runs. The element type is
// spelled out because the widgets are of different classes and no common type could be deduced.
void SmtpSettingsDialog::set_inputs_enabled(bool enabled)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{cbo_provider, edit_host, spin_port, chk_ssl, edit_username,
                                         edit_password, chk_remember, btn_test, btn_cancel})
        w->setEnabled(enabled);
}

// Clearing the thread pointer makes testing() false, which lets the dialog close and another test
// start.
void SmtpSettingsDialog::test_ended()
{
    test_thread_ = nullptr;
    test_worker_ = nullptr;
    set_inputs_enabled(true);
}

// Tests the values as they stand in the fields, without storing them. All three texts are needed,
// and the password is compared untrimmed, so one made of spaces counts as given.
void SmtpSettingsDialog::test_connection()
{
    if (testing())
        return;
    const QString host = edit_host->text().trimmed();
    const QString user = edit_username->text().trimmed();
    const QString password = edit_password->text();
    if (host.isEmpty() || user.isEmpty() || password.isEmpty()) {
        prompts.information(this, QStringLiteral("SMTP settings"),
                            QStringLiteral("Server, username and password are required."));
        return;
    }
    lbl_test_result->setText(QStringLiteral("Testing SMTP login..."));
    set_inputs_enabled(false);
    auto* worker =
        new services::EmailSendWorker(host, spin_port->value(), chk_ssl->isChecked(), user, password, {});
    // Set before the start, because afterwards the worker belongs to another thread.
    worker->ca_file = ca_file;
    worker->timeout = test_timeout;
    test_worker_ = worker;
    // From this assignment on testing() is true. Both callbacks call test_ended() before opening
    // their box, so the dialog is already unlocked while the message is on screen.
    test_thread_ = services::start_email_send(
        this, worker,
        [this](int) {
            test_ended();
            lbl_test_result->setText(QStringLiteral("SMTP login successful."));
            prompts.information(this, QStringLiteral("SMTP settings"),
                                QStringLiteral("SMTP login successful."));
        },
        [this](const QString& text) {
            test_ended();
            lbl_test_result->setText(QStringLiteral("SMTP login failed."));
            prompts.warning(this, QStringLiteral("SMTP settings"), text);
        });
}

} // namespace kelvoran::ui
