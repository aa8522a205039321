// "Auto Finish Layers" in the real window offscreen, on a page it opens from a file it wrote: two
// rooms of 4 x 5 m side by side between 0.3 m walls, and a window on the centre line of the left
// wall, answered through the prompt seam and started from the real Auto menu.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/pdf_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/project/state_controller.h"

#include "ui/measuring/takeoff_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui {
namespace {

// The clear inside of a room in page units, where 100 units are 1 m. The test accepts points up to
// 2 units, or 2 cm, outside it; the rooms are 30 units apart, so no point can count for both.
struct RoomBox
{
    double x0, y0, x1, y1;
    bool holds(const Point& p) const
    {
        return p.x >= x0 - 2 && p.x <= x1 + 2 && p.y >= y0 - 2 && p.y <= y1 + 2;
    }
};
// The edges are the wall centre lines moved in by half of the 0.3 m thickness, or 15 units: 100 +
// 15 = 115 on the left and 530 - 15 = 515 at the partition. The right room likewise runs from 530
// + 15 = 545 to 960 - 15 = 945.
const RoomBox kLeftRoom{115, 115, 515, 615};
const RoomBox kRightRoom{545, 115, 945, 615};
// Id of the wall that carries the window; the wall and the window's link must use the same number.
constexpr int kLeftWall = 13;

class AutoFinishLayersTest : public takeoff_page::TakeoffPageTest
{
protected:
    // The items are appended to what the takeoff already holds, and the measurements refer to them
    // by position: 3 is Room, 4 Brick, 5 Window and 6 Plaster. These numbers hold only while
    // exactly three items come before them.
    void add_to_takeoff(KelvoranQt& writer) override
    {
        Item room = item("Room", "Area");
        room.area_kind = QStringLiteral("room");
        Item brick = item("Brick", "Wall");
        brick.thickness = 0.3;
        brick.footprint_thickness = 0.3;
        brick.height = 2.5;
        Item window = item("Window", "Count", "pcs");
        Item plaster = item("Plaster", "Wall");
        plaster.wall_draw_mode = QStringLiteral("finish_layer");
        plaster.wall_kind = QStringLiteral("light");
        // Starts as "gross" so that the change to "net_snapshot" made by a run, and its return on
        // Undo, can be seen.
        plaster.finish_area_basis = QStringLiteral("gross");
        plaster.finish_height_mode = QStringLiteral("source");
        plaster.finish_offset_mode = QStringLiteral("source_half_footprint");
        writer.takeoff_section().items.insert(writer.takeoff_section().items.end(),
                                              {room, brick, window, plaster});
        // The returned pointer aims into the measurements vector and is good only until the next
        // push_back. The window is therefore added last and finished straight away.
        const auto add = [&](int id, int item_idx, const char* typ, PointList points, double value = 0.0) {
            Measurement m = measurement(id, item_idx, typ, std::move(points));
            m.value = value;
            writer.takeoff_section().measurements.push_back(m);
            return &writer.takeoff_section().measurements.back();
        };
        // Each room is 400 x 500 units, so 4 m x 5 m gives the value 20.
        add(4, 3, "Area", {{115, 115}, {515, 115}, {515, 615}, {115, 615}}, 20.0);
        add(5, 3, "Area", {{545, 115}, {945, 115}, {945, 615}, {545, 615}}, 20.0);
        // Walls are drawn on their centre lines: four form the outer rectangle and id 14 is the
        // partition, which borders both rooms. Their lengths are 8.6 + 5.3 + 8.6 + 5.3 + 5.3 =
        // 33.1 m, the total the wall dialog shows.
        add(10, 4, "Wall", {{100, 100}, {960, 100}});
        add(11, 4, "Wall", {{960, 100}, {960, 630}});
        add(12, 4, "Wall", {{960, 630}, {100, 630}});
        add(kLeftWall, 4, "Wall", {{100, 630}, {100, 100}});
        add(14, 4, "Wall", {{530, 100}, {530, 630}});
        // Placed at y 365, halfway between 100 and 630 on the left wall. At 1.0 m x 1.2 m it takes
        // 1.2 m² off a net quantity.
        Measurement* opening = add(20, 5, "Count", {{100, 365}}, 1.0);
        opening->opening_kind = QStringLiteral("window");
        opening->opening_width = 1.0;
        opening->opening_height = 1.2;
        opening->opening_link_mid = kLeftWall;
        writer.takeoff_section()._next_measurement_id = 21;
    }

