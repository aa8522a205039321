/*
 * Runs an interactive tool: the user clicks beside a wall in the PDF view and finish-layer
 * measurements are added to a chosen target item. One call holds the whole run, and each pass
 * blocks in a nested event loop until a click or cancel, then stores the parts computed from the
 * point or shows why it was refused. Mode, target, saved visibility and the cancel mark live on
 * the window, where other code can end a waiting pick. The item list is re-sorted along the way,
 * so the target is held by uid and its index looked up again. Visibility is narrowed before the
 * first pick and restored after the last.
 */
#include "kelvoran/ui/finishes/finish_layer_tool.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/finishes/finish_layer_click.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/item_arming.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/items/item_controller.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QEvent>
#include <QEventLoop>
#include <QGraphicsItem>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui::finish_layer_tool {

namespace mf = kelvoran::measurement_finish;

namespace {

constexpr const char* kTitle = "Finish Layer";
constexpr const char* kPickerName = "finish_layer_side_picker";
// Set on the waiting loop, not on the window, so the mark belongs to one pick and goes away with
// it.
constexpr const char* kCancelledProperty = "finish_layer_cancelled";
constexpr const char* kAddUndoNote = "Add finish layer";
constexpr const char* kActiveStatus =
    "Finish layer active: only source Wall items are visible. Click a Wall side to add one straight finish "
    "segment. Right-click or Esc finishes.";

QString title()
{
    return QString::fromLatin1(kTitle);
}

bool valid_item(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size();
}

// Turns a uid into the item's present position, by linear search. An index goes stale when the
// list is sorted or an item is removed, so code here repeats this lookup after such steps; -1
// stands for no uid as well as for an item that is gone.
int index_of_identity(const KelvoranQt& win, std::optional<std::uint64_t> uid)
{
    if (!uid)
        return -1;
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        if (win.takeoff_section().items[i].uid() == *uid)
            return static_cast<int>(i);
    }
    return -1;
}

void set_mode(KelvoranQt& win, ToolMode mode)
{
    win.mode = mode;
    tool_controller::update_cursor(win);
}

void clear_tool_graphics(KelvoranQt& win)
{
    win._temp_points.clear();
    tool_controller::clear_temp_graphics(win);
}

// The waiting loop is found by its object name among the window's direct children, so its
// existence is the record that a pick is waiting and no separate flag has to be kept in step.
QEventLoop* picker(const KelvoranQt& win)
{
    return win.findChild<QEventLoop*>(QString::fromLatin1(kPickerName), Qt::FindDirectChildrenOnly);
}

// The active item, an emptied sub-component record and the list re-sorted; the target found again.
void activate_target(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] {
        const int index = index_of_identity(win, win._finish_layer_target_item_id);
        if (index < 0)
            return;
        win.active_item_index = index;
        win._last_added_sublayers.clear();
        win._last_added_sublayers_meta.clear();
        // Sorting can move the item just made active. Both the active index and the target index
        // are therefore set again from the uid: an item at 7 that sorts to 2 must leave 2 in both.
        item_tree_controller::rebuild_items_list_sorted(win);
        const int sorted = index_of_identity(win, win._finish_layer_target_item_id);
        if (sorted >= 0) {
            win.active_item_index = sorted;
            win._finish_layer_target_item_idx = sorted;
        }
    });
}

void rebuild_focus(KelvoranQt& win)
{
    guarded_step(win, nullptr, [&win] {
        // The hidden indices are brought in line with the ids first, because the list and graphics
        // rebuilt below depend on which items are hidden.
        sync_hidden_indices_from_ids(win);
        item_tree_controller::rebuild_items_list_sorted(win);
        measurement_graphics::rebuild_measurement_graphics(win);
        measurement_graphics::restore_item_opacities(win);
    });
}

Json int_list(const std::set<int>& values)
{
    Json list = Json::array();
    for (const int v : values)
        list.push_back(v);
    return list;
}

