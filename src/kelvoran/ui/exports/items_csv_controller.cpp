/*
 * Turns the window's current take-off into two CSV texts, writes them as a pair and names both
 * files before opening the first. Nothing is kept here between runs: the action reads its state
 * from the window each time.
 */
#include "kelvoran/ui/exports/items_csv_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/exports/export_files.h"
#include "kelvoran/exports/items_csv.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDateTime>

#include <exception>

namespace kelvoran::ui::items_csv_controller {

void action_export_items_csv(KelvoranQt& win)
{
    // Neither file reads the budget; the refresh only keeps the tabs current, as every export does.
    budget_controller::current_budget(win);
    // A std::exception from building or writing skips the success box and the opening, and is
    // logged and shown below.
    try {
        const QuantityEngine quantities = quantity_controller::engine(win);
        const ItemsCsvTexts texts = build_items_csv(quantities, win, win.standard_section().unit_system);
        const ItemsCsvFiles files =
            write_items_csv_pair(exports_dir(), project_name(win.lists_section().project_info),
                                 export_time_stamp(QDateTime::currentDateTime()), texts);
        // One arg() call fills both markers in a single pass, so a folder named "a%2b" stays
        // intact; chained calls would put the second path into it.
        win.prompts.information(
            &win, QStringLiteral("Export"),
            QStringLiteral("CSV files exported to:\n%1\n%2").arg(files.items_file, files.sublayers_file));
        // The files are already written, so a failed opening ends silently here instead of being
        // reported as a failed export.
        guarded_step(win, nullptr, [&win, &files] { win._open_file_auto(files.items_file); });
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("action_export_items_csv"), failure);
        win.prompts.critical(&win, QStringLiteral("Export items error"), QString::fromUtf8(failure.what()));
    }
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_export_items_csv, "action_export_items_csv", [&win] { action_export_items_csv(win); });
}

} // namespace kelvoran::ui::items_csv_controller