    // Opens the page and scripts the answers to its prompts. The answers are looked up when a
    // prompt appears, so a test may change lists, or replace a prompt, after this call and before
    // run().
    KelvoranQt& open()
    {
        KelvoranQt& w = open_page();
        w.prompts.list_entry = [this](QWidget*, const QString& title, const QString& label,
                                      const QStringList& entries, int) -> std::optional<int> {
            asked << title + QStringLiteral("|") + label;
            // A label without an answer in lists, or an answer that isn't among the entries
            // offered, returns no choice, just as if the user had cancelled.
            const int at = entries.indexOf(lists.value(label));
            return at >= 0 ? std::optional<int>(at) : std::nullopt;
        };
        w.prompts.run_dialog = [this](QDialog& dialog) {
            auto* list = dialog.findChild<QListWidget*>();
            // Each dialog's count label is found by the dialog's own object name with "_count"
            // added.
            auto* count = dialog.findChild<QLabel*>(dialog.objectName() + QStringLiteral("_count"));
            if (list == nullptr || count == nullptr)
                return int(QDialog::Rejected);
            QStringList rows;
            for (int i = 0; i < list->count(); ++i)
                rows << list->item(i)->text();
            dialog_rows[dialog.objectName()] = rows;
            if (dialog.objectName() == QLatin1String("auto_finish_rooms")) {
                // In the room dialog the count is noted before and after ticking, to show that the
                // label follows the ticks. The wall dialog is accepted as it comes and notes one
                // count, so a full run leaves three.
                counts << count->text();
                for (int i = 0; i < list->count(); ++i) {
                    if (list->item(i)->text().startsWith(QLatin1String("Room (")))
                        list->item(i)->setCheckState(Qt::Checked);
                }
            }
            counts << count->text();
            return int(QDialog::Accepted);
        };
        lists = {{"Creation method:", "Rooms + source Walls"},
                 {"Finish layer item:", "Plaster [finish]"},
                 {"Quantities:", "Net quantities (auto-refresh opening snapshot)"},
                 {"Offset from source wall centerline:", "1/2 source wall footprint thickness"},
                 {"Height:", "Same as source wall"}};
        return w;
    }

    // Returns void because ASSERT macros need it. A failed ASSERT leaves only this function, not
    // the test that called it.
    static void run(KelvoranQt& w)
    {
        QAction* entry = nullptr;
        for (QAction* a : w.btn_auto_menu->menu()->actions()) {
            if (a->text() == QLatin1String("Auto Finish Layers"))
                entry = a;
        }
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isEnabled());
        entry->trigger();
    }

    // Returns a reference into the items of the window, so the tests call it again after each run
    // or Undo instead of keeping the result. It throws when the item is missing, as there is
    // nothing valid to refer to.
    static const Item& plaster(const KelvoranQt& w)
    {
        for (const Item& it : w.takeoff_section().items) {
            if (it.name == QLatin1String("Plaster"))
                return it;
        }
        throw std::runtime_error("no Plaster item");
    }

    // Finds the measurements whose item is Plaster. The index is checked against both ends before
    // the cast, because a negative one would turn into a huge position. The pointers hold only
    // until the measurements change.
    static std::vector<const Measurement*> layers(const KelvoranQt& w)
    {
        std::vector<const Measurement*> out;
        for (const Measurement& m : w.takeoff_section().measurements) {
            if (m.item_idx >= 0 && static_cast<std::size_t>(m.item_idx) < w.takeoff_section().items.size() &&
                w.takeoff_section().items[static_cast<std::size_t>(m.item_idx)].name ==
                    QLatin1String("Plaster"))
                out.push_back(&m);
        }
        return out;
    }

    QStringList asked;
    QStringList counts;
    // Answers for the list prompts by label; the other three members record what was asked and
    // shown.
    QMap<QString, QString> lists;
    QMap<QString, QStringList> dialog_rows;
};

