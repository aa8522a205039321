#pragma once
// Reminder e-mails to the recipients of a bid package who have not answered: their placeholders
// and default texts, the log subject, the per-user library of reminder templates and the SMTP
// settings a reminder run uses.

#include "kelvoran/base/config.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/services/email_compose.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace kelvoran::services {

struct ReminderTemplate
{
    QString name;
    QString subject;
    QString body;

    friend bool operator==(const ReminderTemplate&, const ReminderTemplate&) = default;
};

// The six placeholders for one recipient record (first_name, company) of a package: first name
// (blanks collapsed) or "there", company, package name or "bid package", the project's name and
// address, the signature last, so that a signature holding "{company}" stays as written.
Replacements reminder_replacements(const Json& recipient, const QString& package_name, const Json& project_info,
                                   const QString& signature_text);

// Each "{key}" replaced by its value, keys in the order given (the composer's own filling-in).
inline QString _apply_reminder_template(const QString& text, const Replacements& replacements)
{
    return render_template_text(text, replacements);
}

// "Reminder: " and the package name as text (not the placeholder).
QString default_reminder_subject(const QString& package_name);
// The greeting, the reminder line, "Project: {project_name}." only for a named project, the
// question, and "{email_signature}" only when there is a signature.
QString default_reminder_body(const QString& project_name, const QString& signature_text);

// The subject the log keeps for a run: first name and company left empty, the rest filled,
// trimmed; the template itself when that leaves nothing.
QString reminder_log_subject(const QString& subject_template, const QString& package_name, const Json& project_info,
                             const QString& signature_text);

// The library of reminder templates: names with blanks collapsed, unique without regard to case,
// sorted by lower-case name. A missing or unreadable file reads as empty; save throws
// FileWriteError and leaves the old file whole.
std::vector<ReminderTemplate> _load_reminder_templates(const QString& path = reminder_templates_file());
void _save_reminder_templates(const std::vector<ReminderTemplate>& templates,
                              const QString& path = reminder_templates_file());

// The project's signature logo as a message can carry it: strict Base64 data and a MIME type whose
// main type is "image"; empty bytes when there is none or it is not usable.
struct UsableSignatureImage
{
    QByteArray bytes;
    QString mime;
    QString name;
};
UsableSignatureImage usable_signature_image(const Json& project_info);

struct SmtpSendSettings
{
    QString host;
    int port = 465;
    bool use_ssl = true;
    QString username;
    QString password;

    bool complete() const { return !host.isEmpty() && !username.isEmpty() && !password.isEmpty(); }
};

// Whether the settings lack a host, a user name, or both a typed password and a stored token.
bool smtp_settings_need_reload(const Json& smtp_settings);
// Host and user name with blanks collapsed, the password (typed, else the token's), the SSL flag
// (true unless false) and the port (465 when missing, 0 or not a number).
SmtpSendSettings smtp_send_settings(const Json& smtp_settings, const std::function<QString(const Json&)>& password);

} // namespace kelvoran::services
