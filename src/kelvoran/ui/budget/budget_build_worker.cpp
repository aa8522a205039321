// The automatic budget refresh after an edit, built on a worker over a copy of what it reads.
//
// The whole build is a pure function of the take-off, the stores, the code trees and the price
// books, so a copy taken on the GUI thread can be built anywhere; only the copy and the table's fill
// stay on the GUI thread. An incremental build per changed item would have to keep the code tree,
// the merged leaves and every total in step with each kind of edit, and the table fill would still
// remain: one build over a copy stays the same code as the synchronous one.
//
// The result is applied only when nothing the budget is built from changed since the copy was
// taken (the count of changes says so) and no newer build was shown meanwhile; else it is dropped.
// A reader that asks while the budget is out of date builds synchronously, as it always did, so
// every reader gets the rows of the take-off as it is now. One build runs at a time: a start while
// one runs is remembered and run once the first ends. The watcher lives with the window and the
// work holds nothing of it, so a window closed meanwhile is never called back.

#include "kelvoran/ui/budget/budget_build_worker.h"

#include "kelvoran/base/parallel_for.h"
#include "kelvoran/budget/budget_utils.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/prices/price_lookup.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/quantity_cache.h"
#include "kelvoran/quantities/wall_layers.h"

#include "kelvoran/project/price_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/session_section.h"
#include "kelvoran/ui/budget/budget_build.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/budget_pricebooks.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace kelvoran::ui::budget_controller {

namespace {

// A build's result, or the text of its failure.
using BuildOutcome = std::variant<BuiltBudget, QString>;

class BudgetBuildRunner : public QObject
{
public:
    explicit BudgetBuildRunner(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("_budget_build_runner"));
    }
    bool running = false;
    // A start came while a build ran.
    bool again = false;
    // The start that comes after is a reader's (built whatever the refresh mode and the tab shown).
    bool again_forced = false;
    // Readers waiting for the budget to be current; called once no build runs or waits any more.
    std::vector<std::function<void()>> waiting;
    // Readers a landing is about to tell, on the next turn of the event loop.
    int telling = 0;
    // The rule lists of the last copy: a price book of 50,000 rules is copied again only once it
    // changed.
    std::shared_ptr<const PriceBook> rules;
    // What the lists were copied under; while it stays, the copy is theirs without comparing them.
    struct RulesKey
    {
        std::uint64_t rules_generation = 0;
        std::uint64_t inputs_generation = 0;
        std::uint64_t project_generation = 0;
        const void* materials = nullptr;
        std::size_t material_count = 0;
        const void* labor = nullptr;
        std::size_t labor_count = 0;
        bool operator==(const RulesKey&) const = default;
    };
    std::optional<RulesKey> rules_key;
};

// Every change of the lists moves the rules' count (the price book's controller, and every path
// that changes them elsewhere, drops the price lookup), every change announced to the window the
// budget's, and every project opened the project's; the lists' storage guards against a list
// replaced behind all of them.
BudgetBuildRunner::RulesKey rules_key_of(const KelvoranQt& win)
{
    const PriceSection& prices = win.price_section();
    return {pricebook_controller::price_rules_generation(win),
            budget_inputs_generation(win),
            win._change_notices.project_generation,
            prices.material_price_rules.data(),
            prices.material_price_rules.size(),
            prices.labor_price_rules.data(),
            prices.labor_price_rules.size()};
}

// The lists are read in parts on several threads while the GUI thread waits for them (it alone
// changes them, so nothing does meanwhile): copying or comparing 50,000 rules then holds the window
// for a fraction of what one thread takes.
constexpr std::size_t kRulesPart = 2048;

// Calls part(begin, end) for the parts of [0, count) side by side.
void in_parts(std::size_t count, const std::function<void(std::size_t, std::size_t)>& part)
{
    parallel_for((count + kRulesPart - 1) / kRulesPart, [count, &part](std::size_t index) {
        const std::size_t begin = index * kRulesPart;
        part(begin, std::min(count, begin + kRulesPart));
    });
}

