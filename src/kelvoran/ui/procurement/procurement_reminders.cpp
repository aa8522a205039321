#include "kelvoran/ui/procurement/procurement_reminders.h"

#include "kelvoran/procurement/bid_packages.h"
#include "kelvoran/procurement/bid_rows.h"
#include "kelvoran/project/contacts_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_file_sync.h"
#include "kelvoran/services/email_address.h"
#include "kelvoran/services/email_compose.h"
#include "kelvoran/services/email_send_worker.h"
#include "kelvoran/services/mime_message.h"
#include "kelvoran/ui/email/email_log_controller.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace kelvoran::ui {

namespace {

const QString kProcurement = QStringLiteral("Procurement");
const QString kTemplateTitle = QStringLiteral("Reminder template");
const QString kIdleText = QStringLiteral("Send reminders");
// The local part of message and content identifiers, as the bid requests have it.
constexpr const char* kMessageDomain = "morvalen.local";

QString text_of(const Json& object, std::string_view key)
{
    return object.is_object() ? json_to_qstring(member(object, key)) : QString();
}

QString recipient_email(const Json& record)
{
    return text_of(record, "email").simplified();
}

} // namespace

// ---- The dialog --------------------------------------------------------------------------------

ProcurementReminderDialog::ProcurementReminderDialog(QWidget* parent, std::vector<Json> records,
                                                     const Json& statuses, const QString& subject,
                                                     const QString& body, PromptSeam seam)
    : QDialog(parent)
    , recipients(std::move(records))
    , prompts(std::move(seam))
    , templates_path(reminder_templates_file())
{
    setWindowTitle(QStringLiteral("Send reminders"));
    resize(700, 560);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Choose recipients. Recipients without a response are selected by default."), this));
    list_recipients = new QListWidget(this);
    for (const Json& record : recipients) {
        const QString email = recipient_email(record);
        QString label = procurement::_contact_display_from_parts(
            text_of(record, "company"), text_of(record, "first_name"), text_of(record, "last_name"), email);
        if (!label.contains(email, Qt::CaseInsensitive))
            label += QStringLiteral(" <") + email + u'>';
        const std::string key = procurement::_norm_email(email).toStdString();
        const Json status = statuses.is_object() && statuses.contains(key) ? statuses[key] : Json("");
        auto* item =
            new QListWidgetItem(label + QStringLiteral(" - ") + procurement::_recipient_status_label(status));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(procurement::_recipient_needs_reminder(status) ? Qt::Checked : Qt::Unchecked);
        list_recipients->addItem(item);
    }
    layout->addWidget(list_recipients, 1);
    auto* ticks = new QHBoxLayout();
    btn_select_all = new QPushButton(QStringLiteral("Select all"), this);
    btn_clear = new QPushButton(QStringLiteral("Clear"), this);
    ticks->addWidget(btn_select_all);
    ticks->addWidget(btn_clear);
    ticks->addStretch(1);
    layout->addLayout(ticks);

    auto* subject_row = new QHBoxLayout();
    subject_row->addWidget(new QLabel(QStringLiteral("Subject:"), this));
    edit_subject = new QLineEdit(subject, this);
    subject_row->addWidget(edit_subject, 1);
    btn_load_template = new QPushButton(QStringLiteral("Load template"), this);
    btn_save_template = new QPushButton(QStringLiteral("Save template"), this);
    subject_row->addWidget(btn_load_template);
    subject_row->addWidget(btn_save_template);
    layout->addLayout(subject_row);
    layout->addWidget(new QLabel(QStringLiteral("Body:"), this));
    txt_body = new QPlainTextEdit(body, this);
    layout->addWidget(txt_body, 2);
    auto* hint =
        new QLabel(QStringLiteral("Placeholders: {first_name}, {company}, {package_name}, {project_name}, "
                                  "{project_address}, {email_signature}"),
                   this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    btn_send = new QPushButton(QStringLiteral("Send"), this);
    btn_send->setDefault(true);
    btn_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btn_send);
    buttons->addWidget(btn_cancel);
    layout->addLayout(buttons);
    for (QPushButton* b : {btn_select_all, btn_clear, btn_load_template, btn_save_template, btn_cancel})
        b->setAutoDefault(false);

    const auto tick_all = [this](Qt::CheckState state) {
        for (int i = 0; i < list_recipients->count(); ++i)
            list_recipients->item(i)->setCheckState(state);
    };
    connect(btn_select_all, &QPushButton::clicked, this, [tick_all] { tick_all(Qt::Checked); });
    connect(btn_clear, &QPushButton::clicked, this, [tick_all] { tick_all(Qt::Unchecked); });
    connect(btn_load_template, &QPushButton::clicked, this, [this] { load_template(); });
    connect(btn_save_template, &QPushButton::clicked, this, [this] { save_template(); });
    connect(btn_send, &QPushButton::clicked, this, &QDialog::accept);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::vector<Json> ProcurementReminderDialog::selected_recipients() const
{
    std::vector<Json> out;
    for (int i = 0; i < list_recipients->count() && static_cast<std::size_t>(i) < recipients.size(); ++i)
        if (list_recipients->item(i)->checkState() == Qt::Checked)
            out.push_back(recipients[static_cast<std::size_t>(i)]);
    return out;
}

std::pair<QString, QString> ProcurementReminderDialog::template_data() const
{
    return {edit_subject->text().simplified(), txt_body->toPlainText().trimmed()};
}

void ProcurementReminderDialog::load_template()
{
    const std::vector<services::ReminderTemplate> templates =
        services::_load_reminder_templates(templates_path);
    if (templates.empty()) {
        prompts.information(this, kTemplateTitle, QStringLiteral("No saved reminder templates."));
        return;
    }
    QStringList names;
    for (const services::ReminderTemplate& t : templates)
        names << t.name;
    const std::optional<int> chosen = prompts.list_entry(this, QStringLiteral("Load reminder template"),
                                                         QStringLiteral("Template:"), names, 0);
    if (!chosen || *chosen < 0 || static_cast<std::size_t>(*chosen) >= templates.size())
        return;
    edit_subject->setText(templates[static_cast<std::size_t>(*chosen)].subject);
    txt_body->setPlainText(templates[static_cast<std::size_t>(*chosen)].body);
}

void ProcurementReminderDialog::save_template()
{
    const auto [subject, body] = template_data();
    if (subject.isEmpty() || body.isEmpty()) {
        prompts.information(this, kTemplateTitle,
                            QStringLiteral("Subject and body are required before saving."));
        return;
    }
    const std::optional<QString> typed =
        prompts.text(this, QStringLiteral("Save reminder template"), QStringLiteral("Template name:"),
                     subject.left(60).isEmpty() ? QStringLiteral("Reminder") : subject.left(60));
    if (!typed)
        return;
    const QString name = typed->simplified();
    if (name.isEmpty()) {
        prompts.information(this, kTemplateTitle, QStringLiteral("Template name is required."));
        return;
    }
    std::vector<services::ReminderTemplate> templates = services::_load_reminder_templates(templates_path);
    const auto same =
        std::find_if(templates.begin(), templates.end(), [&name](const services::ReminderTemplate& t) {
            return t.name.compare(name, Qt::CaseInsensitive) == 0;
        });
    if (same != templates.end()) {
        if (!confirm(prompts, this, kTemplateTitle,
                     QStringLiteral("Template '%1' already exists. Replace it?").arg(name)))
            return;
        templates.erase(same);
    }
    templates.push_back({name, subject, body});
    try {
        services::_save_reminder_templates(templates, templates_path);
    } catch (const std::exception& e) {
        prompts.warning(this, kTemplateTitle,
                        QStringLiteral("Failed to save template:\n") + from_utf8(e.what()));
        return;
    }
    prompts.information(this, kTemplateTitle, QStringLiteral("Template saved: %1").arg(name));
}

// ---- The run -----------------------------------------------------------------------------------

ProcurementEmailSendController::ProcurementEmailSendController(KelvoranQt& window, QString id,
                                                               std::vector<Json> records, QString subject,
                                                               QString body, QString name)
    : QObject(&window)
    , win(window)
    , package_id(std::move(id))
    , recipients(std::move(records))
    , log_subject(std::move(subject))
    , body_template(std::move(body))
    , package_name(std::move(name))
{
    setObjectName(QStringLiteral("procurement_email_send_controller"));
}

ProcurementEmailSendController::~ProcurementEmailSendController()
{
    stop_and_wait();
}

void ProcurementEmailSendController::stop_and_wait()
{
    if (worker)
        worker->stop();
    // The thread's own quit arrives through this thread's event loop, which does not run while it
    // waits here: it is asked to end directly, after the stopped run returns.
    if (thread) {
        thread->quit();
        thread->wait(10000);
    }
}

void ProcurementEmailSendController::record(int sent_count, const QString& note)
{
    const int count = std::min<int>(sent_count, static_cast<int>(recipients.size()));
    if (count <= 0)
        return;
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    for (Json& package : win.lists_section().procurement_packages) {
        if (!package.is_object() || text_of(package, "id") != package_id)
            continue;
        Json& times = package["recipient_reminders"];
        if (!times.is_object())
            times = Json::object();
        for (int i = 0; i < count; ++i)
            times[procurement::_norm_email(recipient_email(recipients[static_cast<std::size_t>(i)]))
                      .toStdString()] = stamp;
        break;
    }
    QStringList addresses;
    for (int i = 0; i < count; ++i)
        addresses << recipient_email(recipients[static_cast<std::size_t>(i)]);
    try {
        email_log_controller::_log_project_email(win, log_subject, body_template, {package_name}, addresses,
                                                 false, {}, package_id, note);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Email log error: %s\n", e.what());
        win.autosave_project();
    }
}

void ProcurementEmailSendController::clean_up()
{
    thread = nullptr;
    worker = nullptr;
    setParent(nullptr);
    deleteLater();
    if (ProcurementTab* tab = procurement_controller::procurement_tab(win)) {
        if (tab->btn_proc_send_reminders != nullptr) {
            tab->btn_proc_send_reminders->setText(kIdleText);
            tab->btn_proc_send_reminders->setEnabled(true);
        }
    }
    procurement_controller::refresh_procurement_detail(win);
}

void ProcurementEmailSendController::handle_finished(int sent_count)
{
    clean_up();
    record(sent_count, QString());
    procurement_controller::refresh_procurement_detail(win);
    win.prompts.information(&win, kProcurement, QStringLiteral("Sent %1 reminder email(s).").arg(sent_count));
}

void ProcurementEmailSendController::handle_failed(const QString& error)
{
    const int sent_count = sent;
    const int all = total;
    clean_up();
    if (sent_count > 0) {
        const QString reason = stopped_for_close ? QStringLiteral("stopped by the user") : error;
        record(sent_count, QStringLiteral("Stopped after %1 of %2: %3").arg(sent_count).arg(all).arg(reason));
        procurement_controller::refresh_procurement_detail(win);
    }
    if (stopped_for_close)
        return;
    QString text = error;
    if (sent_count > 0)
        text += QStringLiteral("\n\n%1 of %2 email(s) were sent before the error.").arg(sent_count).arg(all);
    win.prompts.critical(&win, QStringLiteral("Procurement reminder error"), text);
}

namespace procurement_reminders {

namespace {

// Keeps the button disabled while a run is under way, whoever enables it on a rebuild.
class ReminderButtonGuard : public QObject
{
public:
    ReminderButtonGuard(KelvoranQt& window, QObject* parent)
        : QObject(parent)
        , win(window)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && running_reminders(win) != nullptr) {
            auto* button = qobject_cast<QPushButton*>(watched);
            if (button != nullptr && button->isEnabled())
                QMetaObject::invokeMethod(
                    this, [this] { apply_reminder_button_state(win); }, Qt::QueuedConnection);
        }
        return false;
    }
    KelvoranQt& win;
};

QString progress_text(int total, int sent)
{
    return sent > 0 ? QStringLiteral("Sending %1 reminder(s)... (%2 sent)").arg(total).arg(sent)
                    : QStringLiteral("Sending %1 reminder(s)...").arg(total);
}

} // namespace

