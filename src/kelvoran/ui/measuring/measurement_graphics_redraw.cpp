#include "kelvoran/ui/measuring/measurement_graphics_internal.h"

#include "kelvoran/base/logging_utils.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/measurement_visibility.h"
#include "kelvoran/project/display_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_graphics.h"
#include "kelvoran/ui/measuring/measurement_graphics_state.h"
#include "kelvoran/ui/measuring/measurement_label_layout.h"
#include "kelvoran/ui/measuring/plan_previews.h"
#include "kelvoran/ui/pdf/graphics.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace kelvoran::ui::measurement_graphics {

using namespace internal;

namespace internal {

// Puts a measurement's new graphics, drawn on no scene, where its old ones stand. The old graphics
// are matched with the new ones of their kind in drawing order; a matched old graphic takes the new
// drawing and keeps its place in the stacking order, and the new one goes to discarded without ever
// having been on the scene (which would cost it a search of the scene's lists to come off again).
// The others go on the scene. A new graphic with no match is
// stacked before the next old graphic kept (or, past the last, before the old ones left or the
// graphic place_if_new names), and old graphics with no match go to replaced. A focus change that
// adds or drops a label thus moves that label alone: each move costs the scene a pass over every
// graphic of the page.
void take_old_places(QGraphicsScene* scene, QList<QGraphicsItem*>& graphics, const QList<QGraphicsItem*>& old,
                     QList<QGraphicsItem*>& replaced, QList<QGraphicsItem*>& discarded,
                     const std::function<QGraphicsItem*()>& place_if_new)
{
    const auto usable = [scene](const QGraphicsItem* g) {
        return g != nullptr && g->scene() == scene && g->parentItem() == nullptr;
    };
    QList<QGraphicsItem*> waiting;
    const auto stack_waiting_before = [&waiting](QGraphicsItem* place) {
        for (QGraphicsItem* graphic : std::as_const(waiting))
            graphic->stackBefore(place);
        waiting.clear();
    };
    qsizetype next_old = 0;
    for (qsizetype k = 0; k < graphics.size(); ++k) {
        QGraphicsItem* fresh = graphics[k];
        qsizetype match = next_old;
        while (match < old.size() && !(usable(old[match]) && old[match]->type() == fresh->type()))
            ++match;
        if (match == old.size()) {
            scene->addItem(fresh);
            waiting << fresh;
            continue;
        }
        for (qsizetype m = next_old; m < match; ++m)
            replaced << old[m];
        next_old = match + 1;
        QGraphicsItem* kept = old[match];
        stack_waiting_before(kept);
        if (adopt_drawing(kept, fresh)) {
            discarded << fresh;
            graphics[k] = kept;
        } else {
            scene->addItem(fresh);
            fresh->stackBefore(kept);
            replaced << kept;
        }
    }
    QGraphicsItem* place = nullptr;
    for (qsizetype m = next_old; m < old.size(); ++m) {
        if (place == nullptr && usable(old[m]))
            place = old[m];
        replaced << old[m];
    }
    if (waiting.isEmpty())
        return;
    if (place == nullptr && place_if_new)
        place = place_if_new();
    if (usable(place))
        stack_waiting_before(place);
}

} // namespace internal

namespace {

// Where a graphic drawn anew goes, as the rebuild would put it: before the first graphic of the next
// measurement drawn.
QGraphicsItem* next_drawn_graphic(const KelvoranQt& win, std::size_t index)
{
    for (std::size_t j = index + 1; j < win.takeoff_section().measurements.size(); ++j) {
        const auto next = win._graphics_by_mid.find(win.takeoff_section().measurements[j].id);
        if (next != win._graphics_by_mid.end() && !next->second.isEmpty())
            return next->second.front();
    }
    return nullptr;
}

// Removes what take_old_places left: the discarded, which are on no scene, and the replaced.
void remove_left_over(QGraphicsScene* scene, const QList<QGraphicsItem*>& discarded,
                      const QList<QGraphicsItem*>& replaced)
{
    for (QGraphicsItem* graphic : discarded) {
        if (graphic != nullptr && graphic->scene() == nullptr)
            delete graphic;
        else
            remove_graphic(scene, graphic);
    }
    for (QGraphicsItem* graphic : replaced) {
        try {
            remove_graphic(scene, graphic);
        } catch (...) {
            // A graphic that cannot be removed is skipped.
        }
    }
}

} // namespace

