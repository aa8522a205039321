#pragma once
// Edits one set of SMTP settings: a provider list fills server, port and security mode for common
// mail services, and "Test connection" tries the login on a worker thread without sending
// anything. While a test runs the inputs are locked and the dialog cannot be closed in any way.

#include "kelvoran/base/json_io.h"
#include "kelvoran/services/email_send_worker.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QThread>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kelvoran::ui {

class SmtpSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SmtpSettingsDialog(QWidget* parent, const Json& settings, PromptSeam prompts = dialog_prompt_seam());
    ~SmtpSettingsDialog() override;

    // host and username trimmed, port, use_ssl, the password as typed, the token the dialog was
    // opened with, and remember_pass.
    Json result_settings() const;

    // Both do nothing while a test runs (Escape and the window frame's close included).
    void accept() override;
    void reject() override;

    bool testing() const { return test_thread_ != nullptr; }

    QComboBox* cbo_provider = nullptr;
    QLineEdit* edit_host = nullptr;
    QSpinBox* spin_port = nullptr;
    QCheckBox* chk_ssl = nullptr;
    QLineEdit* edit_username = nullptr;
    QLineEdit* edit_password = nullptr;
    QCheckBox* chk_remember = nullptr;
    QLabel* lbl_hint = nullptr;
    QLabel* lbl_test_result = nullptr;
    QPushButton* btn_test = nullptr;
    QPushButton* btn_ok = nullptr;
    QPushButton* btn_cancel = nullptr;

    PromptSeam prompts;
    // The certificate authorities the login test trusts instead of the system's (a PEM file);
    // empty: the system's. Certificates are always checked.
    QString ca_file;
    // The limit of each wait on the server during the test, in seconds.
    double test_timeout = 60.0;

private:
    void on_provider_chosen(int index);
    void match_preset();
    void update_hint();
    void test_connection();
    void set_inputs_enabled(bool enabled);
    void test_ended();

    QString opened_token_;
    QPointer<QThread> test_thread_;
    QPointer<services::EmailSendWorker> test_worker_;
    // Set while the dialog itself changes the provider selection.
    bool choosing_preset_ = false;
};

} // namespace kelvoran::ui