// Reads back a set saved as a JSON array. A missing key or a value that is not an array gives an
// empty set, and entries that are not integers are skipped, so [3, "x", 5] yields {3, 5}.
template <class T> std::set<T> read_set(const Json& state, const char* key)
{
    std::set<T> out;
    const auto it = state.find(key);
    if (it == state.end() || !it->is_array())
        return out;
    for (const Json& v : *it) {
        if (v.is_number_integer())
            out.insert(v.get<T>());
    }
    return out;
}

// Ends the nested loop from its event filter.
class SidePickFilter : public QObject
{
public:
    // Keeps references only, so the window and the loop must outlive the filter.
    SidePickFilter(KelvoranQt& win, QEventLoop& loop)
        : win_(win)
        , loop_(loop)
    {
    }
    // The clicked scene position. It stays empty when the pick ends by right-click or Esc, which
    // is how the caller tells a click from an ending.
    std::optional<QPointF> point;

    // Returning true keeps an event from the view, so the click that picks a side does not also
    // act as a click of the normal tools. Middle-button presses and releases return false and
    // still reach the view, as do keys other than Esc.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        try {
            if (event->type() == QEvent::MouseButtonPress) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton) {
                    // The position is relative to the widget that received the press, while
                    // mapToScene expects viewport coordinates; hence the extra mapping when that
                    // widget is the view.
                    QPointF at = mouse->position();
                    if (win_.view != nullptr) {
                        // A press on the view itself (its frame) is mapped through the viewport.
                        if (watched == win_.view && win_.view->viewport() != nullptr)
                            at = win_.view->viewport()->mapFrom(win_.view, at);
                        point =
                            win_.view->mapToScene(QPoint(static_cast<int>(at.x()), static_cast<int>(at.y())));
                    }
                    loop_.quit();
                    return true;
                }
                if (mouse->button() == Qt::RightButton) {
                    loop_.quit();
                    return true;
                }
            } else if (event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton) {
                // The release of the press that ended the pick belongs to no tool either.
                return true;
            } else if (event->type() == QEvent::KeyPress &&
                       static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                loop_.quit();
                return true;
            }
        } catch (...) {
            // An exception must not leave through Qt's event dispatch. The pick ends without a
            // point instead, which the caller treats like a cancel.
            point.reset();
            loop_.quit();
            return true;
        }
        return false;
    }

private:
    KelvoranQt& win_;
    QEventLoop& loop_;
};

// Rebuilds the settings from the item without asking. A custom distance is filled in only in
// "custom" mode and is raised to at least 0, so a stored -0.2 becomes 0.0; in other modes the
// optional stays empty and the source wall decides.
std::optional<finishes::FinishToolSettings> settings_from_item(const Item& item)
{
    finishes::FinishToolSettings settings;
    settings.net_basis = item.finish_area_basis == QLatin1String("net_snapshot");
    if (item.finish_offset_mode == QLatin1String("custom"))
        settings.custom_offset_m = std::max(0.0, mf::finite_or_zero(item.finish_custom_offset));
    if (item.finish_height_mode == QLatin1String("custom"))
        settings.custom_height_m = std::max(0.0, mf::finite_or_zero(item.finish_custom_height));
    return settings;
}

