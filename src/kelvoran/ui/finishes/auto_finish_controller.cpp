/*
 * Creates finish layer Walls for the Rooms on the current page, either from the Room outlines or
 * from the Walls that border them. One action leads the run: it asks for method, target item, item
 * settings and Rooms, and each answer about the item is written to it at once. The outline method
 * then works straight away on the GUI thread. The Wall method also asks for source Walls, copies
 * all it needs and solves on a worker behind a progress box. Both end in the same creation step,
 * and the target item is found by its uid because its index can change.
 */
#include "kelvoran/ui/finishes/auto_finish_controller.h"

#include "kelvoran/auto/measurement_utils.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/finishes/auto_finish_layers.h"
#include "kelvoran/finishes/auto_finish_merge.h"
#include "kelvoran/finishes/finish_layer_click.h"
#include "kelvoran/items/item_kinds.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/undo_snapshot.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/ui/auto/auto_worker.h"
#include "kelvoran/ui/finishes/finish_layer_tool.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace kelvoran::ui::auto_finish_controller {

namespace mf = kelvoran::measurement_finish;
using finishes::AutoFinishPayload;

namespace {

constexpr const char* kUndoNote = "Auto finish layers";
constexpr const char* kListStyle =
    "QListWidget::item { padding: 5px 6px; }QListWidget::indicator { width: 16px; "
    "height: 16px; }";

// Serves as the caption of the prompts and also as the text by which connect_controls finds its
// menu entry, so a changed wording here must match the menu's wording or the action stays unbound.
QString title()
{
    return QStringLiteral("Auto Finish Layers");
}

// The prompts are callables that may be unset. Without an information prompt the message is
// dropped and the run goes on to its status line.
void inform(KelvoranQt& win, const QString& text)
{
    if (win.prompts.information)
        win.prompts.information(&win, title(), text);
}

// Pixels per metre of the open PDF, or 0.0 when none is open. The action ends on a value that is
// not above zero, so later steps can multiply metres by it.
double current_scale(const KelvoranQt& win)
{
    return win.pdf_section().current_pdf
               ? mf::usable_scale(scale_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf))
               : 0.0;
}

// Gives null for a negative index or one past the end. The pointer goes into the items vector, so
// it must not be kept over anything that adds, removes or sorts items.
const Item* item_of(const KelvoranQt& win, const Measurement& m)
{
    if (m.item_idx < 0 || static_cast<std::size_t>(m.item_idx) >= win.takeoff_section().items.size())
        return nullptr;
    return &win.takeoff_section().items[static_cast<std::size_t>(m.item_idx)];
}

// The measurement type alone cannot tell a layer from a real wall, as both are "Wall"; the item
// decides. A true result also means that item_of is not null for this measurement, which the
// action relies on when it reads the uid.
bool is_finish_layer_wall_measurement(const KelvoranQt& win, const Measurement& m)
{
    const Item* item = item_of(win, m);
    return m.typ == QLatin1String("Wall") && item != nullptr && is_finish_layer_item(*item);
}

// A Wall of at least two points whose item exists and is no finish layer item, on any page.
bool is_normal_source_wall(const KelvoranQt& win, const Measurement& m)
{
    // Without the draw mode test, layers made by an earlier run would be offered as sources for
    // new ones, since they are Walls with two or more points too.
    const Item* item = item_of(win, m);
    return m.typ == QLatin1String("Wall") && m.points.size() >= 2 && item != nullptr &&
           item->wall_draw_mode != QLatin1String("finish_layer");
}

// A missing prompt, a Cancel and an index outside the entries all come back as nullopt, so callers
// may index their list with the result unchecked.
std::optional<int> choose(KelvoranQt& win, const QString& label, const QStringList& entries, int current)
{
    if (!win.prompts.list_entry)
        return std::nullopt;
    const std::optional<int> chosen = win.prompts.list_entry(&win, title(), label, entries, current);
    if (!chosen || *chosen < 0 || *chosen >= entries.size())
        return std::nullopt;
    return chosen;
}

// A check list with its count line, Select all, Clear all, OK and Cancel.
struct CheckListDialog
{
    // Owns every widget and layout made in the constructor through Qt parenting, so the raw
    // pointers below need no delete and are valid only as long as this struct.
    QDialog dialog;
    QListWidget* list = nullptr;
    QLabel* count = nullptr;
    QPushButton* select_all = nullptr;
    QPushButton* clear_all = nullptr;

    CheckListDialog(QWidget* parent, const QString& text, const QString& name)
        : dialog(parent)
    {
        dialog.setWindowTitle(title());
        // The list and the count line take their object names from this one with a suffix, for
        // example auto_finish_rooms_list and auto_finish_rooms_count.
        dialog.setObjectName(name);
        auto* layout = new QVBoxLayout(&dialog);
        auto* label = new QLabel(text, &dialog);
        label->setWordWrap(true);
        layout->addWidget(label);
        list = new QListWidget(&dialog);
        list->setObjectName(name + QStringLiteral("_list"));
        list->setStyleSheet(QString::fromLatin1(kListStyle));
        layout->addWidget(list, 1);
        auto* row = new QHBoxLayout();
        count = new QLabel(&dialog);
        count->setObjectName(name + QStringLiteral("_count"));
        row->addWidget(count, 1);
        select_all = new QPushButton(QStringLiteral("Select all"), &dialog);
        clear_all = new QPushButton(QStringLiteral("Clear all"), &dialog);
        row->addWidget(select_all);
        row->addWidget(clear_all);
        layout->addLayout(row);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);
    }

    void set_all(Qt::CheckState state)
    {
        // With the list's signals on, each changed row would run the count again, 200 times for
        // 200 rows. As they are blocked, whoever calls this has to refresh the count line
        // afterwards, as both buttons do.
        const QSignalBlocker block(list);
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(state);
    }

    // The count line shown now and kept up to date on every check change and after either
    // button; "Clear all" also clears the highlight, which counts as chosen where rows select.
    void follow(const std::function<void()>& count)
    {
        count();
        // The connections hold copies of the callable, but whatever it captured by reference is
        // not copied and has to live as long as the dialog. Connecting after the rows were added
        // also keeps their creation from triggering counts.
        QObject::connect(list, &QListWidget::itemChanged, &dialog, [count] { count(); });
        QObject::connect(select_all, &QPushButton::clicked, &dialog, [this, count] {
            set_all(Qt::Checked);
            count();
        });
        QObject::connect(clear_all, &QPushButton::clicked, &dialog, [this, count] {
            set_all(Qt::Unchecked);
            list->clearSelection();
            count();
        });
    }

    QListWidgetItem* add_row(const QString& text, bool checked)
    {
        auto* row = new QListWidgetItem(text, list);
        // Rows can be highlighted only if the list's selection mode allows it at this moment, so
        // the mode must be set before the first row is added.
        row->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
                      (list->selectionMode() == QAbstractItemView::NoSelection ? Qt::NoItemFlags
                                                                               : Qt::ItemIsSelectable));
        row->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        return row;
    }
};

