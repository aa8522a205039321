#pragma once
// The window side of the project's e-mail log: appending an entry after a successful send, and
// showing the log.

#include <QString>
#include <QStringList>

#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace email_log_controller {

// Appends one entry stamped with the local time now to the window's log and requests an
// autosave.
void _log_project_email(KelvoranQt& win, const QString& subject, const QString& body,
                        const QStringList& summary_labels, const QStringList& recipients, bool attachment,
                        const std::vector<qint64>& measurement_ids, const QString& bid_package_id = {},
                        const QString& note = {});

// The File menu's "Project Email Log": a box when nothing was sent, else the log dialog, modally.
void action_show_email_log(KelvoranQt& win);

// Connects the menu entry.
void connect_controls(KelvoranQt& win);

} // namespace email_log_controller
} // namespace kelvoran::ui
