#include "kelvoran/services/email_log.h"

namespace kelvoran::services {

namespace {

QStringList texts_of(const Json& entry, std::string_view key)
{
    QStringList out;
    const Json& list = member(entry, key);
    if (!list.is_array())
        return out;
    for (const Json& value : list)
        out << json_to_qstring(value);
    return out;
}

QString text_of(const Json& entry, std::string_view key)
{
    const Json& value = member(entry, key);
    return value.is_null() ? QString() : json_to_qstring(value);
}

} // namespace

Json make_email_log_entry(const EmailLogInput& input, const QDateTime& when)
{
    Json entry = Json::object({{"timestamp", to_json(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))},
                               {"subject", to_json(input.subject)},
                               {"body", to_json(input.body)},
                               {"summary_labels", text_list(input.summary_labels)},
                               {"recipients", text_list(input.recipients)},
                               {"attachment", input.attachment},
                               {"measurement_ids", json_array_of(input.measurement_ids)},
                               {"bid_package_id", to_json(input.bid_package_id)}});
    if (!input.note.isEmpty())
        entry["note"] = to_json(input.note);
    return entry;
}

QString email_log_list_line(const Json& entry)
{
    const QStringList recipients = texts_of(entry, "recipients");
    return QStringLiteral("%1 - %2 - %3")
        .arg(text_of(entry, "timestamp"),
             recipients.isEmpty() ? QStringLiteral("No recipients") : recipients.join(QStringLiteral(", ")),
             text_of(entry, "subject"));
}

QString email_log_details(const Json& entry)
{
    const Json& ids = member(entry, "measurement_ids");
    QStringList lines = {
        QStringLiteral("Timestamp: ") + text_of(entry, "timestamp"),
        QStringLiteral("Subject: ") + text_of(entry, "subject"),
        QStringLiteral("Recipients: ") + texts_of(entry, "recipients").join(QStringLiteral(", ")),
        QStringLiteral("Attachment: ") + (truthy(member(entry, "attachment")) ? "True" : "False"),
        QStringLiteral("Measurement ids: %1").arg(ids.is_array() ? ids.size() : 0),
        QStringLiteral("Summary labels: ") + texts_of(entry, "summary_labels").join(QStringLiteral(", ")),
        QString(),
        text_of(entry, "body"),
    };
    // A send that stopped part-way says so above the body.
    const QString note = text_of(entry, "note");
    if (!note.isEmpty())
        lines.insert(6, QStringLiteral("Note: ") + note);
    return lines.join(QLatin1Char('\n'));
}

} // namespace kelvoran::services
