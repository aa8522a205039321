/*
 * Decides from plain values how each plan entry is shown and whether it can be selected, and words
 * the messages of the visibility commands. focus_sets condenses the focus input into sets,
 * entry_look turns one entry and those sets into a look for its shape and its label, and apply_z
 * fits a z value to such a look. No state is kept here and no widget is touched; applying the
 * results is up to the caller.
 */
#include "kelvoran/measuring/measurement_visibility.h"

#include <algorithm>
#include <cmath>

namespace kelvoran::measurement_visibility {

FocusSets focus_sets(const ItemFocusInput& input)
{
    FocusSets sets;
    sets.highlight = input.highlight_item_indices;
    if (input.highlight_item_index)
        sets.highlight.insert(*input.highlight_item_index);
    sets.isolate = input.isolate_item_indices;
    if (input.isolate_item_index)
        sets.isolate.insert(*input.isolate_item_index);
    // Isolate replaces highlight instead of joining it: with highlight {2, 3} and isolate {5} the
    // focus is {5}, and items 2 and 3 are dimmed like the rest.
    sets.focus = !sets.isolate.empty() ? sets.isolate : sets.highlight;
    if (sets.focus.empty() && input.active_item_index && input.mode && traits_of(input.mode).focus_drawing) {
        sets.focus.insert(*input.active_item_index);
        sets.drawing_focus = true;
    }
    return sets;
}

EntryLook entry_look(const OpacityEntry& entry, const OpacityContext& context)
{
    EntryLook look;
    // Hidden outranks everything below, a selection or a running review included.
    if (entry.item_hidden) {
        look.hidden = true;
        look.selectable = false;
        look.shape.visible = false;
        look.label.visible = false;
        return look;
    }
    const FocusSets& sets = context.sets;
    const double b = std::clamp(entry.item_opacity, 0, 100) / 100.0;
    const bool in_focus = sets.focus.count(entry.item_index) > 0;
    bool highlighted = !sets.focus.empty() && in_focus;
    // A highlight alone dims nothing; that takes an isolate set or a drawing focus.
    bool dimmed = (!sets.isolate.empty() || sets.drawing_focus) && !in_focus;
    // During a review, membership in it replaces both flags, so the focus no longer affects the
    // shape.
    if (context.review_running) {
        highlighted = entry.in_review;
        dimmed = !highlighted;
    }
    // Outside a review only isolate restricts selecting; a highlight or a drawing focus leaves
    // every visible entry selectable.
    if (context.review_running)
        look.selectable = entry.in_review;
    else if (!sets.isolate.empty())
        look.selectable = sets.isolate.count(entry.item_index) > 0;

    // The rows shared by shapes and by labels in the modes that follow the focus.
    const auto focus_rows = [&]() {
        GraphicLook g;
        if (highlighted) {
            g.opacity = std::max(b, 0.92);
            g.z_at_least = context.review_running ? 95.0 : 60.0;
        } else if (dimmed && context.review_running) {
            g.opacity = 0.12;
            g.z_at_most = 4.0;
        } else if (dimmed && sets.drawing_focus) {
            // A drawing focus keeps the other items at full opacity and their z untouched; without
            // this branch they would fade in the next one.
            g.opacity = 1.0;
        } else if (dimmed) {
            // Item opacity 20 gives 0.38, 50 stays 0.5, and 100 gives 0.55.
            g.opacity = std::clamp(b, 0.38, 0.55);
            g.z_at_most = 4.0;
        } else {
            g.opacity = 1.0;
        }
        return g;
    };

    // A selected entry skips the label modes, so its label shows even when they are "off". Its
    // selectable flag was settled above and stays.
    if (entry.selected) {
        look.shape.opacity = 1.0;
        look.shape.z_at_least = 94.0;
        look.label.opacity = 1.0;
        look.label.z_at_least = 92.0;
        return look;
    }
    look.shape = focus_rows();
    const QString& mode = context.label_mode;
    // A chosen tool in "tools", an item in focus in "focus", and any unknown mode text fall
    // through to the focus rows at the end.
    if (mode == QLatin1String("tools") && !entry.tool_chosen) {
        look.label.visible = false;
    } else if (mode == QLatin1String("off") || (mode == QLatin1String("focus") && !in_focus)) {
        look.label.visible = false;
    } else if (mode == QLatin1String("all")) {
        look.label.opacity = std::max(b, 0.92);
        look.label.z_at_least = 90.0;
    } else {
        look.label = focus_rows();
    }
    return look;
}

// The upper limit is applied last and would win over the lower one, though entry_look never sets
// both on one graphic.
double apply_z(double z, const GraphicLook& look)
{
    if (look.z_at_least)
        z = std::max(z, *look.z_at_least);
    if (look.z_at_most)
        z = std::min(z, *look.z_at_most);
    return z;
}

bool tree_visibility_icon_hit(const TreeRowGeometry& row, double x, double y)
{
    if (y < row.top || y > row.bottom)
        return false;
    const double zone = std::max(24, row.icon_width + 8);
    if (row.parent_with_children) {
        // With the default sizes the branch is max(14, 13) = 14 and the zone max(24, 26) = 26, so
        // hits lie above left + 14 and up to left + 40.
        const double branch = std::max(14.0, std::floor(0.85 * row.indentation));
        return x > row.left + branch && x <= row.left + branch + zone;
    }
    return x >= row.left && x <= row.left + zone;
}

QString eye_toggle_status(const QString& node_text, bool group_node, int item_targets, bool now_visible)
{
    const QString state = now_visible ? QStringLiteral("visible") : QStringLiteral("hidden");
    // A group, or a node with at most one target, is named by its text; otherwise the count stands
    // in, as in "3 item(s): hidden."
    if (group_node || item_targets <= 1)
        return node_text + QStringLiteral(": ") + state + QLatin1Char('.');
    return QString::number(item_targets) + QStringLiteral(" item(s): ") + state + QLatin1Char('.');
}

QString hidden_items_status(int count)
{
    return QStringLiteral("Hidden %1 item(s).").arg(count);
}

QString shown_items_status(int count)
{
    return QStringLiteral("Shown %1 item(s).").arg(count);
}

QString shown_all_status(int measurement_count, int earthwork_count)
{
    return QStringLiteral("Shown all items. Current page has %1 measurement(s) and %2 earthwork object(s).")
        .arg(measurement_count)
        .arg(earthwork_count);
}

QString highlight_status(bool on, int count)
{
    return on ? QStringLiteral("Highlight %1 item(s).").arg(count) : QStringLiteral("Highlight off.");
}

QString isolate_status(bool on, int count)
{
    return on ? QStringLiteral("Isolate %1 item(s).").arg(count) : QStringLiteral("Isolate off.");
}

} // namespace kelvoran::measurement_visibility
