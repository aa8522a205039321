// Send: one bid-request message per checked contact, the generated files and the user's own
// attached, handed to the SMTP worker in the background. What went is completed (bid package,
// settings, log) also when the send stops or fails part-way, so that nothing sent is left without
// a trace.

#include "kelvoran/exports/bid_attachment_job.h"
#include "kelvoran/exports/bid_attachments.h"
#include "kelvoran/project/models.h"
#include "kelvoran/services/contacts.h"
#include "kelvoran/services/contacts_file_sync.h"
#include "kelvoran/services/email_address.h"
#include "kelvoran/services/email_compose.h"
#include "kelvoran/services/mime_message.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/email/email_log_controller.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/window/main_window.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>
#include <memory>
#include <set>

namespace kelvoran::ui {

namespace {

constexpr const char* kMessageDomain = "morvalen.local";

// Content type and name of an attachment by its path's ending.
std::pair<QString, QString> attachment_type_and_name(const QString& path)
{
    // Endings are compared without regard to case. The names of viewer files and zip archives pass
    // through _safe_ascii_filename, other files keep the name they have on disk. A .zip the user
    // added takes the same route as a generated one.
    const QString file = QFileInfo(path).fileName();
    if (path.endsWith(QStringLiteral(".morvview"), Qt::CaseInsensitive))
        return {QStringLiteral("application/octet-stream"),
                _safe_ascii_filename(file, QStringLiteral("viewer_project"), QStringLiteral(".morvview"))};
    if (path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        return {QStringLiteral("application/zip"),
                _safe_ascii_filename(file, QStringLiteral("viewer_project"), QStringLiteral(".zip"))};
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
    const QString name =
        type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
    return {name, file};
}

void print_line(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

void EmailSendDialog::_set_send_controls_enabled(bool enabled)
{
    btn_send->setEnabled(enabled);
    btn_cancel->setEnabled(enabled);
}

// What Send took from the tab, kept while the generated files are written.
struct PendingEmailSend
{
    std::vector<ContactEntry> contacts;
    std::vector<Json> summary;
    std::vector<Json> subcomponents;
    // A set, so an id shared by several entries counts once and the ids come out in ascending
    // order.
    std::set<qint64> measurement_ids;
    // Stays an empty array when no workbook is attached; _finish_sent_emails then makes no bid
    // package.
    Json package_selection = Json::array();
    // Concerns the workbook and the viewer file only; the user's own attachments do not set it.
    bool had_generated = false;
    QString subject_template;
    QString body_template;
    QString bid_package_name;
};

// Works in both phases: while files are written there is no send worker, and while messages go the
// prepare flag has been dropped, so each is tested. This is only a request; the outcome arrives
// through the usual handlers. _email_send_stop_requested is what lets _handle_email_send_failed
// tell a stop from a real error.
void EmailSendDialog::_request_send_stop()
{
    _email_send_stop_requested = true;
    if (_email_prepare_stop)
        _email_prepare_stop->store(true);
    if (_email_send_worker)
        _email_send_worker->stop();
}

// The checks come first, and one that fails returns before any send state is touched. The
// selection and texts are then copied into a PendingEmailSend, so edits made while files are
// written do not alter this send. With a workbook or viewer file ticked, a thread does the writing
// and its end leads to _handle_attachments_prepared; with neither, that method is called directly.
void EmailSendDialog::_send_emails()
{
    if (sending())
        return;
    const std::vector<ContactEntry> contacts = _collect_selected_contacts();
    if (contacts.empty()) {
        window.prompts.information(this, QStringLiteral("Email"),
                                   QStringLiteral("Select at least one contact."));
        return;
    }
    // An address that cannot be one stops the send before anything is generated.
    for (const ContactEntry& contact : contacts) {
        if (!services::is_valid_email_address(contact.email.trimmed())) {
            window.prompts.warning(
                this, QStringLiteral("Email"),
                QStringLiteral("Not a valid e-mail address: %1").arg(contact.email.trimmed()));
            return;
        }
    }
    auto pending = std::make_shared<PendingEmailSend>();
    pending->contacts = contacts;
    pending->summary = _selected_summary_entries();
    pending->subcomponents = _selected_subcomponent_entries();
    if (pending->summary.empty() && pending->subcomponents.empty()) {
        window.prompts.warning(this, QStringLiteral("Email"),
                               QStringLiteral("Select at least one item or subcomponent to include."));
        return;
    }
    std::vector<Json> selection = pending->summary;
    selection.insert(selection.end(), pending->subcomponents.begin(), pending->subcomponents.end());
    // Ids are gathered over all chosen entries, and values that are not integers are skipped.
    // Entries with [4, 7] and [7, 9] give {4, 7, 9}.
    for (const Json& entry : selection)
        for (const Json& id : member(entry, "measurement_ids"))
            if (id.is_number_integer())
                pending->measurement_ids.insert(id.get<qint64>());
    const std::vector<int> ids(pending->measurement_ids.begin(), pending->measurement_ids.end());
    pending->subject_template = edit_subject->text().trimmed();
    pending->body_template = txt_body->toPlainText();
    pending->bid_package_name = edit_bid_package_name->text().trimmed();
    const bool workbook = chk_attach_excel->isChecked();
    const bool viewer = chk_attach_viewer->isChecked();
    if (workbook)
        pending->package_selection = Json(selection);
    pending->had_generated = workbook || viewer;

    _pending_send = pending;
    _email_send_sent = 0;
    _email_send_total = static_cast<int>(contacts.size());
    _email_send_stop_requested = false;
    // Each send gets a new flag and result. The thread shares ownership of the ones it was given,
    // so resetting or replacing the members cannot pull them away from it.
    _email_prepare_stop = std::make_shared<std::atomic<bool>>(false);
    _email_prepare_result = std::make_shared<BidAttachmentResult>();
    if (!workbook && !viewer) {
        _handle_attachments_prepared();
        return;
    }
    // What the files need is copied now; they are written on a worker while the window answers.
    std::shared_ptr<BidAttachmentJob> job;
    try {
        // Runs before the buttons change and before a thread exists, so after a throw it is enough
        // to drop the pending texts: sending() is still false.
        job = _bid_attachment_job(ids, selection, workbook, viewer, _email_prepare_stop);
    } catch (const std::exception& e) {
        _pending_send.reset();
        window.prompts.critical(this, QStringLiteral("Email error"), QString::fromUtf8(e.what()));
        return;
    }
    btn_send->setEnabled(false);
    btn_cancel->setText(QStringLiteral("Stop sending"));
    btn_cancel->setEnabled(true);
    lbl_status->setText(QStringLiteral("Preparing attachments..."));
    std::shared_ptr<std::atomic<bool>> stop = _email_prepare_stop;
    std::shared_ptr<BidAttachmentResult> result = _email_prepare_result;
    // The lambda captures shared pointers and not the dialog, so it touches no widget. The result
    // is read on the GUI thread only once the thread's work is done.
    QThread* thread =
        QThread::create([job, stop, result] { *result = prepare_bid_attachments(*job, *stop); });
    thread->setParent(this);
    // The signal comes from the worker thread and is queued to this one. A thread that is no
    // longer the current one is just deleted, without starting the messages.
    connect(thread, &QThread::finished, this, [this, thread] {
        if (_email_send_thread == thread)
            _handle_attachments_prepared();
        thread->deleteLater();
    });
    // Set before the start, so that sending() is true and the comparison in the finished handler
    // holds however quickly the files are written.
    _email_send_thread = thread;
    thread->start();
}

// Runs on the GUI thread, after the file worker or straight from _send_emails. Until the send
// worker is created, each early return goes through give_up, which deletes the generated folders
// and makes the composer idle. From then on the folders are removed by the worker's prepare step,
// and the completion lives on the data in _email_send_context.
void EmailSendDialog::_handle_attachments_prepared()
{
    // Local shared pointers keep the texts and the error message usable after give_up or the
    // hand-over has reset the members.
    const std::shared_ptr<PendingEmailSend> pending = _pending_send;
    const std::shared_ptr<BidAttachmentResult> result = _email_prepare_result;
    // The flag is read as well as the result, so a stop pressed after the worker's last look at it
    // still counts.
    const bool stopped = (_email_prepare_stop && _email_prepare_stop->load()) || (result && result->stopped);
    const QStringList generated = result ? result->paths : QStringList();
    auto give_up = [this, &generated] {
        for (const QString& path : generated)
            remove_bid_attachment_folder(path);
        _pending_send.reset();
        _email_prepare_result.reset();
        _email_prepare_stop.reset();
        _cleanup_email_send_worker();
    };
    if (pending == nullptr) {
        give_up();
        return;
    }
    if (stopped) {
        give_up();
        const QString text = QStringLiteral("Stopped after 0 of %1 email(s).").arg(_email_send_total);
        lbl_status->setText(text);
        window.prompts.information(this, QStringLiteral("Email"), text);
        return;
    }
    if (result && !result->error_title.isEmpty()) {
        give_up();
        lbl_status->clear();
        window.prompts.warning(this, result->error_title, result->error_text);
        return;
    }
    QStringList attachments = generated;
    for (const QString& own : manual_attachments)
        if (QFileInfo(own).isFile())
            attachments << own;
    if (!_confirm_attachment_size(attachments)) {
        give_up();
        lbl_status->clear();
        return;
    }

    _sync_smtp_from_parent();
    const QString host = json_string(smtp_settings_local, "host").trimmed();
    const QString user = json_string(smtp_settings_local, "username").trimmed();
    QString password;
    try {
        password = services::smtp_password(smtp_settings_local);
    } catch (...) {
        password.clear();
    }
    // A setting that is absent or null means SSL is on; only a stored value that is not truthy
    // turns it off.
    const bool use_ssl = member(smtp_settings_local, "use_ssl").is_null()
                             ? true
                             : truthy(member(smtp_settings_local, "use_ssl"));
    const Json& port_value = member(smtp_settings_local, "port");
    // Accepts a number or text: 587 and " 587 " both give 587. A missing value, zero, or text such
    // as "abc", which toInt turns into 0, leaves 465.
    int port = 465;
    if (port_value.is_number_integer() && port_value.get<int>() > 0)
        port = port_value.get<int>();
    else if (port_value.is_string() && port_value.get<std::string>() != "0")
        port = QString::fromStdString(port_value.get<std::string>()).trimmed().toInt() > 0
                   ? QString::fromStdString(port_value.get<std::string>()).trimmed().toInt()
                   : 465;
    if (host.isEmpty() || user.isEmpty() || password.isEmpty()) {
        give_up();
        lbl_status->clear();
        window.prompts.warning(this, QStringLiteral("Email"),
                               QStringLiteral("Please configure SMTP host, user and password."));
        return;
    }
    // Mail from a login name such as "apikey" is refused or lost: the sender is an address.
    QString from = user;
    if (!services::is_valid_email_address(from)) {
        from = json_string(project_info(), "user_email").trimmed();
        if (!services::is_valid_email_address(from)) {
            give_up();
            lbl_status->clear();
            window.prompts.warning(
                this, QStringLiteral("Email"),
                QStringLiteral("The SMTP username is not an e-mail address: set your e-mail in "
                               "Project information."));
            return;
        }
    }

    const std::vector<ContactEntry>& contacts = pending->contacts;
    const QString& subject_template = pending->subject_template;
    const QString& body_template = pending->body_template;
    const services::SignatureImage image = services::signature_image(project_info());
    QByteArray image_bytes;
    QString image_type;
    if (image.present()) {
        // The picture is used only if its data decodes to something and its type has "image"
        // before a slash, in any letter case: image/png passes, png and text/plain do not.
        // Otherwise the bytes are cleared, and empty bytes are what later keeps a message to plain
        // text.
        image_bytes = services::strict_base64_bytes(image.data.trimmed());
        const QString mime = image.mime.trimmed();
        const qsizetype slash = mime.indexOf(QLatin1Char('/'));
        if (image_bytes.isEmpty() || slash < 0 ||
            mime.left(slash).compare(QStringLiteral("image"), Qt::CaseInsensitive) != 0)
            image_bytes.clear();
        else
            image_type = mime;
    }
    const int image_width =
        services::signature_image_width(json_string(project_info(), "email_signature_image_width"));
    const QString summary_text = _format_summary_text(pending->summary);
    const QString subcomponents_text = _format_subcomponents_text(pending->subcomponents);
    // The summary texts are made once and shared by all recipients, while the first name is passed
    // per contact, with "there" for a contact without one.
    auto replacements_for = [&](const ContactEntry& contact) {
        const QString first = contact.first_name.trimmed();
        services::Replacements r = _template_replacements(first.isEmpty() ? QStringLiteral("there") : first);
        r.emplace_back(QStringLiteral("{summary}"), summary_text);
        r.emplace_back(QStringLiteral("{subcomponents}"), subcomponents_text);
        return r;
    };
    const services::Replacements first_replacements = replacements_for(contacts.front());
    QString log_subject = _render_template_text(subject_template, first_replacements).trimmed();
    // A subject that renders to nothing falls back to its unrendered template, and an empty
    // package name falls back to the log subject. Both are rendered with the first contact's
    // values, since one entry and one package cover the whole send.
    if (log_subject.isEmpty())
        log_subject = subject_template;
    QString bid_name = _render_template_text(pending->bid_package_name, first_replacements).trimmed();
    if (bid_name.isEmpty())
        bid_name = log_subject;

    // The texts are made here; reading the files and writing the messages out is the worker's.
    auto contents = std::make_shared<std::vector<services::MailContent>>();
    contents->reserve(contacts.size());
    // One message per contact, in the order of contacts. The address and contact lists in the
    // context keep the same order, so a count of sent messages also tells which recipients were
    // reached.
    for (const ContactEntry& contact : contacts) {
        const services::Replacements r = replacements_for(contact);
        services::MailContent content;
        content.subject = _render_template_text(subject_template, r).trimmed();
        if (content.subject.isEmpty())
            content.subject = subject_template;
        content.from = {QString(), from};
        content.to = {{QString(), contact.email.trimmed()}};
        content.text = _render_template_text(body_template, r);
        content.message_id_domain = QString::fromLatin1(kMessageDomain);
        // HTML is added only when there is a picture to show. Each message gets its own content
        // id, which ties the HTML to the inline part.
        if (!image_bytes.isEmpty()) {
            const QString cid = services::make_content_id();
            QString signature;
            for (const auto& [key, value] : r)
                if (key == QLatin1String("{email_signature}"))
                    signature = value;
            content.html = services::plain_text_to_html(content.text, signature, cid, image_width);
            content.inline_images.push_back({cid, image_type, image_bytes, image.name.trimmed()});
        }
        contents->push_back(std::move(content));
    }

    Json addresses = Json::array();
    Json contact_list = Json::array();
    for (const ContactEntry& contact : contacts) {
        addresses.push_back(contact.email.trimmed().toStdString());
        contact_list.push_back(to_json(contact));
    }
    Json summary_labels = Json::array();
    for (const Json& entry : pending->summary)
        summary_labels.push_back(json_string(entry, "label").toStdString());
    // What the completion needs is fixed here, because widgets and settings may change while the
    // messages go. The subject is stored rendered, the body with its placeholders.
    _email_send_context = Json::object();
    _email_send_context["smtp_host"] = host.toStdString();
    _email_send_context["port"] = port;
    _email_send_context["use_ssl"] = use_ssl;
    _email_send_context["smtp_user"] = user.toStdString();
    _email_send_context["smtp_pass"] = password.toStdString();
    _email_send_context["smtp_local"] = smtp_settings_local;
    _email_send_context["selected_for_budget_package"] = pending->package_selection;
    _email_send_context["contacts"] = contact_list;
    _email_send_context["addresses"] = addresses;
    _email_send_context["entries"] = Json(pending->summary);
    _email_send_context["summary_labels"] = summary_labels;
    _email_send_context["measurement_ids"] =
        Json(std::vector<qint64>(pending->measurement_ids.begin(), pending->measurement_ids.end()));
    _email_send_context["rendered_log_subject"] = log_subject.toStdString();
    _email_send_context["body_template"] = body_template.toStdString();
    _email_send_context["had_generated_attachment"] = pending->had_generated;
    _email_send_context["bid_package_name"] = bid_name.toStdString();
    _pending_send.reset();
    _email_prepare_result.reset();
    _email_prepare_stop.reset();

    _email_send_total = static_cast<int>(contents->size());
    btn_send->setEnabled(false);
    btn_cancel->setText(QStringLiteral("Stop sending"));
    btn_cancel->setEnabled(true);
    lbl_status->setText(QStringLiteral("Sending %1 email(s)...").arg(_email_send_total));
    auto* worker = new services::EmailSendWorker(host, port, use_ssl, user, password, {});
    worker->ca_file = smtp_ca_file;
    // The attachments are read once and shared; each message is written out only when it goes, so
    // that a large file is held encoded once, not once per recipient.
    auto parts = std::make_shared<std::vector<services::MailAttachment>>();
    // Fills parts, which build_message attaches, so it has to run before the first message is
    // built. The destructor of Remove deletes the folders also when reading throws; it refers to
    // the list held by the lambda, which outlives the call.
    worker->prepare = [contents, parts, attachments, generated] {
        // The private folders go once their files are read, whatever happens.
        struct Remove
        {
            const QStringList& paths;
            ~Remove()
            {
                for (const QString& path : paths)
                    remove_bid_attachment_folder(path);
            }
        } remove{generated};
        // A file that has gone since the earlier check is skipped. One that exists but cannot be
        // opened ends the step with an exception naming the path and the reason.
        for (const QString& path : attachments) {
            QFile file(path);
            if (!file.exists())
                continue;
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(
                    QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
            const auto [type, name] = attachment_type_and_name(path);
            parts->push_back({name, type, file.readAll(), QString()});
        }
        // The heads, without the files, give the envelopes checked before anything goes.
        std::vector<services::MailMessage> heads;
        heads.reserve(contents->size());
        for (const services::MailContent& content : *contents)
            heads.push_back(services::build_mail_message(content));
        return heads;
    };
    // Each index can be built only once: its content is emptied afterwards to free the memory, so
    // a second call would give a message without recipient or text. An index out of range throws
    // from at().
    worker->build_message = [contents, parts](int index) {
        services::MailContent& content = contents->at(static_cast<std::size_t>(index));
        content.attachments = *parts;
        services::MailMessage message = services::build_mail_message(content);
        content = services::MailContent();
        return message;
    };
    // Set before the send thread starts. A thread without a worker is how the destructor and the
    // close question recognise the phase in which files are written.
    _email_send_worker = worker;
    // The file worker's thread, if any, has ended; the send's thread takes its place at once, so
    // that the tab never looks idle in between.
    _email_send_thread = services::start_email_send(
        this, worker, [this](int sent) { _handle_email_send_finished(sent); },
        [this](const QString& error) { _handle_email_send_failed(error); },
        [this](int sent, int total) {
            // Kept in a member because a failure reports only its error text;
            // _handle_email_send_failed takes the count from here.
            _email_send_sent = sent;
            lbl_status->setText(QStringLiteral("Sending %1 email(s)... (%2 sent)").arg(total).arg(sent));
        });
}

// Lets go of the pointers, which makes sending() false, and deletes nothing itself. A child thread
// still winding down is ended by the destructor.
void EmailSendDialog::_cleanup_email_send_worker()
{
    _email_send_thread = nullptr;
    _email_send_worker = nullptr;
    btn_cancel->setText(QStringLiteral("Cancel"));
    _set_send_controls_enabled(true);
}

// The worker state is cleared before the completion, because accept() does nothing while a send
// runs. If the completion throws, the error is shown and accept() is not reached, so the composer
// is not reset.
void EmailSendDialog::_handle_email_send_finished(int sent)
{
    const Json context = std::move(_email_send_context);
    _email_send_context = Json();
    _cleanup_email_send_worker();
    try {
        _finish_sent_emails(sent, context);
        lbl_status->setText(QStringLiteral("Sent %1 email(s).").arg(sent));
        window.prompts.information(this, QStringLiteral("Email"),
                                   QStringLiteral("Sent %1 email(s).").arg(sent));
        accept();
    } catch (const std::exception& e) {
        window.prompts.critical(this, QStringLiteral("Email error"), QString::fromUtf8(e.what()));
    }
}

// A stop by the user arrives here too, told apart by the flag. With 3 of 5 sent, the completion
// runs for the first three with the note "Stopped after 3 of 5: stopped by the user", and the box
// gives the same count as information, not as an error.
void EmailSendDialog::_handle_email_send_failed(const QString& error)
{
    const Json context = std::move(_email_send_context);
    _email_send_context = Json();
    const int sent = _email_send_sent;
    const int total = _email_send_total;
    const bool stopped = _email_send_stop_requested;
    _cleanup_email_send_worker();
    lbl_status->clear();
    // What the server took before the failure went out: it is logged and packaged like a full send.
    if (sent > 0 && context.is_object()) {
        // A completion error is only printed, so that the message about the send itself still
        // follows.
        try {
            const QString reason = stopped ? QStringLiteral("stopped by the user") : error;
            _finish_sent_emails(
                sent, context, QStringLiteral("Stopped after %1 of %2: %3").arg(sent).arg(total).arg(reason));
        } catch (const std::exception& e) {
            print_line(QStringLiteral("Email completion error: ") + QString::fromUtf8(e.what()));
        }
    }
    if (stopped) {
        const QString text = QStringLiteral("Stopped after %1 of %2 email(s).").arg(sent).arg(total);
        lbl_status->setText(text);
        window.prompts.information(this, QStringLiteral("Email"), text);
        return;
    }
    QString text = error;
    if (sent > 0)
        text += QStringLiteral("\n\n%1 of %2 email(s) were sent before the error.").arg(sent).arg(total);
    window.prompts.critical(this, QStringLiteral("Email error"), text);
}

// Takes the first entries of the context's lists, as many as were sent, which fits because the
// messages go in list order. The bid package comes before the log because the log entry carries
// its id; that id stays empty when no package was made. An exception from the package step is
// printed and does not cost the log entry.
void EmailSendDialog::_finish_sent_emails(int sent, const Json& context, const QString& note)
{
    const Json& addresses_json = member(context, "addresses");
    const Json& contacts_json = member(context, "contacts");
    QStringList addresses;
    std::vector<ContactEntry> contacts;
    for (int i = 0; i < sent && i < static_cast<int>(addresses_json.size()); ++i) {
        addresses << json_to_qstring(addresses_json[i]);
        if (i < static_cast<int>(contacts_json.size()))
            contacts.push_back(contact_entry_from_json(contacts_json[i]));
    }
    // The selection the send started with decides, not the tick box as it stands now.
    QString package_id;
    const Json& selection = member(context, "selected_for_budget_package");
    if (selection.is_array() && !selection.empty()) {
        try {
            const auto id = procurement_controller::create_bid_package_from_email(
                window, json_string(context, "bid_package_name"), addresses, contacts,
                selection.get<std::vector<Json>>());
            package_id = id.value_or(QString());
        } catch (const std::exception& e) {
            print_line(QStringLiteral("Bid package error: ") + QString::fromUtf8(e.what()));
        }
    }
    // The settings committed are those the mail went out with, read from the context, not what the
    // tab holds now.
    services::SmtpCommit commit;
    commit.host = json_string(context, "smtp_host");
    commit.port = member(context, "port").is_number_integer() ? member(context, "port").get<int>() : 465;
    commit.use_ssl = truthy(member(context, "use_ssl"));
    commit.username = json_string(context, "smtp_user");
    commit.remember_pass = truthy(member(member(context, "smtp_local"), "remember_pass"));
    commit.password = json_string(context, "smtp_pass");
    commit.after_send = true;
    services::ContactsFileSync::of(window).commit_smtp_settings(window, commit);
    // Must follow the commit: the composer's copy is read back from the window, and the summary is
    // then updated to match.
    _sync_smtp_from_parent();
    _update_smtp_summary();
    try {
        QStringList labels;
        for (const Json& label : member(context, "summary_labels"))
            labels << json_to_qstring(label);
        std::vector<qint64> ids;
        for (const Json& id : member(context, "measurement_ids"))
            if (id.is_number_integer())
                ids.push_back(id.get<qint64>());
        email_log_controller::_log_project_email(
            window, json_string(context, "rendered_log_subject"), json_string(context, "body_template"),
            labels, addresses, truthy(member(context, "had_generated_attachment")), ids, package_id, note);
    } catch (const std::exception& e) {
        print_line(QStringLiteral("Email log error: ") + QString::fromUtf8(e.what()));
    }
    _update_email_log_button();
}

EmailSendDialog::~EmailSendDialog()
{
    if (sending()) {
        QPointer<QThread> thread = _email_send_thread;
        const bool preparing = _email_send_worker == nullptr;
        _request_send_stop();
        // The file worker looks at its stop flag between its steps and while it waits for this
        // thread; the send ends at the latest with the transport's own time-out. A thread destroyed
        // while it runs would abort the program, so there is no shorter limit here.
        if (thread)
            thread->wait();
        // The queued finished handler will not run for a dialog being destroyed, so the folders it
        // would have dealt with are removed here. The result can be read because the thread has
        // been waited for.
        if (preparing && _email_prepare_result)
            for (const QString& path : _email_prepare_result->paths)
                remove_bid_attachment_folder(path);
    }
    // A send that has just reported its result may still have its thread winding down: it is
    // ended here before its QObject goes.
    for (QThread* ending : findChildren<QThread*>(Qt::FindDirectChildrenOnly)) {
        // quit() ends the thread's event loop if it runs one, and wait() returns when the thread
        // is over. This also covers threads that _cleanup_email_send_worker has already let go of.
        ending->quit();
        ending->wait();
    }
}

// Tells the window whether it may close. Waiting blocks the GUI thread, so the worker's report
// sits in the queue until posted events are delivered by hand; the handlers then complete what
// went and clear the thread pointer. The answer is false when the user declines or the pointer is
// still set at the end.
bool EmailSendDialog::confirm_close_while_sending()
{
    if (!sending())
        return true;
    const QString text = QStringLiteral("Emails are still being sent (%1 of %2). Stop sending and close?")
                             .arg(_email_send_sent)
                             .arg(_email_send_total);
    if (window.prompts.question(this, QStringLiteral("Email"), text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) != QMessageBox::Yes)
        return false;
    // Read after the question: the box runs an event loop, so the send may have ended, or moved
    // from files to messages, while it was open.
    QPointer<QThread> thread = _email_send_thread;
    const bool preparing = _email_send_worker == nullptr;
    _request_send_stop();
    // The abort returns within a second (the file worker at its next step) and the thread ends by
    // itself; then the queued result completes for what went.
    if (thread)
        thread->wait(preparing ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(10000));
    // Handling one event can queue another, so this repeats until the handlers have cleared the
    // thread pointer, for 50 rounds at most.
    for (int round = 0; round < 50 && sending(); ++round)
        QCoreApplication::sendPostedEvents();
    return !sending();
}

} // namespace kelvoran::ui