// Steps 3 to 5: basis, offset and height asked; none when a prompt was cancelled.
std::optional<finishes::FinishToolSettings> ask_settings(KelvoranQt& win, int index)
{
    // Fetches the item anew at each use. A reference held across a prompt would dangle if the
    // items vector reallocated while the dialog was open.
    const auto item = [&win, index]() -> Item& {
        return win.takeoff_section().items[static_cast<std::size_t>(index)];
    };
    finishes::FinishToolSettings settings;
    if (!win.prompts.list_entry || !win.prompts.number)
        return std::nullopt;
    const QStringList bases{QStringLiteral("Gross quantities"),
                            QStringLiteral("Net quantities (auto-refresh opening snapshot)")};
    const std::optional<int> basis =
        win.prompts.list_entry(&win, title(), QStringLiteral("Quantities:"), bases, 0);
    // An index outside the list counts as a cancel, which also protects the bases[*basis] lookup
    // below. The same test follows the offset and height prompts.
    if (!basis || *basis < 0 || *basis >= bases.size())
        return std::nullopt;
    // The choice is recognised by the start of its entry text, here and for the "Custom" entries
    // below. Rewording an entry means changing the matching prefix too.
    settings.net_basis = bases[*basis].startsWith(QLatin1String("Net quantities"));
    // Answers are written to the item as they are given, so cancelling a later prompt leaves the
    // earlier ones in place.
    item().finish_area_basis = settings.net_basis ? QStringLiteral("net_snapshot") : QStringLiteral("gross");
    item().wall_use_net = settings.net_basis;
    item().wall_include_paled = false;

    const QString system = win.standard_section().unit_system;
    const QStringList offsets{QStringLiteral("1/2 clicked wall footprint thickness"),
                              QStringLiteral("Custom offset distance")};
    const std::optional<int> offset = win.prompts.list_entry(
        &win, title(), QStringLiteral("Offset from clicked wall centerline:"), offsets, 0);
    if (!offset || *offset < 0 || *offset >= offsets.size())
        return std::nullopt;
    const bool custom_offset = offsets[*offset].startsWith(QLatin1String("Custom"));
    item().finish_offset_mode =
        custom_offset ? QStringLiteral("custom") : QStringLiteral("source_half_footprint");
    if (custom_offset) {
        const double current = mf::finite_or_zero(item().finish_custom_offset);
        // The item stores metres, while the prompt works in the project's display unit; the stored
        // value is converted for the preset and the typed one converted back below.
        const double preset = current > 0.0 ? length_to_display(current, system) : 0.05;
        const std::optional<double> typed = win.prompts.number(
            &win, title(), QStringLiteral("Finish layer offset (%1):").arg(length_unit_label(system)), preset,
            0.0, 100000.0, 3);
        if (!typed)
            return std::nullopt;
        // The limits apply to the display value, before conversion. finite_or_zero has to come
        // first, since std::clamp would let a NaN through.
        const double metres =
            length_from_display(std::clamp(mf::finite_or_zero(*typed), 0.0, 100000.0), system);
        item().finish_custom_offset = metres;
        settings.custom_offset_m = metres;
    }

    const QStringList heights{QStringLiteral("Same as clicked source wall"), QStringLiteral("Custom height")};
    const std::optional<int> height =
        win.prompts.list_entry(&win, title(), QStringLiteral("Height:"), heights, 0);
    if (!height || *height < 0 || *height >= heights.size())
        return std::nullopt;
    const bool custom_height = heights[*height].startsWith(QLatin1String("Custom"));
    item().finish_height_mode = custom_height ? QStringLiteral("custom") : QStringLiteral("source");
    if (custom_height) {
        double current = mf::finite_or_zero(item().finish_custom_height);
        // The preset falls back in order: the item's earlier custom height, then its ordinary
        // height, then 3.0. With a custom height of 0 and a height of 2.7 m, the prompt starts
        // from 2.7 m in the display unit.
        if (!(current > 0.0))
            current = mf::finite_or_zero(item().height);
        const double preset = current > 0.0 ? length_to_display(current, system) : 3.0;
        const std::optional<double> typed = win.prompts.number(
            &win, title(), QStringLiteral("Finish layer height (%1):").arg(length_unit_label(system)), preset,
            0.0, 100000.0, 3);
        if (!typed)
            return std::nullopt;
        const double metres =
            length_from_display(std::clamp(mf::finite_or_zero(*typed), 0.0, 100000.0), system);
        item().finish_custom_height = metres;
        settings.custom_height_m = metres;
    }
    return settings;
}

