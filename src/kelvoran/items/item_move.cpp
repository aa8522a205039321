/*
 * Collects the measurements an item action applies to, finds the items they may go to, and refiles
 * them under an existing or a new item. The chosen measurements travel between these steps as
 * positions in the measurement list, so that list must keep its order between choosing and moving.
 * A move to an existing item runs each measurement through apply_item_metadata, which adapts its
 * fields to the target. A new item is a copy of the source item, so there only the item index, the
 * type and the automatic-wall mark are rewritten.
 */
#include "kelvoran/items/item_move.h"

#include "kelvoran/codes/code_format.h"
#include "kelvoran/items/item_visuals.h"
#include "kelvoran/measuring/measurement_delete.h"
#include "kelvoran/measuring/measurement_pick.h"
#include "kelvoran/measuring/segment_split.h"
#include "kelvoran/openings/opening_geometry.h"
#include "kelvoran/project/project_state.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

const QString kCutout = QStringLiteral("Cutout");

bool valid(const std::vector<Item>& items, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < items.size();
}

// The item's type wins over the type stored on the measurement, which counts only when the item
// index does not resolve or the item has an empty type.
QString move_type(const std::vector<Item>& items, const Measurement& m)
{
    if (valid(items, m.item_idx)) {
        const QString& typ = items[static_cast<std::size_t>(m.item_idx)].typ;
        if (!typ.isEmpty())
            return typ;
    }
    return m.typ;
}

// The first of: the target's default (non-empty), the measurement's own (non-empty), the fixed value.
QString first_text(const QString& target, const QString& own, const QString& fixed)
{
    if (!target.isEmpty())
        return target;
    return own.isEmpty() ? fixed : own;
}

// Zero means "not set" for a size: a target default of 0 with an own width of 1.2 gives 1.2, while
// a default of 0.9 gives 0.9.
double first_size(double target, double own)
{
    if (target != 0.0)
        return target;
    return own;
}

void reset_opening(Measurement& m)
{
    m.opening_kind.clear();
    m.opening_mode.clear();
    m.opening_name.clear();
    m.opening_evs_class.clear();
    m.opening_width = 0.0;
    m.opening_height = 0.0;
    m.opening_straight_height = 0.0;
    m.opening_arch_height = 0.0;
    m.opening_diameter = 0.0;
    // The neutral shape is "rectangle", not an empty string.
    m.opening_shape = QStringLiteral("rectangle");
    m.opening_include_sill = false;
    // Only a measurement that stops being an opening loses this link; make_opening_of leaves it as
    // it is.
    m.opening_link_mid.reset();
}

void make_opening_of(Measurement& m, const Item& target)
{
    m.opening_kind = first_text(target.opening_default_kind, m.opening_kind, QStringLiteral("window"));
    m.opening_width = first_size(target.opening_default_width, m.opening_width);
    m.opening_height = first_size(target.opening_default_height, m.opening_height);
    m.opening_shape = first_text(target.opening_default_shape, m.opening_shape, QStringLiteral("rectangle"));
    m.opening_straight_height = first_size(target.opening_default_straight_height, m.opening_straight_height);
    m.opening_arch_height = first_size(target.opening_default_arch_height, m.opening_arch_height);
    m.opening_diameter = first_size(target.opening_default_diameter, m.opening_diameter);
    m.opening_mode = first_text(target.opening_default_mode, m.opening_mode, QStringLiteral("pcs"));
    // A flag has no "not set" state to fall back from, so the target's setting replaces the
    // measurement's own in either case.
    m.opening_include_sill = target.opening_default_include_sill;
    m.opening_name = first_text(target.name, m.opening_name, QString());
    // The class is looked for in this order: the target's opening default, the target's own class,
    // then the class the measurement already had.
    m.opening_evs_class =
        first_text(target.opening_default_evs_class,
                   target.evs_class.isEmpty() ? m.opening_evs_class : target.evs_class, QString());
    // The area is computed from the measurement itself, so this must come after the sizes, shape
    // and mode above have been merged. An area that is not finite is stored as 0 to keep it out of
    // the totals.
    if (m.opening_mode == QLatin1String("m2")) {
        const double area = opening_metrics_from_measurement(m).area;
        m.value = std::isfinite(area) ? area : 0.0;
    } else {
        m.value = 1.0;
    }
}

} // namespace

