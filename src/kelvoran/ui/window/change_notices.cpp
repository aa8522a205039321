#include "kelvoran/ui/window/change_notices.h"
#include "kelvoran/ui/window/change_ids.h"
#include "kelvoran/ui/window/change_turns.h"

#include "kelvoran/project/performance_section.h"
#include "kelvoran/ui/budget/budget_controller.h"
#include "kelvoran/ui/budget/budget_pricebooks.h"
#include "kelvoran/ui/budget/planyard_budget_view.h"
#include "kelvoran/ui/codes/code_controller.h"
#include "kelvoran/ui/construction/construction_controller.h"
#include "kelvoran/ui/earthworks/earthwork_controller.h"
#include "kelvoran/ui/email/email_composer.h"
#include "kelvoran/ui/finishes/finish_layer_tool.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/check_dimension_controller.h"
#include "kelvoran/ui/measuring/clipboard_controller.h"
#include "kelvoran/ui/measuring/measurement_controls.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/pdf/pdf_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/pdf/tile_renderer.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/phases/quantity_set_controller.h"
#include "kelvoran/ui/phases/reference_controller.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/procurement/procurement_tab.h"
#include "kelvoran/ui/project/project_info_dialog.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/quotes/quote_tab.h"
#include "kelvoran/ui/standards/standard_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <optional>
#include <set>
#include <utility>