// Step 8.8 to 8.12 for a click that gave parts. The number of measurements created.
int store_parts(KelvoranQt& win, finishes::FinishClickResult& result,
                const finishes::FinishToolSettings& settings)
{
    // The target is looked up before the undo step is pushed, so a click whose item is gone adds
    // neither a step nor parts.
    const int target = index_of_identity(win, win._finish_layer_target_item_id);
    if (target < 0)
        return 0;
    // Pushed once per click and ahead of the first change, so all parts of one click, and a height
    // filled in below, belong to the same step.
    state_controller::push_undo(win, QString::fromLatin1(kAddUndoNote));
    // An item without a positive height takes it from the first wall clicked. If that wall gives
    // 2.8 and the next 3.2, the item keeps 2.8; with a custom height the item's own height is left
    // alone.
    if (!settings.custom_height_m &&
        !(mf::finite_or_zero(win.takeoff_section().items[static_cast<std::size_t>(target)].height) > 0.0))
        win.takeoff_section().items[static_cast<std::size_t>(target)].height = result.height_m;
    std::vector<int> ids;
    for (Measurement& part : result.parts) {
        // The id is taken inside the loop, after the previous part was stored and the counter
        // moved past it, so parts of one click do not collide. A part given id 41 leaves the
        // counter at 42.
        part.id = mf::free_measurement_id(win.takeoff_section().measurements,
                                          win.takeoff_section()._next_measurement_id);
        part.item_idx = target;
        win.takeoff_section().measurements.push_back(part);
        win.takeoff_section()._next_measurement_id = part.id + 1;
        ids.push_back(part.id);
    }
    // From here on the local target index may be stale, because this call re-sorts the list; the
    // calls below work from the uid or the measurement ids.
    activate_target(win);
    // Run again after each stored click so the isolated set follows the target's new position. The
    // visibility saved at the start of the run is not overwritten.
    _begin_finish_layer_wall_isolation(win);
    // Selection comes after the rebuild because it has to act on the graphics of the new parts,
    // which the rebuild creates.
    guarded_step(win, nullptr, [&win, &ids] {
        measurement_graphics::rebuild_measurement_graphics(win);
        measurement_graphics::select_measurement_graphics(win, ids);
    });
    win.refresh_summaries();
    win.autosave_project();
    set_status(win, finishes::click_created_status(result, win.standard_section().unit_system));
    return static_cast<int>(ids.size());
}

} // namespace

void connect_controls(KelvoranQt& win)
{
    // The button's checked argument is not a target.
    bind(win, win.btn_finish_layer, "add_finish_layer_from_click",
         [&win] { add_finish_layer_from_click(win); });
}

void on_change(KelvoranQt& win, Change changes)
{
    if (!side_pick_waiting(win))
        return;
    // The saved state is dropped before the pick ends, so that when the tool unwinds it finds
    // nothing to restore over the new project's visibility.
    if (any_of(changes, Change::ProjectReplaced)) {
        // The saved focus names items of the project that is gone.
        win._finish_layer_isolation_state.reset();
        end_side_pick(win);
        return;
    }
    // Tested by uid, so a re-sorted list leaves the pick waiting and only the loss of the target
    // item ends it.
    if (index_of_identity(win, win._finish_layer_target_item_id) < 0)
        end_side_pick(win);
}

// Stays true after the loop was told to quit, until _pick_offset_side_point has returned from it
// and deleted it.
bool side_pick_waiting(const KelvoranQt& win)
{
    return picker(win) != nullptr;
}

// Asks the waiting pick to end and returns at once; the tool itself unwinds later, when control
// gets back to the nested loop. With cancelled set, the run closes with the "cancelled" status
// rather than the segment count.
void end_side_pick(KelvoranQt& win, bool cancelled)
{
    if (QEventLoop* loop = picker(win)) {
        // Needed besides quit(): a click may already have stored a point before the loop unwinds,
        // and this mark makes the pick discard it.
        loop->setProperty(kCancelledProperty, true);
        if (cancelled)
            loop->setProperty("finish_layer_cancel_status", true);
        loop->quit();
    }
}

