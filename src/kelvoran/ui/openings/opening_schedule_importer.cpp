#include "kelvoran/ui/openings/opening_schedule_importer.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/openings/opening_schedule_import.h"
#include "kelvoran/project/price_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/subcomponents/buildup_templates.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"
#include "kelvoran/ui/window/worker_wait.h"

#include <QFileInfo>

namespace kelvoran::ui::opening_schedule_importer {

namespace {

const QString& title()
{
    static const QString text = QStringLiteral("Opening schedule");
    return text;
}

QString start_folder(const KelvoranQt& win)
{
    if (win.session_section().project_save_path && !win.session_section().project_save_path->isEmpty())
        return QFileInfo(*win.session_section().project_save_path).absolutePath();
    return {};
}

// A schedule may run to thousands of pages: the files are read on a worker (worker_wait.h).
std::optional<OpeningSpecParse> parse_on_worker(KelvoranQt& win, const QStringList& paths)
{
    std::optional<OpeningSpecParse> parse = wait_for_worker(
        win, win.act_import_opening_schedule_pdf, QStringLiteral("Reading opening schedules..."),
        QStringLiteral("Opening schedule: another project was opened; nothing was imported."),
        [paths] { return _parse_opening_spec_pdfs(paths); });
    if (parse)
        set_status(win, QString());
    return parse;
}

ScheduleImportServices import_services(KelvoranQt& win)
{
    ScheduleImportServices services;
    services.count_unit =
        default_unit_label_for_system(win.standard_section().unit_system, QStringLiteral("Count")).trimmed();
    services.prefill = [&win](const Json& payload) {
        return buildup_templates::_template_prefill_from_payload(win, payload, true);
    };
    services.assign_item_code = [&win](const QString& code_class) {
        return code_controller::assign_evs_code(win, code_class);
    };
    return services;
}

} // namespace

OpeningTemplateOptions _template_options(const KelvoranQt& win)
{
    return kelvoran::_template_options(win.price_section().construction_types);
}

std::optional<std::vector<OpeningSpecRow>> _review_rows(KelvoranQt& win,
                                                        const std::vector<OpeningSpecRow>& rows)
{
    OpeningScheduleReviewDialog dialog(rows, _template_options(win), &win);
    if (win.prompts.run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    ScheduleReviewResult result = schedule_rows_from_review(dialog.lines());
    if (result.invalid_line) {
        win.prompts.warning(&win, title(),
                            QStringLiteral("Invalid numeric value on row %1.").arg(*result.invalid_line));
        return std::nullopt;
    }
    return std::move(result.rows);
}

void import_opening_spec_pdf(KelvoranQt& win)
{
    const QStringList paths =
        win.prompts.open_file_names(&win, QStringLiteral("Import opening schedule PDF(s)"), start_folder(win),
                                    QStringLiteral("PDF files (*.pdf)"));
    if (paths.isEmpty())
        return;
    std::optional<OpeningSpecParse> parse = parse_on_worker(win, paths);
    if (!parse)
        return;
    if (!parse->failures.empty()) {
        for (const auto& [path, error] : parse->failures)
            win._log_exception(QStringLiteral("opening_schedule_pdf"),
                               std::runtime_error(to_utf8(path + ": " + error)));
        win.prompts.warning(&win, title(), schedule_failures_text(parse->failures));
    }
    if (parse->rows.empty()) {
        win.prompts.information(&win, title(),
                                QStringLiteral("No opening rows were recognized in the selected PDF-s."));
        return;
    }
    const std::optional<std::vector<OpeningSpecRow>> accepted = _review_rows(win, parse->rows);
    if (!accepted || accepted->empty())
        return;

    // One step for the whole import, before anything changes: Undo takes back every item made or
    // updated and every opening resized, and nothing before them.
    state_controller::push_undo(win, QString::fromLatin1(kImportScheduleUndoNote));
    const ScheduleImportCounts counts = import_schedule_rows(win, *accepted, import_services(win));
    guarded_step(win, "opening_schedule_rebuild",
                 [&win] { item_tree_controller::rebuild_items_list_sorted(win); });
    announce(win, Change::ItemsChanged | Change::MeasurementsChanged);
    // The openings of the page shown carry their new sizes in their labels.
    guarded_step(win, "opening_schedule_redraw",
                 [&win] { measurement_graphics::redraw_page_measurements(win); });
    guarded_step(win, nullptr, [&win] { win._refresh_budget_views(); });
    guarded_step(win, nullptr, [&win] { win.refresh_summaries(); });
    win.autosave_project();

    const QString summary =
        schedule_import_summary(static_cast<int>(accepted->size()), static_cast<int>(paths.size()), counts);
    set_status(win, summary);
    win.prompts.information(&win, title(), summary);
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_import_opening_schedule_pdf, "action_import_opening_schedule_pdf",
         [&win] { import_opening_spec_pdf(win); });
}

} // namespace kelvoran::ui::opening_schedule_importer
