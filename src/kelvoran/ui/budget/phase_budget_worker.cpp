// The Phase budget tab's pricing on a worker, over the budget build's snapshot with the last
// build's rows: the phases' shares, the carries of the phases before the one shown and its own rows
// are worked out there by the same code the GUI thread runs (listed_phase_shares_of,
// price_listed_phases_over), so the figures are the same wherever they were priced. The carries it
// priced are kept for the window's next pricing once the budget they were priced from is still the
// current one. The runner lives with the window and the work holds nothing of it: a window closed
// meanwhile is never called back.
//
// The phases are priced from the project budget's rows, so a tab shown while those are out of date
// first waits for the budget's build on its worker (the same build the Budget tab waits for); the
// build's landing refreshes the tab, which then prices the phase chosen by then as always.

#include "kelvoran/ui/budget/phase_budget_worker.h"

#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/budget/budget_build.h"
#include "kelvoran/ui/budget/budget_build_worker.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/phase_budget_view.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QFutureWatcher>
#include <QListWidget>
#include <QObject>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kelvoran::ui::budget_controller {

namespace {

struct PricingOutcome
{
    std::optional<ListedPhasePricing> priced;
    QString failure;
};

class PhaseBudgetPricing : public QObject
{
public:
    explicit PhaseBudgetPricing(KelvoranQt& win)
        : QObject(&win)
    {
        setObjectName(QStringLiteral("_phase_budget_pricing"));
    }
    ~PhaseBudgetPricing() override
    {
        box.reset();
        if (cancel)
            cancel->store(true);
    }