// Waits for one click and returns its scene position, or none when the pick was ended, cancelled
// or there is no view. An empty status leaves the status line as it is.
std::optional<QPointF> _pick_offset_side_point(KelvoranQt& win, const QString& status, bool restore_status)
{
    const QString previous = win.lbl_status != nullptr ? win.lbl_status->text() : QString();
    if (!status.isEmpty())
        set_status(win, status);
    if (win.view == nullptr)
        return std::nullopt;
    // One pick at a time: a pick still waiting is given up first.
    end_side_pick(win);
    // The window owns the loop as its parent, which lets picker() find it but also means it can be
    // destroyed with the window. The QPointers turn null in that case, so the clean-up below skips
    // what is gone.
    QPointer<QEventLoop> loop = new QEventLoop(&win);
    loop->setObjectName(QString::fromLatin1(kPickerName));
    SidePickFilter filter(win, *loop);
    QPointer<QWidget> view = win.view;
    QPointer<QWidget> viewport = win.view->viewport();
    // Both widgets need the filter: a graphics view gets its mouse events through the viewport,
    // while key presses such as Esc go to the view when it has the focus.
    view->installEventFilter(&filter);
    if (viewport)
        viewport->installEventFilter(&filter);
    // The application keeps handling events in here, so items can be deleted, the project replaced
    // or another tool started before this returns. Callers must check their state again
    // afterwards.
    loop->exec();
    if (view)
        view->removeEventFilter(&filter);
    if (viewport)
        viewport->removeEventFilter(&filter);
    std::optional<QPointF> point = filter.point;
    if (loop) {
        if (loop->property(kCancelledProperty).toBool())
            point.reset();
        // Copied to the window because the loop is deleted next, and the mark is read only when
        // the whole run ends.
        if (loop->property("finish_layer_cancel_status").toBool())
            win.setProperty("finish_layer_cancel_status", true);
        delete loop.data();
    }
    if (restore_status && !previous.isEmpty())
        set_status(win, previous);
    return point;
}

int _create_finish_layer_target_item(KelvoranQt& win, const QString& default_name)
{
    if (!win.prompts.text)
        return -1;
    const std::optional<QString> entered =
        win.prompts.text(&win, title(), QStringLiteral("Finish layer item name:"), default_name);
    // Cancelling returns silently, while a name of nothing but spaces also returns -1 but tells
    // the user why.
    if (!entered)
        return -1;
    const QString name = entered->trimmed();
    if (name.isEmpty()) {
        set_status(win, QStringLiteral("Finish layer: name is required."));
        return -1;
    }
    // As the item form makes items: an undo step of its own, so an Undo of an earlier edit never
    // takes the new item away unannounced.
    state_controller::push_undo(win, QString::fromLatin1(item_dialog_controller::NEW_ITEM_UNDO_NOTE));
    Item item;
    item.name = name;
    item.typ = QStringLiteral("Wall");
    // Unit and colour are derived from the type, so typ has to be set before them.
    item.unit = default_unit_label_for_system(win.standard_section().unit_system, item.typ);
    item.color = item_visuals::next_item_color(win.takeoff_section().items, item.typ);
    item.opacity = 80;
    item.wall_kind = QStringLiteral("light");
    item.wall_use_net = false;
    item.wall_include_paled = false;
    item.wall_draw_mode = QStringLiteral("finish_layer");
    item.finish_area_basis = QStringLiteral("gross");
    item.finish_height_mode = QStringLiteral("source");
    item.finish_custom_height = 0.0;
    item.finish_offset_mode = QStringLiteral("source_half_footprint");
    item.finish_custom_offset = 0.0;
    // Read before the item is moved into the list; afterwards it is the only way to find the item
    // again, both after the sort and after the autosave call.
    const std::uint64_t uid = item.uid();
    win._last_added_sublayers.clear();
    win._last_added_sublayers_meta.clear();
    const int index = append_target_item(win, std::move(item));
    win._start_autosave_after_new_item();
    const int after = index_of_identity(win, uid);
    return after >= 0 ? after : index;
}