namespace kelvoran::ui {

void register_change_subscribers(KelvoranQt& win)
{
    // The order is the one the documents give for bringing the window in step with a replaced
    // project: the standard (code system, then its button) comes first, because the codes and the
    // unit labels shown afterwards are the standard's; the history is emptied and the tiles and
    // snap segments of the previous project's drawings are dropped before the new page is drawn;
    // the unit system, the autosave switch and the budget's widgets follow; then the PDF list and
    // the current page, and the "Set Scale" button once the page is known; the summaries last,
    // because they read everything above. The same order serves the other changes: after a PDF
    // removal the page caption, then (as the measuring, quantity and phase subsystems subscribe,
    // between the page and the summaries) the stored measurement values, the measurement graphics
    // and the phases, then the summaries; after an undo the unit system, the code format, the
    // budget settings, the restored page, the summaries and last the cursor of the tool mode the
    // page left. A new subscriber goes in here, at the place its refresh takes in that order.
    const auto part = [&win](const char* name, Change wants,
                             std::function<void(KelvoranQt&, Change)> refresh) {
        win._change_notices.subscribers.push_back({QString::fromLatin1(name), wants, std::move(refresh)});
    };
    part("standard", Change::ProjectReplaced | Change::UnitsChanged, standard_controller::on_change);
    part("project_info", Change::ProjectReplaced, project_info_flow::on_change);
    part("undo_history", Change::ProjectReplaced, state_controller::on_change);
    part("page_tiles", Change::ProjectReplaced, tile_renderer::on_change);
    part("snap_segments", Change::ProjectReplaced, tool_controller::on_snap_change);
    part("unit_system", Change::ProjectReplaced | Change::HistoryRestored | Change::UnitsChanged,
         tool_controller::on_units_change);
    // The button shows the project's stored switch: a project saved with autosave off must not
    // claim to autosave.
    part("autosave_switch", Change::ProjectReplaced,
         [](KelvoranQt& w, Change) { w.set_autosave_enabled(w.performance_section()._autosave_enabled); });
    // The project's price book is restored before the render settings and code format, and is in
    // the tab before the budget and the summaries read prices.
    part("price_book", Change::ProjectReplaced | Change::UnitsChanged | Change::HistoryRestored,
         pricebook_controller::on_change);
    part("code_format", Change::ProjectReplaced | Change::HistoryRestored, code_controller::on_change);
    part("budget_settings", Change::ProjectReplaced | Change::HistoryRestored, budget_controller::on_change);
    // The all-books overlay holds the books of one project's price-book key; the Planyard table
    // shows the last project's rows until it is drawn again.
    part("budget_pricebook_overlay", Change::ProjectReplaced | Change::StandardChanged | Change::UnitsChanged,
         budget_controller::on_pricebook_change);
    part("planyard_view", Change::ProjectReplaced, budget_controller::on_planyard_change);
    // The label settings a project or a snapshot brought, in their stored form, and the labels
    // button and tool entries showing them, before the page draws with them.
    part("measurement_labels", Change::ProjectReplaced | Change::HistoryRestored,
         measurement_controls::on_change);
    part("pdf_page",
         Change::ProjectReplaced | Change::HistoryRestored | Change::PdfAdded | Change::PdfRemoved |
             Change::UnitsChanged | Change::ScaleChanged,
         pdf_controller::on_change);
    // The measurement index follows every change of the records before anything reads a quantity;
    // the page multiplier and floor height buttons follow the page shown.
    part("quantities",
         Change::ProjectReplaced | Change::HistoryRestored | Change::ItemsChanged |
             Change::MeasurementsChanged | Change::PdfAdded | Change::PdfRemoved | Change::PageShown |
             Change::UnitsChanged,
         quantity_controller::on_change);
    part("drawing_points", Change::PageShown, plan_previews::on_page_change);
    // A move or rotation under way ends with its page, its project or the records it started from.
    part("transform_tools", Change::PageShown | Change::ProjectReplaced | Change::HistoryRestored,
         clipboard_controller::on_change);
    // The page's measurements over the page drawn, with their final look.
    part("measurement_graphics", Change::PageShown, measurement_graphics::on_change);
    // The page's check dimensions over its measurements. A restored snapshot, another project and
    // a removed PDF all draw their page again, which brings their own dimensions.
    part("check_dimensions", Change::PageShown, check_dimension_controller::on_change);
    // The earthworks over the measurements: recalculated for a changed scale, unit system or set of
    // marks, then the table and the plan graphics of the page shown.
    part("earthworks",
         Change::EarthworksChanged | Change::PageShown | Change::ScaleChanged | Change::UnitsChanged |
             Change::HistoryRestored | Change::ProjectReplaced | Change::PdfRemoved,
         earthwork_controller::on_change);
    // The page's phases under its measurements (their z keeps them below), with the handles of
    // the phase in vertex edit.
    part("phases", Change::PageShown, phase_controller::on_change);
    part("set_scale_button", Change::ProjectReplaced, scale_controller::on_change);
    // The item tree shows the totals and categories of the measurements, so it follows them too.
    part("item_tree",
         Change::ProjectReplaced | Change::HistoryRestored | Change::ItemsChanged |
             Change::MeasurementsChanged,
         item_tree_controller::on_change);
    // A side pick of the Finish Layer tool waiting for a project that is gone, or for a target item
    // that an edit or an undo took away, ends with no point.
    part("finish_layer_tool", Change::ProjectReplaced | Change::HistoryRestored | Change::ItemsChanged,
         finish_layer_tool::on_change);
    // After the item tree: the construction tab lists the items in the tree's order and follows
    // its item through a re-sort; an undo refills its table from the restored records. Its lists,
    // code filters and builder also show the earthworks, the template library and the standard's
    // codes.
    part("construction_tab",
         Change::ProjectReplaced | Change::HistoryRestored | Change::ItemsChanged |
             Change::EarthworksChanged | Change::LibraryChanged | Change::StandardChanged,
         construction_controller::on_change);
    // The summary refresh requests an autosave, so every change below reaches the autosave file.
    part("summaries",
         Change::ProjectReplaced | Change::HistoryRestored | Change::PdfRemoved | Change::UnitsChanged |
             Change::ScaleChanged | Change::ItemsChanged | Change::MeasurementsChanged |
             Change::EarthworksChanged,
         [](KelvoranQt& w, Change) { w.refresh_summaries(); });
    // The phase budget follows phase edits half a second later.
    part("phase_budget", Change::PhasesChanged, phase_controller::on_phases_change);
    // After the manual budget rows are in place: a project's sets, and after an undo the sets as
    // they stand now, write their generated rows afresh.
    part("quantity_sets", Change::ProjectReplaced | Change::HistoryRestored,
         quantity_set_controller::on_change);
    // A project's references join the user's library; a new scale moves the drawn targets' rows.
    part("references", Change::ProjectReplaced | Change::ScaleChanged, reference_controller::on_change);
    // A project's quote; an undo leaves the quote alone.
    part("quote_tab", Change::ProjectReplaced,
         [](KelvoranQt& w, Change) { quote_controller::refresh_quote_ui(w); });
    // The composer's budget lines and sub-components name the project's measurements and items:
    // another project's take-off makes them anew, unchecked.
    part("email_composer", Change::ProjectReplaced, [](KelvoranQt& w, Change) {
        if (w.email_widget != nullptr)
            w.email_widget->on_project_replaced();
    });
    // Another project's bid packages; an undo leaves procurement alone.
    part("procurement_tab", Change::ProjectReplaced,
         [](KelvoranQt& w, Change) { procurement_controller::refresh_procurement_view(w); });
    // Last: the cursor and the lit tool button show the tool left armed once everything above has
    // settled the active item and the mode (an undo may take the item, another project all of it).
    part("tool_cursor", Change::HistoryRestored | Change::ProjectReplaced, tool_controller::on_cursor_change);
}

namespace {

// What every announcement does before its subscribers; the subscribers it reaches, in order.
std::vector<ChangeSubscriber> begin_announce(KelvoranQt& win, Change changes)
{
    if (any_of(changes, Change::ProjectReplaced))
        ++win._change_notices.project_generation;
    // Before any subscriber runs: one may rebuild the budget, which then counts this change as seen.
    budget_controller::note_budget_inputs_changed(win);
    // Whatever changed, the next pick looks at the measurements afresh.
    selection_controller::forget_pick_index(win);
    // A copy: a subscriber may not change the list it is called from.
    std::vector<ChangeSubscriber> reached;
    for (const ChangeSubscriber& subscriber : win._change_notices.subscribers) {
        if (any_of(changes, subscriber.wants))
            reached.push_back(subscriber);
    }
    return reached;
}

// The rest of a subscriber's refresh for the next turn, while an announcement runs in turns.
struct LaterStep
{
    QByteArray where;
    std::function<void()> step;
    // When set, the step waits for it, a turn at a time.
    std::function<bool()> ready;
};
std::vector<LaterStep>* later_steps = nullptr;
QByteArray calling;

void call_subscriber(KelvoranQt& win, const ChangeSubscriber& subscriber, Change changes,
                     std::vector<LaterStep>* later)
{
    if (win._change_notices.observer)
        win._change_notices.observer(subscriber.name, changes);
    const QByteArray where = subscriber.name.toLatin1();
    std::vector<LaterStep>* const outer = std::exchange(later_steps, later);
    const QByteArray outer_name = std::exchange(calling, where);
    guarded_step(win, where.constData(), [&] { subscriber.refresh(win, changes); });
    later_steps = outer;
    calling = outer_name;
}

void call_later_step(KelvoranQt& win, const LaterStep& later, std::vector<LaterStep>* queue)
{
    std::vector<LaterStep>* const outer = std::exchange(later_steps, queue);
    const QByteArray outer_name = std::exchange(calling, later.where);
    guarded_step(win, later.where.constData(), later.step);
    later_steps = outer;
    calling = outer_name;
}

// Drops the user's input to every widget while it lives, as a modal box would hold it: the window
// paints, but nothing acts on a window that is half brought in step.
class InputHold : public QObject
{
public:
    InputHold() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::Drop:
            return watched->isWidgetType() || watched->isWindowType();
        default:
            return false;
        }
    }
};

