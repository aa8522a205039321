#pragma once
// Undo and redo in the window. The snapshots and their restore are the core's (undo_history.h);
// here the window lends its view sets and item focus to them and redraws after a restore.

#include "kelvoran/ui/window/change_notices.h"

#include <QString>

namespace kelvoran::ui {

class KelvoranQt;

namespace state_controller {

// Change notices: a replaced project empties both histories, so that an undo never brings the
// previous project's take-off into this one.
void on_change(KelvoranQt& win, Change changes);

// Records the state before an edit under a short label.
void push_undo(KelvoranQt& win, const QString& note);
// One step back or forward; nothing on an empty history.
void action_undo(KelvoranQt& win);
void action_redo(KelvoranQt& win);

// The status after a step took the item whose tool was armed; the tool is back to select.
inline constexpr const char* kUndoRemovedActiveItemStatus =
    "Undo removed the active item - tool returned to Select.";
inline constexpr const char* kRedoRemovedActiveItemStatus =
    "Redo removed the active item - tool returned to Select.";

} // namespace state_controller

} // namespace kelvoran::ui