int item_index_of_identity(const KelvoranQt& win, std::uint64_t uid)
{
    return index_of_identity(win, uid);
}

// Adds the item, makes it visible and returns its position after sorting, which need not be the
// last one. The uid is read first because the item is moved from on the next line.
int append_target_item(KelvoranQt& win, Item item)
{
    const std::uint64_t uid = item.uid();
    win.takeoff_section().items.push_back(std::move(item));
    win.takeoff_section()._hidden_item_ids.erase(uid);
    guarded_step(win, nullptr, [&win] { item_tree_controller::rebuild_items_list_sorted(win); });
    int index = index_of_identity(win, uid);
    // Used only if the lookup fails; the last position is where the item was pushed.
    if (index < 0)
        index = static_cast<int>(win.takeoff_section().items.size()) - 1;
    // Hidden items are recorded both by position and by id. Both records are cleared for the new
    // item, the position only now, since it is not known until the list is sorted.
    win.takeoff_section()._hidden_items.erase(index);
    sync_hidden_indices_from_ids(win);
    announce(win, Change::ItemsChanged);
    const int after = index_of_identity(win, uid);
    return after >= 0 ? after : index;
}

// Returns the index of an existing finish layer item or of one newly created, and -1 when the
// choice or the naming is cancelled. prefer_new preselects the "create" entry even if a finish
// layer item is active.
int _choose_finish_layer_target_item(KelvoranQt& win, bool prefer_new)
{
    std::vector<int> candidates;
    QStringList entries{QStringLiteral("Create new finish layer item...")};
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        const Item& item = win.takeoff_section().items[i];
        if (!is_finish_layer_wall(item))
            continue;
        candidates.push_back(static_cast<int>(i));
        const std::size_t subs = item.subcomponents.size();
        entries.append(subs > 0 ? QStringLiteral("%1 (%2 sub) [finish]").arg(item.name).arg(subs)
                                : QStringLiteral("%1 [finish]").arg(item.name));
    }
    int current = 0;
    if (!prefer_new && win.active_item_index) {
        const auto it = std::find(candidates.begin(), candidates.end(), *win.active_item_index);
        // Entry 0 is "create new", so list entries run one ahead of candidates: if the active item
        // is candidates[1], entry 2 is preselected, and choosing it maps back to candidates[1]
        // below.
        if (it != candidates.end())
            current = static_cast<int>(it - candidates.begin()) + 1;
    }
    if (!win.prompts.list_entry)
        return -1;
    const std::optional<int> chosen =
        win.prompts.list_entry(&win, title(), QStringLiteral("Finish layer item:"), entries, current);
    if (!chosen || *chosen < 0 || *chosen >= entries.size())
        return -1;
    if (*chosen == 0)
        return _create_finish_layer_target_item(win);
    return candidates[static_cast<std::size_t>(*chosen - 1)];
}

