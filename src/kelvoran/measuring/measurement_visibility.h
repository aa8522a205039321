#pragma once
// Item focus on plain values: the highlight, isolate and focus sets the plan reads, the opacity
// pass as its decision table (visible, opacity, z and selectable per graphic), the eye icon's click
// zone in the item tree, and the texts of the visibility commands.

#include "kelvoran/measuring/tool_mode.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kelvoran::measurement_visibility {

// The window's focus members, as the opacity pass and the label policy read them.
struct ItemFocusInput
{
    std::optional<int> highlight_item_index;
    std::set<int> highlight_item_indices;
    std::optional<int> isolate_item_index;
    std::set<int> isolate_item_indices;
    std::optional<int> active_item_index;
    std::optional<ToolMode> mode;
};

struct FocusSets
{
    // H and I: the sets plus their single index.
    std::set<int> highlight;
    std::set<int> isolate;
    // F: I when not empty, else H, else the active item while a drawing tool runs.
    std::set<int> focus;
    bool drawing_focus = false;
};

FocusSets focus_sets(const ItemFocusInput& input);

// ---- The opacity pass ---------------------------------------------------------------------------

// Per measurement, what the pass knows.
struct OpacityEntry
{
    int item_index = -1;
    bool item_hidden = false;
    // Item opacity 0..100 (clamped here).
    int item_opacity = 100;
    bool selected = false;
    bool in_review = false;
    // The measurement's label tool is among the chosen tools.
    bool tool_chosen = false;
};

// Per pass.
struct OpacityContext
{
    FocusSets sets;
    // A finish-overlap review runs (its set is not empty).
    bool review_running = false;
    QString label_mode = QStringLiteral("all");
};

struct GraphicLook
{
    bool visible = true;
    // None: left as it is.
    std::optional<double> opacity;
    std::optional<double> z_at_least;
    std::optional<double> z_at_most;
};

struct EntryLook
{
    bool hidden = false;
    bool selectable = true;
    GraphicLook shape;
    GraphicLook label;
};

EntryLook entry_look(const OpacityEntry& entry, const OpacityContext& context);

// z after a look: raised to at least, lowered to at most.
double apply_z(double z, const GraphicLook& look);

// ---- Eye icon -----------------------------------------------------------------------------------

struct TreeRowGeometry
{
    // The node's visual rectangle in viewport coordinates.
    double left = 0.0;
    double top = 0.0;
    double bottom = 0.0;
    // A group or category node with at least one child.
    bool parent_with_children = false;
    int icon_width = 18;
    int indentation = 16;
};

// Whether a viewport point falls on the node's eye icon.
bool tree_visibility_icon_hit(const TreeRowGeometry& row, double x, double y);

// ---- Texts --------------------------------------------------------------------------------------

QString eye_toggle_status(const QString& node_text, bool group_node, int item_targets, bool now_visible);
QString hidden_items_status(int count);
QString shown_items_status(int count);
QString shown_all_status(int measurement_count, int earthwork_count);
QString highlight_status(bool on, int count);
QString isolate_status(bool on, int count);

} // namespace kelvoran::measurement_visibility