    bool running = false;
    // The latest request that came while a pricing ran.
    std::optional<int> waiting;
    // The phase whose figures the table shows.
    std::optional<int> shown;
    // Counts the requests: a pricing is shown only while none came after it.
    std::uint64_t requests = 0;
    bool cancelled = false;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::unique_ptr<auto_worker::DelayedProgressBox> box;
    // The tab waits for a build of the project budget; what it was built from and the project when
    // the wait began tell an edit meanwhile from a failed build, and a project replaced meanwhile.
    bool awaiting_budget = false;
    std::uint64_t awaited_inputs = 0;
    std::uint64_t awaited_project = 0;
    // Said on the status line once the figures asked for are in the table.
    QString announce;
    // The refresh after a failed build prices over the rows there are instead of waiting again.
    bool priced_without_waiting = false;
};

PhaseBudgetPricing* pricing_of(const KelvoranQt& win, bool create)
{
    auto* pricing = win.findChild<PhaseBudgetPricing*>(QStringLiteral("_phase_budget_pricing"),
                                                       Qt::FindDirectChildrenOnly);
    if (pricing == nullptr && create)
        pricing = new PhaseBudgetPricing(const_cast<KelvoranQt&>(win));
    return pricing;
}

void set_table_waiting(KelvoranQt& win, bool waiting)
{
    if (win.table_phase_budget != nullptr)
        win.table_phase_budget->setEnabled(!waiting);
}

// The list shows the phase whose figures the table holds again.
void select_shown_phase(KelvoranQt& win, const PhaseBudgetPricing& pricing)
{
    win._phase_budget_active_id = pricing.shown;
    if (win.phase_budget_list == nullptr)
        return;
    const QSignalBlocker blocker(win.phase_budget_list);
    for (int i = 0; i < win.phase_budget_list->count(); ++i) {
        QListWidgetItem* entry = win.phase_budget_list->item(i);
        if (pricing.shown && entry->data(Qt::UserRole).toInt() == *pricing.shown) {
            win.phase_budget_list->setCurrentItem(entry);
            return;
        }
    }
    win.phase_budget_list->setCurrentItem(nullptr);
}

// The box goes once its own Cancel has been handled.
void drop_box_later(PhaseBudgetPricing& pricing)
{
    std::shared_ptr<auto_worker::DelayedProgressBox> box(std::move(pricing.box));
    QTimer::singleShot(0, &pricing, [box] {});
}

void cancel_pricing(KelvoranQt& win, PhaseBudgetPricing& pricing)
{
    pricing.announce.clear();
    pricing.cancelled = true;
    pricing.waiting.reset();
    if (pricing.cancel)
        pricing.cancel->store(true);
    select_shown_phase(win, pricing);
    set_table_waiting(win, false);
    drop_box_later(pricing);
}

// What still runs is of no use any more: it stops at its next phase and nothing of it is shown.
void drop_running_pricing(KelvoranQt& win, PhaseBudgetPricing& pricing)
{
    if (!pricing.running)
        return;
    pricing.announce.clear();
    ++pricing.requests;
    pricing.waiting.reset();
    if (pricing.cancel)
        pricing.cancel->store(true);
    pricing.box.reset();
    set_table_waiting(win, false);
}

void end_budget_wait(KelvoranQt& win, PhaseBudgetPricing& pricing)
{
    pricing.awaiting_budget = false;
    pricing.box.reset();
    set_table_waiting(win, false);
}

// Cancel stops only the wait: the tab shows what it showed before and stays out of date, and the
// build goes on, to be shown as every landing build is.
void cancel_budget_wait(KelvoranQt& win, PhaseBudgetPricing& pricing)
{
    pricing.awaiting_budget = false;
    pricing.announce.clear();
    select_shown_phase(win, pricing);
    set_table_waiting(win, false);
    drop_box_later(pricing);
}

// The table waits for a pricing, and after a while the box with Cancel shows.
void wait_for_pricing(KelvoranQt& win, PhaseBudgetPricing& pricing)
{
    if (!pricing.box) {
        const auto_worker::ProgressBox look{QStringLiteral("Phase budget"),
                                            QStringLiteral("Pricing the phases before this one..."),
                                            QStringLiteral("phase_budget_progress")};
        pricing.box = std::make_unique<auto_worker::DelayedProgressBox>(
            win, look, [&win, &pricing] { cancel_pricing(win, pricing); });
    }
    set_table_waiting(win, true);
}

PricingOutcome price_on_worker(BudgetBuildSnapshot& snapshot, int phase_id, PhaseCarrySteps known,
                               const std::atomic<bool>& cancel)
{
    PricingOutcome outcome;
    try {
        // As the window prices it: the shares first, then the earthworks measured anew.
        const std::vector<PhaseGroupShares> listed = listed_phase_shares_of(*snapshot.state, phase_id);
        if (cancel.load())
            return outcome;
        recalculate_earthworks(*snapshot.state);
        over_budget_snapshot(snapshot, [&](const BudgetBuildParts& parts, const BudgetPriceBooks& books) {
            outcome.priced = price_listed_phases_over(parts, books, listed, {}, std::move(known), &cancel);
        });
    } catch (const std::exception& failure) {
        outcome.failure = QString::fromUtf8(failure.what());
    } catch (...) {
        outcome.failure = QStringLiteral("unknown error");
    }
    return outcome;
}

void run_pricing(KelvoranQt& win, PhaseBudgetPricing& pricing, int phase_id);

void finish(KelvoranQt& win, PhaseBudgetPricing& pricing, const BudgetBuildSnapshot& snapshot,
            bool budget_was_current, std::uint64_t request, int phase_id, PricingOutcome outcome)
{
    pricing.running = false;
    const bool overtaken = budget_snapshot_overtaken(win, snapshot);
    // What was priced over the budget still current is kept for the next phase shown.
    if (outcome.priced && budget_was_current && !overtaken && budget_rows_current(win))
        keep_phase_carries(win, {}, outcome.priced->steps);
    if (pricing.cancelled)
        return;
    if (pricing.waiting) {
        const int next = *pricing.waiting;
        pricing.waiting.reset();
        run_pricing(win, pricing, next);
        return;
    }
    // A pricing dropped because the budget went out of date: the tab waits for the build now.
    if (pricing.awaiting_budget)
        return;
    pricing.box.reset();
    set_table_waiting(win, false);
    if (request != pricing.requests)
        return;
    const QString announce = std::exchange(pricing.announce, QString());
    if (!outcome.failure.isEmpty()) {
        win._log_exception(QStringLiteral("refresh_phase_budget_view"),
                           std::runtime_error(outcome.failure.toStdString()));
        return;
    }
    // Another take-off or project than the one priced, or another phase chosen since: the figures
    // are not shown, and the tab is out of date until it is shown again.
    if (overtaken || !outcome.priced || win._phase_budget_active_id != phase_id) {
        // Of a project no longer open: nothing of the tab is of it any more.
        if (snapshot.project_generation != win._change_notices.project_generation)
            return;
        win.session_section()._phase_budget_dirty = true;
        select_shown_phase(win, pricing);
        return;
    }
    const ListedPhasePricing& priced = *outcome.priced;
    static const MeasurementRatios none;
    show_phase_budget_build(win, phase_id, priced.steps.empty() ? none : priced.steps.back()->shares.shares,
                            priced.build);
    pricing.shown = phase_id;
    if (!announce.isEmpty())
        set_status(win, announce);
}

void run_pricing(KelvoranQt& win, PhaseBudgetPricing& pricing, int phase_id)
{
    const std::uint64_t request = pricing.requests;
    const bool budget_current = budget_rows_current(win);
    std::shared_ptr<BudgetBuildSnapshot> snapshot = take_budget_build_snapshot(win, true);
    PhaseCarrySteps known = known_phase_carries(win, {});
    pricing.running = true;
    pricing.cancelled = false;
    pricing.cancel = std::make_shared<std::atomic<bool>>(false);
    wait_for_pricing(win, pricing);
    auto* watcher = new QFutureWatcher<PricingOutcome>(&pricing);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &pricing,
                     [&win, &pricing, watcher, snapshot, budget_current, request, phase_id] {
                         watcher->deleteLater();
                         finish(win, pricing, *snapshot, budget_current, request, phase_id,
                                watcher->future().takeResult());
                     });
    watcher->setFuture(QtConcurrent::run([snapshot, phase_id, known = std::move(known),
                                          cancel = pricing.cancel, hook = phase_pricing_worker_hook] {
        if (hook)
            hook();
        if (cancel->load())
            return PricingOutcome{};
        return price_on_worker(*snapshot, phase_id, known, *cancel);
    }));
}