// One row of the Room list: all candidates that share a group key. The rooms are positions in the
// measurements vector, not ids, and hold only while that vector is unchanged. One selected Room is
// enough to preselect the whole group.
struct RoomGroup
{
    QString key;
    QString name;
    std::vector<std::size_t> rooms;
    double area = 0.0;
    bool preselected = false;
};

// The room groups of the candidates, ordered by the case-folded name of their first room, then key.
std::vector<RoomGroup> room_groups(const KelvoranQt& win, const std::vector<std::size_t>& candidates,
                                   const std::set<int>& selected)
{
    std::map<QString, RoomGroup> by_key;
    for (const std::size_t at : candidates) {
        const Measurement& m = win.takeoff_section().measurements[at];
        const QString key = auto_finish_room_group_key(m, win.takeoff_section().items);
        // The lookup creates an empty group for a new key, and the empty room list is what marks
        // it as new. Key and name thus come from the first Room met, and later Rooms add only
        // their position and area.
        RoomGroup& group = by_key[key];
        if (group.rooms.empty()) {
            group.key = key;
            group.name = auto_finish_room_group_name(m, win.takeoff_section().items);
        }
        group.rooms.push_back(at);
        // A NaN, infinite or negative value counts as zero, so one bad Room cannot spoil the sum:
        // 12.5, NaN and -3 give 12.5.
        group.area += std::isfinite(m.value) ? std::max(0.0, m.value) : 0.0;
        if (selected.count(m.id) != 0)
            group.preselected = true;
    }
    std::vector<RoomGroup> out;
    for (auto& [key, group] : by_key)
        out.push_back(std::move(group));
    // Names of different groups may be equal apart from case. The key then decides, so the rows
    // come in the same order each time.
    std::stable_sort(out.begin(), out.end(), [](const RoomGroup& a, const RoomGroup& b) {
        const QString fa = a.name.toCaseFolded();
        const QString fb = b.name.toCaseFolded();
        return fa != fb ? fa < fb : a.key < b.key;
    });
    return out;
}

// The walls found for the rooms' pages in three tries, then those near a room.
struct WallSearch
{
    // Positions in the measurements vector, to be used before anything changes it. The two
    // counters beside it cover the whole project and serve the message shown when nothing can be
    // offered; all_walls includes finish layers, normal_walls does not.
    std::vector<std::size_t> offered;
    int all_walls = 0;
    int normal_walls = 0;
};

// Each wider try runs only when the one before found nothing, and the nearness filter never
// empties the result. The offer is therefore empty only if the project holds no normal Wall at
// all.
WallSearch find_source_walls(const KelvoranQt& win, const std::vector<std::size_t>& rooms, double s)
{
    WallSearch out;
    std::vector<std::size_t> normal;
    for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i) {
        const Measurement& m = win.takeoff_section().measurements[i];
        if (m.typ == QLatin1String("Wall"))
            ++out.all_walls;
        if (is_normal_source_wall(win, m))
            normal.push_back(i);
    }
    out.normal_walls = static_cast<int>(normal.size());
    const PdfDisplayNames names = win.pdf_section()._pdf_state.display_names();
    const auto same_pdf = [&names](const QString& a, const QString& b) {
        return pdf_keys_match_for_typical(a, b, &names);
    };
    const auto fits = [&](const Measurement& wall, const Measurement& room) {
        return wall.page_index == room.page_index && same_pdf(wall.pdf_path, room.pdf_path);
    };
    // First try: Walls on the same page of a matching PDF as at least one chosen Room.
    std::vector<std::size_t> found;
    for (const std::size_t w : normal) {
        if (std::any_of(rooms.begin(), rooms.end(), [&](std::size_t r) {
                return fits(win.takeoff_section().measurements[w], win.takeoff_section().measurements[r]);
            }))
            found.push_back(w);
    }
    // Second try: the page no longer matters, only the PDF has to match.
    if (found.empty()) {
        for (const std::size_t w : normal) {
            if (std::any_of(rooms.begin(), rooms.end(), [&](std::size_t r) {
                    return same_pdf(win.takeoff_section().measurements[w].pdf_path,
                                    win.takeoff_section().measurements[r].pdf_path);
                }))
                found.push_back(w);
        }
    }
    // Last try: every normal Wall of the project, whatever its PDF.
    if (found.empty())
        found = normal;

    // Near a room: the wall's box meets the room's box grown by max(0.55 m, 24 px).
    const double margin = std::max(0.55 * s, 24.0);
    struct Box
    {
        double x0, y0, x1, y1;
    };
    // No points, or one coordinate that is not finite, means no box. A Room without a box is left
    // out of the nearness test, while a Wall without one is kept.
    const auto box_of = [](const PointList& points) -> std::optional<Box> {
        if (points.empty())
            return std::nullopt;
        Box b{points[0].x, points[0].y, points[0].x, points[0].y};
        for (const Point& p : points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return std::nullopt;
            b.x0 = std::min(b.x0, p.x);
            b.y0 = std::min(b.y0, p.y);
            b.x1 = std::max(b.x1, p.x);
            b.y1 = std::max(b.y1, p.y);
        }
        return b;
    };
    // The margin is in page pixels. At 100 px per metre it is 55 px; at 40 px per metre 0.55 m
    // would be 22 px, so the floor of 24 px applies.
    std::vector<std::pair<std::size_t, Box>> room_boxes;
    for (const std::size_t r : rooms) {
        if (std::optional<Box> b = box_of(win.takeoff_section().measurements[r].points))
            room_boxes.push_back({r, {b->x0 - margin, b->y0 - margin, b->x1 + margin, b->y1 + margin}});
    }
    std::vector<std::size_t> near;
    for (const std::size_t w : found) {
        const Measurement& wall = win.takeoff_section().measurements[w];
        const std::optional<Box> own = wall.points.size() >= 2 ? box_of(wall.points) : std::nullopt;
        bool any_context = false;
        bool meets = false;
        // Only Rooms on the Wall's own page can judge it, since coordinates of different pages
        // cannot be compared. any_context records that there was such a Room.
        for (const auto& [r, box] : room_boxes) {
            if (!fits(wall, win.takeoff_section().measurements[r]))
                continue;
            any_context = true;
            if (own && own->x0 <= box.x1 && own->x1 >= box.x0 && own->y0 <= box.y1 && own->y1 >= box.y0)
                meets = true;
        }
        // A Wall is dropped only if it has a box, a boxed Room shares its page and it meets none
        // of them. Walls from the second and third try share no page with a Room, so they all
        // pass.
        if (!own || !any_context || meets)
            near.push_back(w);
    }
    // If every Wall was too far away, the unfiltered list is offered, leaving the choice to the
    // user.
    out.offered = near.empty() ? found : near;
    return out;
}