PriceRules copied_in_parts(const PriceRules& rules)
{
    if (rules.size() <= kRulesPart)
        return rules;
    PriceRules copy(rules.size());
    in_parts(rules.size(), [&rules, &copy](std::size_t begin, std::size_t end) {
        std::copy(rules.begin() + static_cast<std::ptrdiff_t>(begin),
                  rules.begin() + static_cast<std::ptrdiff_t>(end),
                  copy.begin() + static_cast<std::ptrdiff_t>(begin));
    });
    return copy;
}

bool equal_in_parts(const PriceRules& a, const PriceRules& b)
{
    if (a.size() != b.size())
        return false;
    if (a.size() <= kRulesPart)
        return a == b;
    std::atomic<bool> differ = false;
    in_parts(a.size(), [&a, &b, &differ](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !differ.load(std::memory_order_relaxed); ++i) {
            if (a[i] != b[i])
                differ.store(true, std::memory_order_relaxed);
        }
    });
    return !differ.load();
}

BudgetBuildRunner* runner_of(const KelvoranQt& win, bool create)
{
    auto* runner =
        win.findChild<BudgetBuildRunner*>(QStringLiteral("_budget_build_runner"), Qt::FindDirectChildrenOnly);
    if (runner == nullptr && create)
        runner = new BudgetBuildRunner(const_cast<KelvoranQt*>(&win));
    return runner;
}

void copy_pdf_parts(PdfSection& to, const PdfSection& from)
{
    to._pdf_state.order = from._pdf_state.order;
    to._pdf_state.set_scales(from._pdf_state.scales());
    to._pdf_state.set_rotations(from._pdf_state.rotations());
    for (const auto& [key, name] : from._pdf_state.display_names())
        to._pdf_state.set_display_name(key, name);
    to.current_pdf = from.current_pdf;
    to.current_page = from.current_page;
    to.page_typical_factors = from.page_typical_factors;
    to.page_floor_heights = from.page_floor_heights;
}

void copy_budget_stores(BudgetSection& to, const BudgetSection& from)
{
    to._budget_overrides = from._budget_overrides;
    to._budget_code_overrides = from._budget_code_overrides;
    to._budget_unmapped_overrides = from._budget_unmapped_overrides;
    to._manual_budget_rows = from._manual_budget_rows;
    to._budget_auto_comment = from._budget_auto_comment;
    to._budget_auto_price_origin = from._budget_auto_price_origin;
    to._budget_manual_values = from._budget_manual_values;
    to._budget_manual_units_by_code = from._budget_manual_units_by_code;
}

// The rows the last build showed and their maps: the phases are priced from them.
void copy_built_rows(BudgetSection& to, const BudgetSection& from)
{
    to._budget_row_to_item = from._budget_row_to_item;
    to._budget_row_sources = from._budget_row_sources;
    to._budget_manual_row_map = from._budget_manual_row_map;
    to._budget_row_manual_ids = from._budget_row_manual_ids;
    to._budget_code_to_row = from._budget_code_to_row;
    to._last_budget_evs_rows = from._last_budget_evs_rows;
    to._last_budget_all_evs_rows = from._last_budget_all_evs_rows;
    to._next_manual_row_id = from._next_manual_row_id;
}