QString& reminder_ca_file()
{
    static QString path;
    return path;
}

ProcurementEmailSendController* running_reminders(KelvoranQt& win)
{
    auto* controller = win.findChild<ProcurementEmailSendController*>(
        QStringLiteral("procurement_email_send_controller"), Qt::FindDirectChildrenOnly);
    return controller != nullptr && controller->thread ? controller : nullptr;
}

void apply_reminder_button_state(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    ProcurementEmailSendController* run = running_reminders(win);
    if (tab == nullptr || tab->btn_proc_send_reminders == nullptr || run == nullptr)
        return;
    tab->btn_proc_send_reminders->setEnabled(false);
    tab->btn_proc_send_reminders->setText(progress_text(run->total, run->sent));
}

services::SmtpSendSettings _smtp_settings_for_send(KelvoranQt& win)
{
    if (services::smtp_settings_need_reload(win.contacts_section().smtp_settings)) {
        try {
            services::ContactsFileSync::of(win).load_if_changed(win);
        } catch (...) {
        }
    }
    return services::smtp_send_settings(win.contacts_section().smtp_settings,
                                        [](const Json& s) { return services::smtp_password(s); });
}

void send_procurement_reminders(KelvoranQt& win)
{
    Json* package = procurement_controller::_selected_package(win);
    if (package == nullptr) {
        win.prompts.information(&win, kProcurement, QStringLiteral("Select a bid package first."));
        return;
    }
    std::vector<Json> sendable;
    for (const Json& record : procurement::_ensure_package_recipient_records(*package))
        if (!recipient_email(record).isEmpty())
            sendable.push_back(record);
    if (sendable.empty()) {
        win.prompts.information(&win, kProcurement,
                                QStringLiteral("No recipients with email addresses in this bid package."));
        return;
    }
    const QString stored_name = text_of(*package, "name").trimmed();
    const QString package_name = stored_name.isEmpty() ? QStringLiteral("bid package") : stored_name;
    const QString project = project_name(win.lists_section().project_info);
    const QString signature = win.lists_section().project_info.is_object()
                                  ? services::email_signature_text(win.lists_section().project_info)
                                  : QString();
    Json stored = member(*package, "reminder_template");
    if (!stored.is_object())
        stored = Json::object();
    const QString stored_subject = text_of(stored, "subject").simplified();
    const QString stored_body = text_of(stored, "body");
    ProcurementReminderDialog dialog(
        &win, sendable, member(*package, "recipient_statuses"),
        stored_subject.isEmpty() ? services::default_reminder_subject(stored_name) : stored_subject,
        stored_body.isEmpty() ? services::default_reminder_body(project, signature) : stored_body,
        win.prompts);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return;
    // The dialog ran modally: the package may have gone meanwhile.
    package = procurement_controller::_selected_package(win);
    if (package == nullptr)
        return;
    const std::vector<Json> ticked = dialog.selected_recipients();
    if (ticked.empty()) {
        win.prompts.information(&win, kProcurement,
                                QStringLiteral("Select at least one subcontractor to remind."));
        return;
    }
    const services::SmtpSendSettings smtp = _smtp_settings_for_send(win);
    if (!smtp.complete()) {
        win.prompts.warning(
            &win, kProcurement,
            QStringLiteral("Configure SMTP settings in the Email tab before sending reminders."));
        return;
    }
    const auto [subject_template, body_template] = dialog.template_data();
    if (subject_template.isEmpty() || body_template.isEmpty()) {
        win.prompts.information(&win, kProcurement, QStringLiteral("Subject and body are required."));
        return;
    }
    (*package)["reminder_template"] =
        Json::object({{"subject", to_utf8(subject_template)}, {"body", to_utf8(body_template)}});

    // Mail from a login name that is no address is refused or lost: the sender is an address, as
    // for bid requests. Every recipient passes the address check before anything is built.
    QString from = smtp.username;
    if (!services::is_valid_email_address(from)) {
        from = text_of(win.lists_section().project_info, "user_email").trimmed();
        if (!services::is_valid_email_address(from)) {
            win.prompts.warning(
                &win, kProcurement,
                QStringLiteral("The SMTP username is not an e-mail address: set your e-mail in "
                               "Project information."));
            return;
        }
    }
    for (const Json& record : ticked) {
        if (!services::is_valid_email_address(recipient_email(record))) {
            win.prompts.warning(
                &win, kProcurement,
                QStringLiteral("Not a valid e-mail address: %1").arg(recipient_email(record)));
            return;
        }
    }

    const services::UsableSignatureImage image =
        services::usable_signature_image(win.lists_section().project_info);
    const int width = services::signature_image_width(
        text_of(win.lists_section().project_info, "email_signature_image_width"));
    const QString log_subject = services::reminder_log_subject(subject_template, stored_name,
                                                               win.lists_section().project_info, signature);
    std::vector<services::MailMessage> messages;
    messages.reserve(ticked.size());
    for (const Json& record : ticked) {
        const services::Replacements r =
            services::reminder_replacements(record, stored_name, win.lists_section().project_info, signature);
        services::MailContent content;
        content.subject = services::_apply_reminder_template(subject_template, r);
        content.from = {QString(), from};
        content.to = {{QString(), recipient_email(record)}};
        content.text = services::_apply_reminder_template(body_template, r);
        content.message_id_domain = QString::fromLatin1(kMessageDomain);
        if (!image.bytes.isEmpty()) {
            const QString cid = services::make_content_id();
            content.html = services::plain_text_to_html(content.text, signature, cid, width);
            content.inline_images.push_back({cid, image.mime, image.bytes, image.name});
        }
        messages.push_back(services::build_mail_message(content));
    }

    if (running_reminders(win) != nullptr) {
        win.prompts.information(&win, kProcurement, QStringLiteral("A reminder send is already running."));
        return;
    }
    auto* controller = new ProcurementEmailSendController(win, text_of(*package, "id"), ticked, log_subject,
                                                          body_template, package_name);
    controller->total = static_cast<int>(messages.size());
    auto* worker = new services::EmailSendWorker(smtp.host, smtp.port, smtp.use_ssl, smtp.username,
                                                 smtp.password, std::move(messages));
    worker->ca_file = reminder_ca_file();
    controller->worker = worker;
    QPointer<ProcurementEmailSendController> guarded(controller);
    controller->thread = services::start_email_send(
        &win, worker,
        [guarded](int sent) {
            if (guarded)
                guarded->handle_finished(sent);
        },
        [guarded](const QString& error) {
            if (guarded)
                guarded->handle_failed(error);
        },
        [guarded](int sent, int) {
            if (!guarded)
                return;
            guarded->sent = sent;
            apply_reminder_button_state(guarded->win);
        });
    apply_reminder_button_state(win);
}

