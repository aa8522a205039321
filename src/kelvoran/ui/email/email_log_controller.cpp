#include "kelvoran/ui/email/email_log_controller.h"

#include "kelvoran/services/email_log.h"
#include "kelvoran/ui/window/main_window.h"

namespace kelvoran::ui::email_log_controller {

void _log_project_email(KelvoranQt& win, const QString& subject, const QString& body,
                        const QStringList& summary_labels, const QStringList& recipients, bool attachment,
                        const std::vector<qint64>& measurement_ids, const QString& bid_package_id)
{
    win.project_email_log.push_back(services::make_email_log_entry(
        {subject, body, summary_labels, recipients, attachment, measurement_ids, bid_package_id},
        QDateTime::currentDateTime()));
    win.autosave_project();
}

} // namespace kelvoran::ui::email_log_controller
