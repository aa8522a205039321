#pragma once
// Reminder e-mails to the recipients of a bid package who have not answered: the dialog in which
// they are ticked and the texts written, the per-user reminder templates, and the run that sends
// one message per ticked recipient on a thread of its own. One run at a time per window; what was
// sent is recorded in the package and the e-mail log even when the run ends part way.

#include "kelvoran/base/json_io.h"
#include "kelvoran/services/reminder_compose.h"
#include "kelvoran/ui/window/prompt_seam.h"

#include <QDialog>
#include <QPointer>
#include <QThread>

#include <utility>
#include <vector>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kelvoran::services {
class EmailSendWorker;
}

namespace kelvoran::ui {

class KelvoranQt;

class ProcurementReminderDialog : public QDialog
{
public:
    // recipients: the package's sendable records; statuses: its recipient_statuses.
    ProcurementReminderDialog(QWidget* parent, std::vector<Json> recipients, const Json& statuses, const QString& subject,
                              const QString& body, PromptSeam prompts = dialog_prompt_seam());

    // The ticked records in list order.
    std::vector<Json> selected_recipients() const;
    // The subject with blanks collapsed and the body trimmed.
    std::pair<QString, QString> template_data() const;

    void load_template();
    void save_template();

    std::vector<Json> recipients;
    PromptSeam prompts;
    QString templates_path;
    QListWidget* list_recipients = nullptr;
    QPushButton* btn_select_all = nullptr;
    QPushButton* btn_clear = nullptr;
    QLineEdit* edit_subject = nullptr;
    QPushButton* btn_load_template = nullptr;
    QPushButton* btn_save_template = nullptr;
    QPlainTextEdit* txt_body = nullptr;
    QPushButton* btn_send = nullptr;
    QPushButton* btn_cancel = nullptr;
};

// The running reminder send of a window (a child of it, on the GUI thread): what the results are
// recorded with.
class ProcurementEmailSendController : public QObject
{
public:
    ProcurementEmailSendController(KelvoranQt& win, QString package_id, std::vector<Json> recipients, QString log_subject,
                                   QString body_template, QString package_name);
    // A window destroyed during a run stops it and waits: no thread may die running.
    ~ProcurementEmailSendController() override;

    // Stops the worker and waits for its thread to end; its result is then still queued.
    void stop_and_wait();

    void handle_finished(int sent);
    void handle_failed(const QString& error);

    KelvoranQt& win;
    QString package_id;
    std::vector<Json> recipients;
    QString log_subject;
    QString body_template;
    QString package_name;
    QPointer<QThread> thread;
    QPointer<services::EmailSendWorker> worker;
    int sent = 0;
    int total = 0;
    // Set when the window closes during the run: no box then.
    bool stopped_for_close = false;

private:
    // The reminder time and one log entry for the first sent recipients (all on success).
    void record(int sent_count, const QString& note);
    void clean_up();
};

namespace procurement_reminders {

// The "Send reminders" button's action.
void send_procurement_reminders(KelvoranQt& win);
// The settings a run uses; read again from the contacts file when they lack a part.
services::SmtpSendSettings _smtp_settings_for_send(KelvoranQt& win);
// The run under way, none when idle.
ProcurementEmailSendController* running_reminders(KelvoranQt& win);
// The button's text and state for the run under way (or the idle ones): every rebuild of the
// recipients table passes here, so a send in progress keeps the button disabled.
void apply_reminder_button_state(KelvoranQt& win);
// While reminders go out, closing asks; Yes stops and waits, and what went is recorded. True when
// the window may close.
bool confirm_close_while_sending(KelvoranQt& win);

// Trusted certificate authorities for the runs (a PEM file); empty: the system's. Tests set it.
QString& reminder_ca_file();

// Connects the button of the Procurement tab.
void connect_controls(KelvoranQt& win);

} // namespace procurement_reminders
} // namespace kelvoran::ui