// Owner of segment keys, named by the item's uid and not by its index, which a sort of the items
// may change.
finishes::SegmentKeyOwner owner_of(const Item& item)
{
    return finishes::SegmentKeyOwner{true, item.uid()};
}

// The opening summary of the quantities, for the core's callbacks.
struct Openings
{
    // Held by reference, so the engine must outlive this object and every callback built on it.
    // The scale is fixed for the run and is the one of the PDF that was current at its start.
    const QuantityEngine& engine;
    double scale;

    finishes::ChainOpenings operator()(const PointList& points, const std::set<int>& walls,
                                       const QString& pdf, int page) const
    {
        // An empty PDF key is passed on as no PDF, not as a key of its own.
        const OpeningSummary summary = engine._linked_opening_summary_for_finish_layer_part(
            walls, points, scale, pdf.isEmpty() ? std::nullopt : std::optional<QString>(pdf), page);
        return {summary.count, summary.area};
    }
};

// Step by step creation of the queued layers; the undo step was pushed when the run began.
int create_measurements(KelvoranQt& win, const std::vector<AutoFinishPayload>& payloads, int given_index,
                        std::uint64_t target_uid, bool net_basis)
{
    // The prompts and the worker run lie between the choice of the item and this point, so its
    // index is looked up again by uid; the index handed in serves only if the uid is no longer
    // found.
    int target = finish_layer_tool::item_index_of_identity(win, target_uid);
    if (target < 0)
        target = given_index;
    std::vector<int> ids;
    for (const AutoFinishPayload& p : payloads) {
        // Looked up anew for each payload, because the push_back at the end of the loop may move
        // the vector and leave an older pointer dangling. All use of source has to stay above that
        // push_back.
        const Measurement* source =
            p.source_wall_id >= 0 ? measurement_with_id(win.takeoff_section().measurements, p.source_wall_id)
                                  : nullptr;
        const QString source_pdf =
            source != nullptr ? source->pdf_path : win.pdf_section().current_pdf.value_or(QString());
        const int source_page = source != nullptr ? source->page_index : win.pdf_section().current_page;
        // A payload's own target PDF and page win, then those of its source Wall, then the current
        // page. PDF and page are taken from the same origin, so they cannot be mixed.
        const QString pdf = !p.target_pdf.isEmpty() ? p.target_pdf : source_pdf;
        const int page = !p.target_pdf.isEmpty() ? p.target_page : source_page;
        if (p.points.size() < 2)
            continue;
        const double scale = mf::usable_scale(scale_for(win.pdf_section()._pdf_state, pdf));
        // The shortest layer worth keeping is 2 cm but at least 2 px: 3 px at 150 px per metre, 2
        // px at 50. The negated test below also skips a length equal to the minimum and one that
        // is NaN.
        const double minimum = scale > 0.0 ? std::max(0.02 * scale, 2.0) : 2.0;
        if (!(polyline_length(p.points) > minimum))
            continue;
        Measurement m;
        // The counter moves past the id just taken, so the next payload starts from a fresh
        // number. Skipped payloads never get here and use up no id.
        m.id = mf::free_measurement_id(win.takeoff_section().measurements,
                                       win.takeoff_section()._next_measurement_id);
        win.takeoff_section()._next_measurement_id = m.id + 1;
        m.item_idx = target;
        m.pdf_path = pdf;
        m.page_index = page;
        m.typ = QStringLiteral("Wall");
        m.points = p.points;
        // The gross area is stored whatever basis was chosen. The deduction, the net area and the
        // note go into the manual_wall fields below, so the gross figure is not lost on a net run.
        m.value = p.gross_area;
        m.exclude_opening_links = true;
        // The link to a source is written only for a Wall that still counts as normal now;
        // otherwise the layer is created without one.
        if (source != nullptr && is_normal_source_wall(win, *source)) {
            m.offset_source_mid = source->id;
            // Every wall of a merged chain counts its openings: the first stays offset_source_mid.
            std::vector<int> all{source->id};
            for (const int id : p.source_wall_ids) {
                const Measurement* other =
                    id != source->id ? measurement_with_id(win.takeoff_section().measurements, id) : nullptr;
                if (other != nullptr && is_normal_source_wall(win, *other))
                    all.push_back(id);
            }
            // The list is written only when there is more than one source. With source 7 and ids
            // 7, 9 and 12, where 12 is a finish layer, it becomes 7 and 9; with 7 alone it stays
            // unset and offset_source_mid says it all.
            if (all.size() > 1)
                m.offset_source_mids = std::move(all);
        }
        m.manual_wall_gross_area = p.gross_area;
        m.manual_wall_opening_deduction = p.deducted;
        m.manual_wall_net_area = p.net_area;
        // With no opening area there is nothing to explain, so the note stays empty even on a net
        // basis.
        m.manual_wall_net_note = p.opening_total_area > 0.0
                                     ? finishes::new_part_note(net_basis, p.opening_count, p.deducted,
                                                               p.height_m, win.standard_section().unit_system)
                                     : QString();
        ids.push_back(m.id);
        win.takeoff_section().measurements.push_back(std::move(m));
    }
    guarded_step(win, nullptr, [&win, target_uid] {
        const int index = finish_layer_tool::item_index_of_identity(win, target_uid);
        if (index >= 0)
            win.active_item_index = index;
        win._last_added_sublayers.clear();
        win._last_added_sublayers_meta.clear();
        item_tree_controller::rebuild_items_list_sorted(win);
        // The rebuild sorts the items, so the index set above may now point to another one, for
        // example when the target moved from 3 to 5. It is therefore looked up a second time.
        const int sorted = finish_layer_tool::item_index_of_identity(win, target_uid);
        if (sorted >= 0)
            win.active_item_index = sorted;
    });
    guarded_step(win, nullptr, [&win] { quantity_controller::_recompute_measurements_values(win); });
    // The graphics are rebuilt before the new ids are selected, as the selection works on the
    // graphics of measurements that did not exist until now.
    guarded_step(win, nullptr, [&win] { measurement_graphics::rebuild_measurement_graphics(win); });
    win.refresh_summaries();
    win.autosave_project();
    guarded_step(win, nullptr, [&win, &ids] { measurement_graphics::select_measurement_graphics(win, ids); });
    set_status(win,
               QStringLiteral("Auto Finish Layers: created %1 finish layer segment(s).").arg(ids.size()));
    return static_cast<int>(ids.size());
}

