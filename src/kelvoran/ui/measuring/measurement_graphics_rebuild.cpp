#include "kelvoran/ui/measuring/measurement_graphics_internal.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/measuring/measurement_visibility.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/window/change_turns.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QTimer>

#include <memory>
#include <unordered_set>
#include <utility>

namespace kelvoran::ui::measurement_graphics {

using namespace internal;

// One full rebuild under way: the inputs gathered once, and the next measurement of the list.
struct PageRebuild
{
    explicit PageRebuild(KelvoranQt& win)
        : in(gather_pass_inputs(win))
    {
    }

    PassInputs in;
    mv::FocusSets sets;
    std::size_t next = 0;
    // The page it draws; a rebuild is for one page alone.
    std::optional<QString> pdf;
    int page = 0;
    // Entries drawn that have not had the opacity pass yet (a stepped rebuild runs it per step).
    std::set<int> unstyled;
    bool stepped = false;
    // Only the measurements without graphics are drawn, the page's others standing drawn already.
    bool added_only = false;
    // The graphics selected once the page is drawn in full.
    std::vector<int> select_after;
    // The window's paints as the last step left them: a step gives its turn to a paint once.
    PaintShare paint;
};

void end_rebuild(KelvoranQt& win, const ml::LabelPolicy& policy, bool stepped);

namespace {

std::shared_ptr<PageRebuild> begin_rebuild(KelvoranQt& win, bool stepped)
{
    // A rebuild under way is for the page as it was; this one starts afresh.
    win._graphics_ui->page_rebuild.reset();
    QGraphicsScene* scene = win.scene;
    if (scene != nullptr) {
        try {
            // Every graphic that names a measurement goes, whether that measurement still exists or
            // not: after an undo the registry is empty and the records are new, and a shape left
            // behind would answer clicks for an id given out again. They go in stacking order,
            // the order in which the scene keeps its top-level items once it has drawn them, so
            // that it finds each one near the front of its list.
            QList<QGraphicsItem*> doomed;
            for (QGraphicsItem* graphic : scene->items(Qt::AscendingOrder)) {
                if (graphic->parentItem() != nullptr)
                    continue;
                if (is_measurement_graphic(graphic) ||
                    graphic->data(SLOT_OWNER).toString() == QLatin1String(TAG_SELECTION_OUTLINE))
                    doomed << graphic;
            }
            win._graphics_by_mid.clear();
            win._selection_outline_items.clear();
            win._graphics_ui->styled_entries.clear();
            // One repaint of the whole view, rather than the area of each graphic that goes added to
            // the view's region to repaint one by one, which grows with every graphic.
            prepare_wide_scene_change(scene, doomed.size());
            for (QGraphicsItem* graphic : std::as_const(doomed))
                remove_graphic(scene, graphic);
        } catch (...) {
            // The walk stops; the registry is emptied either way.
        }
    }
    win._graphics_by_mid.clear();
    win._selection_outline_items.clear();
    win._graphics_ui->styled_entries.clear();

    auto rebuild = std::make_shared<PageRebuild>(win);
    rebuild->sets = window_focus_sets(win);
    rebuild->pdf = win.pdf_section().current_pdf;
    rebuild->page = win.pdf_section().current_page;
    rebuild->stepped = stepped;
    note_drawn_with(win, rebuild->in.policy, rebuild->sets);
    if (win.pdf_section().current_pdf)
        win._graphics_ui->drawn_page =
            std::pair<QString, int>(*win.pdf_section().current_pdf, win.pdf_section().current_page);
    else
        win._graphics_ui->drawn_page.reset();
    if (scene == nullptr || !win.pdf_section().current_pdf)
        rebuild->next = win.takeoff_section().measurements.size();
    return rebuild;
}

// Draws measurements of the list from where the rebuild stands, until the deadline has passed
// (one at least) or the list ends; true at its end, which then ends the rebuild as the one-shot does.
bool draw_rebuild_part(KelvoranQt& win, PageRebuild& rebuild, const QDeadlineTimer& deadline)
{
    const PassInputs& in = rebuild.in;
    int drawn_since_check = 0;
    while (rebuild.next < win.takeoff_section().measurements.size()) {
        const std::size_t i = rebuild.next++;
        const Measurement& m = win.takeoff_section().measurements[i];
        if (!on_current_page(win, m))
            continue;
        if (!rebuild.sets.isolate.empty() && rebuild.sets.isolate.count(m.item_idx) == 0)
            continue;
        if (win.takeoff_section()._hidden_items.count(m.item_idx) > 0 || item_of(win, m) == nullptr)
            continue;
        if (rebuild.added_only && win._graphics_by_mid.count(m.id) > 0)
            continue;
        QList<QGraphicsItem*> graphics = draw_measurement(win, static_cast<int>(i), in);
        if (rebuild.added_only || rebuild.stepped) {
            // A shape works out its bounds the first time they are asked for, stroking its path
            // when its pen has a width: left to the first paint, thousands of them stall it. In
            // the step, they count against its deadline.
            for (const QGraphicsItem* graphic : std::as_const(graphics))
                (void)graphic->boundingRect();
        }
        if (!graphics.isEmpty()) {
            win._graphics_by_mid[m.id] = std::move(graphics);
            if (rebuild.stepped)
                rebuild.unstyled.insert(m.id);
        }
        // The clock is read every few measurements: it costs more than drawing a small one.
        if (++drawn_since_check >= 8) {
            drawn_since_check = 0;
            if (deadline.hasExpired())
                break;
        }
    }
    // Each step leaves its entries with their final look, so the page looks the same whether the
    // next step has come or not; an entry's look does not depend on the others'.
    if (!rebuild.unstyled.empty() && win._drag_handle == nullptr) {
        guarded_step(win, "_restore_item_opacities", [&] { restore_opacities(win, &rebuild.unstyled); });
    }
    rebuild.unstyled.clear();
    if (rebuild.next < win.takeoff_section().measurements.size())
        return false;
    // Done drawing: what the end runs below may ask for the rebuild to be complete, and it is.
    if (win._graphics_ui->page_rebuild.get() == &rebuild)
        win._graphics_ui->page_rebuild.reset();
    end_rebuild(win, in.policy, rebuild.stepped);
    select_measurement_graphics(win, rebuild.select_after);
    return true;
}

} // namespace

// What follows the drawing of the page's measurements, either way it was drawn.
void end_rebuild(KelvoranQt& win, const ml::LabelPolicy& policy, bool stepped)
{
    if (win.scene != nullptr && win.pdf_section().current_pdf) {
        if (const Measurement* edited = edited_measurement_on_page(win)) {
            keep_edit_label(win, *edited, true);
            if (stepped && win._drag_handle == nullptr) {
                const std::set<int> only{edited->id};
                guarded_step(win, "_restore_item_opacities", [&] { restore_opacities(win, &only); });
            }
        }
    }
    // The earthworks of the page are drawn with its measurements, whatever asked for the redraw.
    guarded_step(win, "_rebuild_earthwork_graphics", [&win] { earthwork_graphics::rebuild_graphics(win); });
    std::size_t graphic_count = 0;
    for (const auto& entry : win._graphics_by_mid)
        graphic_count += static_cast<std::size_t>(entry.second.size());
    perf_log("rebuild_measurement_graphics.result", [&] {
        return PerfFields{{"page_measurements", page_drawable_count(win)},
                          {"graphics", static_cast<int>(graphic_count)},
                          {"label_mode", policy.mode}};
    });
}

namespace {

// Runs the next step of the window's stepped rebuild, and schedules the one after.
void run_rebuild_step(KelvoranQt& win, const std::weak_ptr<PageRebuild>& wanted)
{
    const std::shared_ptr<PageRebuild> rebuild = wanted.lock();
    if (!rebuild || win._graphics_ui->page_rebuild != rebuild)
        return;
    if (rebuild->pdf != win.pdf_section().current_pdf || rebuild->page != win.pdf_section().current_page) {
        // Its page has gone without another being drawn.
        win._graphics_ui->page_rebuild.reset();
        return;
    }
    // The paint of what the step before drew has the turn to itself.
    if (rebuild->paint.wait_for_paint(win)) {
        QTimer::singleShot(0, &win, [&win, wanted] { run_rebuild_step(win, wanted); });
        return;
    }
    bool done = true;
    try {
        done = draw_rebuild_part(win, *rebuild,
                                 QDeadlineTimer(win._graphics_ui->page_rebuild_step_ms, Qt::PreciseTimer));
    } catch (const std::exception& failure) {
        // As the one-shot rebuild's failure reaches the page render: logged, and the page stays as
        // far as it was drawn.
        win._log_exception(QStringLiteral("rebuild_measurement_graphics"), failure);
    }
    if (done) {
        if (win._graphics_ui->page_rebuild == rebuild)
            win._graphics_ui->page_rebuild.reset();
        return;
    }
    rebuild->paint.stepped(win);
    QTimer::singleShot(0, &win, [&win, wanted] { run_rebuild_step(win, wanted); });
}

// Whether the page shows the drawing of its measurements as they are to be drawn now: the same page,
// drawn with the same settings and focus, each measurement to draw having its entry and no entry
// besides. A page drawn with other labels, after an undo (which empties the registry) or with
// measurements come or gone is drawn from nothing.
bool drawn_as_now(const KelvoranQt& win, const mv::FocusSets& sets)
{
    QGraphicsScene* scene = win.scene;
    if (scene == nullptr || !win.pdf_section().current_pdf || win._graphics_ui->page_rebuild != nullptr ||
        win._graphics_ui->drawn_page !=
            std::pair<QString, int>(*win.pdf_section().current_pdf, win.pdf_section().current_page))
        return false;
    if (scene->property(kDrawnWith).toString() != drawing_key(win, current_label_policy(win), sets, true))
        return false;
    std::size_t drawn = 0;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (!drawable(win, m, sets))
            continue;
        const auto entry = win._graphics_by_mid.find(m.id);
        if (entry == win._graphics_by_mid.end() || entry->second.isEmpty())
            return false;
        ++drawn;
    }
    return drawn == win._graphics_by_mid.size();
}

// Draws every measurement of the page again over the graphics it has: each old graphic takes the
// drawing of the new one of its kind in drawing order and keeps its place in the stacking order, so
// that the page looks as drawn from nothing while the scene removes and adds only what came or went
// (removing thousands of graphics costs the scene a search of its lists for each). A new graphic
// with no old one goes before the next graphic kept. With leave_added, the measurements that have
// no graphics yet are left to a stepped rebuild that draws them, and ends the rebuild then.
void rebuild_in_place(KelvoranQt& win, bool leave_added = false)
{
    QGraphicsScene* scene = win.scene;
    prepare_wide_scene_change(scene, static_cast<qsizetype>(win._graphics_by_mid.size()));
    // As from nothing: no outline, nothing selected, nothing styled.
    remove_selection_outline_items(win);
    guarded_step(win, nullptr, [scene] { scene->clearSelection(); });
    win._graphics_ui->styled_entries.clear();
    std::map<int, QList<QGraphicsItem*>> old_entries = std::exchange(win._graphics_by_mid, {});
    // Graphics that name a measurement outside the registry (as one left behind by an undo) go as
    // the rebuild from nothing removes them: a shape left would answer clicks for an id given out
    // again. The registry's own are known by address, so only the others' tags are read.
    QList<QGraphicsItem*> replaced;
    try {
        std::unordered_set<const QGraphicsItem*> registered;
        for (const auto& entry : old_entries)
            registered.insert(entry.second.cbegin(), entry.second.cend());
        for (QGraphicsItem* graphic : scene->items(Qt::AscendingOrder)) {
            if (graphic->parentItem() != nullptr || registered.count(graphic) > 0)
                continue;
            if (is_measurement_graphic(graphic) ||
                graphic->data(SLOT_OWNER).toString() == QLatin1String(TAG_SELECTION_OUTLINE))
                replaced << graphic;
        }
    } catch (...) {
        // The walk stops; what it found still goes.
    }
    const PassInputs in = gather_pass_inputs(win);
    const mv::FocusSets sets = window_focus_sets(win);
    note_drawn_with(win, in.policy, sets);

    // Where a graphic with no old one of its kind goes, as the rebuild from nothing puts it: before
    // the first old graphic of the next measurement drawn.
    const auto next_old_graphic = [&](std::size_t index) -> QGraphicsItem* {
        for (std::size_t j = index + 1; j < win.takeoff_section().measurements.size(); ++j) {
            const auto next = old_entries.find(win.takeoff_section().measurements[j].id);
            if (next != old_entries.end() && !next->second.isEmpty())
                return next->second.front();
        }
        return nullptr;
    };
    QList<QGraphicsItem*> discarded;
    for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i) {
        const Measurement& m = win.takeoff_section().measurements[i];
        if (!drawable(win, m, sets))
            continue;
        QList<QGraphicsItem*> old;
        if (auto found = old_entries.find(m.id); found != old_entries.end()) {
            old = std::move(found->second);
            old_entries.erase(found);
        } else if (leave_added) {
            continue;
        }
        QList<QGraphicsItem*> graphics;
        try {
            graphics = draw_measurement(win, static_cast<int>(i), in, false);
        } catch (...) {
            // Left undrawn, as the rebuild from nothing leaves it.
            graphics.clear();
        }
        take_old_places(scene, graphics, old, replaced, discarded,
                        [&next_old_graphic, i] { return next_old_graphic(i); });
        for (QGraphicsItem* fresh : std::as_const(discarded))
            delete fresh;
        discarded.clear();
        if (!graphics.isEmpty())
            win._graphics_by_mid[m.id] = std::move(graphics);
    }
    for (auto& [id, graphics] : old_entries)
        replaced << graphics;
    prepare_wide_scene_change(scene, replaced.size());
    for (auto it = replaced.crbegin(); it != replaced.crend(); ++it) {
        try {
            remove_graphic(scene, *it);
        } catch (...) {
            // Skipped.
        }
    }
    if (!leave_added)
        end_rebuild(win, in.policy, false);
}

} // namespace

