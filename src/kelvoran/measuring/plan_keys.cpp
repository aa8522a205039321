/*
 * Turns a shortcut key and the situation around it into one action, which the caller carries out.
 * Delete, undo and redo depend on the context; copy, paste, move and escape give the same action
 * wherever the focus is.
 */
#include "kelvoran/measuring/plan_keys.h"

namespace kelvoran {

namespace {

bool plan_context(KeyFocus focus)
{
    return focus == KeyFocus::PlanView || focus == KeyFocus::ActivePlanView;
}

KeyAction delete_action(const KeyContext& c)
{
    // Settled first, so Delete in the level table removes ranges and not the earthwork.
    if (c.focus == KeyFocus::EarthworkLevelTable)
        return KeyAction::DeleteLevelRanges;
    const bool on_plan = plan_context(c.focus);
    const bool on_earthwork_list = c.focus == KeyFocus::EarthworkList;
    // Measurements win on the plan even while earthworks are selected too.
    if (c.measurements_selected && on_plan && !on_earthwork_list)
        return KeyAction::DeleteMeasurements;
    // From the plan this needs either the shown workspace with a selection, or edit mode in the
    // active view, where no selection is asked for.
    if (c.earthworks_table_exists &&
        (on_earthwork_list || (on_plan && c.earthworks_workspace_shown && c.earthworks_selected) ||
         (c.mode == ToolMode::EarthworkEdit && c.focus == KeyFocus::ActivePlanView)))
        return KeyAction::DeleteEarthworks;
    if (c.focus == KeyFocus::ItemTree && c.items_selected)
        return KeyAction::DeleteItems;
    // The fallback on the plan: measurements are named even when none are selected.
    if (on_plan)
        return KeyAction::DeleteMeasurements;
    return KeyAction::None;
}

} // namespace

KeyAction plan_key_action(PlanKey key, const KeyContext& context)
{
    switch (key) {
    case PlanKey::Delete:
        return delete_action(context);
    case PlanKey::Copy:
        return KeyAction::CopyMeasurements;
    case PlanKey::Paste:
        return KeyAction::PasteMeasurements;
    case PlanKey::Move:
        return KeyAction::StartMove;
    case PlanKey::Escape:
        return KeyAction::CancelTool;
    case PlanKey::Undo:
    case PlanKey::Redo:
        // The budget table keeps its own history; everywhere else the keys step the take-off.
        if (context.focus == KeyFocus::BudgetTable)
            return KeyAction::None;
        return key == PlanKey::Undo ? KeyAction::UndoTakeoff : KeyAction::RedoTakeoff;
    case PlanKey::Other:
        break;
    }
    return KeyAction::None;
}

} // namespace kelvoran