// Everything the worker reads, held by value so that it never reaches into the window. The solver
// moves the existing layers out, so one input serves one run only.
struct WorkerInput
{
    std::vector<finishes::AutoFinishRoom> rooms;
    std::vector<finishes::AutoFinishWall> walls;
    finishes::AutoFinishSettings settings;
    finishes::ExistingFinishLayers existing;
    // The take-off the opening summaries read: items, measurements and scales.
    ProjectState state;
};

// queued_any tells a run that found no piece at all from one whose pieces were all lost in the
// clean-up, as the action reports the two differently. A cancelled result carries no payloads.
struct WorkerOutput
{
    std::vector<AutoFinishPayload> payloads;
    double first_wall_height_m = 0.0;
    bool queued_any = false;
    bool cancelled = false;
};

// Queue, corner join, merge and clip to the rooms.
WorkerOutput solve(WorkerInput& input, const std::atomic<bool>& cancel, std::atomic<std::size_t>& reached)
{
    WorkerOutput out;
    // The worker has its own cache and an engine over the copied state, so it shares neither with
    // the GUI thread.
    QuantityCache cache;
    const QuantityEngine engine(input.state, cache);
    const double s = input.settings.pxpm;
    const Openings openings{engine, s};
    // A queued piece belongs to at most one Wall, and a negative id stands for none and gives an
    // empty set. Merge and clip use the full callback instead, because a merged chain can have
    // several Walls.
    const auto piece_openings = [&openings](const PointList& piece, int wall, const QString& pdf, int page) {
        return openings(piece, wall >= 0 ? std::set<int>{wall} : std::set<int>{}, pdf, page);
    };
    // Only this stage is given the cancel flag and reports the Room it has reached. A Cancel
    // pressed during the later stages does not stop them; the action notices it once the result is
    // back.
    const finishes::AutoFinishQueue queue = finishes::queue_auto_finish_wall_parts(
        input.rooms, input.walls, input.settings, std::move(input.existing), piece_openings,
        [&reached](std::size_t k) { reached.store(k); }, &cancel);
    // Copied before the cancel and empty checks, so the action can use the height even when no
    // piece was queued.
    out.first_wall_height_m = queue.first_wall_height_m;
    if (queue.cancelled || cancel.load()) {
        out.cancelled = true;
        return out;
    }
    out.queued_any = !queue.payloads.empty();
    if (!out.queued_any)
        return out;
    const bool net = input.settings.net_basis;
    // The stages build on each other: corners are joined first, the joined pieces are merged into
    // longer polylines, and the clip comes last so that it cuts the final shapes to the Rooms.
    const std::vector<AutoFinishPayload> joined = finishes::join_auto_finish_layer_corners(queue.payloads, s);
    const std::vector<AutoFinishPayload> merged =
        finishes::merge_auto_finish_layer_polylines(joined, s, net, openings);
    out.payloads = finishes::clip_auto_finish_payloads_to_rooms(merged, input.rooms, s, net, openings);
    return out;
}

// The run's undo step, taken back when the run ends without creating layers.
class RunStep
{
public:
    // The redo stack is copied in the initialiser list, before the body pushes the step, so the
    // destructor can give back the stack as it stood before the run.
    explicit RunStep(KelvoranQt& win)
        : win_(win)
        , redo_(win.history_section()._redo_stack)
    {
        state_controller::push_undo(win_, QString::fromLatin1(kUndoNote));
        depth_ = win_.history_section()._undo_stack.size();
    }
    // A second copy would take back the same step twice.
    RunStep(const RunStep&) = delete;
    RunStep& operator=(const RunStep&) = delete;
    ~RunStep()
    {
        // A different depth means that something else pushed or popped a step since, so the top
        // entry can no longer be taken for this run's own and the history is left alone.
        if (kept_ || win_.history_section()._undo_stack.size() != depth_ ||
            win_.history_section()._undo_stack.empty())
            return;
        win_.history_section()._undo_stack.pop_back();
        win_.history_section()._redo_stack = std::move(redo_);
    }
    void keep() { kept_ = true; }

private:
    KelvoranQt& win_;
    UndoHistory redo_;
    std::size_t depth_ = 0;
    bool kept_ = false;
};

} // namespace

void connect_controls(KelvoranQt& win)
{
    // Without the button or its menu there is nothing to bind, and the window works on without
    // this action.
    if (win.btn_auto_menu == nullptr || win.btn_auto_menu->menu() == nullptr)
        return;
    for (QAction* entry : win.btn_auto_menu->menu()->actions()) {
        if (entry->text() == title())
            bind(win, entry, "action_auto_finish_layers", [&win] { action_auto_finish_layers(win); });
    }
}

