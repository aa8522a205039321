/*
 * Calls plan_key_action with hand-built contexts and checks which single action a key press leads
 * to. Delete is tried against focus, selection, tool mode and the state of the earthworks
 * workspace and table. Copy, paste, move and escape are tried under three focuses and must not
 * change, while undo and redo go quiet in the budget table. The checks are EXPECT, so a failing
 * row prints its text or focus number and the later rows still run.
 */
#include "kelvoran/measuring/plan_keys.h"

#include <gtest/gtest.h>

using namespace kelvoran;

TEST(PlanKeys, DeleteByFocusAndSelection)
{
    struct Case
    {
        KeyContext context;
        KeyAction action;
        const char* what;
    };
    auto ctx = [](KeyFocus focus) {
        KeyContext c;
        c.focus = focus;
        return c;
    };
    // The next contexts are built by copying, so the order of these lines matters.
    // earthworks_on_plan keeps the earthworks selection and the shown workspace from here and
    // clears the measurements; the hidden-workspace context copies that one in turn and clears the
    // workspace flag.
    KeyContext both_on_plan = ctx(KeyFocus::PlanView);
    both_on_plan.measurements_selected = true;
    both_on_plan.earthworks_selected = true;
    both_on_plan.earthworks_workspace_shown = true;
    KeyContext earthworks_on_plan = both_on_plan;
    earthworks_on_plan.measurements_selected = false;
    KeyContext earthworks_hidden_workspace = earthworks_on_plan;
    earthworks_hidden_workspace.earthworks_workspace_shown = false;
    KeyContext list_with_measurements = ctx(KeyFocus::EarthworkList);
    list_with_measurements.measurements_selected = true;
    KeyContext no_table = ctx(KeyFocus::EarthworkList);
    no_table.earthworks_table_exists = false;
    // Neither edit context sets a selection, so the result rests on mode and focus: the active
    // plan view gives DeleteEarthworks, another plan view falls back to DeleteMeasurements.
    KeyContext edit_on_active = ctx(KeyFocus::ActivePlanView);
    edit_on_active.mode = ToolMode::EarthworkEdit;
    KeyContext edit_on_other = ctx(KeyFocus::PlanView);
    edit_on_other.mode = ToolMode::EarthworkEdit;
    KeyContext tree_items = ctx(KeyFocus::ItemTree);
    tree_items.items_selected = true;
    KeyContext tree_with_measurements = ctx(KeyFocus::ItemTree);
    tree_with_measurements.measurements_selected = true;
    // Measurements are selected here on purpose. Without them the row could not show that the
    // level table wins over a selection.
    KeyContext levels = ctx(KeyFocus::EarthworkLevelTable);
    levels.measurements_selected = true;

    const std::vector<Case> cases = {
        {levels, KeyAction::DeleteLevelRanges, "level table first"},
        {both_on_plan, KeyAction::DeleteMeasurements, "measurements win on the plan"},
        {earthworks_on_plan, KeyAction::DeleteEarthworks, "earthworks on the earthworks workspace"},
        {earthworks_hidden_workspace, KeyAction::DeleteMeasurements, "plan fallback"},
        {list_with_measurements, KeyAction::DeleteEarthworks, "earthwork list"},
        {no_table, KeyAction::None, "no earthworks table"},
        {edit_on_active, KeyAction::DeleteEarthworks, "earthwork edit"},
        {edit_on_other, KeyAction::DeleteMeasurements, "earthwork edit, other view"},
        {tree_items, KeyAction::DeleteItems, "item tree"},
        {ctx(KeyFocus::ItemTree), KeyAction::None, "item tree, nothing selected"},
        {tree_with_measurements, KeyAction::None, "measurements are not deleted from the tree"},
        {ctx(KeyFocus::Other), KeyAction::None, "elsewhere"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plan_key_action(PlanKey::Delete, c.context), c.action) << c.what;
}

TEST(PlanKeys, OtherKeysDoNotDependOnFocus)
{
    for (KeyFocus focus : {KeyFocus::Other, KeyFocus::PlanView, KeyFocus::ItemTree}) {
        KeyContext c;
        c.focus = focus;
        EXPECT_EQ(plan_key_action(PlanKey::Copy, c), KeyAction::CopyMeasurements);
        EXPECT_EQ(plan_key_action(PlanKey::Paste, c), KeyAction::PasteMeasurements);
        EXPECT_EQ(plan_key_action(PlanKey::Move, c), KeyAction::StartMove);
        EXPECT_EQ(plan_key_action(PlanKey::Escape, c), KeyAction::CancelTool);
        EXPECT_EQ(plan_key_action(PlanKey::Other, c), KeyAction::None);
    }
}

TEST(PlanKeys, UndoAndRedoStepTheTakeoffExceptInTheBudgetTable)
{
    struct Case
    {
        KeyFocus focus;
        KeyAction undo;
        KeyAction redo;
    };
    const std::vector<Case> cases = {
        {KeyFocus::ActivePlanView, KeyAction::UndoTakeoff, KeyAction::RedoTakeoff},
        {KeyFocus::PlanView, KeyAction::UndoTakeoff, KeyAction::RedoTakeoff},
        {KeyFocus::ItemTree, KeyAction::UndoTakeoff, KeyAction::RedoTakeoff},
        {KeyFocus::Other, KeyAction::UndoTakeoff, KeyAction::RedoTakeoff},
        {KeyFocus::BudgetTable, KeyAction::None, KeyAction::None},
    };
    for (const Case& c : cases) {
        KeyContext context;
        context.focus = c.focus;
        // A drawing tool is set so that undo and redo are checked while a tool is in use, where
        // they must still step the takeoff.
        context.mode = ToolMode::Wall;
        EXPECT_EQ(plan_key_action(PlanKey::Undo, context), c.undo) << static_cast<int>(c.focus);
        EXPECT_EQ(plan_key_action(PlanKey::Redo, context), c.redo) << static_cast<int>(c.focus);
    }
}