TEST_F(AutoFinishLayersTest, ARunClosesAChainPerRoomKeepsTheWindowAndOneUndoTakesItBack)
{
    KelvoranQt& w = open();
    run(w);
    // The order is part of the check: method, item, quantities, offset and then height.
    EXPECT_EQ(asked, (QStringList{"Auto Finish Layers|Creation method:", "Finish Layer|Finish layer item:",
                                  "Auto Finish Layers|Quantities:",
                                  "Auto Finish Layers|Offset from source wall centerline:",
                                  "Auto Finish Layers|Height:"}));
    // Both rooms belong to one item, so they share a row with 20 + 20 = 40 m².
    EXPECT_EQ(dialog_rows.value("auto_finish_rooms"),
              (QStringList{QStringLiteral("Room (2 rooms, 40.00 m²)")}));
    EXPECT_EQ(dialog_rows.value("auto_finish_walls"), (QStringList{"Brick (5 walls, 33.10 m)"}));
    EXPECT_EQ(counts, (QStringList{"0 / 1 Rooms checked", "1 / 1 Rooms checked",
                                   "1 / 1 Wall types checked (5 Walls)"}));
    // The number of segments is captured rather than fixed, and is compared below with the layers
    // really found.
    const QRegularExpressionMatch created =
        QRegularExpression(
            QStringLiteral("^Auto Finish Layers: created (\\d+) finish layer segment\\(s\\)\\.$"))
            .match(status(w));
    ASSERT_TRUE(created.hasMatch()) << status(w).toStdString();

    const std::vector<const Measurement*> made = layers(w);
    EXPECT_EQ(created.captured(1).toInt(), static_cast<int>(made.size()));
    int closed_left = 0;
    int closed_right = 0;
    // Summed over all layers of the left room, so it doesn't matter which of them carries the
    // window's deduction.
    double left_deduction = 0.0;
    for (const Measurement* m : made) {
        ASSERT_GE(m->points.size(), 2U);
        const bool left = std::all_of(m->points.begin(), m->points.end(),
                                      [](const Point& p) { return kLeftRoom.holds(p); });
        const bool right = std::all_of(m->points.begin(), m->points.end(),
                                       [](const Point& p) { return kRightRoom.holds(p); });
        EXPECT_TRUE(left || right) << "every layer stays in one room";
        // A chain counts as closed when it has at least four points and its ends meet within 1
        // unit, or 1 cm. The rooms are checked separately, so two chains in one room can't hide a
        // missing one in the other.
        const bool closed = m->points.size() >= 4 && dist(m->points.front(), m->points.back()) < 1.0;
        if (closed && left)
            ++closed_left;
        if (closed && right)
            ++closed_right;
        if (left)
            left_deduction += m->manual_wall_opening_deduction;
        EXPECT_TRUE(m->exclude_opening_links);
        EXPECT_TRUE(m->offset_source_mid.has_value());
    }
    EXPECT_EQ(closed_left, 1);
    EXPECT_EQ(closed_right, 1);
    // The window on the left wall's centre line lies 0.15 m from the layer: still deducted after
    // the refresh, because the merged layer keeps every one of its source walls.
    EXPECT_NEAR(left_deduction, 1.2, 1e-6);
    EXPECT_EQ(plaster(w).finish_area_basis, QStringLiteral("net_snapshot"));
    EXPECT_EQ(last_undo_note(w), QStringLiteral("Auto finish layers"));
    // Taken after the first run, so any step added by the second would show.
    const std::size_t steps = w.history_section()._undo_stack.size();

    // A second run finds everything made already, and leaves no step of its own.
    boxes.clear();
    run(w);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.front().startsWith(QStringLiteral(
        "Auto Finish Layers: No finish layer segments were created.\n\nSelected Rooms: 2\nSelected "
        "source Walls: 5\n\n")))
        << boxes.front().toStdString();
    EXPECT_EQ(status(w), QStringLiteral("Auto Finish Layers: no room-adjacent wall segments were created."));
    // Only the size of made is used from here on; its pointers belong to the state before the
    // second run.
    EXPECT_EQ(layers(w).size(), made.size());
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);

    // One Undo: the layers gone and the item's earlier settings back.
    state_controller::action_undo(w);
    EXPECT_TRUE(layers(w).empty());
    EXPECT_EQ(plaster(w).finish_area_basis, QStringLiteral("gross"));
    EXPECT_FALSE(plaster(w).wall_use_net);
}