std::optional<QString> _prompt_auto_finish_creation_mode(KelvoranQt& win)
{
    const QStringList methods{QStringLiteral("Rooms + source Walls"),
                              QStringLiteral("Room perimeter offset")};
    const std::optional<int> chosen = choose(win, QStringLiteral("Creation method:"), methods, 0);
    if (!chosen)
        return std::nullopt;
    // Callers get a fixed key and not the label. The later steps compare against "room_perimeter",
    // and the label is free to change apart from its beginning, which is tested here.
    return methods[*chosen].startsWith(QLatin1String("Room perimeter")) ? QStringLiteral("room_perimeter")
                                                                        : QStringLiteral("source_walls");
}

// Writes each answer to the item as soon as it is given. A false result means the questions were
// not finished, and the answers up to that point stay on the item.
bool _configure_auto_finish_layer_target_item(KelvoranQt& win, int index, const QString& method)
{
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().items.size())
        return false;
    // Indexes the vector on each use, so no reference to an item is held while a prompt is open.
    const auto item = [&win, index]() -> Item& {
        return win.takeoff_section().items[static_cast<std::size_t>(index)];
    };
    item().typ = QStringLiteral("Wall");
    item().footprint_thickness = 0.0;
    item().thickness = 0.0;
    item().wall_kind = QStringLiteral("light");
    item().wall_draw_mode = QStringLiteral("finish_layer");
    // The number prompt is checked before the first question, so the questions do not break off
    // halfway for lack of it.
    if (!win.prompts.number)
        return false;
    const bool perimeter = method == QLatin1String("room_perimeter");
    const QString system = win.standard_section().unit_system;

    const QStringList bases{QStringLiteral("Gross quantities"),
                            QStringLiteral("Net quantities (auto-refresh opening snapshot)")};
    const std::optional<int> basis =
        choose(win, QStringLiteral("Quantities:"), bases,
               item().finish_area_basis == QLatin1String("net_snapshot") ? 1 : 0);
    if (!basis)
        return false;
    const bool net = bases[*basis].startsWith(QLatin1String("Net quantities"));
    // finish_area_basis and wall_use_net express the same choice and have to change together. The
    // action later reads the first of them.
    item().finish_area_basis = net ? QStringLiteral("net_snapshot") : QStringLiteral("gross");
    item().wall_use_net = net;
    item().wall_include_paled = false;

    const QStringList offsets =
        perimeter ? QStringList{QStringLiteral("On Room perimeter"), QStringLiteral("Custom offset distance")}
                  : QStringList{QStringLiteral("1/2 source wall footprint thickness"),
                                QStringLiteral("Custom offset distance")};
    const std::optional<int> offset =
        choose(win,
               perimeter ? QStringLiteral("Offset from Room perimeter toward Room inside:")
                         : QStringLiteral("Offset from source wall centerline:"),
               offsets, item().finish_offset_mode == QLatin1String("custom") ? 1 : 0);
    if (!offset)
        return false;
    // An outline has no source wall whose half thickness could be used, so both outline answers
    // are stored as the custom mode. "On Room perimeter" is then simply a custom offset of 0.
    const bool on_perimeter = perimeter && offsets[*offset] == QLatin1String("On Room perimeter");
    const bool custom = perimeter || offsets[*offset].startsWith(QLatin1String("Custom"));
    item().finish_offset_mode = custom ? QStringLiteral("custom") : QStringLiteral("source_half_footprint");
    if (on_perimeter)
        item().finish_custom_offset = 0.0;
    if (custom && !on_perimeter) {
        const double current = mf::finite_or_zero(item().finish_custom_offset);
        const double preset = current > 0.0 ? length_to_display(current, system) : (perimeter ? 0.0 : 0.05);
        const std::optional<double> typed = win.prompts.number(
            &win, title(), QStringLiteral("Finish layer offset (%1):").arg(length_unit_label(system)), preset,
            0.0, 100000.0, 3);
        if (!typed)
            return false;
        // The limits apply to the number as typed, in the displayed unit, before it is converted
        // for storage. A value that is not finite becomes 0.
        item().finish_custom_offset =
            length_from_display(std::clamp(mf::finite_or_zero(*typed), 0.0, 100000.0), system);
    }

    // The lowest height allowed depends on the method: 0.001 for an outline, which has no wall to
    // take a height from, and 0 for source Walls. The limit is in the displayed unit and is
    // applied again after the prompt.
    const auto ask_height = [&](double minimum) -> bool {
        const double current = mf::finite_or_zero(item().finish_custom_height);
        const double preset = current > 0.0 ? length_to_display(current, system) : 3.0;
        const std::optional<double> typed = win.prompts.number(
            &win, title(), QStringLiteral("Finish layer height (%1):").arg(length_unit_label(system)), preset,
            minimum, 100000.0, 3);
        if (!typed)
            return false;
        item().finish_custom_height =
            length_from_display(std::clamp(mf::finite_or_zero(*typed), minimum, 100000.0), system);
        return true;
    };
    if (perimeter) {
        item().finish_height_mode = QStringLiteral("custom");
        if (!ask_height(0.001))
            return false;
        // The outline's height also becomes the item's own height, as no source Wall will supply
        // one later.
        item().height = item().finish_custom_height;
        return true;
    }
    const QStringList heights{QStringLiteral("Same as source wall"), QStringLiteral("Custom height")};
    const std::optional<int> height = choose(win, QStringLiteral("Height:"), heights, 0);
    if (!height)
        return false;
    const bool custom_height = heights[*height].startsWith(QLatin1String("Custom"));
    // With "source" an earlier custom height stays on the item but has no effect on the run, since
    // the action reads it only in custom mode.
    item().finish_height_mode = custom_height ? QStringLiteral("custom") : QStringLiteral("source");
    if (custom_height && !ask_height(0.0))
        return false;
    return true;
}