// Shows only the target and the items that have source walls on the current PDF page. Other finish
// layer items stay out, so a click is aimed at source walls.
void _begin_finish_layer_wall_isolation(KelvoranQt& win)
{
    // Saved on the first call of a run only. Later calls, made after each click, would otherwise
    // record the narrowed view as the user's own and the end of the run would restore that.
    if (!win._finish_layer_isolation_state) {
        Json saved = Json::object();
        saved["isolate_item_index"] =
            win._isolate_item_index ? Json(*win._isolate_item_index) : Json(nullptr);
        saved["isolate_item_indices"] = int_list(win._isolate_item_indices);
        saved["hidden_items"] = int_list(win.takeoff_section()._hidden_items);
        Json ids = Json::array();
        for (const std::uint64_t id : win.takeoff_section()._hidden_item_ids)
            ids.push_back(id);
        saved["hidden_item_ids"] = ids;
        win._finish_layer_isolation_state = saved;
    }
    const int target = index_of_identity(win, win._finish_layer_target_item_id);
    if (target >= 0)
        win._finish_layer_target_item_idx = target;
    std::set<int> isolated;
    if (target >= 0)
        isolated.insert(target);
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (m.typ != QLatin1String("Wall") || !win.pdf_section().current_pdf ||
            m.pdf_path != *win.pdf_section().current_pdf || m.page_index != win.pdf_section().current_page ||
            !valid_item(win, m.item_idx))
            continue;
        if (!is_finish_layer_wall(win.takeoff_section().items[static_cast<std::size_t>(m.item_idx)]))
            isolated.insert(m.item_idx);
    }
    // The single isolated index is cleared so that the set alone determines what is shown.
    win._isolate_item_index.reset();
    win._isolate_item_indices = isolated;
    // An item the user had hidden must still appear while it is isolated. The earlier hidden state
    // is in the saved record and comes back at the end.
    for (const int index : isolated) {
        win.takeoff_section()._hidden_items.erase(index);
        if (valid_item(win, index))
            win.takeoff_section()._hidden_item_ids.erase(
                win.takeoff_section().items[static_cast<std::size_t>(index)].uid());
    }
    rebuild_focus(win);
}

// Puts back the visibility saved at the start and forgets the target. The target is cleared even
// when nothing was saved, so this can be called with no isolation active.
void _end_finish_layer_wall_isolation(KelvoranQt& win)
{
    const std::optional<Json> saved = std::move(win._finish_layer_isolation_state);
    // Moving from an optional leaves it holding a moved-from value, so it must be reset explicitly
    // or the next run would take its state as already saved.
    win._finish_layer_isolation_state.reset();
    win._finish_layer_target_item_idx.reset();
    win._finish_layer_target_item_id.reset();
    if (!saved)
        return;
    const auto single = saved->find("isolate_item_index");
    if (single != saved->end() && single->is_number_integer())
        win._isolate_item_index = single->get<int>();
    else
        win._isolate_item_index.reset();
    win._isolate_item_indices = read_set<int>(*saved, "isolate_item_indices");
    win.takeoff_section()._hidden_items = read_set<int>(*saved, "hidden_items");
    win.takeoff_section()._hidden_item_ids = read_set<std::uint64_t>(*saved, "hidden_item_ids");
    rebuild_focus(win);
}

