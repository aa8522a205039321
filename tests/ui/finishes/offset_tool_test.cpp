// The Offset tool in the real window offscreen, on a take-off page it opens from a file it wrote
// (a floor Area of 8 m by 8 m with a shaft hole and a kerb line drawn left to right, at 100 units
// per metre), answered through the prompt seam and started by the real "Offset" button.

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/earthworks/earthwork_selection.h"
#include "kelvoran/ui/finishes/offset_tool.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/pdf/scale_controller.h"
#include "kelvoran/ui/project/state_controller.h"

#include "ui/measuring/takeoff_page.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {
namespace {

namespace sc = selection_controller;

// Runs the Offset tool by a click on its button, then checks the take-off data, the prompts asked
// and the undo stack. open() replaces the window's prompts with lambdas that look up their answers
// by label in lists and numbers, so a test selects a source and fills those maps before it calls
// press_offset(). A label without an entry counts as a cancel. What the prompts showed stays
// behind in asked, offered, preselected and presets. Expected outlines are compared as coordinates
// in page units, 100 to the metre, mostly through box_of().
struct Box
{
    double min_x, min_y, max_x, max_y;
};

// Starts from an inverted box so that the first point sets all four sides. An empty list returns
// that inverted box, whose minimum lies above its maximum, so a comparison with real coordinates
// fails.
Box box_of(const PointList& points)
{
    Box b{1e300, 1e300, -1e300, -1e300};
    for (const Point& p : points) {
        b.min_x = std::min(b.min_x, p.x);
        b.min_y = std::min(b.min_y, p.y);
        b.max_x = std::max(b.max_x, p.x);
        b.max_y = std::max(b.max_y, p.y);
    }
    return b;
}

// Answers stay in force over several presses until a test assigns the maps again, and asked keeps
// growing until it is cleared. A test that presses the button more than once has to reset what it
// compares.
class OffsetToolTest : public takeoff_page::TakeoffPageTest
{
protected:
    // Item 3: a finish layer item of 0.1 m footprint, measurement 4 its one layer.
    void add_to_takeoff(KelvoranQt& writer) override
    {
        // Height, footprint and kind given here are the values the wall prompts must later offer
        // as presets, and the ones Undo has to bring back after the tool has changed the item.
        Item finish = item("Plaster", "Wall", "m2");
        finish.wall_draw_mode = QStringLiteral("finish_layer");
        finish.footprint_thickness = 0.1;
        finish.thickness = 0.1;
        finish.height = 2.5;
        finish.wall_kind = QStringLiteral("light");
        writer.takeoff_section().items.push_back(finish);
        writer.takeoff_section().measurements.push_back(
            measurement(4, 3, "Wall", {{100, 1400}, {900, 1400}}));
        // Measurement 4 has its id set by hand, so the counter is put past it; otherwise the next
        // new measurement could get an id already in use. The earthwork counter below is set for
        // the same reason.
        writer.takeoff_section()._next_measurement_id = 5;
        // Earthwork 1: a pit of 4 m by 4 m, 1 m deep, with one sub-row, right of the floor.
        EarthworkMeasurement pit;
        pit.id = 1;
        pit.kind = QStringLiteral("excavation");
        pit.name = QStringLiteral("Pit");
        pit.pdf_path = key;
        pit.points = takeoff_page::square(1000, 100, 400);
        pit.depth = 1.0;
        pit.subcomponents = {Json{{"name", "Haulage"}}};
        writer.takeoff_section().earthworks.push_back(pit);
        writer.takeoff_section()._next_earthwork_id = 2;
    }

    KelvoranQt& open()
    {
        KelvoranQt& w = open_page();
        w.prompts.list_entry = [this](QWidget*, const QString& title, const QString& label,
                                      const QStringList& entries, int current) -> std::optional<int> {
            asked << title + QStringLiteral("|") + label;
            offered[label] = entries;
            preselected[label] = current;
            // A label the test left out returns no choice, which stands for Cancel. The cancel
            // cases below are scripted simply by omitting that label.
            if (!lists.contains(label))
                return std::nullopt;
            // An answer that is not among the offered entries gives -1 and becomes a cancel too,
            // so a misspelt entry looks like a tool that stopped early.
            const int at = entries.indexOf(lists.value(label));
            return at >= 0 ? std::optional<int>(at) : std::nullopt;
        };
        w.prompts.number = [this](QWidget*, const QString& title, const QString& label, double value,
                                  double min, double max, int decimals) -> std::optional<double> {
            asked << title + QStringLiteral("|") + label;
            presets[label] = value;
            // The distance, wall height and wall width prompts must share one range, 0 to 100000
            // with three decimals. The collapse case below uses the upper limit itself.
            EXPECT_EQ(min, 0.0);
            EXPECT_EQ(max, 100000.0);
            EXPECT_EQ(decimals, 3);
            if (!numbers.contains(label))
                return std::nullopt;
            return numbers.value(label);
        };
        w.prompts.text = [this](QWidget*, const QString& title, const QString& label,
                                const QString& preset) -> std::optional<QString> {
            // The suggested text is accepted as it stands, so a new item gets the name the tool
            // proposes, and the preset is recorded behind the label.
            asked << title + QStringLiteral("|") + label + QStringLiteral("|") + preset;
            return preset;
        };
        w.prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            asked << title + QStringLiteral("|") + text;
            return QMessageBox::Yes;
        };
        return w;
    }