void redraw_measurements(KelvoranQt& win, const std::set<int>& ids)
{
    win._graphics_ui->pick_index.reset();
    finish_page_rebuild(win);
    QGraphicsScene* scene = win.scene;
    if (scene == nullptr || !win.pdf_section().current_pdf) {
        redraw_page_measurements(win);
        return;
    }
    PerfTimer timer("redraw_measurements", [&] {
        return PerfFields{{"measurements", static_cast<int>(ids.size())},
                          {"graphics", static_cast<int>(win._graphics_by_mid.size())}};
    });
    std::set<int> touched = ids;
    try {
        const std::set<int> selected = selected_measurement_ids(win);
        touched.insert(selected.begin(), selected.end());
    } catch (...) {
        // The selection read fails: the scene's selection is cleared below all the same.
    }
    prepare_wide_scene_change(scene, static_cast<qsizetype>(touched.size()));
    // A rebuild leaves no outline and nothing selected in the scene.
    remove_selection_outline_items(win);
    guarded_step(win, nullptr, [scene] { scene->clearSelection(); });

    const PassInputs in = gather_pass_inputs(win);
    const mv::FocusSets sets = window_focus_sets(win);
    // The old graphics go once every new one has taken its place before them: the scene renumbers
    // its stacking order after a removal, which would cost a sort per measurement.
    QList<QGraphicsItem*> replaced;
    // New graphics whose drawing an old one took: the last ones the scene got.
    QList<QGraphicsItem*> discarded;
    std::set<int> visited;
    for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i) {
        const Measurement& m = win.takeoff_section().measurements[i];
        if (touched.count(m.id) == 0 || !visited.insert(m.id).second)
            continue;
        QList<QGraphicsItem*> old;
        if (auto found = win._graphics_by_mid.find(m.id); found != win._graphics_by_mid.end()) {
            old = std::move(found->second);
            win._graphics_by_mid.erase(found);
        }
        win._graphics_ui->styled_entries.erase(m.id);
        const bool drawn = drawable(win, m, sets);
        QList<QGraphicsItem*> graphics;
        if (drawn) {
            try {
                graphics = draw_measurement(win, static_cast<int>(i), in, false);
            } catch (...) {
                // This measurement is left undrawn; the others still are.
                graphics.clear();
            }
        }
        take_old_places(scene, graphics, old, replaced, discarded,
                        [&win, i] { return next_drawn_graphic(win, i); });
        if (!graphics.isEmpty())
            win._graphics_by_mid[m.id] = std::move(graphics);
    }
    // Ids that no measurement has any more.
    for (const int id : touched) {
        if (visited.count(id) > 0)
            continue;
        if (auto found = win._graphics_by_mid.find(id); found != win._graphics_by_mid.end()) {
            replaced << found->second;
            win._graphics_by_mid.erase(found);
        }
        win._graphics_ui->styled_entries.erase(id);
    }
    remove_left_over(scene, discarded, replaced);
    // As after the rebuild: the edited measurement's label and outline, then the pass, which the
    // entries left alone do not need.
    if (const Measurement* edited = edited_measurement_on_page(win))
        keep_edit_label(win, *edited, true);
    // The pass also ends the lit look of a summary table row's measurement.
    if (win._graphics_ui->_active_highlight_mid)
        touched.insert(*win._graphics_ui->_active_highlight_mid);
    if (win._drag_handle == nullptr)
        guarded_step(win, "_restore_item_opacities",
                     [&win, &touched] { restore_item_opacities_of(win, touched); });
}

namespace {

std::size_t shape_hash(const Measurement& m)
{
    std::size_t seed = qHashBits(m.points.data(), m.points.size() * sizeof(Point));
    if (m.holes) {
        seed = qHashMulti(seed, m.holes->size());
        for (const PointList& hole : *m.holes)
            seed = qHashMulti(seed, qHashBits(hole.data(), hole.size() * sizeof(Point)));
    }
    return seed;
}

} // namespace

void redraw_after_visibility_change(KelvoranQt& win)
{
    finish_page_rebuild(win);
    const mv::FocusSets sets = window_focus_sets(win);
    const QString key = drawing_key(win, current_label_policy(win), sets);
    if (win.scene == nullptr || !win.pdf_section().current_pdf ||
        key != win.scene->property(kDrawnWith).toString()) {
        redraw_page_measurements(win);
        return;
    }
    std::set<int> ids;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (on_current_page(win, m) && drawable(win, m, sets) != (win._graphics_by_mid.count(m.id) > 0))
            ids.insert(m.id);
    }
    redraw_measurements(win, ids);
}

