#pragma once
// Which plan tool an activated item arms, the opening defaults an opening item hands the opening
// tool, and the height a hand-drawn finish layer is given. Plain rules on the item record; the
// window's activation applies them.

#include "kelvoran/base/json_io.h"
#include "kelvoran/measuring/tool_mode.h"
#include "kelvoran/project/item_record.h"

#include <QString>

#include <optional>

namespace kelvoran {

// A Count item that carries opening defaults (a kind or mode, or a width or height above 0).
// Widths and heights that are no finite positive number count as unset.
bool is_opening_item(const Item& item);
// A Wall item drawn as a finish layer.
bool is_finish_layer_wall(const Item& item);

enum class ArmedTool {
    // The two-step cut-out tool: pick the base, then draw the holes.
    Cutout,
    // The opening tool with the item's opening defaults.
    Opening,
    Polygon,
    Wall,
    Count,
    // The user chooses between clicking a wall side and drawing like a wall.
    FinishLayerChoice,
};

// The tool that activating the item arms. `keep_opening` holds only for the opening press
// re-activating its own item: a plain Count item then stays with the opening tool. Every other
// activation arms by the item alone, so that a Count item never places openings with an earlier
// item's defaults. Unknown types draw polygons.
ArmedTool armed_tool_for_item(const Item& item, bool keep_opening = false);

// The mode an armed tool sets; none for the finish-layer choice, which decides later.
std::optional<ToolMode> mode_for_armed_tool(ArmedTool tool);

// The opening defaults after an opening item is activated: the current ones with the keys the
// item has values for replaced (a name always, falling back to the previous one, then "Opening").
Json opening_defaults_from_item(const Json& current, const Item& item);

// The height a finish layer drawn by hand has: the larger of its custom height and its height when
// above 0, else none (the user is asked).
std::optional<double> finish_layer_manual_height_m(const Item& item);
// The item after the user gave a height in metres: a custom height of that many metres (never
// below 0).
void apply_finish_layer_manual_height(Item& item, double metres);

// The tool button that shows the tool now armed: "Select" for a window selection, "Dimension",
// "Grab" (the Pan button), the active item's own button while one of its drawing modes is on
// ("Opening" for an opening item, "Cut-out" for a cut-out), and an empty name (no button lit) once
// no tool is armed. Modes that belong to no button (scale, pitch, moves and the like) give no
// answer: the button lit before stays so.
std::optional<QString> lit_tool_button(std::optional<ToolMode> mode, const Item* active_item);

// "Active item: {name} [{typ}] – start drawing or press ESC to select/edit".
QString activation_status_text(const Item& item);
// "Opening item: {name} - click to place."
QString opening_status_text(const Item& item);
inline constexpr const char* kCutoutStatusText =
    "Cut-out: click the Area/Roof/Volume/Facade measurement to subtract from.";
// Colour of the active item's row in the item tree.
inline constexpr const char* kActiveItemRowColor = "#ff5555";

} // namespace kelvoran