    // The prompts answer without opening a dialog, so the tool has finished when the click returns
    // and results can be read at once. A failed assertion in here leaves only this helper, and the
    // calling test runs on.
    void press_offset(KelvoranQt& w)
    {
        ASSERT_TRUE(w.btn_measure_offset->isEnabled());
        QTest::mouseClick(w.btn_measure_offset, Qt::LeftButton);
    }

    // Collects in the order of the measurements, so back() is the one added last. The pointers
    // lead into the window's own vector and must not be used after an undo or another offset has
    // changed it.
    static std::vector<const Measurement*> of_item(const KelvoranQt& w, const QString& name)
    {
        std::vector<const Measurement*> out;
        for (const Measurement& m : w.takeoff_section().measurements) {
            // The position is checked against both ends before it is used, so a measurement
            // without a valid item is passed over instead of reading outside the items.
            if (m.item_idx >= 0 && static_cast<std::size_t>(m.item_idx) < w.takeoff_section().items.size() &&
                w.takeoff_section().items[static_cast<std::size_t>(m.item_idx)].name == name)
                out.push_back(&m);
        }
        return out;
    }

    // Returns the first item of that name or null. Like the pointers of of_item() it is good only
    // until the items change, so tests fetch it again after an undo.
    static const Item* item_named(const KelvoranQt& w, const QString& name)
    {
        for (const Item& it : w.takeoff_section().items) {
            if (it.name == name)
                return &it;
        }
        return nullptr;
    }

    QStringList asked;
    QMap<QString, QString> lists;
    QMap<QString, double> numbers;
    QMap<QString, QStringList> offered;
    QMap<QString, int> preselected;
    QMap<QString, double> presets;
};

TEST_F(OffsetToolTest, AnAreaOffsetOutsideGrowsWithMitredCornersIntoANewItem)
{
    KelvoranQt& w = open();
    click(w, {700, 700});
    // Edit mode is confirmed before the press, so that the empty handles afterwards prove the tool
    // left it.
    ASSERT_EQ(sc::current_selected_measurement_ids(w), (std::set<int>{1}));
    // The floor in vertex edit as well.
    vertex_controller::_enter_edit_mode(w, 1);
    ASSERT_EQ(w._edit_mid, std::optional<int>(1));
    ASSERT_FALSE(w._edit_handles.empty());
    lists = {{"Create offset as:", "Area"}, {"Side:", "Outside"}, {"Target item:", "Create new item..."}};
    numbers = {{"Distance (m):", 0.5}};
    press_offset(w);

    // The comparison of the whole list fixes the order of the prompts: output, distance, side,
    // target and then the name. It also shows that no further question came up on the way.
    EXPECT_EQ(asked, (QStringList{"Offset|Create offset as:", "Offset|Distance (m):", "Offset|Side:",
                                  "Offset|Target item:", "Offset|New item name:|Offset Area"}));
    EXPECT_EQ(offered.value("Create offset as:"), (QStringList{"Area", "Wall", "Linear"}));
    EXPECT_EQ(offered.value("Side:"), (QStringList{"Outside", "Inside"}));
    // Only the area item is offered beside the new one; the line, wall and shaft items do not suit
    // an Area output.
    EXPECT_EQ(offered.value("Target item:"), (QStringList{"Create new item...", "Floor [Area]"}));
    EXPECT_EQ(presets.value("Distance (m):"), 0.0);
    EXPECT_EQ(status(w), QStringLiteral("Offset: created 1 parallel object(s)."));

    const Item* made = item_named(w, "Offset Area");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typ, QStringLiteral("Area"));
    EXPECT_EQ(made->opacity, 80);
    const std::vector<const Measurement*> copies = of_item(w, "Offset Area");
    ASSERT_EQ(copies.size(), 1U);
    const Measurement& copy = *copies.front();
    // Grown by 50 units on every side, with square (mitred) corners: four points, no holes.
    EXPECT_EQ(copy.points.size(), 4U);
    const Box b = box_of(copy.points);
    EXPECT_NEAR(b.min_x, 50.0, 1e-6);
    EXPECT_NEAR(b.min_y, 50.0, 1e-6);
    EXPECT_NEAR(b.max_x, 950.0, 1e-6);
    EXPECT_NEAR(b.max_y, 950.0, 1e-6);
    EXPECT_TRUE(!copy.holes || copy.holes->empty());
    EXPECT_EQ(copy.typ, QStringLiteral("Area"));
    EXPECT_EQ(copy.pdf_path, key);
    // The side grows from 8 m to 8 + 2 * 0.5 = 9 m, and 9 * 9 gives 81 m2. A value taken over from
    // the source would be at most 64.
    EXPECT_NEAR(copy.value, 81.0, 1e-6) << "the stored value is recomputed";
    // The copy is selected, its item the active one, and one Undo takes both away.
    EXPECT_EQ(sc::current_selected_measurement_ids(w), (std::set<int>{copy.id}));
    EXPECT_EQ(sc::command_measurement_ids(w), (std::set<int>{copy.id})) << "the source left vertex edit";
    EXPECT_TRUE(w._edit_handles.empty());
    EXPECT_EQ(w.mode, ToolMode::Select);
    ASSERT_TRUE(w.active_item_index);
    EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(*w.active_item_index)].name,
              QStringLiteral("Offset Area"));
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Offset measurements"));
    state_controller::action_undo(w);
    EXPECT_EQ(item_named(w, "Offset Area"), nullptr);
    EXPECT_EQ(w.takeoff_section().measurements.size(), 4U);
}