// nullopt means that there were no Rooms or the dialog was not accepted. An OK with nothing
// checked gives an empty set instead, which the action reports in its own way.
std::optional<std::set<QString>> _prompt_auto_finish_room_scope(KelvoranQt& win)
{
    const std::vector<std::size_t> candidates = finishes::room_candidates(win);
    if (candidates.empty()) {
        inform(win,
               QStringLiteral("No Rooms measurements were found on this page.\n\nRun Auto Rooms first or "
                              "draw Rooms manually."));
        return std::nullopt;
    }
    const std::vector<RoomGroup> groups =
        room_groups(win, candidates, selection_controller::current_selected_measurement_ids(win));
    CheckListDialog box(
        &win,
        QStringLiteral("Checked Rooms will receive finish layers around their room-side wall "
                       "length.\nIf Rooms were selected on the plan, only those Rooms are checked "
                       "by default."),
        QStringLiteral("auto_finish_rooms"));
    // Rows cannot be highlighted here, so the check box alone decides. This has to come before the
    // rows are added.
    box.list->setSelectionMode(QAbstractItemView::NoSelection);
    for (const RoomGroup& group : groups) {
        QListWidgetItem* row =
            box.add_row(QStringLiteral("%1 (%2 rooms, %3)")
                            .arg(group.name)
                            .arg(group.rooms.size())
                            .arg(format_area(group.area, win.standard_section().unit_system, 2)),
                        group.preselected);
        // The key travels with the row, because two groups may show the same name.
        row->setData(Qt::UserRole, group.key);
    }
    const auto count = [&box] {
        int checked = 0;
        for (int i = 0; i < box.list->count(); ++i)
            checked += box.list->item(i)->checkState() == Qt::Checked ? 1 : 0;
        box.count->setText(QStringLiteral("%1 / %2 Rooms checked").arg(checked).arg(box.list->count()));
    };
    box.follow(count);
    if (!win.prompts.run_dialog || win.prompts.run_dialog(box.dialog) != QDialog::Accepted)
        return std::nullopt;
    std::set<QString> keys;
    for (int i = 0; i < box.list->count(); ++i) {
        if (box.list->item(i)->checkState() == Qt::Checked)
            keys.insert(box.list->item(i)->data(Qt::UserRole).toString());
    }
    return keys;
}

// Groups the offered Walls by item and returns the measurement ids of the chosen groups. nullopt
// means not accepted; an empty set means that nothing was chosen.
std::optional<std::set<int>> _prompt_auto_finish_source_wall_scope(KelvoranQt& win,
                                                                   const std::vector<std::size_t>& walls)
{
    struct Group
    {
        QString name;
        std::vector<int> ids;
        double length_m = 0.0;
    };
    std::vector<Group> groups;
    // Maps an item index to a position in groups, with -1 for Walls without an item. Positions
    // stay right while the vector grows, where references would not.
    std::map<int, std::size_t> by_item;
    const QuantityEngine engine(win, quantity_controller::quantity_cache(win));
    for (const std::size_t at : walls) {
        const Measurement& wall = win.takeoff_section().measurements[at];
        const Item* item = item_of(win, wall);
        const int key = item != nullptr ? wall.item_idx : -1;
        auto found = by_item.find(key);
        if (found == by_item.end()) {
            // The position has to be stored before the push_back, when the size is still the index
            // the new group will get.
            found = by_item.emplace(key, groups.size()).first;
            groups.push_back({item != nullptr ? item->name : QStringLiteral("Wall"), {}, 0.0});
        }
        Group& group = groups[found->second];
        if (wall.id >= 0)
            group.ids.push_back(wall.id);
        const double length = engine._wall_polyline_length_m(wall);
        group.length_m += std::isfinite(length) ? std::max(0.0, length) : 0.0;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        return a.name.toCaseFolded() < b.name.toCaseFolded();
    });

    CheckListDialog box(
        &win,
        QStringLiteral("Checked source Wall types will receive finish layers where they border the "
                       "selected Rooms.\nEach row represents one Wall item/type and includes all "
                       "matching measurements. Clear all, then check only the types you want."),
        QStringLiteral("auto_finish_walls"));
    box.dialog.setModal(true);
    // The height grows by 30 per row between fixed limits: 4 rows would need 270 and get 360, 10
    // rows get 450, and 25 rows would need 900 and get 720.
    box.dialog.resize(760, std::min(720, std::max(360, 150 + 30 * static_cast<int>(groups.size()))));
    box.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        QListWidgetItem* row =
            box.add_row(QStringLiteral("%1 (%2 walls, %3)")
                            .arg(groups[g].name)
                            .arg(groups[g].ids.size())
                            .arg(format_length(groups[g].length_m, win.standard_section().unit_system, 2)),
                        true);
        // The row keeps the position of its group, which is final because the sorting is done
        // before the first row is made.
        row->setData(Qt::UserRole, static_cast<int>(g));
    }
    const auto chosen_rows = [&box] {
        std::vector<int> rows;
        for (int i = 0; i < box.list->count(); ++i) {
            QListWidgetItem* row = box.list->item(i);
            // A highlighted row counts as chosen even when its box is not checked. To leave a type
            // out, both its check mark and its highlight have to go.
            if (row->checkState() == Qt::Checked || row->isSelected())
                rows.push_back(row->data(Qt::UserRole).toInt());
        }
        return rows;
    };
    const auto count = [&box, &groups, chosen_rows] {
        std::size_t ids = 0;
        const std::vector<int> rows = chosen_rows();
        for (const int g : rows)
            ids += groups[static_cast<std::size_t>(g)].ids.size();
        box.count->setText(QStringLiteral("%1 / %2 Wall types checked (%3 Walls)")
                               .arg(rows.size())
                               .arg(box.list->count())
                               .arg(ids));
    };
    box.follow(count);
    if (!win.prompts.run_dialog || win.prompts.run_dialog(box.dialog) != QDialog::Accepted)
        return std::nullopt;
    std::set<int> ids;
    for (const int g : chosen_rows()) {
        for (const int id : groups[static_cast<std::size_t>(g)].ids)
            ids.insert(id);
    }
    return ids;
}

