#include "kelvoran/ui/prices/price_check_controller.h"

#include "kelvoran/base/config.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_cache.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/prices/pricebook_state.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kelvoran::ui::price_check_controller {

namespace {

// The dialog's text as a document of its own, made on the worker and handed to the GUI thread:
// filling the box with the text of 7,000 rows held the window longer than any other step of the
// check. Deleted on the GUI thread, whichever thread lets it go last.
using TextDocument = std::shared_ptr<QTextDocument>;

TextDocument text_document(const QString& text, QThread* gui)
{
    auto* document = new QTextDocument;
    document->setUndoRedoEnabled(false);
    document->setPlainText(text);
    document->moveToThread(gui);
    return TextDocument(document, [](QTextDocument* gone) { gone->deleteLater(); });
}

// The dialog over the text's document; true when "Export missing prices" closed it.
bool show_missing_prices(KelvoranQt& win, const TextDocument& text)
{
    QDialog dialog(&win);
    dialog.setObjectName(QStringLiteral("dlg_missing_prices"));
    dialog.setWindowTitle(QStringLiteral("Missing prices"));
    dialog.setMinimumSize(520, 420);
    auto* layout = new QVBoxLayout(&dialog);
    auto* hint =
        new QLabel(QStringLiteral("No price rule found. Scroll to view all missing rows. \"Export missing "
                                  "prices\" creates an Excel template and opens it automatically. Fill "
                                  "in prices and import via Price Book."),
                   &dialog);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* box = new QPlainTextEdit(&dialog);
    box->setReadOnly(true);
    box->setMinimumHeight(280);
    // The box's font, as its own document would have; the layout the box needs comes last, so the
    // font does not lay out the text once more.
    text->setDefaultFont(box->font());
    text->setDocumentLayout(new QPlainTextDocumentLayout(text.get()));
    box->setDocument(text.get());
    layout->addWidget(box, 1);
    auto* buttons = new QHBoxLayout;
    auto* export_button = new QPushButton(QStringLiteral("Export missing prices"), &dialog);
    auto* close_button = new QPushButton(QStringLiteral("Close"), &dialog);
    buttons->addWidget(export_button);
    buttons->addStretch(1);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
    QObject::connect(export_button, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(close_button, &QPushButton::clicked, &dialog, &QDialog::reject);
    return win.prompts.run_dialog(dialog) == QDialog::Accepted;
}

struct CheckInputs
{
    // The take-off whose sub-components are priced; their quantities are worked out on the worker.
    std::shared_ptr<const ProjectState> project;
    std::vector<BudgetRow> budget_rows;
    std::shared_ptr<const PriceBook> rules;
};

// The missing rows and the dialog's text of them, both made on the worker.
struct CheckedPrices
{
    MissingPrices missing;
    TextDocument text;
};

} // namespace

QStringList _export_missing_prices(KelvoranQt&, const std::vector<MissingPriceRow>& entries_mat,
                                   const std::vector<MissingPriceRow>& entries_lab)
{
    const QString timestamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    return write_missing_price_templates(exports_dir(), entries_mat, entries_lab, timestamp);
}

namespace {

std::optional<CheckedPrices> run_check(KelvoranQt& win, bool with_text)
{
    bool& running = win._price_ui->price_check_running;
    if (running)
        return std::nullopt;
    QPointer<KelvoranQt> alive(&win);
    QPointer<QAction> entry(win.act_check_prices);
    // The rows the check reads are the budget as it is now: when anything it is built from (take-off,
    // prices, stores) changed since the last build, it is built on a worker first while the window
    // answers (the check's entry disabled meanwhile).
    const auto_worker::ProgressBox look{QStringLiteral("Price check"), QStringLiteral("Checking prices..."),
                                        QStringLiteral("price_check_progress"), progress_delay_ms};
    if (!budget_controller::budget_rows_current(win)) {
        running = true;
        if (entry)
            entry->setEnabled(false);
        const bool ready = auto_worker::wait_with_progress(win, look, [&win](std::function<void()> done) {
            budget_controller::when_budget_current(win, std::move(done));
        });
        if (!alive)
            return std::nullopt;
        running = false;
        if (entry)
            entry->setEnabled(true);
        // Cancelled while the budget was built: the build goes on and lands; the check does not run.
        if (!ready)
            return std::nullopt;
    }
    // Still out of date (an edit came meanwhile, or the worker's build failed): built here.
    guarded_step(win, nullptr, [&win] { budget_controller::current_budget(win); });
    // The worker reads copies: the window keeps handling events meanwhile, and a price edited or a
    // budget rebuilt then must not change what it is reading.
    auto inputs = std::make_shared<const CheckInputs>(CheckInputs{
        budget_controller::copy_project_for_worker(win), win.budget_section()._last_budget_evs_rows,
        budget_controller::price_rules_for_worker(win)});
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t generation = win._change_notices.project_generation;
    running = true;
    if (entry)
        entry->setEnabled(false);
    std::optional<std::optional<CheckedPrices>> done;
    try {
        done = auto_worker::run_with_progress(
            win, look, cancel,
            [inputs, cancel, with_text, gui = win.thread(),
             hook = worker_hook]() -> std::optional<CheckedPrices> {
                if (hook)
                    hook();
                if (cancel->load())
                    return std::nullopt;
                QuantityCache cache;
                const std::vector<PricedComponent> components =
                    components_to_price(QuantityEngine(*inputs->project, cache));
                if (cancel->load())
                    return std::nullopt;
                const PriceLookup lookup(inputs->rules->materials, inputs->rules->labor);
                MissingPrices missing = collect_missing_prices(components, inputs->budget_rows, lookup);
                if (cancel->load())
                    return std::nullopt;
                missing.materials = unique_missing_rows(missing.materials);
                missing.labor = unique_missing_rows(missing.labor);
                if (cancel->load())
                    return std::nullopt;
                CheckedPrices checked{std::move(missing), {}};
                if (with_text && !checked.missing.empty())
                    checked.text = text_document(missing_prices_text(checked.missing), gui);
                return checked;
            });
    } catch (...) {
        if (alive) {
            running = false;
            if (entry)
                entry->setEnabled(true);
        }
        throw;
    }
    if (!alive)
        return std::nullopt;
    running = false;
    if (entry)
        entry->setEnabled(true);
    // Another project came in meanwhile: the list was of the one the user checked.
    if (!done || !*done || win._change_notices.project_generation != generation)
        return std::nullopt;
    return std::move(**done);
}

} // namespace

std::optional<MissingPrices> run_price_check(KelvoranQt& win)
{
    std::optional<CheckedPrices> checked = run_check(win, false);
    if (!checked)
        return std::nullopt;
    return std::move(checked->missing);
}

void action_check_prices(KelvoranQt& win)
{
    std::optional<CheckedPrices> checked = run_check(win, true);
    if (!checked)
        return;
    const MissingPrices& missing = checked->missing;
    if (missing.empty()) {
        win.prompts.information(&win, QStringLiteral("Price check"),
                                QStringLiteral("All subcomponents have a price match."));
        return;
    }
    if (!show_missing_prices(win, checked->text))
        return;
    QStringList paths;
    try {
        paths = _export_missing_prices(win, missing.materials, missing.labor);
    } catch (const std::exception& failure) {
        win.prompts.critical(&win, QStringLiteral("Missing prices"),
                             QStringLiteral("Export failed:\n") + QString::fromUtf8(failure.what()));
        return;
    }
    if (paths.isEmpty()) {
        win.prompts.information(&win, QStringLiteral("Missing prices"),
                                QStringLiteral("There are no rows to export."));
        return;
    }
    for (const QString& path : paths)
        guarded_step(win, nullptr, [&win, &path] { win._open_file_auto(path); });
}

void connect_controls(KelvoranQt& win)
{
    bind(win, win.act_check_prices, "action_check_prices", [&win] { action_check_prices(win); });
}

} // namespace kelvoran::ui::price_check_controller