void rebuild_measurement_graphics(KelvoranQt& win)
{
    win._graphics_ui->pick_index.reset();
    const QString page_key = win.pdf_section().current_pdf.value_or(QString()) + QStringLiteral("::") +
                             QString::number(win.pdf_section().current_page);
    PerfTimer timer("rebuild_measurement_graphics", [&] {
        return PerfFields{{"measurements", static_cast<int>(win.takeoff_section().measurements.size())},
                          {"graphics", static_cast<int>(win._graphics_by_mid.size())},
                          {"page", page_key}};
    });
    const mv::FocusSets sets = window_focus_sets(win);
    if (drawn_as_now(win, sets)) {
        rebuild_in_place(win);
        return;
    }
    const std::shared_ptr<PageRebuild> rebuild = begin_rebuild(win, false);
    draw_rebuild_part(win, *rebuild, QDeadlineTimer(QDeadlineTimer::Forever));
}

void redraw_page_measurements(KelvoranQt& win)
{
    rebuild_measurement_graphics(win);
    // While a handle is dragged the dragged measurement keeps its raised look.
    if (win._drag_handle == nullptr)
        guarded_step(win, "_restore_item_opacities", [&win] { restore_item_opacities(win); });
}

namespace {

// Sees every event of the application before its receiver does: input while a stepped rebuild is
// under way completes it first, so that a click, a key or a drag acts on the whole page.
class RebuildInputGate : public QObject
{
public:
    explicit RebuildInputGate(KelvoranQt& win)
        : QObject(&win)
        , win_(win)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (win_._graphics_ui->page_rebuild != nullptr && is_input(*event)) {
            try {
                finish_page_rebuild(win_);
            } catch (...) {
                // The input goes ahead on the page as far as it is drawn.
                win_._log_exception(QStringLiteral("rebuild_measurement_graphics"));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool is_input(const QEvent& event)
    {
        switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::Drop:
            return true;
        case QEvent::MouseMove:
            // A drag; hovering reads nothing of the registry.
            return static_cast<const QMouseEvent&>(event).buttons() != Qt::NoButton;
        default:
            return false;
        }
    }

    KelvoranQt& win_;
};

} // namespace

namespace {

void install_rebuild_input_gate(KelvoranQt& win)
{
    if (win._graphics_ui->rebuild_input_gate.isNull() && QCoreApplication::instance() != nullptr) {
        auto* gate = new RebuildInputGate(win);
        QCoreApplication::instance()->installEventFilter(gate);
        win._graphics_ui->rebuild_input_gate = gate;
    }
}

} // namespace

void redraw_page_in_steps(KelvoranQt& win)
{
    const std::shared_ptr<PageRebuild> rebuild = begin_rebuild(win, true);
    rebuild->paint.stepped(win);
    win._graphics_ui->page_rebuild = rebuild;
    install_rebuild_input_gate(win);
    run_rebuild_step(win, rebuild);
}

void redraw_with_added_in_steps(KelvoranQt& win, const std::vector<int>& select)
{
    win._graphics_ui->pick_index.reset();
    const mv::FocusSets sets = window_focus_sets(win);
    std::size_t added = 0;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (drawable(win, m, sets) && win._graphics_by_mid.count(m.id) == 0)
            ++added;
    }
    // The page as drawn is the one shown, drawn in full: its graphics can be drawn again in place.
    const bool drawn =
        win.scene != nullptr && win.pdf_section().current_pdf && win._graphics_ui->page_rebuild == nullptr &&
        !win._graphics_by_mid.empty() &&
        win._graphics_ui->drawn_page ==
            std::pair<QString, int>(*win.pdf_section().current_pdf, win.pdf_section().current_page);
    if (!drawn ||
        added < static_cast<std::size_t>(std::max(1, win._graphics_ui->page_rebuild_min_measurements))) {
        rebuild_measurement_graphics(win);
        select_measurement_graphics(win, select);
        return;
    }
    PerfTimer timer("redraw_with_added_in_steps", [&] {
        return PerfFields{{"measurements", static_cast<int>(win.takeoff_section().measurements.size())},
                          {"added", static_cast<int>(added)}};
    });
    rebuild_in_place(win, true);
    auto rebuild = std::make_shared<PageRebuild>(win);
    rebuild->sets = sets;
    rebuild->pdf = win.pdf_section().current_pdf;
    rebuild->page = win.pdf_section().current_page;
    rebuild->added_only = true;
    rebuild->select_after = select;
    rebuild->paint.stepped(win);
    win._graphics_ui->page_rebuild = rebuild;
    install_rebuild_input_gate(win);
    // The turn that drew the page again ends here; the added ones follow in the next turns.
    const std::weak_ptr<PageRebuild> wanted = rebuild;
    QTimer::singleShot(0, &win, [&win, wanted] { run_rebuild_step(win, wanted); });
}

bool page_rebuild_pending(const KelvoranQt& win)
{
    return win._graphics_ui->page_rebuild != nullptr;
}

void finish_page_rebuild(KelvoranQt& win)
{
    const std::shared_ptr<PageRebuild> rebuild = win._graphics_ui->page_rebuild;
    if (!rebuild)
        return;
    // Taken off first: what the last part runs may ask again.
    win._graphics_ui->page_rebuild.reset();
    if (rebuild->pdf != win.pdf_section().current_pdf || rebuild->page != win.pdf_section().current_page)
        return;
    draw_rebuild_part(win, *rebuild, QDeadlineTimer(QDeadlineTimer::Forever));
}

} // namespace kelvoran::ui::measurement_graphics
