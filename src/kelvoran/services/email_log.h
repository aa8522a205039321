#pragma once
// The project's e-mail log: one entry per batch sent, oldest first, stored in the project file
// under project_email_log. Entries are only ever appended.

#include "kelvoran/base/json_io.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran::services {

struct EmailLogInput
{
    QString subject;
    // The body template, placeholders left in.
    QString body;
    QStringList summary_labels;
    QStringList recipients;
    bool attachment = false;
    std::vector<qint64> measurement_ids;
    QString bid_package_id;
    // Why fewer messages went than were meant to ("Stopped after 2 of 5: ..."); none when all went.
    QString note;
};

// The entry with its keys in their stored order, stamped with when in local time
// ("2025-03-07 14:05:09").
Json make_email_log_entry(const EmailLogInput& input, const QDateTime& when);

// "{timestamp} - {recipients} - {subject}", the recipients joined by ", " or "No recipients".
QString email_log_list_line(const Json& entry);

// The detail lines of an entry, then an empty line and the body. A missing key shows as empty, a
// missing or null list as an empty one.
QString email_log_details(const Json& entry);

} // namespace kelvoran::services