bool confirm_close_while_sending(KelvoranQt& win)
{
    ProcurementEmailSendController* run = running_reminders(win);
    if (run == nullptr)
        return true;
    const QString text = QStringLiteral("Emails are still being sent (%1 of %2). Stop sending and close?")
                             .arg(run->sent)
                             .arg(run->total);
    if (win.prompts.question(&win, kProcurement, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) !=
        QMessageBox::Yes)
        return false;
    run->stopped_for_close = true;
    // The abort returns within a second; then the queued result records what went.
    run->stop_and_wait();
    for (int round = 0; round < 50 && running_reminders(win) != nullptr; ++round)
        QCoreApplication::sendPostedEvents();
    return running_reminders(win) == nullptr;
}

void connect_controls(KelvoranQt& win)
{
    ProcurementTab* tab = procurement_controller::procurement_tab(win);
    if (tab == nullptr || tab->btn_proc_send_reminders == nullptr)
        return;
    bind(win, tab->btn_proc_send_reminders, "send_procurement_reminders",
         [&win] { send_procurement_reminders(win); });
    tab->btn_proc_send_reminders->installEventFilter(
        new ReminderButtonGuard(win, tab->btn_proc_send_reminders));
}

} // namespace procurement_reminders
} // namespace kelvoran::ui
