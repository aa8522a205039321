// The files the composer generates for a bid request: the supplier's budget workbook and the
// zipped viewer file of the chosen lines, each in a private temporary folder of its own. What they
// are made from is copied here; the writing runs on a worker (bid_attachment_job).

#include "kelvoran/budget/email_code_tree.h"
#include "kelvoran/exports/bid_attachment_job.h"
#include "kelvoran/exports/bid_attachments.h"
#include "kelvoran/exports/email_viewer.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/email_code_tree_view.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/exports/viewer_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <stdexcept>

namespace kelvoran::ui {

namespace {

// Visits everything below the node, a parent before its children; the code and name of the
// starting node itself are not read. Only nodes with both a code and a name count, under the
// trimmed code, and when a code turns up twice the later name replaces the earlier one.
void collect_code_names(const EmailTreeNode& node, QHash<QString, QString>& names)
{
    for (const auto& [code, child] : node.children) {
        if (!child.code.trimmed().isEmpty() && !child.name.trimmed().isEmpty())
            names.insert(child.code.trimmed(), child.name.trimmed());
        collect_code_names(child, names);
    }
}

} // namespace

QHash<QString, QString> email_tree_code_names(const EmailTreeNode& tree)
{
    QHash<QString, QString> names;
    collect_code_names(tree, names);
    return names;
}

// The subject is rendered with the fixed greeting name "there", so the file name does not change
// with the ticked recipients. A project name that is not a JSON string counts as empty.
QString EmailSendDialog::_generated_attachment_base_name()
{
    const Json& info = project_info();
    const QString project = info.contains("project_name") && info["project_name"].is_string()
                                ? QString::fromStdString(info["project_name"].get<std::string>())
                                : QString();
    const QString subject =
        _render_template_text(edit_subject->text(), _template_replacements(QStringLiteral("there")));
    return generated_attachment_base_name(project, subject);
}

QString EmailSendDialog::_generated_budget_attachment_name()
{
    return generated_budget_attachment_name(edit_excel_name->text(), _generated_attachment_base_name());
}

QString EmailSendDialog::_generated_viewer_attachment_name()
{
    return generated_viewer_attachment_name(edit_viewer_name->text(), _generated_attachment_base_name());
}

// Derived from the resolved viewer name, so the zip and the file inside it start from the same
// typed text and the same default.
QString EmailSendDialog::_generated_viewer_zip_attachment_name()
{
    return generated_viewer_zip_attachment_name(_generated_viewer_attachment_name());
}

// The defaults follow the project name and the subject, so after a change to either the
// placeholders are out of date until this runs.
void EmailSendDialog::_refresh_generated_attachment_names()
{
    const QString base = _generated_attachment_base_name();
    edit_excel_name->setPlaceholderText(budget_name_placeholder(base));
    edit_viewer_name->setPlaceholderText(viewer_name_placeholder(base));
}

// Fills the workbook part and the viewer part independently of each other. A standard exception in
// the viewer part does not leave the method: its text is kept in viewer_error, and the workbook
// part stays as it was filled.
std::shared_ptr<BidAttachmentJob>
EmailSendDialog::_bid_attachment_job(const std::vector<int>& measurement_ids,
                                     const std::vector<Json>& selected_entries, bool workbook, bool viewer,
                                     std::shared_ptr<std::atomic<bool>> stop)
{
    auto job = std::make_shared<BidAttachmentJob>();
    if (workbook) {
        job->workbook = true;
        job->selection = selected_entries;
        job->currency = window.standard_section().currency;
        job->workbook_name = _generated_budget_attachment_name();
        const int scope = cbo_summary_scope->currentIndex();
        // The phase belongs to the key only in scope 1. For the project summary it is empty, so
        // the pair (0, none) matches names collected for the whole project.
        const std::optional<int> phase = scope == 1 ? _selected_email_phase_id() : std::nullopt;
        // The tree the summary shows names the headings; another scope is built for the purpose.
        if (_summary_code_names_scope && *_summary_code_names_scope == std::make_pair(scope, phase)) {
            job->code_names = _summary_code_names;
        } else {
            try {
                collect_code_names(budget_controller::_email_evs_tree(window, scope, phase), job->code_names);
            } catch (const std::exception&) {
                // Without the tree the headings stay unnamed.
            }
        }
    }
    if (!viewer)
        return job;
    job->viewer = true;
    job->viewer_name = _generated_viewer_attachment_name();
    try {
        // The rows of the project as it is now, whichever tab was shown before: a project just
        // opened has none until they are asked for.
        budget_controller::current_budget(window);
        // One flag chooses the rows, row_to_item and row_sources together, so the three cannot
        // come from different sets.
        const bool rows = !window.budget_section()._last_budget_evs_rows.empty();
        // Holds pointers into the window's data. It is a local, used up on this thread when the
        // scope is worked out.
        EmailViewerSources sources;
        sources.items = &window.takeoff_section().items;
        sources.measurements = &window.takeoff_section().measurements;
        sources.earthworks = &window.takeoff_section().earthworks;
        sources.rows = rows ? &window.budget_section()._last_budget_evs_rows
                            : &window.budget_section()._email_budget_cache.rows;
        sources.row_to_item = rows ? &window.budget_section()._budget_row_to_item
                                   : &window.budget_section()._email_budget_cache.row_to_item;
        sources.row_sources = rows ? &window.budget_section()._budget_row_sources
                                   : &window.budget_section()._email_budget_cache.sources;
        job->scope = _viewer_scope_for_email_selection(measurement_ids, selected_entries, sources);
        // Both checks throw so that an empty selection takes the same way out as any other
        // failure, through the catch at the end.
        if (job->scope.items.empty() && job->scope.earthworks.empty())
            throw std::runtime_error("No measured items found for the current selection.");
        if (job->scope.pdfs.empty())
            throw std::runtime_error("No PDF pages found for the current selection.");
        job->scope.include_prices = false;
        // The records' JSON and the PDF texts are built from the snapshot on the worker.
        job->project.emplace(collect_project_snapshot(window));
        // The bytes are listed in the order of the project's PDFs; a key without a document is
        // passed over.
        for (const QString& key : window.pdf_section()._pdf_state.order)
            if (const PdfDocument* doc = window.pdf_section()._pdf_state.document(key))
                job->pdf_bytes.emplace_back(key, doc->bytes());
        job->scene_dpi = window._render_base_dpi;

        auto budget = std::make_shared<BidViewerBudget>();
        budget->source = viewer_controller::viewer_budget_source(window, false);
        // The lookup is copied into the shared budget object and the pointer turned to that copy,
        // so the worker reads a table that lives as long as the budget. When there was no lookup,
        // the pointer leads to the empty one.
        if (budget->source.lookup != nullptr)
            budget->lookup = *budget->source.lookup;
        budget->source.lookup = &budget->lookup;
        // The scoped rows read the window: they are built on its thread, the worker waiting (and
        // giving up when stopped, so that no one waits for the other).
        ViewerRowBuilder on_window = std::move(budget->source.build_rows);
        QPointer<EmailSendDialog> self(this);
        budget->source.build_rows = [on_window, self, stop](const std::vector<std::pair<int, double>>& totals,
                                                            const std::set<int>& filter,
                                                            const MeasurementRatios* shares) {
            // On the window's own thread the builder is called directly. Posting the call and then
            // waiting would block the very event loop that has to run it.
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                return on_window(totals, filter, shares);
            // The arguments and the result live in a shared object, not on the worker's stack:
            // when the worker gives up after a stop, the posted call may still run later and needs
            // valid storage.
            struct Call
            {
                std::vector<std::pair<int, double>> totals;
                std::set<int> filter;
                std::optional<MeasurementRatios> shares;
                std::vector<BudgetRow> rows;
                QSemaphore done;
            };
            auto call = std::make_shared<Call>();
            call->totals = totals;
            // Null shares become an empty optional and are turned back into null on the window's
            // thread.
            call->filter = filter;
            if (shares != nullptr)
                call->shares = *shares;
            EmailSendDialog* target = self.data();
            if (target == nullptr)
                throw BidAttachmentsStopped();
            QMetaObject::invokeMethod(
                target,
                [on_window, call] {
                    // A standard exception must not escape into the event loop. It gives an empty
                    // row list, and the release after it still wakes the worker.
                    try {
                        call->rows =
                            on_window(call->totals, call->filter, call->shares ? &*call->shares : nullptr);
                    } catch (const std::exception&) {
                        call->rows.clear();
                    }
                    call->done.release();
                },
                Qt::QueuedConnection);
            // Each try waits at most 50 ms, so a stop is noticed within about that time. The rows
            // are touched only after the semaphore was acquired, when the window's thread has
            // finished with them.
            while (!call->done.tryAcquire(1, 50))
                if (stop && stop->load())
                    throw BidAttachmentsStopped();
            return std::move(call->rows);
        };
        job->budget = std::move(budget);
    } catch (const std::exception& e) {
        job->viewer_error = QString::fromUtf8(e.what());
        // The snapshot is dropped while the viewer flag stays set, so the job shows that a viewer
        // file was asked for and why there is none.
        job->project.reset();
    }
    return job;
}

// Makes a job with the workbook part only and writes it at once on the calling thread, without a
// stop flag.
QStringList EmailSendDialog::_export_budget_excel_for_selection(const std::vector<int>& measurement_ids,
                                                                const std::vector<Json>& selected_entries)
{
    return {write_bid_workbook(*_bid_attachment_job(measurement_ids, selected_entries, true, false))};
}

// The same for the viewer part. Called on the window's thread, the writing reaches the direct
// branch of the row builder and never waits on the event loop.
QStringList EmailSendDialog::_export_viewer_file_for_selection(const std::vector<int>& measurement_ids,
                                                               const std::vector<Json>& selected_entries)
{
    return {write_bid_viewer_file(*_bid_attachment_job(measurement_ids, selected_entries, false, true))};
}

QString EmailSendDialog::_zip_viewer_file_for_email(const QString& path)
{
    return zip_viewer_file_for_email(path);
}

// True without asking when there is no question to put. Otherwise No is the default button, so
// only an explicit Yes goes on.
bool EmailSendDialog::_confirm_attachment_size(const QStringList& paths)
{
    const std::optional<QString> question = large_attachment_question(paths);
    if (!question)
        return true;
    return window.prompts.question(this, QStringLiteral("Large email attachments"), *question,
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

} // namespace kelvoran::ui
