#pragma once
// What a key pressed in the main window does, decided from where the focus is, what is selected,
// the tool mode and the workspace shown. The window gathers these facts, asks here, then runs the
// action; keys that map to nothing go on to the base window.

#include "kelvoran/measuring/tool_mode.h"

#include <optional>

namespace kelvoran {

// The widget that holds the keyboard focus, as far as the keys care.
enum class KeyFocus {
    Other,
    // Either plan view or its viewport.
    PlanView,
    // The active plan view or its viewport (always also PlanView).
    ActivePlanView,
    EarthworkLevelTable,
    // The earthworks table or the earthwork item list.
    EarthworkList,
    ItemTree,
    // The budget table: its keys are its own (the budget's undo), never the take-off's.
    BudgetTable,
};

// Undo is Ctrl+Z; Redo is Ctrl+Shift+Z or Ctrl+Y.
enum class PlanKey { Delete, Copy, Paste, Move, Escape, Undo, Redo, Other };

struct KeyContext
{
    KeyFocus focus = KeyFocus::Other;
    bool measurements_selected = false;
    bool earthworks_selected = false;
    bool items_selected = false;
    bool earthworks_table_exists = true;
    bool earthworks_workspace_shown = false;
    std::optional<ToolMode> mode;
};

enum class KeyAction {
    // Left to the base window.
    None,
    DeleteLevelRanges,
    DeleteMeasurements,
    DeleteEarthworks,
    // Asks "Delete item" first.
    DeleteItems,
    CopyMeasurements,
    PasteMeasurements,
    StartMove,
    CancelTool,
    // The take-off's undo and redo, as the Undo and Redo buttons.
    UndoTakeoff,
    RedoTakeoff,
};

KeyAction plan_key_action(PlanKey key, const KeyContext& context);

// Delete also goes on to the base window after its own action.
inline constexpr bool kDeletePassesOn = true;

} // namespace kelvoran