void redraw_after_focus_change(KelvoranQt& win)
{
    finish_page_rebuild(win);
    const mv::FocusSets sets = window_focus_sets(win);
    const ml::LabelPolicy policy = current_label_policy(win);
    QGraphicsScene* scene = win.scene;
    const QVariant drawn_focus = scene != nullptr ? scene->property(kDrawnFocus) : QVariant();
    if (scene == nullptr || !win.pdf_section().current_pdf || !drawn_focus.isValid() ||
        drawing_key(win, policy, sets, false) != scene->property(kDrawnWithoutFocus).toString()) {
        redraw_page_measurements(win);
        return;
    }
    const QList<int> was = drawn_focus.value<QList<int>>();
    const std::set<int> before(was.begin(), was.end());
    // The items that came into focus or left it. Their measurements are drawn again: their labels
    // may follow the focus, and the layer the pass raised them to is not lowered by it.
    std::set<int> moved;
    std::set_symmetric_difference(before.begin(), before.end(), policy.focus_items.begin(),
                                  policy.focus_items.end(), std::inserter(moved, moved.end()));
    std::set<int> ids;
    if (!moved.empty()) {
        for (const Measurement& m : win.takeoff_section().measurements) {
            if (moved.count(m.item_idx) > 0 && on_current_page(win, m))
                ids.insert(m.id);
        }
    }
    // The redraw also gives the measurements selected before their look without the selection, as
    // the rebuild would; then every entry takes the look of the new focus.
    redraw_measurements(win, ids);
    note_drawn_with(win, policy, sets);
    if (win._drag_handle == nullptr)
        guarded_step(win, "_restore_item_opacities", [&win] { restore_item_opacities(win); });
}

namespace {

bool is_hole_outline(const QGraphicsItem* graphic)
{
    return graphic->data(SLOT_PART).toString() == QLatin1String(TAG_HOLE_OUTLINE);
}

// Gives or takes the label of each measurement of ids, whose shapes stand as the new mode draws
// them too: drawing thousands of them again, as the rebuild does, costs many times the labels. A
// label that comes goes last in the entry's drawing order before the hole outlines, where
// draw_measurement puts it, and on top of the scene's labels: the layout keeps the labels shown
// apart, and reads them in the registry's order, so their stacking among themselves shows nothing.
void relabel_measurements(KelvoranQt& win, const std::set<int>& ids)
{
    QGraphicsScene* scene = win.scene;
    win._graphics_ui->pick_index.reset();
    prepare_wide_scene_change(scene, static_cast<qsizetype>(ids.size()));
    const PassInputs in = gather_pass_inputs(win);
    QList<QGraphicsItem*> gone;
    for (std::size_t i = 0; i < win.takeoff_section().measurements.size(); ++i) {
        const int id = win.takeoff_section().measurements[i].id;
        if (ids.count(id) == 0)
            continue;
        const auto found = win._graphics_by_mid.find(id);
        if (found == win._graphics_by_mid.end() || found->second.isEmpty())
            continue;
        QList<QGraphicsItem*>& entry = found->second;
        win._graphics_ui->styled_entries.erase(id);
        const auto label =
            std::find_if(entry.begin(), entry.end(), [](QGraphicsItem* g) { return is_label_graphic(g); });
        if (label != entry.end()) {
            const std::optional<QRectF> marker = measurement_label_layout::label_marker(*label);
            gone << *label;
            entry.erase(label);
            if (marker && !entry.isEmpty())
                measurement_label_layout::set_unlabelled_marker(entry.front(), marker);
            continue;
        }
        QGraphicsItem* fresh = nullptr;
        try {
            fresh = draw_measurement_label(win, static_cast<int>(i), in);
        } catch (...) {
            // Left without a label, as a failed drawing leaves the measurement undrawn.
            fresh = nullptr;
        }
        if (fresh == nullptr)
            continue;
        measurement_label_layout::set_unlabelled_marker(entry.front(), std::nullopt);
        scene->addItem(fresh);
        entry.insert(std::find_if(entry.begin(), entry.end(), is_hole_outline), fresh);
    }
    // From the last added on, as the scene finds those near the end of its list first.
    for (auto it = gone.crbegin(); it != gone.crend(); ++it) {
        try {
            remove_graphic(scene, *it);
        } catch (...) {
            // Skipped.
        }
    }
}

} // namespace

