/*
 * Makes parallel copies of the selected shapes on the shown page and appends them to the project
 * as measurements or earthworks. offset_selected_measurements drives the run: it gathers the
 * sources, asks for type, distance and side, gets a target item from _choose_offset_target_item,
 * adds the copies and then refreshes values, tree, drawing and selection. Sources are held as
 * point copies or ids, because appending to the project's vectors can move the records. The target
 * is held by uid, because its position can change when the item list is sorted. The prompts are
 * optional callables, and a missing one ends the run or counts as a no.
 */
#include "kelvoran/ui/finishes/offset_tool.h"

#include "kelvoran/codes/units.h"
#include "kelvoran/finishes/offset_copies.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/measurement_finish.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/finishes/finish_layer_tool.h"
#include "kelvoran/ui/items/item_tree.h"
#include "kelvoran/ui/measuring/measurement_graphics.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"
#include "kelvoran/ui/window/tool_controller.h"
#include "kelvoran/ui/window/window_toolkit.h"

#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kelvoran::ui::offset_tool {

namespace mf = kelvoran::measurement_finish;

namespace {

constexpr const char* kUndoNote = "Offset measurements";

QString title()
{
    return QStringLiteral("Offset");
}

// The sign is tested before the cast; otherwise -1, which stands for "no item" here, would turn
// into a huge unsigned index.
bool valid_item(const KelvoranQt& win, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < win.takeoff_section().items.size();
}

// Positions shift when the list is sorted, so the tool keeps the uid and asks for the position
// again after such steps. Callers read a negative result as "the item is gone".
int index_of_identity(const KelvoranQt& win, std::uint64_t uid)
{
    return finish_layer_tool::item_index_of_identity(win, uid);
}

// With no PDF open the first test fails before current_pdf is dereferenced, so nothing counts as
// being on the page.
bool on_shown_page(const KelvoranQt& win, const QString& pdf, int page)
{
    return win.pdf_section().current_pdf && pdf == *win.pdf_section().current_pdf &&
           page == win.pdf_section().current_page;
}

// A list prompt's choice as its text; none on Cancel.
std::optional<QString> choose(KelvoranQt& win, const QString& label, const QStringList& entries, int current)
{
    // A window without this prompt behaves as if the user had cancelled.
    if (!win.prompts.list_entry)
        return std::nullopt;
    const std::optional<int> chosen = win.prompts.list_entry(&win, title(), label, entries, current);
    // The index comes from the prompt, so one outside the entries is treated as Cancel rather than
    // used to read the list.
    if (!chosen || *chosen < 0 || *chosen >= entries.size())
        return std::nullopt;
    return entries[*chosen];
}

// The preset must already be in the display unit, while the result is converted back to the stored
// one. Passing a stored length as the preset would show a wrong number under imperial units.
std::optional<double> ask_length(KelvoranQt& win, const QString& label, double preset_display)
{
    if (!win.prompts.number)
        return std::nullopt;
    const std::optional<double> typed =
        win.prompts.number(&win, title(), label, preset_display, 0.0, 100000.0, 3);
    if (!typed)
        return std::nullopt;
    // The limits apply to the displayed number, before the conversion. finite_or_zero comes first
    // because std::clamp lets a NaN through: both of its comparisons are false for it.
    return length_from_display(std::clamp(mf::finite_or_zero(*typed), 0.0, 100000.0),
                               win.standard_section().unit_system);
}

// There is no cancel here: any answer but Yes is a no, and so is a missing prompt, even when
// default_yes is true.
bool ask_yes(KelvoranQt& win, const QString& text, bool default_yes)
{
    if (!win.prompts.question)
        return false;
    const QMessageBox::StandardButton answer =
        win.prompts.question(&win, title(), text, QMessageBox::Yes | QMessageBox::No,
                             default_yes ? QMessageBox::Yes : QMessageBox::No);
    return answer == QMessageBox::Yes;
}

// Pointers into the project's own vectors, grouped by how they are offset. They hold until one of
// those vectors grows, so nothing may be appended while they are in use.
struct Sources
{
    std::vector<const Measurement*> lines;
    std::vector<const Measurement*> areas;
    std::vector<const EarthworkMeasurement*> earthworks;
};

// Keeps the selected records that lie on the shown page and have enough points to be offset: two
// for a line, three for an outline. The rest are skipped without a message, for instance a
// selected Area on another page, or a measurement that is neither Linear, Wall nor Area.
Sources collect_sources(const KelvoranQt& win, const std::set<int>& measurement_ids,
                        const std::set<int>& earthwork_ids)
{
    Sources sources;
    for (const Measurement& m : win.takeoff_section().measurements) {
        if (measurement_ids.count(m.id) == 0 || !on_shown_page(win, m.pdf_path, m.page_index))
            continue;
        if ((m.typ == QLatin1String("Linear") || m.typ == QLatin1String("Wall")) && m.points.size() >= 2)
            sources.lines.push_back(&m);
        else if (m.typ == QLatin1String("Area") && m.points.size() >= 3)
            sources.areas.push_back(&m);
    }
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks) {
        if (earthwork_ids.count(e.id) != 0 && on_shown_page(win, e.pdf_path, e.page_index) &&
            e.points.size() >= 3)
            sources.earthworks.push_back(&e);
    }
    return sources;
}