BuildOutcome build_over(const BudgetBuildSnapshot& snapshot)
{
    try {
        BuiltBudget built;
        over_budget_snapshot(snapshot,
                             [&built](const BudgetBuildParts& parts, const BudgetPriceBooks& books) {
                                 built = build_budget_over(parts, books);
                             });
        return built;
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void run_build(KelvoranQt& win, BudgetBuildRunner& runner);

void finish(KelvoranQt& win, BudgetBuildRunner& runner, const BudgetBuildSnapshot& snapshot,
            BuildOutcome outcome)
{
    runner.running = false;
    // Overtaken: something the budget is built from changed since the copy, another project came
    // in, or a build of this very state was shown meanwhile (a reader asked and built it).
    const bool overtaken = budget_snapshot_overtaken(win, snapshot);
    const bool shown_already = !overtaken && budget_rows_current(win);
    if (!overtaken && !shown_already) {
        if (auto* failure = std::get_if<QString>(&outcome)) {
            win._log_exception(QStringLiteral("refresh_budget_views"),
                               std::runtime_error(failure->toStdString()));
            win.session_section()._budget_dirty = true;
            set_status(win, QStringLiteral("Budget not refreshed: %1. See log.").arg(*failure));
            update_performance_toggle_buttons(win);
        } else {
            win._refreshing_budget_views = true;
            try {
                apply_built_budget(win, std::move(std::get<BuiltBudget>(outcome)),
                                   snapshot.inputs_generation);
                win.session_section()._budget_dirty = false;
                // Comparing 50,000 rules with the Unit Prices tab's rows takes as long as the
                // table's fill: it comes on the next turn, so the window holds for each apart.
                ++runner.telling;
                QTimer::singleShot(0, &runner, [&win, &runner] {
                    --runner.telling;
                    guarded_step(win, "refresh_pricebook_tab",
                                 [&win] { pricebook_controller::refresh_pricebook_tab(win); });
                });
            } catch (const std::exception& failure) {
                win._log_exception(QStringLiteral("refresh_budget_views"), failure);
                win.session_section()._budget_dirty = true;
            }
            win._refreshing_budget_views = false;
            update_performance_toggle_buttons(win);
        }
    }
    // A start that came meanwhile is void when this build left the rows current.
    if (runner.again && budget_rows_current(win)) {
        runner.again = false;
        runner.again_forced = false;
    }
    if (runner.again) {
        const bool forced = runner.again_forced;
        runner.again = false;
        runner.again_forced = false;
        if (forced)
            run_build(win, runner);
        else
            start_budget_refresh(win);
        if (runner.running)
            return;
    }
    // The readers are told even when the result was dropped or failed: they look for themselves
    // whether the budget is current now. They are told two turns of the event loop later, once the
    // Unit Prices tab is in step, so what they do then (a price check copies the take-off and its
    // rows) does not add to the landing's hold of the window.
    if (runner.waiting.empty())
        return;
    std::vector<std::function<void()>> waiting = std::move(runner.waiting);
    runner.waiting.clear();
    runner.telling += 2;
    QTimer::singleShot(0, &runner, [&win, &runner, waiting = std::move(waiting)]() mutable {
        --runner.telling;
        QTimer::singleShot(0, &runner, [&win, &runner, waiting = std::move(waiting)] {
            --runner.telling;
            for (const std::function<void()>& then : waiting)
                guarded_step(win, "budget_refresh_waiting", then);
        });
    });
}

void run_build(KelvoranQt& win, BudgetBuildRunner& runner)
{
    prepare_budget_build(win);
    std::shared_ptr<const BudgetBuildSnapshot> snapshot = take_budget_build_snapshot(win, false);
    runner.running = true;
    auto* watcher = new QFutureWatcher<BuildOutcome>(&runner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, &runner, [&win, &runner, watcher, snapshot] {
        watcher->deleteLater();
        finish(win, runner, *snapshot, watcher->future().takeResult());
    });
    watcher->setFuture(QtConcurrent::run([snapshot, hook = budget_worker_hook] {
        if (hook)
            hook();
        return build_over(*snapshot);
    }));
}

} // namespace

std::shared_ptr<BudgetBuildSnapshot> take_budget_build_snapshot(KelvoranQt& win, bool with_built_rows)
{
    auto snapshot = std::make_shared<BudgetBuildSnapshot>();
    snapshot->state = copy_project_for_worker(win);
    if (with_built_rows)
        copy_built_rows(*snapshot->state, win);
    snapshot->codes = win;
    snapshot->rules = price_rules_for_worker(win);
    if (const Json* overlay = _budget_pricebook_overlay(win))
        snapshot->overlay = *overlay;
    snapshot->active_book_name = win.price_section()._active_pricebook_name;
    snapshot->inputs_generation = budget_inputs_generation(win);
    snapshot->project_generation = win._change_notices.project_generation;
    return snapshot;
}

bool budget_snapshot_overtaken(KelvoranQt& win, const BudgetBuildSnapshot& snapshot)
{
    return snapshot.inputs_generation != budget_inputs_generation(win) ||
           snapshot.project_generation != win._change_notices.project_generation;
}

void over_budget_snapshot(const BudgetBuildSnapshot& snapshot,
                          const std::function<void(const BudgetBuildParts&, const BudgetPriceBooks&)>& run)
{
    QuantityCache cache;
    const QuantityCalculator calculator;
    const PriceRules& materials = snapshot.rules->materials;
    const PriceRules& labor = snapshot.rules->labor;
    const PriceLookup lookup(materials, labor);
    const PriceRuleIndex material_index(materials);
    const PriceRuleIndex labor_index(labor);
    std::optional<BudgetOverlayIndex> overlay_index;
    BudgetPriceBooks books;
    books.materials = &materials;
    books.labor = &labor;
    books.material_index = &material_index;
    books.labor_index = &labor_index;
    books.active_book_name = snapshot.active_book_name;
    if (snapshot.overlay) {
        overlay_index = budget_overlay_index(*snapshot.overlay);
        books.overlay = &*snapshot.overlay;
        books.overlay_index = &*overlay_index;
    }
    const BudgetBuildParts parts{*snapshot.state, snapshot.codes, cache, calculator,
                                 [&lookup](const SubComponent& component) {
                                     const SubcomponentPrices prices = lookup.price_for(component.name);
                                     return std::make_pair(prices.material, prices.labor);
                                 }};
    run(parts, books);
}

void start_budget_refresh(KelvoranQt& win)
{
    const BudgetRefreshDecision decision =
        decide_budget_refresh({false, false, win._budget_refresh_mode(), win._budget_tab_is_active(),
                               win._refreshing_budget_views});
    // Held back or marked out of date: the window's own refresh says so, as it always did.
    if (decision != BudgetRefreshDecision::Rebuild) {
        win._refresh_budget_views();
        return;
    }
    BudgetBuildRunner& runner = *runner_of(win, true);
    if (runner.running) {
        runner.again = true;
        return;
    }
    run_build(win, runner);
}

void when_budget_current(KelvoranQt& win, std::function<void()> then)
{
    if (win._refreshing_budget_views || budget_rows_current(win)) {
        then();
        return;
    }
    BudgetBuildRunner& runner = *runner_of(win, true);
    runner.waiting.push_back(std::move(then));
    if (runner.running) {
        runner.again = true;
        runner.again_forced = true;
        return;
    }
    run_build(win, runner);
}

std::unique_ptr<ProjectState> copy_project_for_worker(const KelvoranQt& win)
{
    auto copy = std::make_unique<ProjectState>();
    ProjectState& state = *copy;
    static_cast<StandardSection&>(state) = win;
    static_cast<TakeoffSection&>(state) = win;
    static_cast<PhaseSection&>(state) = win;
    copy_pdf_parts(state, win);
    copy_budget_stores(state, win);
    state.procurement_packages = win.lists_section().procurement_packages;
    state._active_pricebook_name = win.price_section()._active_pricebook_name;
    return copy;
}

std::shared_ptr<const PriceBook> price_rules_for_worker(KelvoranQt& win)
{
    BudgetBuildRunner& runner = *runner_of(win, true);
    // Comparing 50,000 rules holds the window about as long as copying them: it is done only once
    // something may have changed them.
    const BudgetBuildRunner::RulesKey key = rules_key_of(win);
    if (runner.rules && runner.rules_key == key)
        return runner.rules;
    const PriceRules& materials = win.price_section().material_price_rules;
    const PriceRules& labor = win.price_section().labor_price_rules;
    if (!runner.rules || !equal_in_parts(runner.rules->materials, materials) ||
        !equal_in_parts(runner.rules->labor, labor)) {
        std::shared_ptr<const PriceBook> old = std::exchange(
            runner.rules,
            std::make_shared<const PriceBook>(PriceBook{copied_in_parts(materials), copied_in_parts(labor)}));
        // The copy it replaces goes on a worker: freeing 50,000 rules takes a while as well.
        if (old)
            QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
    }
    runner.rules_key = key;
    return runner.rules;
}

bool budget_refresh_running(const KelvoranQt& win)
{
    const BudgetBuildRunner* runner = runner_of(win, false);
    return runner != nullptr && (runner->running || runner->again || runner->telling > 0);
}

} // namespace kelvoran::ui::budget_controller