TEST_F(OffsetToolTest, WithoutAScaleNothingIsAsked)
{
    KelvoranQt& w = open();
    click(w, {700, 700});
    // The scale is removed only after the floor has been selected, so the refusal is due to the
    // scale and not to an empty selection.
    w.pdf_section()._pdf_state.set_scale(key, 0.0);
    const std::vector<Measurement> before = w.takeoff_section().measurements;
    // Every prompt has a valid answer, so a tool that went on without a scale would get through
    // and change the measurements compared below.
    lists = {{"Create offset as:", "Area"}, {"Side:", "Outside"}, {"Target item:", "Create new item..."}};
    numbers = {{"Distance (m):", 0.5}};
    press_offset(w);
    EXPECT_EQ(status(w), QStringLiteral("Offset: set the PDF scale first."));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(w.takeoff_section().measurements, before);
    QWidget* overlay = w.findChild<QWidget*>(QString::fromLatin1(scale_controller::OVERLAY_BUTTON_NAME));
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
}

TEST_F(OffsetToolTest, LinesGoLeftDownTheScreenAndAFinishTargetComesBackOnUndo)
{
    KelvoranQt& w = open();
    click(w, {500, 1200});
    ASSERT_EQ(sc::current_selected_measurement_ids(w), (std::set<int>{2}));
    // The kerb is an open line, so the sides are Left and Right here and not Outside and Inside.
    // The Wall output adds three prompts for height, width and type.
    lists = {{"Create offset as:", "Wall"},
             {"Side:", "Left"},
             {"Target item:", "Plaster [Wall]"},
             {"Wall type:", "Concrete wall"}};
    numbers = {{"Distance (m):", 1.0}, {"Wall height (m):", 3.0}, {"Wall width (m):", 0.3}};
    press_offset(w);
    EXPECT_EQ(offered.value("Side:"), (QStringList{"Left", "Right"}));
    // The wall settings preset from the item: its height, its footprint, its type.
    EXPECT_DOUBLE_EQ(presets.value("Wall height (m):"), 2.5);
    EXPECT_DOUBLE_EQ(presets.value("Wall width (m):"), 0.1);
    // The preselected position is looked up in the entries that were offered, so the check does
    // not depend on their order. If the prompt never came, the lookup yields an empty text and the
    // comparison fails.
    EXPECT_EQ(offered.value("Wall type:").value(preselected.value("Wall type:")),
              QStringLiteral("Light wall"));
    EXPECT_EQ(status(w), QStringLiteral("Offset: created 1 parallel object(s)."));

    const Item* plaster = item_named(w, "Plaster");
    ASSERT_NE(plaster, nullptr);
    // Choosing a finish layer item as target of a Wall output turns it into a normal wall item,
    // and the width entered goes into both the footprint and the thickness.
    EXPECT_EQ(plaster->wall_draw_mode, QStringLiteral("normal"));
    EXPECT_DOUBLE_EQ(plaster->height, 3.0);
    EXPECT_DOUBLE_EQ(plaster->footprint_thickness, 0.3);
    EXPECT_DOUBLE_EQ(plaster->thickness, 0.3);
    EXPECT_EQ(plaster->wall_kind, QStringLiteral("concrete"));
    EXPECT_TRUE(plaster->wall_use_net);
    EXPECT_TRUE(plaster->wall_include_paled);
    const std::vector<const Measurement*> walls = of_item(w, "Plaster");
    ASSERT_EQ(walls.size(), 2U);
    const Measurement& copy = *walls.back();
    EXPECT_EQ(copy.typ, QStringLiteral("Wall"));
    // The kerb runs left to right at y 1200: its left is 1 m lower on screen.
    ASSERT_EQ(copy.points.size(), 2U);
    // 1.0 m is 100 units, so y becomes 1200 + 100 = 1300. Turning the direction (800, 0) to its
    // left as in axes with y upwards gives (0, 800), which points down here because the scene's y
    // grows downwards.
    for (const Point& p : copy.points)
        EXPECT_NEAR(p.y, 1300.0, 1e-6);
    EXPECT_NEAR(copy.points.front().x, 100.0, 1e-6);
    EXPECT_NEAR(copy.points.back().x, 900.0, 1e-6);

    // One Undo: the copy gone and the item a finish layer item again, with its own settings.
    state_controller::action_undo(w);
    // The item is looked up again because the undo may have replaced the items the old pointer led
    // into.
    plaster = item_named(w, "Plaster");
    ASSERT_NE(plaster, nullptr);
    EXPECT_EQ(plaster->wall_draw_mode, QStringLiteral("finish_layer"));
    EXPECT_DOUBLE_EQ(plaster->footprint_thickness, 0.1);
    EXPECT_DOUBLE_EQ(plaster->height, 2.5);
    EXPECT_EQ(plaster->wall_kind, QStringLiteral("light"));
    EXPECT_EQ(of_item(w, "Plaster").size(), 1U);
}

