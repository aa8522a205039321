/*
 * Prepares the texts of reminder e-mails, loads and saves their templates and reads the settings
 * for sending them. The placeholder list from reminder_replacements also feeds
 * reminder_log_subject, which blanks two entries by position. Loading and saving templates go
 * through one key set, so both sides agree on the fields. Records arrive as JSON values, and
 * text_of gives empty text for one that is no object, so an absent record needs no special case
 * there.
 */
#include "kelvoran/services/reminder_compose.h"

#include "kelvoran/project/project_io.h"
#include "kelvoran/services/email_templates.h"

#include <cmath>

namespace kelvoran::services {

namespace {

QString text_of(const Json& object, std::string_view key)
{
    return object.is_object() ? json_to_qstring(member(object, key)) : QString();
}

const TemplateKeys& reminder_template_keys()
{
    static const TemplateKeys keys{"name", "subject", "body"};
    return keys;
}

} // namespace

// The order counts twice: values are filled in one after the other, and reminder_log_subject
// expects the first name at 0 and the company at 1.
Replacements reminder_replacements(const Json& recipient, const QString& package_name, const Json& project_info,
                                   const QString& signature_text)
{
    const QString first = text_of(recipient, "first_name").simplified();
    const QString package = package_name.trimmed();
    return {
        {QStringLiteral("{first_name}"), first.isEmpty() ? QStringLiteral("there") : first},
        {QStringLiteral("{company}"), text_of(recipient, "company")},
        {QStringLiteral("{package_name}"), package.isEmpty() ? QStringLiteral("bid package") : package},
        {QStringLiteral("{project_name}"), project_name(project_info)},
        {QStringLiteral("{project_address}"), text_of(project_info, "project_address")},
        {QStringLiteral("{email_signature}"), signature_text},
    };
}

QString default_reminder_subject(const QString& package_name)
{
    return QStringLiteral("Reminder: ") + package_name;
}

QString default_reminder_body(const QString& project_name_text, const QString& signature_text)
{
    // Both arguments are only tested for being empty; the placeholders stay in the text to be
    // filled in later. With neither there are five lines, with both eight.
    QStringList lines{QStringLiteral("Hello {first_name},"), QString(),
                      QStringLiteral("This is a reminder about the bid request: {package_name}.")};
    if (!project_name_text.isEmpty())
        lines << QStringLiteral("Project: {project_name}.");
    lines << QString() << QStringLiteral("Please let us know whether you will submit an offer.");
    if (!signature_text.isEmpty())
        lines << QString() << QStringLiteral("{email_signature}");
    return lines.join(u'\n');
}

QString reminder_log_subject(const QString& subject_template, const QString& package_name, const Json& project_info,
                             const QString& signature_text)
{
    Replacements values = reminder_replacements(Json::object(), package_name, project_info, signature_text);
    // An empty record still gives "there" as the first name, so the value is cleared afterwards.
    // With package "Roof", the template "{package_name} for {company}" is logged as "Roof for".
    values[0].second.clear();
    values[1].second.clear();
    const QString filled = _apply_reminder_template(subject_template, values).trimmed();
    return filled.isEmpty() ? subject_template : filled;
}

std::vector<ReminderTemplate> _load_reminder_templates(const QString& path)
{
    std::vector<ReminderTemplate> out;
    for (const Json& row : load_template_rows(path, reminder_template_keys()))
        out.push_back({json_string(row, "name").simplified(), json_string(row, "subject"), json_string(row, "body")});
    return out;
}

void _save_reminder_templates(const std::vector<ReminderTemplate>& templates, const QString& path)
{
    std::vector<Json> rows;
    rows.reserve(templates.size());
    for (const ReminderTemplate& t : templates)
        rows.push_back(Json::object({{"name", to_utf8(t.name.simplified())},
                                     {"subject", to_utf8(t.subject)},
                                     {"body", to_utf8(t.body)}}));
    save_template_rows(path, rows, reminder_template_keys());
}

UsableSignatureImage usable_signature_image(const Json& project_info)
{
    UsableSignatureImage out;
    if (!project_info.is_object())
        return out;
    const SignatureImage image = signature_image(project_info);
    if (!image.present())
        return out;
    const QString mime = image.mime.trimmed();
    // Without a slash the index is -1 and the type is refused; "image/png" has it at 5, so the
    // first five characters are compared.
    const qsizetype slash = mime.indexOf(QLatin1Char('/'));
    if (slash < 0 || mime.left(slash).compare(QStringLiteral("image"), Qt::CaseInsensitive) != 0)
        return out;
    out.bytes = strict_base64_bytes(image.data.trimmed());
    // Type and name are filled in only together with usable bytes, so testing bytes is enough for
    // a caller.
    if (!out.bytes.isEmpty()) {
        out.mime = mime;
        out.name = image.name.trimmed();
    }
    return out;
}

bool smtp_settings_need_reload(const Json& smtp_settings)
{
    // Passwords are not trimmed, unlike host and user name, so one made of blanks counts as
    // present.
    const bool no_password = text_of(smtp_settings, "password").isEmpty() &&
                             text_of(smtp_settings, "password_enc").isEmpty();
    return text_of(smtp_settings, "host").simplified().isEmpty() ||
           text_of(smtp_settings, "username").simplified().isEmpty() || no_password;
}

SmtpSendSettings smtp_send_settings(const Json& smtp_settings, const std::function<QString(const Json&)>& password)
{
    SmtpSendSettings out;
    out.host = text_of(smtp_settings, "host").simplified();
    out.username = text_of(smtp_settings, "username").simplified();
    out.password = password(smtp_settings);
    const Json& ssl = smtp_settings.is_object() ? member(smtp_settings, "use_ssl") : Json();
    // Only a real JSON false turns SSL off; a missing flag, 0 or the text "false" leaves it on.
    out.use_ssl = !(ssl.is_boolean() && !ssl.get<bool>());
    const Json& port = smtp_settings.is_object() ? member(smtp_settings, "port") : Json();
    // Values without a readable number stay 0 and become 465 below: the text " 587 " gives 587,
    // the number 587.9 gives 587, the text "abc" gives 465.
    int value = 0;
    if (port.is_number_integer())
        value = port.get<int>();
    else if (port.is_number_float() && std::isfinite(port.get<double>()))
        value = static_cast<int>(port.get<double>());
    else if (port.is_string())
        value = QString::fromStdString(port.get<std::string>()).trimmed().toInt();
    out.port = value == 0 ? 465 : value;
    return out;
}

} // namespace kelvoran::services