void action_auto_finish_layers(KelvoranQt& win)
{
    const double s = current_scale(win);
    // Written as a negation so that NaN ends the run too. This comes before any question, as
    // offsets and heights in metres cannot be placed on the page without a scale.
    if (!(s > 0.0)) {
        guarded_step(win, nullptr, [&win] { scale_controller::show_set_scale_button(win); });
        set_status(win, QStringLiteral("Auto Finish Layers: set the PDF scale first."));
        return;
    }
    const std::optional<QString> method = _prompt_auto_finish_creation_mode(win);
    if (!method)
        return;
    const int chosen = finish_layer_tool::_choose_finish_layer_target_item(win);
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= win.takeoff_section().items.size())
        return;
    // The index is good only for now. From here on the uid stands for the item, and the index is
    // worked out again wherever it is needed.
    const std::uint64_t target_uid = win.takeoff_section().items[static_cast<std::size_t>(chosen)].uid();
    // The run's one undo step comes before the settings write the item, so an Undo gives back the
    // settings its earlier layers were measured with, not only removes the new layers. A run that
    // ends before creating anything takes its step back: its answered settings stay, as they would
    // without a step, and the next Undo still reaches the last run that made layers.
    RunStep run_step(win);
    if (!_configure_auto_finish_layer_target_item(win, chosen, *method))
        return;
    int target = finish_layer_tool::item_index_of_identity(win, target_uid);
    if (target < 0)
        target = chosen;
    // A copy taken after the questions, so it holds the answers and later changes to the items do
    // not reach this run.
    const Item settings_item = win.takeoff_section().items[static_cast<std::size_t>(target)];
    finishes::AutoFinishSettings settings;
    settings.pxpm = s;
    settings.net_basis = settings_item.finish_area_basis == QLatin1String("net_snapshot");
    if (settings_item.finish_offset_mode == QLatin1String("custom"))
        settings.custom_offset_m = std::max(0.0, mf::finite_or_zero(settings_item.finish_custom_offset));
    // The custom height stays unset unless it was chosen, and unset differs from 0.0: only an
    // unset one lets the item's height be filled from the first source Wall further down.
    if (settings_item.finish_height_mode == QLatin1String("custom"))
        settings.custom_height_m = std::max(0.0, mf::finite_or_zero(settings_item.finish_custom_height));
    settings.owner = owner_of(settings_item);

    const std::optional<std::set<QString>> scope = _prompt_auto_finish_room_scope(win);
    if (!scope) {
        set_status(win, QStringLiteral("Auto Finish Layers: no Rooms selected."));
        return;
    }
    std::vector<std::size_t> rooms;
    // The candidates are collected again after the dialog and matched by group key, since the
    // dialog returns keys and not positions.
    for (const std::size_t at : finishes::room_candidates(win)) {
        if (scope->count(auto_finish_room_group_key(win.takeoff_section().measurements[at],
                                                    win.takeoff_section().items)) != 0)
            rooms.push_back(at);
    }
    if (rooms.empty()) {
        inform(win,
               QStringLiteral("No selected Room measurements were found on the current page after the Room "
                              "selection step."));
        set_status(win,
                   QStringLiteral("Auto Finish Layers: no selected Rooms measurements found on this page."));
        return;
    }
    std::vector<finishes::AutoFinishRoom> room_copies;
    for (const std::size_t at : rooms)
        room_copies.push_back({win.takeoff_section().measurements[at]});

    const QuantityEngine engine(win, quantity_controller::quantity_cache(win));
    // This engine works on the live window and its cache, so it belongs to the GUI thread. The
    // outline method uses it for its openings, the Wall method only to prepare the Walls.
    const Openings openings{engine, s};
    const auto piece_openings = [&openings](const PointList& piece, int wall, const QString& pdf, int page) {
        std::set<int> walls;
        if (wall >= 0)
            walls.insert(wall);
        return openings(piece, walls, pdf, page);
    };

    if (*method == QLatin1String("room_perimeter")) {
        // Layers the target item already has, by PDF and page, so that the queue knows what is
        // there. Layers of other items are left out here altogether.
        std::map<std::pair<QString, int>, finishes::ExistingFinishLayers> existing;
        for (const Measurement& m : win.takeoff_section().measurements) {
            const Item* item = item_of(win, m);
            if (item == nullptr || item->uid() != target_uid || !is_finish_layer_wall_measurement(win, m))
                continue;
            finishes::ExistingFinishLayers& own = existing[{m.pdf_path, m.page_index}];
            own.keys.insert(finishes::finish_layer_segment_key(m, win.takeoff_section().items));
            // Comparing i + 1 with the size is safe for an empty list, where size() - 1 would wrap
            // round to a huge number. Four points give three segments.
            for (std::size_t i = 0; i + 1 < m.points.size(); ++i)
                own.segments.emplace_back(m.points[i], m.points[i + 1]);
        }
        const std::vector<AutoFinishPayload> pending = finishes::queue_auto_finish_room_perimeter(
            room_copies, settings, std::move(existing), piece_openings);
        if (pending.empty()) {
            inform(win,
                   QStringLiteral("No finish layer segments were created from the selected Room perimeters."
                                  "\n\nSelected Rooms: %1\n\nCheck that the selected Rooms have closed Area "
                                  "geometry and that Finish height is greater than zero.")
                       .arg(rooms.size()));
            set_status(win, QStringLiteral("Auto Finish Layers: no Room perimeter segments were created."));
            return;
        }
        // Set before the first layer is added: from then on the undo step describes a real change
        // and must not be taken back.
        run_step.keep();
        create_measurements(win, pending, target, target_uid, settings.net_basis);
        return;
    }

    const WallSearch search = find_source_walls(win, rooms, s);
    if (search.offered.empty()) {
        inform(win,
               QStringLiteral("No source Wall measurements were found for the selected Rooms.\n\nSelected "
                              "Rooms: %1\nAll Wall measurements in project: %2\n\nNormal source Wall "
                              "measurements in project: %3\n\nFinish layer creation needs normal Wall "
                              "measurements on the same PDF as the selected Rooms. Finish Layer measurements "
                              "themselves are not used as source Walls.")
                   .arg(rooms.size())
                   .arg(search.all_walls)
                   .arg(search.normal_walls));
        set_status(
            win, QStringLiteral("Auto Finish Layers: no source Wall measurements found for selected Rooms."));
        return;
    }
    const std::optional<std::set<int>> wall_ids = _prompt_auto_finish_source_wall_scope(win, search.offered);
    if (!wall_ids) {
        set_status(win, QStringLiteral("Auto Finish Layers: cancelled."));
        return;
    }
    std::vector<finishes::AutoFinishWall> walls;
    for (const std::size_t at : search.offered) {
        const Measurement& wall = win.takeoff_section().measurements[at];
        if (wall_ids->count(wall.id) == 0)
            continue;
        // The Wall's effective item gives its thickness, for the half footprint offset, and its
        // height, for "Same as source wall". Both are worked out here because they need the live
        // engine.
        const Item source_item = engine._finish_layer_effective_source_item(wall);
        finishes::AutoFinishWall copy;
        copy.id = wall.id;
        copy.pdf = wall.pdf_path;
        copy.page = wall.page_index;
        copy.points = wall.points;
        // A missing, negative or non-finite width becomes 0, so the geometry gets no invalid
        // number.
        copy.footprint_m = std::max(0.0, mf::finite_or_zero(wall_footprint_width(source_item)));
        copy.height_m =
            std::max(0.0, mf::finite_or_zero(engine._source_wall_height_for_finish_layer(wall, source_item)));
        copy.blocking_walls = finishes::end_cap_blocking_walls(win, at);
        walls.push_back(std::move(copy));
    }
    if (walls.empty()) {
        set_status(win, QStringLiteral("Auto Finish Layers: no source Walls selected."));
        return;
    }

    // Unlike the outline method, this takes the keys of every finish layer on the current page,
    // whatever its item, but segments only from the target item's own layers.
    finishes::ExistingFinishLayers existing;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (!win.pdf_section().current_pdf || m.pdf_path != *win.pdf_section().current_pdf ||
            m.page_index != win.pdf_section().current_page || !is_finish_layer_wall_measurement(win, m))
            continue;
        existing.keys.insert(finishes::finish_layer_segment_key(m, win.takeoff_section().items));
        if (item_of(win, m)->uid() != target_uid)
            continue;
        for (std::size_t i = 0; i + 1 < m.points.size(); ++i)
            existing.segments.emplace_back(m.points[i], m.points[i + 1]);
    }
    // The geometry works on a worker over copies: the rooms, the walls and the take-off the
    // opening summaries read. Only the measurements are made here, on the GUI thread.
    auto input = std::make_shared<WorkerInput>();
    // The input, the cancel flag and the progress counter are shared pointers that the worker's
    // callable holds by value, so they live as long as either side needs them.
    input->rooms = room_copies;
    input->walls = std::move(walls);
    input->settings = settings;
    input->existing = std::move(existing);
    input->state.items = win.takeoff_section().items;
    input->state.measurements = win.takeoff_section().measurements;
    // The registry holds open documents and is not copied: the summaries need its keys, names
    // and scales only.
    input->state._pdf_state.order = win.pdf_section()._pdf_state.order;
    for (const auto& [pdf_key, name] : win.pdf_section()._pdf_state.display_names())
        input->state._pdf_state.set_display_name(pdf_key, name);
    input->state._pdf_state.set_scales(win.pdf_section()._pdf_state.scales());
    input->state.page_floor_heights = win.pdf_section().page_floor_heights;
    input->state.current_pdf = win.pdf_section().current_pdf;
    input->state.current_page = win.pdf_section().current_page;
    // Taken from the input because the local list was moved into it and can no longer be counted.
    const std::size_t wall_count = input->walls.size();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // Written by the worker and read by the timer on the GUI thread, hence atomic.
    auto reached = std::make_shared<std::atomic<std::size_t>>(0);
    // Remembered before the worker starts. If the project's generation differs afterwards, the
    // copied Rooms and Walls may no longer belong to it, and the result is dropped.
    const auto generation = win._change_notices.project_generation;
    const QString progress_name = QStringLiteral("auto_finish_layers_progress");
    const auto progress_text = [count = rooms.size()](std::size_t k) {
        // The worker counts from zero: with 5 Rooms, 0 reads as "room 1 of 5", and a final 5 is
        // held at "room 5 of 5".
        return QStringLiteral("Auto Finish Layers: room %1 of %2").arg(std::min(k + 1, count)).arg(count);
    };
    // The worker must not touch widgets, so this timer fetches its progress every 100 ms. The box
    // is looked up by name each time, as it need not exist at that moment.
    QTimer follow;
    QObject::connect(&follow, &QTimer::timeout, &win, [&win, reached, progress_name, progress_text] {
        if (auto* box = win.findChild<QProgressDialog*>(progress_name))
            box->setLabelText(progress_text(reached->load()));
    });
    follow.start(100);
    QPointer<KelvoranQt> alive(&win);
    const std::optional<WorkerOutput> solved = auto_worker::run_with_progress(
        win, {title(), progress_text(0), progress_name, 300}, cancel,
        [input, cancel, reached]() { return solve(*input, *cancel, *reached); });
    follow.stop();
    if (!alive || !solved)
        return;
    // The result's flag covers a stop during the queue stage; the shared flag also catches a
    // Cancel that came while later stages were running to their end.
    if (solved->cancelled || cancel->load()) {
        set_status(win, QStringLiteral("Auto Finish Layers: cancelled."));
        return;
    }
    if (win._change_notices.project_generation != generation) {
        set_status(win,
                   QStringLiteral("Auto Finish Layers: the project changed while the layers were worked out; "
                                  "nothing was created."));
        return;
    }
    // Only for heights taken from the source Walls, and only if the item has no positive height
    // yet: 0 becomes 2.75 when the first Wall is 2.75 high, while 3.0 stays 3.0.
    if (!settings.custom_height_m && solved->first_wall_height_m > 0.0) {
        const int index = finish_layer_tool::item_index_of_identity(win, target_uid);
        if (index >= 0 &&
            !(mf::finite_or_zero(win.takeoff_section().items[static_cast<std::size_t>(index)].height) > 0.0))
            win.takeoff_section().items[static_cast<std::size_t>(index)].height = solved->first_wall_height_m;
    }
    if (!solved->queued_any) {
        inform(win, QStringLiteral(
                        "No finish layer segments were created.\n\nSelected Rooms: %1\nSelected source "
                        "Walls: %2\n\nThe selected Walls did not intersect the selected Room boundaries "
                        "closely enough. Try selecting fewer Rooms/Walls, or use a custom offset if "
                        "source wall footprint thickness is missing.")
                        .arg(rooms.size())
                        .arg(wall_count));
        set_status(win, QStringLiteral("Auto Finish Layers: no room-adjacent wall segments were created."));
        return;
    }
    const std::vector<AutoFinishPayload>& clipped = solved->payloads;
    if (clipped.empty()) {
        set_status(win, QStringLiteral(
                            "Auto Finish Layers: no room-adjacent wall segments remained after cleanup."));
        return;
    }
    run_step.keep();
    create_measurements(win, clipped, target, target_uid, settings.net_basis);
}

} // namespace kelvoran::ui::auto_finish_controller