// The earthwork ids of the notice being delivered, and the window it goes to.
struct EarthworkIds
{
    const KelvoranQt* win = nullptr;
    std::optional<std::set<int>> ids;
};
EarthworkIds earthwork_ids;

// The ids in place while a notice runs: a notice announced from within another carries its own
// (none for a plain one), and the outer one's come back after it.
class EarthworkIdsInPlace
{
public:
    EarthworkIdsInPlace(const KelvoranQt& win, std::optional<std::set<int>> ids)
        : outer_(std::exchange(earthwork_ids, EarthworkIds{&win, std::move(ids)}))
    {
    }
    ~EarthworkIdsInPlace() { earthwork_ids = std::move(outer_); }
    EarthworkIdsInPlace(const EarthworkIdsInPlace&) = delete;
    EarthworkIdsInPlace& operator=(const EarthworkIdsInPlace&) = delete;

private:
    EarthworkIds outer_;
};

void deliver(KelvoranQt& win, Change changes)
{
    for (const ChangeSubscriber& subscriber : begin_announce(win, changes))
        call_subscriber(win, subscriber, changes, nullptr);
}

} // namespace

void announce(KelvoranQt& win, Change changes)
{
    const EarthworkIdsInPlace none(win, std::nullopt);
    deliver(win, changes);
}

void announce_earthworks(KelvoranQt& win, const std::set<int>& ids)
{
    const EarthworkIdsInPlace in_place(win, ids);
    deliver(win, Change::EarthworksChanged);
}

const std::set<int>* changed_earthwork_ids(const KelvoranQt& win)
{
    return earthwork_ids.win == &win && earthwork_ids.ids ? &*earthwork_ids.ids : nullptr;
}

void in_the_next_turn(std::function<void()> step)
{
    if (later_steps == nullptr) {
        step();
        return;
    }
    later_steps->push_back({calling, std::move(step), {}});
}

