#include "kelvoran/measuring/measurement_visibility.h"

#include <gtest/gtest.h>

namespace kelvoran {
namespace {

namespace mv = measurement_visibility;

mv::OpacityContext context_of(mv::ItemFocusInput input, bool review = false, const char* mode = "all")
{
    mv::OpacityContext c;
    c.sets = mv::focus_sets(input);
    c.review_running = review;
    c.label_mode = QString::fromLatin1(mode);
    return c;
}

mv::OpacityEntry entry_of(int item, int opacity = 100)
{
    mv::OpacityEntry e;
    e.item_index = item;
    e.item_opacity = opacity;
    return e;
}

TEST(MeasurementVisibility, FocusSetsAndDrawingFocus)
{
    mv::ItemFocusInput input;
    input.active_item_index = 3;
    input.mode = ToolMode::Polygon;
    mv::FocusSets sets = mv::focus_sets(input);
    EXPECT_EQ(sets.focus, std::set<int>{3});
    EXPECT_TRUE(sets.drawing_focus);
    input.mode = ToolMode::Select;
    EXPECT_TRUE(mv::focus_sets(input).focus.empty());
    // Isolate before highlight; the single index joins its set.
    input.highlight_item_index = 1;
    input.isolate_item_indices = {4};
    input.isolate_item_index = 5;
    sets = mv::focus_sets(input);
    EXPECT_EQ(sets.focus, (std::set<int>{4, 5}));
    EXPECT_EQ(sets.highlight, std::set<int>{1});
    EXPECT_FALSE(sets.drawing_focus);
}

TEST(MeasurementVisibility, OpacityPassDecisionTable)
{
    mv::ItemFocusInput isolate_a;
    isolate_a.isolate_item_index = 0;
    // B outside an isolate at opacity 80: dimmed to 0.55, sunk, unselectable; its label hidden in
    // mode focus and dimmed in mode tools when chosen.
    mv::OpacityEntry b = entry_of(1, 80);
    b.tool_chosen = true;
    mv::EntryLook look = mv::entry_look(b, context_of(isolate_a, false, "focus"));
    EXPECT_DOUBLE_EQ(*look.shape.opacity, 0.55);
    EXPECT_DOUBLE_EQ(*look.shape.z_at_most, 4.0);
    EXPECT_FALSE(look.selectable);
    EXPECT_FALSE(look.label.visible);
    look = mv::entry_look(b, context_of(isolate_a, false, "tools"));
    EXPECT_TRUE(look.label.visible);
    EXPECT_DOUBLE_EQ(*look.label.opacity, 0.55);

    // A highlight alone raises A and leaves B alone.
    mv::ItemFocusInput highlight_a;
    highlight_a.highlight_item_indices = {0};
    look = mv::entry_look(entry_of(0, 50), context_of(highlight_a));
    EXPECT_DOUBLE_EQ(*look.shape.opacity, 0.92);
    EXPECT_DOUBLE_EQ(*look.shape.z_at_least, 60.0);
    look = mv::entry_look(entry_of(1), context_of(highlight_a));
    EXPECT_DOUBLE_EQ(*look.shape.opacity, 1.0);
    EXPECT_FALSE(look.shape.z_at_least || look.shape.z_at_most);
    EXPECT_TRUE(look.selectable);

    // Drawing with A: A raised, B fully opaque, unmoved, selectable.
    mv::ItemFocusInput drawing;
    drawing.active_item_index = 0;
    drawing.mode = ToolMode::Polygon;
    look = mv::entry_look(entry_of(1), context_of(drawing));
    EXPECT_DOUBLE_EQ(*look.shape.opacity, 1.0);
    EXPECT_FALSE(look.shape.z_at_most);
    EXPECT_TRUE(look.selectable);
    EXPECT_DOUBLE_EQ(*mv::entry_look(entry_of(0), context_of(drawing)).shape.z_at_least, 60.0);

    // A review: its walls at least 0.92 and z 95, the rest 0.12 below 4 and unselectable, while
    // labels in mode all keep at least 0.92.
    mv::OpacityEntry reviewed = entry_of(2, 30);
    reviewed.in_review = true;
    look = mv::entry_look(reviewed, context_of({}, true));
    EXPECT_DOUBLE_EQ(*look.shape.opacity, 0.92);
    EXPECT_DOUBLE_EQ(*look.shape.z_at_least, 95.0);
    look = mv::entry_look(entry_of(1), context_of({}, true));
    EXPECT_DOUBLE_EQ(*look.shape.opacity, 0.12);
    EXPECT_FALSE(look.selectable);
    EXPECT_GE(*look.label.opacity, 0.92);
    EXPECT_DOUBLE_EQ(*mv::entry_look(entry_of(1, 20), context_of({}, true)).label.opacity, 0.92);

    // Selected: full and raised; hidden: nothing shows even when selected.
    mv::OpacityEntry selected = entry_of(1, 10);
    selected.selected = true;
    look = mv::entry_look(selected, context_of(isolate_a, false, "off"));
    EXPECT_DOUBLE_EQ(*look.shape.z_at_least, 94.0);
    EXPECT_DOUBLE_EQ(*look.label.z_at_least, 92.0);
    EXPECT_TRUE(look.label.visible);
    selected.item_hidden = true;
    look = mv::entry_look(selected, context_of({}));
    EXPECT_FALSE(look.shape.visible);
    EXPECT_FALSE(look.label.visible);

    // z moves only the way a row says.
    EXPECT_DOUBLE_EQ(mv::apply_z(70.0, look.shape), 70.0);
    mv::GraphicLook sink;
    sink.z_at_most = 4.0;
    EXPECT_DOUBLE_EQ(mv::apply_z(2.0, sink), 2.0);
    EXPECT_DOUBLE_EQ(mv::apply_z(48.0, sink), 4.0);
}

TEST(MeasurementVisibility, EyeIconClickZones)
{
    struct Case
    {
        bool parent;
        double x;
        double y;
        bool hit;
    };
    // A row from x 10, y 0..20; an item zone of 26 px; a parent zone after a 14 px branch.
    const std::vector<Case> cases = {
        {false, 10, 10, true},  {false, 36, 10, true},   {false, 36.5, 10, false}, {false, 9, 10, false},
        {false, 20, -1, false}, {false, 20, 21, false},  {true, 24, 10, false},    {true, 24.5, 10, true},
        {true, 50, 10, true},   {true, 50.5, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (c.parent ? " parent" : " item"));
        mv::TreeRowGeometry row;
        row.left = 10;
        row.top = 0;
        row.bottom = 20;
        row.parent_with_children = c.parent;
        EXPECT_EQ(mv::tree_visibility_icon_hit(row, c.x, c.y), c.hit);
    }
    EXPECT_EQ(
        mv::shown_all_status(3, 1),
        QStringLiteral("Shown all items. Current page has 3 measurement(s) and 1 earthwork object(s)."));
    EXPECT_EQ(mv::hidden_items_status(2), QStringLiteral("Hidden 2 item(s)."));
    EXPECT_EQ(mv::highlight_status(false, 0), QStringLiteral("Highlight off."));
}

} // namespace
} // namespace kelvoran