// Runs the tool from start to finish and returns when the user or another action ends it. An
// absent or invalid target means a new item is created; use_item_settings takes the stored
// settings instead of prompting.
void add_finish_layer_from_click(KelvoranQt& win, std::optional<int> target, bool use_item_settings)
{
    const double scale =
        win.pdf_section().current_pdf
            ? mf::usable_scale(scale_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf))
            : 0.0;
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // scales. This comes before any item is created, so a missing scale changes nothing in the
    // project.
    if (!(scale > 0.0)) {
        guarded_step(win, nullptr, [&win] { scale_controller::show_set_scale_button(win); });
        set_status(win, QStringLiteral("Finish layer: set the PDF scale first."));
        return;
    }
    // Another pick still waiting (a second start) is given up for this one.
    end_side_pick(win);
    int index = target && valid_item(win, *target) ? *target : -1;
    if (index < 0) {
        index = _create_finish_layer_target_item(win);
        if (index < 0)
            return;
    }
    {
        // Whatever the item was before, it becomes a finish layer wall here. The block ends the
        // reference before later steps can re-sort or grow the items vector.
        Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        item.typ = QStringLiteral("Wall");
        item.footprint_thickness = 0.0;
        item.thickness = 0.0;
        item.wall_kind = QStringLiteral("light");
        item.wall_draw_mode = QStringLiteral("finish_layer");
    }
    const std::uint64_t uid = win.takeoff_section().items[static_cast<std::size_t>(index)].uid();
    // Has to be set before activate_target, which finds the item through this id; a cancelled
    // prompt clears it again.
    win._finish_layer_target_item_id = uid;
    std::optional<finishes::FinishToolSettings> settings;
    if (use_item_settings) {
        Item& item = win.takeoff_section().items[static_cast<std::size_t>(index)];
        settings = settings_from_item(item);
        item.wall_use_net = settings->net_basis;
        item.wall_include_paled = false;
    } else {
        settings = ask_settings(win, index);
    }
    if (!settings) {
        win._finish_layer_target_item_id.reset();
        return;
    }
    activate_target(win);
    win.autosave_project();

    // Remembered so each pass can tell whether the project was replaced while the pick was
    // waiting.
    const std::uint64_t generation = win._change_notices.project_generation;
    set_mode(win, ToolMode::FinishLayer);
    clear_tool_graphics(win);
    win._finish_layer_target_item_id = uid;
    win._finish_layer_target_item_idx = index_of_identity(win, uid);
    _begin_finish_layer_wall_isolation(win);
    win.setProperty("finish_layer_cancel_status", false);

    int created = 0;
    bool first_pass = true;
    try {
        // Setting another mode ends the run after the current pass. A refused click goes round
        // again with the tool still active.
        while (win.mode == ToolMode::FinishLayer) {
            // After a click its result (or refusal) stays on the status line while the next one is
            // awaited: it already says what to do next.
            const std::optional<QPointF> point = _pick_offset_side_point(
                win, first_pass ? QString::fromLatin1(kActiveStatus) : QString(), false);
            first_pass = false;
            // The pick ended, or what it was for is gone: another project, the target item deleted.
            if (!point || win._change_notices.project_generation != generation ||
                index_of_identity(win, uid) < 0)
                break;
            finishes::FinishClickResult result = finishes::finish_layer_click(
                win, quantity_controller::quantity_cache(win), {point->x(), point->y()}, *settings);
            if (result.refusal != finishes::ClickRefusal::None) {
                set_status(win, finishes::click_refusal_status(result.refusal));
                continue;
            }
            created += store_parts(win, result, *settings);
        }
    } catch (const std::exception& failure) {
        win._log_exception(QStringLiteral("add_finish_layer_from_click"), failure);
    }
    // Another project: its focus is not the saved one.
    if (win._change_notices.project_generation != generation)
        win._finish_layer_isolation_state.reset();
    // Reached after an exception too, since the catch above ends inside this function. With the
    // saved state dropped, it clears the target and leaves the visibility untouched.
    _end_finish_layer_wall_isolation(win);
    // Another tool that ended the pick keeps its mode and its own status.
    if (win.mode && *win.mode != ToolMode::FinishLayer && *win.mode != ToolMode::Select) {
        win.setProperty("finish_layer_cancel_status", false);
        return;
    }
    // The cancel mark outranks the count: if three segments were stored before end_side_pick(win,
    // true), the status says cancelled although they remain. Esc and right-click in the filter do
    // not set the mark, so they report the count.
    if (win.property("finish_layer_cancel_status").toBool())
        set_status(win, QStringLiteral("Finish layer cancelled."));
    else if (created > 0)
        set_status(win, QStringLiteral("Finish layer finished: created %1 segment(s).").arg(created));
    else
        set_status(win, QStringLiteral("Finish layer finished: no segments created."));
    win.setProperty("finish_layer_cancel_status", false);
    set_mode(win, ToolMode::Select);
    clear_tool_graphics(win);
}

} // namespace kelvoran::ui::finish_layer_tool