void in_turns_once(std::function<bool()> ready, std::function<void()> step)
{
    if (later_steps == nullptr) {
        while (!ready())
            QThread::msleep(1);
        step();
        return;
    }
    later_steps->push_back({calling, std::move(step), std::move(ready)});
}

void announce_in_next_turns(KelvoranQt& win, Change changes)
{
    if (later_steps == nullptr) {
        announce(win, changes);
        return;
    }
    std::vector<LaterStep>* const queue = later_steps;
    for (const ChangeSubscriber& subscriber : begin_announce(win, changes)) {
        // Each runs as it would within announce: what it leaves for later is done at once.
        queue->push_back({subscriber.name.toLatin1(),
                          [&win, subscriber, changes] { call_subscriber(win, subscriber, changes, nullptr); },
                          {}});
    }
}

namespace {

// Counts the window's repaints: each is an update request to the window, which paints what changed.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QObject* parent)
        : QObject(parent)
    {
        setObjectName(QStringLiteral("_window_paint_count"));
    }
    std::uint64_t paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

std::uint64_t window_paints(KelvoranQt& win)
{
    auto* count = win.findChild<PaintCount*>(QStringLiteral("_window_paint_count"), Qt::FindDirectChildrenOnly);
    if (count == nullptr) {
        count = new PaintCount(&win);
        win.installEventFilter(count);
    }
    return count->paints;
}

bool painted_since(KelvoranQt& win, std::uint64_t& seen)
{
    // The scene tells its views what changed in a call of its own it has queued; its views then
    // have the window painted at once.
    if (win.scene != nullptr)
        QCoreApplication::sendPostedEvents(win.scene, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(&win, QEvent::UpdateRequest);
    const std::uint64_t paints = window_paints(win);
    const bool painted = paints != seen;
    seen = paints;
    return painted;
}

bool PaintShare::wait_for_paint(KelvoranQt& win)
{
    if (painted_since(win, seen) && !waited) {
        waited = true;
        return true;
    }
    waited = false;
    return false;
}

bool announce_in_turns(KelvoranQt& win, Change changes)
{
    const EarthworkIdsInPlace none(win, std::nullopt);
    const std::vector<ChangeSubscriber> reached = begin_announce(win, changes);
    std::vector<LaterStep> later;
    std::size_t next = 0;
    // One step: the oldest rest of a refresh, else the next subscriber.
    const auto step = [&] {
        if (!later.empty()) {
            if (later.front().ready && !later.front().ready())
                return;
            const LaterStep first = std::move(later.front());
            later.erase(later.begin());
            call_later_step(win, first, &later);
        } else if (next < reached.size()) {
            call_subscriber(win, reached[next++], changes, &later);
        }
    };
    const auto finished = [&] { return next >= reached.size() && later.empty(); };
    // A step keeps its turn to itself: it waits while the page's measurements are drawn in steps of
    // their own, and for the next turn once when the window paints in this one (the paint of what
    // the step before changed). Such a paint and a step together made turns of 25 to 45 ms.
    PaintShare paint;
    paint.stepped(win);
    const auto turn_is_free = [&] {
        return !measurement_graphics::page_rebuild_pending(win) && !paint.wait_for_paint(win);
    };
    if (QCoreApplication::instance() != nullptr) {
        QPointer<KelvoranQt> alive(&win);
        const InputHold hold;
        QEventLoop loop;
        QObject::connect(&win, &QObject::destroyed, &loop, &QEventLoop::quit);
        // Each turn's step is posted, not timed: it then runs among the posted events, ahead of the
        // timers of the turn, and the paint of what it changed comes in the next turn's posted
        // events, behind the timers of this one, rather than right after it.
        QObject pacer;
        std::function<void()> turn;
        turn = [&] {
            if (turn_is_free()) {
                step();
                if (!alive)
                    return;
                paint.stepped(win);
            }
            if (finished())
                loop.quit();
            else
                QTimer::singleShot(0, &pacer, turn);
        };
        QTimer::singleShot(0, &pacer, turn);
        loop.exec();
        if (!alive)
            return false;
    }
    // Without an event loop, or when the loop left early (the application quits): the rest at
    // once, so the window is never left half in step.
    while (!finished()) {
        if (!later.empty() && later.front().ready && !later.front().ready())
            QThread::msleep(1);
        else
            step();
    }
    return true;
}

QStringList subscribers_for(const KelvoranQt& win, Change changes)
{
    QStringList names;
    for (const ChangeSubscriber& subscriber : win._change_notices.subscribers) {
        if (any_of(changes, subscriber.wants))
            names << subscriber.name;
    }
    return names;
}

} // namespace kelvoran::ui