TEST_F(AutoFinishLayersTest, TheRoomPerimeterMethodLaysEveryEdgeOnTheOutlineAtTheHeightAsked)
{
    KelvoranQt& w = open();
    // These replace or add to the answers set in open(); the perimeter method asks for its offset
    // under a label of its own.
    lists["Creation method:"] = "Room perimeter offset";
    lists["Quantities:"] = "Gross quantities";
    lists["Offset from Room perimeter toward Room inside:"] = "On Room perimeter";
    QStringList numbers;
    w.prompts.number = [&numbers](QWidget*, const QString&, const QString& label, double value, double min,
                                  double max, int decimals) -> std::optional<double> {
        numbers << QStringLiteral("%1 %2 %3 %4 %5").arg(label).arg(value).arg(min).arg(max).arg(decimals);
        // Differs from the 3 that the prompt offers, so the checks below can tell the typed height
        // from the default.
        return 2.8;
    };
    run(w);
    EXPECT_EQ(numbers, (QStringList{"Finish layer height (m): 3 0.001 100000 3"}));
    const std::vector<const Measurement*> made = layers(w);
    // Two rooms with four edges each, every edge a separate layer of two points.
    ASSERT_EQ(made.size(), 8U);
    EXPECT_EQ(status(w), QStringLiteral("Auto Finish Layers: created 8 finish layer segment(s)."));
    for (const Measurement* m : made) {
        ASSERT_EQ(m->points.size(), 2U);
        // The first point decides the room, and the edge is then measured against that room's
        // outline.
        const RoomBox& room = kLeftRoom.holds(m->points.front()) ? kLeftRoom : kRightRoom;
        // On an edge of its room: one coordinate on the outline, the other within the room.
        const Point& a = m->points.front();
        const Point& b = m->points.back();
        // The tolerance is far tighter than in RoomBox::holds, because a layer with offset 0 must
        // lie on the outline itself.
        const bool horizontal =
            std::abs(a.y - b.y) < 1e-6 && (std::abs(a.y - room.y0) < 1e-6 || std::abs(a.y - room.y1) < 1e-6);
        const bool vertical =
            std::abs(a.x - b.x) < 1e-6 && (std::abs(a.x - room.x0) < 1e-6 || std::abs(a.x - room.x1) < 1e-6);
        EXPECT_TRUE(horizontal || vertical) << a.x << "," << a.y << " " << b.x << "," << b.y;
        EXPECT_FALSE(m->offset_source_mid.has_value()) << "a perimeter layer has no source wall";
        // Length in units divided by 100 gives metres, then times the height: a 500-unit edge is 5
        // m x 2.8 m = 14 m², a 400-unit edge 11.2 m².
        EXPECT_NEAR(m->manual_wall_gross_area, polyline_length(m->points) / 100.0 * 2.8, 1e-6);
        // The left wall has a window, yet nothing is deducted, because gross quantities were
        // chosen.
        EXPECT_EQ(m->manual_wall_opening_deduction, 0.0);
    }
    // The answers are also written to the item: its height mode moves from "source" to "custom",
    // and both height fields take the typed value.
    EXPECT_EQ(plaster(w).finish_height_mode, QStringLiteral("custom"));
    EXPECT_DOUBLE_EQ(plaster(w).finish_custom_height, 2.8);
    EXPECT_DOUBLE_EQ(plaster(w).height, 2.8);
    EXPECT_DOUBLE_EQ(plaster(w).finish_custom_offset, 0.0);

    // Again: every edge lies along a layer already there.
    boxes.clear();
    run(w);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(
        boxes.front().startsWith(QStringLiteral("Auto Finish Layers: No finish layer segments were created "
                                                "from the selected Room perimeters.\n\nSelected Rooms: 2")));
    EXPECT_EQ(status(w), QStringLiteral("Auto Finish Layers: no Room perimeter segments were created."));
}

TEST_F(AutoFinishLayersTest, WithoutAScaleOrARoomChosenTheRunStopsWithItsText)
{
    KelvoranQt& w = open();
    // A scale of 0 stands for a page with no scale set. The run must stop before its first prompt,
    // which the empty asked list shows.
    w.pdf_section()._pdf_state.set_scale(key, 0.0);
    run(w);
    EXPECT_EQ(status(w), QStringLiteral("Auto Finish Layers: set the PDF scale first."));
    EXPECT_TRUE(asked.isEmpty());

    w.pdf_section()._pdf_state.set_scale(key, 100.0);
    const std::size_t steps = w.history_section()._undo_stack.size();
    // Accepts the dialogs without ticking anything; the room dialog starts with no room checked,
    // so the run goes on with none chosen.
    w.prompts.run_dialog = [](QDialog&) { return int(QDialog::Accepted); };
    boxes.clear();
    run(w);
    EXPECT_EQ(boxes,
              (QStringList{"Auto Finish Layers: No selected Room measurements were found on the current "
                           "page after the Room selection step."}));
    EXPECT_EQ(status(w),
              QStringLiteral("Auto Finish Layers: no selected Rooms measurements found on this page."));
    EXPECT_TRUE(layers(w).empty());
    // Neither a layer nor an undo step comes from this run, although it has already changed the
    // item's settings.
    EXPECT_EQ(w.history_section()._undo_stack.size(), steps);
    // The answered settings stay on the item.
    EXPECT_EQ(plaster(w).finish_area_basis, QStringLiteral("net_snapshot"));

    // Cancelling the room dialog gives a different status from accepting it with nothing ticked.
    w.prompts.run_dialog = [](QDialog&) { return int(QDialog::Rejected); };
    run(w);
    EXPECT_EQ(status(w), QStringLiteral("Auto Finish Layers: no Rooms selected."));
}

} // namespace
} // namespace kelvoran::ui