// Turns the list's label into the key stored in wall_kind. The texts must match the entries in
// _configure_offset_wall_item letter for letter; a label changed in one place alone would quietly
// end up as "auto".
const char* wall_kind_for_choice(const QString& choice)
{
    if (choice == QLatin1String("Masonry / block wall"))
        return "masonry";
    if (choice == QLatin1String("Concrete wall"))
        return "concrete";
    if (choice == QLatin1String("Light wall"))
        return "light";
    return "auto";
}

} // namespace

void connect_controls(KelvoranQt& win)
{
    bind(win, win.btn_measure_offset, "offset_selected_measurements",
         [&win] { offset_selected_measurements(win); });
}

// Lists the items of the wanted type below a first entry for a new one. Row 0 is the new item and
// row k stands for candidates[k - 1]: with matching items at positions 2 and 5, row 2 returns
// candidates[1], which is 5. A blank type is read as "Area".
int _choose_offset_target_item(KelvoranQt& win, const QString& output_type, const QString& default_name,
                               const std::function<void()>& before_change)
{
    QString typ = output_type.trimmed();
    if (typ.isEmpty())
        typ = QStringLiteral("Area");
    std::vector<int> candidates;
    QStringList entries{QStringLiteral("Create new item...")};
    int current = 0;
    for (std::size_t i = 0; i < win.takeoff_section().items.size(); ++i) {
        const Item& item = win.takeoff_section().items[i];
        if (item.typ != typ)
            continue;
        candidates.push_back(static_cast<int>(i));
        entries.append(QStringLiteral("%1 [%2]").arg(item.name, item.typ));
        // The size after the push is this item's row, since row 0 is taken. If the active item is
        // the first match, the size is 1 and row 1 is preselected.
        if (win.active_item_index && *win.active_item_index == static_cast<int>(i))
            current = static_cast<int>(candidates.size());
    }
    // Both prompts are checked before the first is shown, so choosing a new item cannot get stuck
    // for want of the name prompt.
    if (!win.prompts.list_entry || !win.prompts.text)
        return -1;
    const std::optional<int> chosen =
        win.prompts.list_entry(&win, title(), QStringLiteral("Target item:"), entries, current);
    if (!chosen || *chosen < 0 || *chosen >= entries.size())
        return -1;
    if (*chosen > 0)
        return candidates[static_cast<std::size_t>(*chosen - 1)];

    // Serves twice: as the suggestion when the caller gives no name, and as the name when the user
    // leaves the field blank. For a Wall it reads "Offset Wall".
    const QString fallback = QStringLiteral("Offset %1").arg(typ);
    const std::optional<QString> entered = win.prompts.text(&win, title(), QStringLiteral("New item name:"),
                                                            default_name.isEmpty() ? fallback : default_name);
    if (!entered)
        return -1;
    QString name = entered->trimmed();
    if (name.isEmpty())
        name = fallback;
    // Runs after the last prompt and before the item is added, so a cancelled choice leaves no
    // empty undo step behind.
    if (before_change)
        before_change();
    Item item;
    item.name = name;
    item.typ = typ;
    item.unit = default_unit_label_for_system(win.standard_section().unit_system, typ);
    // Picked from the items as they are before the new one joins the list.
    item.color = item_visuals::next_item_color(win.takeoff_section().items, typ);
    item.opacity = 80;
    return finish_layer_tool::append_target_item(win, std::move(item));
}