// The cases run one after another in the same window, so each starts from the items and undo steps
// the previous one left. Their order matters for the counts below.
TEST_F(OffsetToolTest, CancelsAndRefusalsEndTheToolWithTheirOwnOutcome)
{
    KelvoranQt& w = open();
    click(w, {700, 700});
    const std::size_t steps = w.history_section()._undo_stack.size();

    // A Wall output: a cancelled "Wall type:" keeps the height and width already stored.
    lists = {{"Create offset as:", "Wall"}, {"Side:", "Inside"}, {"Target item:", "Plaster [Wall]"}};
    numbers = {{"Distance (m):", 0.5}, {"Wall height (m):", 2.8}, {"Wall width (m):", 0.25}};
    press_offset(w);
    EXPECT_EQ(offered.value("Side:"), (QStringList{"Outside", "Inside"})) << "an area is among the sources";
    const Item* plaster = item_named(w, "Plaster");
    ASSERT_NE(plaster, nullptr);
    EXPECT_DOUBLE_EQ(plaster->height, 2.8);
    EXPECT_DOUBLE_EQ(plaster->footprint_thickness, 0.25);
    EXPECT_EQ(plaster->wall_kind, QStringLiteral("light"));
    EXPECT_EQ(w.takeoff_section().measurements.size(), 4U);
    // The step is recorded after the target is chosen and before the wall settings are stored.
    // Cancelling at the last wall prompt therefore keeps that step and the two settings entered so
    // far.
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps + 1) << "the settings came after the step";

    // Area output with only the kerb selected: nothing to offset.
    click(w, {500, 1200});
    asked.clear();
    lists = {{"Create offset as:", "Area"}};
    press_offset(w);
    EXPECT_EQ(status(w), QStringLiteral("Offset: select an Area measurement or Earthwork area."));
    // The refusal comes right after the output is chosen, before a distance is asked, because the
    // kerb is no source for an Area.
    EXPECT_EQ(asked, (QStringList{"Offset|Create offset as:"}));

    // 100,000 m inside collapses the floor: nothing created, the step stays.
    click(w, {700, 700});
    lists = {{"Create offset as:", "Area"}, {"Side:", "Inside"}, {"Target item:", "Floor [Area]"}};
    // 100000 m are 10,000,000 units, while the floor is only 800 units wide and vanishes once the
    // inset reaches 400.
    numbers = {{"Distance (m):", 100000.0}};
    const std::size_t before = w.history_section()._undo_stack.size();
    press_offset(w);
    EXPECT_EQ(status(w), QStringLiteral("Offset: no objects were created."));
    EXPECT_EQ(w.takeoff_section().measurements.size(), 4U);
    EXPECT_EQ(w.history_section()._undo_stack.size(), before + 1);

    // A cancelled target prompt changes nothing and leaves no step.
    lists = {{"Create offset as:", "Area"}, {"Side:", "Outside"}};
    press_offset(w);
    // The count equals that of the previous case, so this press added nothing: the step is
    // recorded only once a target has been chosen.
    EXPECT_EQ(w.history_section()._undo_stack.size(), before + 1);
    EXPECT_EQ(w.takeoff_section().measurements.size(), 4U);

    // A distance of 0 asks no side and copies the outline exactly into the chosen item.
    asked.clear();
    lists = {{"Create offset as:", "Linear"}, {"Target item:", "Kerb [Linear]"}};
    numbers = {{"Distance (m):", 0.0}};
    press_offset(w);
    EXPECT_FALSE(asked.contains(QStringLiteral("Offset|Side:")));
    EXPECT_EQ(status(w), QStringLiteral("Offset: created 1 parallel object(s)."));
    const std::vector<const Measurement*> kerbs = of_item(w, "Kerb");
    ASSERT_EQ(kerbs.size(), 2U);
    // An area's outline does not repeat its first point, but as a line it needs that point again
    // at the end, or the last edge would be missing. The four corners become five points, compared
    // without tolerance because a distance of 0 must not move them.
    PointList closed = takeoff_page::square(100, 100, 800);
    closed.push_back(closed.front());
    EXPECT_EQ(kerbs.back()->points, closed);
}