void budget_landed(KelvoranQt& win)
{
    PhaseBudgetPricing* pricing = pricing_of(win, false);
    if (pricing == nullptr)
        return;
    // Else cancelled, or the landing build's own refresh of the tab shown took the wait over.
    if (pricing->awaiting_budget) {
        const bool edited = pricing->awaited_inputs != budget_inputs_generation(win);
        const bool replaced = pricing->awaited_project != win._change_notices.project_generation;
        end_budget_wait(win, *pricing);
        // Nothing of the tab is of the project asked for any more.
        if (replaced) {
            pricing->announce.clear();
            return;
        }
        // A build that failed is not asked for again (it would fail again): the budget is built
        // here, as the tab did before it waited, and the phase priced over what there is. After an
        // edit meanwhile the refresh waits for the next build.
        const bool failed = !edited && !budget_rows_current(win);
        if (failed)
            current_budget(win);
        pricing->priced_without_waiting = failed;
        guarded_step(win, "refresh_phase_budget_view", [&win] { refresh_phase_budget_view(win, true); });
        pricing->priced_without_waiting = false;
    }
    if (!phase_budget_pricing_running(win) && !pricing->announce.isEmpty())
        set_status(win, std::exchange(pricing->announce, QString()));
}

} // namespace

bool phase_pricing_goes_to_worker(const KelvoranQt& win, int phase_id)
{
    std::size_t listed = 0;
    for (const Phase& phase : win.phase_section().phases) {
        ++listed;
        if (phase.id == phase_id)
            break;
    }
    return win.takeoff_section().measurements.size() * std::max<std::size_t>(1, listed) >
           phase_pricing_on_worker_above;
}

void start_phase_budget_pricing(KelvoranQt& win, int phase_id)
{
    PhaseBudgetPricing& pricing = *pricing_of(win, true);
    ++pricing.requests;
    if (pricing.running && !pricing.cancelled) {
        pricing.waiting = phase_id;
        return;
    }
    if (pricing.running) {
        // A cancelled pricing still ends on the worker: this one follows it.
        pricing.cancelled = false;
        pricing.waiting = phase_id;
        wait_for_pricing(win, pricing);
        return;
    }
    run_pricing(win, pricing, phase_id);
}

void phase_budget_shown_at_once(KelvoranQt& win, std::optional<int> phase_id)
{
    PhaseBudgetPricing* pricing = pricing_of(win, phase_id.has_value());
    if (pricing == nullptr)
        return;
    pricing->shown = phase_id;
    drop_running_pricing(win, *pricing);
}

bool phase_budget_pricing_running(const KelvoranQt& win)
{
    const PhaseBudgetPricing* pricing = pricing_of(win, false);
    return pricing != nullptr && ((pricing->running && !pricing->cancelled) || pricing->awaiting_budget);
}

bool phase_budget_waits_for_budget(KelvoranQt& win)
{
    PhaseBudgetPricing* pricing = pricing_of(win, false);
    if (win._refreshing_budget_views || budget_rows_current(win) ||
        (pricing != nullptr && pricing->priced_without_waiting)) {
        if (pricing != nullptr && pricing->awaiting_budget)
            end_budget_wait(win, *pricing);
        return false;
    }
    if (pricing == nullptr)
        pricing = pricing_of(win, true);
    // The build asked for lands for the choice made meanwhile too; a project opened meanwhile asks
    // for its own.
    if (pricing->awaiting_budget && pricing->awaited_project == win._change_notices.project_generation)
        return true;
    if (!pricing->awaiting_budget) {
        // Priced over a budget that is no longer current, its figures would be dropped anyway.
        drop_running_pricing(win, *pricing);
        const auto_worker::ProgressBox look{QStringLiteral("Phase budget"),
                                            QStringLiteral("Refreshing budget..."),
                                            QStringLiteral("phase_budget_progress")};
        pricing->box = std::make_unique<auto_worker::DelayedProgressBox>(
            win, look, [&win, pricing] { cancel_budget_wait(win, *pricing); });
        set_table_waiting(win, true);
    }
    pricing->awaiting_budget = true;
    pricing->awaited_inputs = budget_inputs_generation(win);
    pricing->awaited_project = win._change_notices.project_generation;
    when_budget_current(win, [&win] { budget_landed(win); });
    return true;
}

void say_when_phase_budget_shown(KelvoranQt& win, const QString& text)
{
    if (!phase_budget_pricing_running(win)) {
        set_status(win, text);
        return;
    }
    pricing_of(win, true)->announce = text;
}

} // namespace kelvoran::ui::budget_controller
