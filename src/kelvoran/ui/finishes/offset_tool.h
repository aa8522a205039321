#pragma once
// The Offset tool in the window: parallel copies of the selected lines, outlines and earthwork
// areas at a distance, into an existing item of the chosen type or a new one, in one undo step.
// The prompts come first; the undo step is taken before the first change to the project, so an
// Undo also brings back a target item's settings or takes away the item the tool made. The
// geometry is the core's (finishes/offset_copies.h).

#include <QString>

#include <functional>

namespace kelvoran::ui {

class KelvoranQt;

namespace offset_tool {

// Binds the "Offset" button.
void connect_controls(KelvoranQt& win);

// Runs the tool on the command measurements and the selected earthworks.
void offset_selected_measurements(KelvoranQt& win);

// The index of the target item of the output type, a new one when chosen; -1 when cancelled.
// before_change runs once, just before a new item is added.
int _choose_offset_target_item(KelvoranQt& win, const QString& output_type,
                               const QString& default_name = QString(),
                               const std::function<void()>& before_change = {});

// Height, width, wall type and the two opening questions for a Wall item; false when cancelled
// or the index is invalid. Each answer is stored as it is given.
bool _configure_offset_wall_item(KelvoranQt& win, int index);

} // namespace offset_tool

} // namespace kelvoran::ui