TEST_F(OffsetToolTest, EarthworkAreasAreCopiedGrownAndRecalculatedOnlyForAnAreaOutput)
{
    KelvoranQt& w = open();
    earthwork_selection::set_graphics_selected(w, 1, true);
    ASSERT_EQ(earthwork_selection::selected_ids(w), (std::set<int>{1}));
    // A copy and not a reference: the tool appends to the same vector, which may move its elements
    // and leave a reference dangling.
    const EarthworkMeasurement source = w.takeoff_section().earthworks.front();
    // The source value is the divisor in the ratio below, and add_to_takeoff() does not set one,
    // so it must be shown to be above zero first.
    ASSERT_GT(source.value, 0.0);

    // A line output passes over earthworks.
    lists = {{"Create offset as:", "Linear"}};
    press_offset(w);
    EXPECT_EQ(status(w), QStringLiteral("Offset: select a Linear/Wall measurement or Area perimeter."));
    EXPECT_EQ(w.takeoff_section().earthworks.size(), 1U);

    lists = {{"Create offset as:", "Area"}, {"Side:", "Outside"}, {"Target item:", "Floor [Area]"}};
    numbers = {{"Distance (m):", 0.5}};
    press_offset(w);
    EXPECT_EQ(status(w), QStringLiteral("Offset: created 1 parallel object(s)."));
    ASSERT_EQ(w.takeoff_section().earthworks.size(), 2U);
    const EarthworkMeasurement& copy = w.takeoff_section().earthworks.back();
    // The new id comes from the counter set to 2 in add_to_takeoff(). The copy joins the
    // earthworks, and the Floor item chosen as target gets no measurement.
    EXPECT_EQ(copy.id, 2);
    EXPECT_EQ(copy.kind, source.kind);
    EXPECT_EQ(copy.name, source.name);
    EXPECT_EQ(copy.subcomponents, source.subcomponents);
    const Box b = box_of(copy.points);
    // The pit spans x 1000 to 1400 and y 100 to 500; 50 units more on each side give 950, 1450 and
    // 550.
    EXPECT_NEAR(b.min_x, 950.0, 1e-6);
    EXPECT_NEAR(b.max_x, 1450.0, 1e-6);
    EXPECT_NEAR(b.max_y, 550.0, 1e-6);
    // Recalculated for its own outline: 25 m2 against 16 at the same depth.
    EXPECT_NEAR(copy.value / source.value, 25.0 / 16.0, 1e-6);
    EXPECT_EQ(earthwork_selection::selected_ids(w), (std::set<int>{2}));
    EXPECT_EQ(w.takeoff_section().measurements.size(), 4U);
}

} // namespace
} // namespace kelvoran::ui
