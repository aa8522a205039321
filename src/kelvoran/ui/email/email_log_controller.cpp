/*
 * Joins the project's email log, a list kept in the window's lists section, to the two things done
 * with it. A finished send appends an entry, after which the composer's log button is updated and
 * the project is saved. The menu entry opens a dialog on the same list, or says that it is empty.
 */
#include "kelvoran/ui/email/email_log_controller.h"

#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/services/email_log.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/email/email_log_dialog.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

namespace kelvoran::ui::email_log_controller {

void _log_project_email(KelvoranQt& win, const QString& subject, const QString& body,
                        const QStringList& summary_labels, const QStringList& recipients, bool attachment,
                        const std::vector<qint64>& measurement_ids, const QString& bid_package_id,
                        const QString& note)
{
    win.lists_section().project_email_log.push_back(services::make_email_log_entry(
        {subject, body, summary_labels, recipients, attachment, measurement_ids, bid_package_id, note},
        QDateTime::currentDateTime()));
    // The composer may not exist; the entry is then stored and saved all the same.
    if (win.email_widget != nullptr)
        win.email_widget->_update_email_log_button();
    // Has to come after the append, or the save would miss the new entry.
    win.autosave_project();
}

void action_show_email_log(KelvoranQt& win)
{
    if (win.lists_section().project_email_log.empty()) {
        win.prompts.information(&win, QStringLiteral("Email log"),
                                QStringLiteral("No emails have been sent for this project yet."));
        return;
    }
    EmailLogDialog dialog(&win, win.lists_section().project_email_log);
    win.prompts.run_dialog(dialog);
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_show_email_log, "action_show_email_log", [&win] { action_show_email_log(win); });
}

} // namespace kelvoran::ui::email_log_controller