void redraw_after_label_mode_change(KelvoranQt& win)
{
    finish_page_rebuild(win);
    const mv::FocusSets sets = window_focus_sets(win);
    const ml::LabelPolicy policy = current_label_policy(win);
    ml::LabelPolicy drawn = policy;
    drawn.mode = win._graphics_ui->drawn_label_mode;
    drawn.tools = win._graphics_ui->drawn_label_tools;
    QGraphicsScene* scene = win.scene;
    if (scene == nullptr || !win.pdf_section().current_pdf ||
        drawing_key(win, drawn, sets) != scene->property(kDrawnWith).toString()) {
        redraw_page_measurements(win);
        return;
    }
    // The measurements whose label the new mode gives or takes; the selected ones and the one in
    // vertex edit keep theirs in every mode.
    std::set<int> selected;
    try {
        selected = selected_measurement_ids(win);
    } catch (...) {
        selected.clear();
    }
    std::set<int> ids;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (!drawable(win, m, sets))
            continue;
        const Item* item = item_of(win, m);
        ml::LabelSubject subject;
        subject.item_index = m.item_idx;
        subject.item_hidden = false;
        subject.selected_or_edited = selected.count(m.id) > 0 || (win._edit_mid && *win._edit_mid == m.id);
        subject.tool_key = ml::measurement_label_tool_key(m, item);
        if (ml::should_build_label(drawn, subject) != ml::should_build_label(policy, subject))
            ids.insert(m.id);
    }
    relabel_measurements(win, ids);
    // The selected ones are drawn again without their selection, as the rebuild leaves them.
    redraw_measurements(win, {});
    note_drawn_with(win, policy, sets);
    // The earthworks' labels follow the mode too, as the rebuild draws them.
    guarded_step(win, "_rebuild_earthwork_graphics", [&win] { earthwork_graphics::rebuild_graphics(win); });
    // The look of every entry may follow the mode (the tools mode dims what it does not label).
    if (win._drag_handle == nullptr)
        guarded_step(win, "_restore_item_opacities", [&win] { restore_item_opacities(win); });
}

PageReadings page_readings(const KelvoranQt& win)
{
    PageReadings readings;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (!on_current_page(win, m))
            continue;
        readings.shapes.emplace(m.id, shape_hash(m));
        readings.values.emplace(m.id, m.value);
    }
    readings.linked_opening_m2 = linked_opening_areas(win);
    return readings;
}