std::vector<std::size_t> measurements_for_item_action(const std::vector<Measurement>& measurements,
                                                      std::vector<Item>& items, const std::set<int>& ids,
                                                      const std::function<QString()>& new_link)
{
    std::vector<std::size_t> out;
    std::set<std::size_t> taken;
    for (const Measurement& m : measurements) {
        if (ids.count(m.id) == 0)
            continue;
        // Two selected ids can lead to the same primary, for example a cut-out and its Area twin;
        // the taken set then lets only the first one through.
        const std::optional<std::size_t> primary =
            primary_measurement_for_action(measurements, items, m.id, new_link);
        if (primary && taken.insert(*primary).second)
            out.push_back(*primary);
    }
    return out;
}

// The indices in chosen are used unchecked and must lie inside measurements. An empty choice
// yields no type at all and ends with the same problem text as mixed types.
MoveTargets move_targets(const std::vector<Item>& items, const std::vector<Measurement>& measurements,
                         const std::vector<std::size_t>& chosen)
{
    MoveTargets out;
    std::set<QString> types;
    bool all_polygons = true;
    std::set<int> owners;
    for (const std::size_t index : chosen) {
        const Measurement& m = measurements[index];
        types.insert(move_type(items, m));
        all_polygons = all_polygons && m.points.size() >= 3;
        owners.insert(m.item_idx);
    }
    if (types.size() != 1) {
        out.problem = QStringLiteral("Select measurements with the same type.");
        return out;
    }
    std::set<QString> compatible = types;
    // With Cutout and Area both allowed, the set's order makes the label in the problem text "Area
    // / Cutout".
    if (*types.begin() == kCutout && all_polygons)
        compatible.insert(QStringLiteral("Area"));
    // An item is left out only when every chosen measurement already belongs to it.
    const std::optional<int> sole_owner =
        owners.size() == 1 ? std::optional<int>(*owners.begin()) : std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        // With owners {3}, item 3 is skipped; with owners {3, 5} both stay on offer, since each
        // would still receive a measurement. An owner of -1 matches no item.
        if (compatible.count(item.typ) == 0 || sole_owner == static_cast<int>(i))
            continue;
        // Both lists grow together, so the position of a picked entry is also the position of its
        // item index in candidates.
        out.candidates.push_back(static_cast<int>(i));
        out.entries << segment_split::target_label(item);
    }
    if (out.candidates.empty()) {
        const QStringList labels(compatible.begin(), compatible.end());
        out.problem =
            QStringLiteral("No compatible %1 items available.").arg(labels.join(QStringLiteral(" / ")));
    }
    return out;
}

// The number is stripped from the item's name only. For an item "Wall 12" the display names "Wall
// 12" and "Wall" both follow it; for "A 1" only "A 1" does, because "A" lacks two letters in a
// row, and "Wall 1234" has too many digits to be shortened.
bool display_name_follows_item(const QString& display_name, const QString& item_name)
{
    const QString display = display_name.trimmed();
    const QString name = item_name.trimmed();
    if (display == name)
        return true;
    static const QRegularExpression numbered(QStringLiteral("^(.*?)\\s+\\d{1,3}$"));
    static const QRegularExpression two_letters(QStringLiteral("[A-Za-zÄÖÜÕŠŽäöüõšž]{2}"));
    const QRegularExpressionMatch match = numbered.match(name);
    if (!match.hasMatch())
        return false;
    const QString base = match.captured(1);
    return two_letters.match(base).hasMatch() && display == base.trimmed();
}