// Asks for the wall settings one after the other, with the item's present values as presets. A
// cancel at the width returns false but keeps the height just entered; the caller has pushed its
// undo step by then, so an Undo takes that back too.
bool _configure_offset_wall_item(KelvoranQt& win, int index)
{
    if (!valid_item(win, index))
        return false;
    // Looks the item up at each use, so no reference into the vector is held while a prompt is
    // open.
    const auto item = [&win, index]() -> Item& {
        return win.takeoff_section().items[static_cast<std::size_t>(index)];
    };
    // Other types have no wall settings, which counts as success so that the caller goes on.
    if (item().typ != QLatin1String("Wall"))
        return true;
    const QString system = win.standard_section().unit_system;
    const QString unit = length_unit_label(system);

    const double height = mf::finite_or_zero(item().height);
    const std::optional<double> new_height =
        ask_length(win, QStringLiteral("Wall height (%1):").arg(unit),
                   height > 0.0 ? length_to_display(height, system) : length_to_display(3.0, system));
    if (!new_height)
        return false;
    item().height = *new_height;

    double width = mf::finite_or_zero(item().footprint_thickness);
    // The negated test also catches a NaN. The footprint value goes first: 0.2 there hides a
    // thickness of 0.3, while 0 there brings up the 0.3.
    if (!(width > 0.0))
        width = mf::finite_or_zero(item().thickness);
    const std::optional<double> new_width =
        ask_length(win, QStringLiteral("Wall width (%1):").arg(unit), length_to_display(width, system));
    if (!new_width)
        return false;
    // Both fields take the same width, so the next run finds the same preset whichever of them it
    // reads.
    item().footprint_thickness = *new_width;
    item().thickness = *new_width;

    const QStringList kinds{QStringLiteral("Auto"), QStringLiteral("Masonry / block wall"),
                            QStringLiteral("Concrete wall"), QStringLiteral("Light wall")};
    const QString kind = item().wall_kind;
    // A row number in kinds, so both must keep the same order: "concrete" gives 2, which is
    // "Concrete wall". An unknown or empty key falls back to "Auto".
    const int preset = kind == QLatin1String("masonry")    ? 1
                       : kind == QLatin1String("concrete") ? 2
                       : kind == QLatin1String("light")    ? 3
                                                           : 0;
    const std::optional<QString> chosen = choose(win, QStringLiteral("Wall type:"), kinds, preset);
    if (!chosen)
        return false;
    item().wall_kind = QString::fromLatin1(wall_kind_for_choice(*chosen));

    // The last two questions offer the present setting as the default and cannot be cancelled; an
    // answer other than Yes switches the setting off.
    item().wall_use_net =
        ask_yes(win, QStringLiteral("Use net wall area and subtract linked openings?"), item().wall_use_net);
    item().wall_include_paled =
        ask_yes(win, QStringLiteral("Include reveals from linked openings?"), item().wall_include_paled);
    return true;
}