namespace {

// The drawing and the quantity engine reach an area by different roads and may differ in the last
// bits, which no label shows; NaN stays NaN.
bool same_reading(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (a == b)
        return true;
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

} // namespace

std::set<int> changed_readings(const KelvoranQt& win, const PageReadings& before)
{
    const PageReadings now = page_readings(win);
    std::set<int> changed;
    const auto compare = [&changed](const std::unordered_map<int, double>& a,
                                    const std::unordered_map<int, double>& b) {
        for (const auto& [id, value] : a) {
            const auto other = b.find(id);
            if (other == b.end() || !same_reading(value, other->second))
                changed.insert(id);
        }
    };
    for (const auto& [id, shape] : before.shapes) {
        const auto other = now.shapes.find(id);
        if (other == now.shapes.end() || other->second != shape)
            changed.insert(id);
    }
    for (const auto& [id, shape] : now.shapes) {
        if (before.shapes.count(id) == 0)
            changed.insert(id);
    }
    compare(before.values, now.values);
    compare(now.values, before.values);
    compare(before.linked_opening_m2, now.linked_opening_m2);
    compare(now.linked_opening_m2, before.linked_opening_m2);
    return changed;
}

bool redraw_single_measurement(KelvoranQt& win, int index)
{
    win._graphics_ui->pick_index.reset();
    finish_page_rebuild(win);
    if (index < 0 || static_cast<std::size_t>(index) >= win.takeoff_section().measurements.size())
        return false;
    QGraphicsScene* scene = win.scene;
    const int id = win.takeoff_section().measurements[static_cast<std::size_t>(index)].id;
    const bool edited = win._edit_mid && *win._edit_mid == id;
    if (edited && scene != nullptr) {
        // Labels the registry lost track of; those it holds go with its entry below, and removing
        // them here as well would free them twice.
        const auto registered = win._graphics_by_mid.find(id);
        QList<QGraphicsItem*> stray;
        for (QGraphicsItem* graphic : scene->items()) {
            if (graphic->parentItem() == nullptr && is_label_graphic(graphic) &&
                is_measurement_graphic(graphic) && graphic->data(SLOT_OWNER).toInt() == id &&
                (registered == win._graphics_by_mid.end() || !registered->second.contains(graphic)))
                stray << graphic;
        }
        for (QGraphicsItem* graphic : std::as_const(stray))
            remove_graphic(scene, graphic);
    }
    QList<QGraphicsItem*> old;
    if (const auto it = win._graphics_by_mid.find(id); it != win._graphics_by_mid.end()) {
        old = std::move(it->second);
        win._graphics_by_mid.erase(it);
    }
    win._graphics_ui->styled_entries.erase(id);
    const Measurement& m = win.takeoff_section().measurements[static_cast<std::size_t>(index)];
    if (!on_current_page(win, m) || item_of(win, m) == nullptr ||
        win.takeoff_section()._hidden_items.count(m.item_idx) > 0) {
        remove_left_over(scene, {}, old);
        if (on_current_page(win, m) && item_of(win, m) != nullptr)
            guarded_step(win, nullptr, [&win] { restore_item_opacities(win); });
        return false;
    }
    const PassInputs in = gather_pass_inputs(win);
    QList<QGraphicsItem*> graphics;
    try {
        graphics = draw_measurement(win, index, in, false);
    } catch (...) {
        remove_left_over(scene, {}, old);
        throw;
    }
    // The old graphics take the new drawing in place: a removal from the middle of the page and an
    // addition after it cost the scene a renumbering of every graphic's place.
    QList<QGraphicsItem*> replaced;
    QList<QGraphicsItem*> discarded;
    take_old_places(scene, graphics, old, replaced, discarded,
                    [&win, index] { return next_drawn_graphic(win, static_cast<std::size_t>(index)); });
    remove_left_over(scene, discarded, replaced);
    if (!graphics.isEmpty())
        win._graphics_by_mid[id] = std::move(graphics);
    // The look of the other entries does not depend on this one: the pass over its own entry
    // gives the same page as the whole pass.
    guarded_step(win, nullptr, [&win, id] { restore_item_opacities_of(win, id); });
    const Measurement& drawn = win.takeoff_section().measurements[static_cast<std::size_t>(index)];
    keep_edit_label(win, drawn, false);
    // A handle drag asks once it ends; a batch of automatic finishes asks once after the batch.
    const bool batch = win._suppress_polygon_finish_refresh || win._suppress_count_finish_refresh;
    if (!win._graphics_ui->_live_edit_redraw && !batch) {
        win.refresh_summaries();
        win.autosave_project();
    }
    if (edited) {
        if (!win._graphics_ui->_finish_overlap_focus_ids.empty())
            refresh_finish_overlap_review_markers(win);
        else
            show_measurement_selection_outline(win, drawn, true);
    }
    return true;
}

void ensure_edit_measurement_label_visible(KelvoranQt& win, const Measurement& m)
{
    finish_page_rebuild(win);
    if (!win._edit_mid || *win._edit_mid != m.id || win.scene == nullptr)
        return;
    QList<QGraphicsItem*>& entry = win._graphics_by_mid[m.id];
    const bool has_label =
        std::any_of(entry.begin(), entry.end(), [](QGraphicsItem* g) { return is_label_graphic(g); });
    if (!has_label) {
        try {
            const Item* item = item_of(win, m);
            const std::optional<Point> anchor = ml::measurement_label_anchor(m, item);
            if (item != nullptr && anchor) {
                ml::LabelTextContext context;
                context.unit_system = win.standard_section().unit_system;
                PassInputs values;
                values.engine.emplace(quantity_controller::engine(win));
                context.effective_value = effective_value_of(values, m);
                QGraphicsItemGroup* label = plan_previews::add_outline_label(
                    *win.scene, ml::fallback_measurement_label_text(m, *item, context),
                    QPointF(anchor->x, anchor->y), item_visuals::item_label_size(*item), true, 126.0,
                    ml::label_style_from_json(win.display_section()._measurement_label_style));
                tag_owner(label, m.id);
                entry << label;
            }
        } catch (...) {
            // The step ends silently.
        }
    }
    for (QGraphicsItem* graphic : std::as_const(entry)) {
        if (!is_label_graphic(graphic))
            continue;
        graphic->setVisible(true);
        graphic->setOpacity(1.0);
        graphic->setZValue(std::max(graphic->zValue(), 126.0));
    }
    if (entry.isEmpty())
        win._graphics_by_mid.erase(m.id);
}

void dedupe_measurement_labels(KelvoranQt& win, int id)
{
    finish_page_rebuild(win);
    const auto it = win._graphics_by_mid.find(id);
    if (it == win._graphics_by_mid.end())
        return;
    QList<QGraphicsItem*> shapes;
    QList<QGraphicsItem*> labels;
    for (QGraphicsItem* graphic : std::as_const(it->second))
        (is_label_graphic(graphic) ? labels : shapes) << graphic;
    if (labels.size() <= 1)
        return;
    for (qsizetype i = 0; i + 1 < labels.size(); ++i)
        remove_graphic(win.scene, labels[i]);
    shapes << labels.back();
    it->second = shapes;
}

} // namespace kelvoran::ui::measurement_graphics
