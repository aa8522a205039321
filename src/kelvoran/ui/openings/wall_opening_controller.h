#pragma once
// The Window/Door tool: the values the next clicks place with, from the window's opening defaults,
// the active Count item and the tool chosen, then the plan in the opening tool. Until the opening
// form is there, the tool places with these values directly.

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
// them (its name when not empty, its sizes above 0, its mode, kind, class and door group when not
// empty, its include-sill always, its marker size, icon and label size, 7.0, "circle" and 9 when
// unset), unless it is an opening item of the other kind than the tool's; then "Window" sets the
// kind "window", "Door" the kind "door" and the main mode "count". Until the opening form lets the
// user name them, the tools name their openings "Window" and "Door" unless the active item of their
// kind gave its name.
Json opening_tool_defaults(const Json& defaults, const Item* active_count_item, const QString& tool_name);

// Readies the tool: true when the next click places.
bool start_opening_mode(KelvoranQt& win, const QString& tool_name);

inline constexpr const char* kOpeningToolStatus = "Opening: click to place (Esc to stop).";

} // namespace wall_opening_controller

} // namespace kelvoran::ui