// Up to the choice of the target, each early return leaves the project's data as it was. From
// there on changes are made, all of them after the single undo step.
void offset_selected_measurements(KelvoranQt& win)
{
    const double scale =
        win.pdf_section().current_pdf
            ? mf::usable_scale(scale_for(win.pdf_section()._pdf_state, *win.pdf_section().current_pdf))
            : 0.0;
    // Without an open PDF the scale is 0.0, so that case ends here as well. The distance could not
    // be turned into page pixels without a scale.
    if (!(scale > 0.0)) {
        guarded_step(win, nullptr, [&win] { scale_controller::show_set_scale_button(win); });
        set_status(win, QStringLiteral("Offset: set the PDF scale first."));
        return;
    }
    const QStringList outputs{QStringLiteral("Area"), QStringLiteral("Wall"), QStringLiteral("Linear")};
    const std::optional<QString> output = choose(win, QStringLiteral("Create offset as:"), outputs, 0);
    if (!output)
        return;
    const bool area_output = *output == QLatin1String("Area");

    Sources sources = collect_sources(win, selection_controller::command_measurement_ids(win),
                                      earthwork_selection::selected_ids(win));
    // An open line encloses nothing that could become an Area, and an earthwork is copied as an
    // earthwork only in an Area run. Area measurements serve both cases: as outlines here, as
    // perimeters for Wall and Linear.
    if (area_output) {
        sources.lines.clear();
        if (sources.areas.empty() && sources.earthworks.empty()) {
            set_status(win, QStringLiteral("Offset: select an Area measurement or Earthwork area."));
            return;
        }
    } else {
        sources.earthworks.clear();
        if (sources.lines.empty() && sources.areas.empty()) {
            set_status(win, QStringLiteral("Offset: select a Linear/Wall measurement or Area perimeter."));
            return;
        }
    }
    // The records the sources point at stay put until the undo step: copy what the copies need.
    struct Source
    {
        QString pdf;
        int page = 0;
        PointList points;
    };
    std::vector<Source> lines;
    std::vector<Source> areas;
    for (const Measurement* m : sources.lines)
        lines.push_back({m->pdf_path, m->page_index, m->points});
    for (const Measurement* m : sources.areas)
        areas.push_back({m->pdf_path, m->page_index, m->points});
    // Earthworks are kept by id and not by points, because each copy takes over the whole record,
    // which is looked up when its turn comes.
    std::vector<int> earthwork_ids;
    for (const EarthworkMeasurement* e : sources.earthworks)
        earthwork_ids.push_back(e->id);

    if (!win.prompts.number)
        return;
    // This distance is in metres under either unit system and is not converted, unlike the lengths
    // asked through ask_length.
    const std::optional<double> typed =
        win.prompts.number(&win, title(), QStringLiteral("Distance (m):"), 0.0, 0.0, 100000.0, 3);
    if (!typed)
        return;
    const double distance = std::clamp(mf::finite_or_zero(*typed), 0.0, 100000.0);
    // At distance 0 there is no side to choose, so the question is skipped and "Left" just fills
    // the argument.
    QString side = QStringLiteral("Left");
    if (distance > 0.0) {
        // One choice serves all sources. With a Linear and an Area selected for a Wall, the list
        // shows Outside and Inside, and the resulting offset is applied to the line too.
        const QStringList sides = area_output || !areas.empty()
                                      ? QStringList{QStringLiteral("Outside"), QStringLiteral("Inside")}
                                      : QStringList{QStringLiteral("Left"), QStringLiteral("Right")};
        const std::optional<QString> chosen = choose(win, QStringLiteral("Side:"), sides, 0);
        if (!chosen)
            return;
        side = *chosen;
    }
    const double offset = finishes::signed_offset_px(distance, scale, side);

    // One undo step, taken before the first change: a new target item, a Wall target's settings.
    bool stepped = false;
    // May be called more than once but pushes one step. _choose_offset_target_item calls it for a
    // new item, and the call after the choice covers an existing one.
    const auto step = [&win, &stepped] {
        if (stepped)
            return;
        stepped = true;
        state_controller::push_undo(win, QString::fromLatin1(kUndoNote));
    };
    const int chosen_target = _choose_offset_target_item(win, *output, QString(), step);
    if (chosen_target < 0)
        return;
    step();
    // Read before the wall prompts; the position is looked up again after them and the run ends if
    // the item is gone.
    const std::uint64_t target_uid =
        win.takeoff_section().items[static_cast<std::size_t>(chosen_target)].uid();
    if (*output == QLatin1String("Wall")) {
        win.takeoff_section().items[static_cast<std::size_t>(chosen_target)].wall_draw_mode =
            QStringLiteral("normal");
        if (!_configure_offset_wall_item(win, chosen_target))
            return;
    }
    int target = index_of_identity(win, target_uid);
    if (target < 0)
        return;

    std::vector<int> new_ids;
    // Appends one measurement to the target. The push can move the whole vector, which is why the
    // sources were copied beforehand. The counter is set just past the id used: after id 41 it
    // stands at 42. The value stays 0.0 until the recalculation below.
    const auto add_copy = [&](const Source& source, PointList points) {
        Measurement copy;
        copy.id = mf::free_measurement_id(win.takeoff_section().measurements,
                                          win.takeoff_section()._next_measurement_id);
        copy.item_idx = target;
        copy.pdf_path = source.pdf;
        copy.page_index = source.page;
        copy.typ = *output;
        copy.points = std::move(points);
        copy.value = 0.0;
        win.takeoff_section()._next_measurement_id = copy.id + 1;
        new_ids.push_back(copy.id);
        win.takeoff_section().measurements.push_back(std::move(copy));
    };
    for (const Source& line : lines) {
        // A line that yields no copy is left out, and it is missing from the count reported at the
        // end too.
        if (std::optional<PointList> points = finishes::offset_line_copy(line.points, offset))
            add_copy(line, std::move(*points));
    }
    for (const Source& area : areas) {
        // The last argument is true when an outline becomes a Wall or Linear and false when it
        // stays an area, as for the earthworks below.
        if (std::optional<PointList> points =
                finishes::offset_outline_copy(area.points, offset, !area_output))
            add_copy(area, std::move(*points));
    }

    std::vector<int> new_earthworks;
    // New ids lie past every id in use, whatever the counter says.
    for (const EarthworkMeasurement& e : win.takeoff_section().earthworks)
        win.takeoff_section()._next_earthwork_id =
            std::max(win.takeoff_section()._next_earthwork_id, e.id + 1);
    // Goes through the ids noted earlier and not through the vector, so the copies appended here
    // are not offset in turn. Each source is searched anew because the push before may have
    // invalidated iterators.
    for (const int id : earthwork_ids) {
        const auto source =
            std::find_if(win.takeoff_section().earthworks.begin(), win.takeoff_section().earthworks.end(),
                         [id](const EarthworkMeasurement& e) { return e.id == id; });
        if (source == win.takeoff_section().earthworks.end())
            continue;
        std::optional<PointList> points = finishes::offset_outline_copy(source->points, offset, false);
        if (!points)
            continue;
        // Taken whole before the push, after which source may dangle. Just the id and the points
        // are replaced; the other fields stay as in the source.
        EarthworkMeasurement copy = *source;
        // With ids 3 and 9 in use and a counter of 5, the loop above has raised the counter to 10,
        // so the first copy becomes 10 and the next 11.
        copy.id = win.takeoff_section()._next_earthwork_id++;
        copy.points = std::move(*points);
        new_earthworks.push_back(copy.id);
        win.takeoff_section().earthworks.push_back(std::move(copy));
    }

    const std::size_t added = new_ids.size() + new_earthworks.size();
    if (added == 0) {
        set_status(win, QStringLiteral("Offset: no objects were created."));
        return;
    }
    // Comes before the tree, the drawing and the summaries, since the new measurements still hold
    // 0.0.
    guarded_step(win, nullptr, [&win] { quantity_controller::_recompute_measurements_values(win); });
    // The active item is set on both sides of the sort: before it, so that the rebuild sees the
    // target as active, and after it, because the position may differ. A target that moves from 7
    // to 3 must end as 3.
    guarded_step(win, nullptr, [&win, target_uid] {
        const int index = index_of_identity(win, target_uid);
        if (index >= 0)
            win.active_item_index = index;
        item_tree_controller::rebuild_items_list_sorted(win);
        const int sorted = index_of_identity(win, target_uid);
        if (sorted >= 0)
            win.active_item_index = sorted;
    });
    guarded_step(win, nullptr, [&win] { measurement_graphics::rebuild_measurement_graphics(win); });
    // The notice's pass recalculates the new earthworks (and what deducts them), lists and draws
    // them and refreshes the level ranges.
    if (!new_earthworks.empty())
        announce(win, Change::EarthworksChanged);
    win.refresh_summaries();
    win.autosave_project();
    set_status(win, QStringLiteral("Offset: created %1 parallel object(s).").arg(added));
    guarded_step(win, nullptr, [&win, &new_ids, &new_earthworks] {
        // The copies alone: a Move or a second Offset right after acts on them, not also on a
        // source left in vertex edit.
        vertex_controller::_clear_edit_handles(win);
        selection_controller::clear_all_measurement_selection_state(win);
        if (win.mode == ToolMode::Edit) {
            win.mode = ToolMode::Select;
            tool_controller::update_cursor(win);
        }
        for (const int id : earthwork_selection::selected_ids(win))
            earthwork_selection::set_graphics_selected(win, id, false);
        // Selecting comes last, because it works on graphics that exist only after the redraws
        // above.
        measurement_graphics::select_measurement_graphics(win, new_ids);
        for (const int id : new_earthworks)
            earthwork_selection::set_graphics_selected(win, id, true);
    });
}

} // namespace kelvoran::ui::offset_tool
