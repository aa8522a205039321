#pragma once
// The Window/Door tool: the opening form, prefilled from the window's opening defaults, the active
// Count item and the tool chosen; its accepted data are what the next clicks place with.

#include "kelvoran/base/json_io.h"

#include <QString>

#include <optional>

namespace kelvoran {
struct Item;
}

namespace kelvoran::ui {

class KelvoranQt;

namespace wall_opening_controller {

// The placement values of the tool: a copy of `defaults`; the active Count item's own values over
// them (its name when not empty, its sizes when not 0, its mode, kind, class and door group when not
// empty, its include-sill always, its marker size, icon and label size, 7.0, "circle" and 9 when
// unset); then "Window" sets the kind "window", "Door" the kind "door" and the main mode "count".
Json opening_tool_defaults(const Json& defaults, const Item* active_count_item, const QString& tool_name);

// The opening form's defaults: the tool's values with the names and codes last given to the rows of
// their kind (`layer_overrides`) and the default codes of its group (`evs_map`).
Json opening_dialog_defaults(const Json& tool_defaults, const Json& layer_overrides);

// The opening form run through the window's prompt seam; its data, or none when cancelled.
std::optional<Json> run_opening_dialog(KelvoranQt& win, const Json& defaults);

// The Window/Door tool: asks for the opening in the form; true when the next click places, false
// when the form was cancelled.
bool start_opening_mode(KelvoranQt& win, const QString& tool_name);

// Fills the item flows' entry to the opening form.
void connect_controls(KelvoranQt& win);

inline constexpr const char* kOpeningToolStatus = "Opening: click to place (Esc to stop).";
inline constexpr const char* kOpeningCancelledStatus = "Opening cancelled.";

} // namespace wall_opening_controller

} // namespace kelvoran::ui