void apply_item_metadata(Measurement& m, const std::vector<Item>& items, int target)
{
    if (!valid(items, target))
        return;
    const Item& item = items[static_cast<std::size_t>(target)];
    const QString display = m.display_name.trimmed();
    // This must run before item_idx is overwritten, because it reads the old item's name through
    // it. A display name equal to the new item's name is kept, as is one whose old item does not
    // resolve.
    if (!display.isEmpty() && display != item.name.trimmed() && valid(items, m.item_idx) &&
        display_name_follows_item(display, items[static_cast<std::size_t>(m.item_idx)].name))
        m.display_name.clear();
    m.item_idx = target;
    m.typ = item.typ;
    // Filed elsewhere by the user: no longer a wall an automatic run may replace.
    m.auto_wall = false;
    // A cut-out moved to another cut-out item keeps its parent and hole index and so stays bound
    // to its polygon.
    if (item.typ != kCutout) {
        m.cutout_parent_mid.reset();
        m.cutout_hole_index.reset();
    }
    if (item.typ == QLatin1String("Count") &&
        (!item.opening_default_kind.isEmpty() || !item.opening_default_mode.isEmpty()))
        make_opening_of(m, item);
    else
        reset_opening(m);
}

MoveResult move_measurements_to_item(std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                     const std::vector<std::size_t>& chosen, int target)
{
    MoveResult out;
    if (!valid(items, target))
        return out;
    const bool to_cutout = items[static_cast<std::size_t>(target)].typ == kCutout;
    std::set<int> leaving;
    // Departing cut-outs are gathered and their holes removed before any measurement is changed,
    // while they still carry the type, parent link and hole index that apply_item_metadata
    // overwrites.
    for (const std::size_t index : chosen) {
        if (index < measurements.size() && measurements[index].typ == kCutout && !to_cutout)
            leaving.insert(measurements[index].id);
    }
    out.holes_removed = remove_cutout_holes(measurements, leaving);
    for (const std::size_t index : chosen) {
        if (index >= measurements.size())
            continue;
        Measurement& m = measurements[index];
        if (leaving.count(m.id) > 0)
            m.holes.reset();
        apply_item_metadata(m, items, target);
        out.moved_ids.push_back(m.id);
        // Tested after the metadata step, which keeps an existing parent for a cut-out target, so
        // only cut-outs with no parent are reported.
        if (to_cutout && !m.cutout_parent_mid)
            out.unbound_cutouts.push_back(m.id);
    }
    return out;
}

// Compares the types stored on the measurements, not their items' types as move_targets does. An
// empty choice returns neither a source nor a problem.
NewItemSource new_item_source(const std::vector<Item>& items, const std::vector<Measurement>& measurements,
                              const std::vector<std::size_t>& chosen)
{
    NewItemSource out;
    if (chosen.empty())
        return out;
    std::set<QString> types;
    for (const std::size_t index : chosen)
        types.insert(measurements[index].typ);
    if (types.size() > 1) {
        out.problem = QStringLiteral("Select measurements with the same type.");
        return out;
    }
    const int source = measurements[chosen.front()].item_idx;
    if (valid(items, source))
        out.source = source;
    return out;
}

// The source must be a valid item index, as returned by new_item_source; it is not checked here.
// Display names, opening fields and cut-out links stay untouched.
int make_item_from_measurements(ProjectState& state, const std::vector<std::size_t>& chosen, int source,
                                const QString& name)
{
    Item made = state.items[static_cast<std::size_t>(source)].with_new_identity();
    made.name = name;
    made.color = item_visuals::next_item_color(state.items, made.typ);
    // The copied code belongs to the source item, so it is dropped even when the item has no class
    // to draw a new one from.
    made.evs_code.clear();
    if (!made.evs_class.isEmpty())
        made.evs_code = assign_evs_code(state.evs_code_counters, made.evs_class, state.classification);
    state.items.push_back(std::move(made));
    const int index = static_cast<int>(state.items.size() - 1);
    for (const std::size_t position : chosen) {
        if (position >= state.measurements.size())
            continue;
        state.measurements[position].item_idx = index;
        // The type is read from the list because made has been moved from by now.
        state.measurements[position].typ = state.items.back().typ;
        state.measurements[position].auto_wall = false;
    }
    return index;
}

} // namespace kelvoran
