// Phases on the real window offscreen, on a project file the test writes (a scaled page with a
// floor, a kerb, a wall and one phase): drawing a phase over another through the "Phase" menu and
// undoing it alone, an apartment batch across an Esc, the "Manage Phases" dialog, clicks that pick
// the wall inside a phase before the phase, vertex edits as single undo steps, and the phases,
// hidden ids and batch kept over a save and reopen.

#include "ui/measuring/takeoff_page.h"

#include "kelvoran/project/history_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/phases/phase_controller.h"
#include "kelvoran/ui/phases/phase_dialogs.h"
#include "kelvoran/ui/project/state_controller.h"

#include <QDialog>
#include <QGraphicsPolygonItem>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSlider>

#include <cmath>

namespace kelvoran::ui {
namespace {

namespace pc = phase_controller;

// Drives the real window with mouse, key and menu events, then checks the phases, the status text,
// the undo stack and the drawn items. Each test starts with open(), which builds the page and
// swaps the modal prompts for handlers that record and answer, so a test fills answers before the
// action that brings up the dialog. Drawing goes through menu_entry() and draw_rect(), while
// named() and fill_alpha() read the outcome back from the window. The shared boxes list, checked
// at the end of several tests, shows whether a message came up that no step expected.
class PhaseWindowTest : public takeoff_page::TakeoffPageTest
{
protected:
    // The wall is measurement 4 of the item at index 3, so three items have to be there before
    // this runs. The records go straight into the sections, so the next ids are set by hand to one
    // past the highest in use, 5 and 2.
    void add_to_takeoff(KelvoranQt& w) override
    {
        w.takeoff_section().items.push_back(item("Wall", "Wall", "m2"));
        w.takeoff_section().measurements.push_back(measurement(4, 3, "Wall", {{200, 600}, {600, 600}}));
        w.takeoff_section()._next_measurement_id = 5;
        Phase first;
        first.id = 1;
        first.name = QStringLiteral("Phase 1");
        first.pdf_path = key;
        // 950 by 600 units: the wall at y = 600 lies inside, while the plan above y = 500 and
        // right of x = 1000 stays free of phases for the outlines the tests draw.
        first.points = {{50, 500}, {1000, 500}, {1000, 1100}, {50, 1100}};
        first.color = {220, 100, 120};
        first.opacity = 35;
        w.phase_section().phases = {first};
        w.phase_section()._next_phase_id = 2;
    }

    // Fixes the colour choice, the dialogs and the questions, so no modal window waits for a user.
    // The handlers look answers up when they are called, so a test can add or change them after
    // open() returns.
    KelvoranQt& open()
    {
        KelvoranQt& w = open_page();
        w._phase_color_pick = [](int) { return 1; };
        w.prompts.run_dialog = [this](QDialog& dialog) {
            dialogs << dialog.windowTitle();
            const auto found = answers.find(dialog.windowTitle());
            // A dialog without an answer counts as cancelled, though its title has been recorded.
            if (found == answers.end())
                return int(QDialog::Rejected);
            return found->second(dialog);
        };
        w.prompts.question = [this](QWidget*, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            choices << title + QStringLiteral(": ") + text;
            // Any other question gets a No and still shows up in choices.
            return title == QLatin1String("Delete phase") ? QMessageBox::Yes : QMessageBox::No;
        };
        return w;
    }

    // Returns void because the ASSERT macros need it; a failed one leaves this helper only, and
    // the test goes on. The text has to match the entry exactly.
    static void menu_entry(KelvoranQt& w, const QString& text)
    {
        ASSERT_NE(w.btn_phase_menu, nullptr);
        ASSERT_NE(w.btn_phase_menu->menu(), nullptr);
        for (QAction* action : w.btn_phase_menu->menu()->actions()) {
            if (action->text() == text) {
                // A disabled action ignores trigger(), so without this check the failure would
                // only show up later, as a tool that never started.
                ASSERT_TRUE(action->isEnabled()) << text.toStdString();
                action->trigger();
                return;
            }
        }
        FAIL() << "no menu entry " << text.toStdString();
    }

    // Sends press, release, double-click and release, the order in which a real double click
    // arrives. The first click sets the last point and the double click ends the outline.
    void double_click(KelvoranQt& w, const QPointF& scene)
    {
        click(w, scene);
        QTest::mouseDClick(w.view->viewport(), Qt::LeftButton, {}, pixel(w, scene));
        QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, pixel(w, scene));
    }

    // Goes round the corners in order so the outline does not cross itself; the fourth corner is
    // the double click that finishes it.
    void draw_rect(KelvoranQt& w, double x0, double y0, double x1, double y1)
    {
        click(w, {x0, y0});
        click(w, {x1, y0});
        click(w, {x1, y1});
        double_click(w, {x0, y1});
    }

    // Points into the phases vector, so the result holds only until a phase is added, removed or
    // undone. Null when no phase has the name, hence the ASSERT_NE before each dereference.
    static const Phase* named(const KelvoranQt& w, const QString& name)
    {
        for (const Phase& phase : w.phase_section().phases) {
            if (phase.name == name)
                return &phase;
        }
        return nullptr;
    }

    // Gives the alpha from 0 to 255, or -1 when the phase has no graphics or its first item is not
    // a polygon, so "not drawn" cannot be mistaken for "fully transparent".
    static int fill_alpha(const KelvoranQt& w, int id)
    {
        const auto found = w._phase_graphics.find(id);
        if (found == w._phase_graphics.end() || found->second.isEmpty())
            return -1;
        const auto* polygon = dynamic_cast<const QGraphicsPolygonItem*>(found->second.front());
        return polygon != nullptr ? polygon->brush().color().alpha() : -1;
    }

    // Keyed by window title. Each function works on the dialog's widgets and returns the dialog's
    // result code.
    std::map<QString, std::function<int(QDialog&)>> answers;
    QStringList dialogs;
};

TEST_F(PhaseWindowTest, APhaseDrawnOverAnotherIsClippedAndUndoneAlone)
{
    KelvoranQt& w = open();
    ASSERT_EQ(w.phase_section().phases.size(), 1u);
    EXPECT_EQ(fill_alpha(w, 1), 89) << "35 % of 255, truncated";
    // A copy, not a reference: adding the second phase may move the vector's storage, and the undo
    // is compared with this state.
    const Phase first = w.phase_section().phases.front();
    const std::size_t undo_depth = w.history_section()._undo_stack.size();

    // Accepts the dialog untouched, so the new phase keeps the suggested name, "Phase 2".
    answers[QStringLiteral("Phase details")] = [](QDialog&) { return int(QDialog::Accepted); };
    menu_entry(w, QStringLiteral("Add Phase"));
    EXPECT_EQ(w.mode, ToolMode::Phase);
    EXPECT_EQ(status(w), QString::fromLatin1(pc::kDrawPhaseStatus));
    // Spans x from 700 to 1200, and the first phase covers it up to 1000. What remains is the
    // strip from 1000 to 1200.
    draw_rect(w, 700, 600, 1200, 1000);

    ASSERT_EQ(w.phase_section().phases.size(), 2u);
    EXPECT_EQ(status(w), QStringLiteral("Phase 'Phase 2' added without overlap."));
    EXPECT_EQ(w.mode, ToolMode::Select);
    // Valid only up to the undo below, which takes this element out of the vector.
    const Phase& second = w.phase_section().phases.back();
    EXPECT_EQ(second.id, 2);
    EXPECT_EQ(second.color, (Rgb{120, 180, 220}));
    for (const Point& p : second.points)
        EXPECT_GE(p.x, 1000.0 - 1e-6) << "the part over the first phase is cut away";
    EXPECT_TRUE(w._phase_graphics.contains(2));
    EXPECT_EQ(last_undo_note(w), QString::fromLatin1(pc::kAddPhaseUndoNote));
    // Outline, clipping and details together make one step, which is why a single undo is enough
    // below.
    EXPECT_EQ(w.history_section()._undo_stack.size(), undo_depth + 1);

    state_controller::action_undo(w);
    ASSERT_EQ(w.phase_section().phases.size(), 1u) << "Ctrl+Z takes the new phase away";
    EXPECT_EQ(w.phase_section().phases.front(), first);
    EXPECT_EQ(w.takeoff_section().measurements.size(), 4u) << "and nothing drawn before it";
    EXPECT_FALSE(w._phase_graphics.contains(2));

    // A zero-area outline is refused for what it is, not as covered.
    menu_entry(w, QStringLiteral("Add Phase"));
    // Three points on y = 200, all right of the first phase's edge at x = 1000, so no overlap
    // could be the reason for the refusal.
    click(w, {1100, 200});
    click(w, {1150, 200});
    double_click(w, {1200, 200});
    EXPECT_EQ(w.phase_section().phases.size(), 1u);
    // value() gives an empty string when no box came up, so a missing message fails the comparison
    // instead of reading past the list.
    EXPECT_EQ(boxes.value(0), QStringLiteral("Phase: The phase outline has no area."));

    // Wholly inside the first phase: nothing is left to make a phase of.
    menu_entry(w, QStringLiteral("Add Phase"));
    draw_rect(w, 300, 700, 500, 900);
    EXPECT_EQ(w.phase_section().phases.size(), 1u);
    EXPECT_EQ(boxes.value(1),
              QStringLiteral("Phase: New phase area is fully covered by existing phases on this page."));
    EXPECT_EQ(w.mode, ToolMode::Select);
}

TEST_F(PhaseWindowTest, ABatchOfApartmentsGoesOnAcrossAnEsc)
{
    KelvoranQt& w = open();
    // If a widget is not found the dialog is rejected; no batch starts then, and the checks below
    // fail without a null pointer being used.
    answers[QStringLiteral("Add apartments as phases")] = [](QDialog& dialog) {
        auto* names = dialog.findChild<QLineEdit*>(QStringLiteral("phase_batch_names_edit"));
        auto* slider = dialog.findChild<QSlider*>(QStringLiteral("phase_opacity_slider"));
        if (names == nullptr || slider == nullptr)
            return int(QDialog::Rejected);
        // The empty entry is dropped and the blanks around "A2" are trimmed, which leaves A1, A2
        // and A3.
        names->setText(QStringLiteral("A1, , A2 ,A3"));
        slider->setValue(50);
        return int(QDialog::Accepted);
    };
    menu_entry(w, QStringLiteral("Add Apartments as Phases"));
    // The name being drawn is kept apart from the queue: A1 is active and only A2 and A3 wait.
    EXPECT_EQ(w.phase_section()._phase_batch_active_name, QStringLiteral("A1"));
    EXPECT_EQ(w.phase_section()._phase_batch_names, (QStringList{"A2", "A3"}));
    EXPECT_EQ(status(w), QStringLiteral("Phase 'A1': draw polygon (double-click to finish)."));

    // The three apartments lie between y = 100 and 300, above the first phase, with gaps between
    // them, so nothing is clipped.
    draw_rect(w, 950, 100, 1040, 300);
    ASSERT_NE(named(w, "A1"), nullptr);
    EXPECT_EQ(named(w, "A1")->opacity, 50);
    EXPECT_EQ(status(w), QStringLiteral("Phase 'A1' added. Continue drawing the next apartment."));
    EXPECT_EQ(w.mode, ToolMode::Phase);
    EXPECT_EQ(w.phase_section()._phase_batch_active_name, QStringLiteral("A2"));

    // Esc while A2 is drawn: the tool ends, the batch stays.
    click(w, {1060, 100});
    click(w, {1140, 100});
    QTest::keyClick(w.view->viewport(), Qt::Key_Escape);
    EXPECT_EQ(w.mode, ToolMode::Select);
    EXPECT_TRUE(w._temp_points.empty());
    EXPECT_EQ(w.phase_section()._phase_batch_active_name, QStringLiteral("A2"));

    // "Add Phase" then takes A2 without asking.
    dialogs.clear();
    menu_entry(w, QStringLiteral("Add Phase"));
    draw_rect(w, 1060, 100, 1140, 300);
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(", ").toStdString();
    ASSERT_NE(named(w, "A2"), nullptr);
    // The opacity set once in the batch dialog outlives the Esc as well.
    EXPECT_EQ(named(w, "A2")->opacity, 50);
    EXPECT_EQ(w.phase_section()._phase_batch_active_name, QStringLiteral("A3"));

    // No menu entry is needed here: with A3 still waiting, the tool stayed on after A2.
    draw_rect(w, 1160, 100, 1240, 300);
    ASSERT_NE(named(w, "A3"), nullptr);
    EXPECT_EQ(status(w), QStringLiteral("Phase 'A3' added."));
    EXPECT_EQ(w.mode, ToolMode::Select);
    // The last name ends the batch: no active name, an empty queue and the Select tool.
    EXPECT_FALSE(w.phase_section()._phase_batch_active_name.has_value());
    EXPECT_TRUE(w.phase_section()._phase_batch_names.isEmpty());
    EXPECT_EQ(w.phase_section().phases.size(), 4u);
    // One undo step per apartment.
    state_controller::action_undo(w);
    EXPECT_EQ(w.phase_section().phases.size(), 3u);
    EXPECT_EQ(named(w, "A3"), nullptr);
    EXPECT_NE(named(w, "A2"), nullptr);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(PhaseWindowTest, ManagePhasesRenamesChangesOpacityHidesAndDeletes)
{
    KelvoranQt& w = open();
    QStringList entries;
    // The blanks around the name are trimmed; the list entry below reads "Kitchen".
    answers[QStringLiteral("Edit phase name")] = [](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("phase_name_edit"))->setText(QStringLiteral(" Kitchen "));
        return int(QDialog::Accepted);
    };
    answers[QStringLiteral("Edit phase opacity")] = [](QDialog& dialog) {
        dialog.findChild<QSlider*>(QStringLiteral("phase_opacity_slider"))->setValue(60);
        return int(QDialog::Accepted);
    };
    int alpha_after_opacity = -1;
    bool drawn_while_hidden = true;
    // The Phase sublayers list takes the new name at once.
    QString sublayer_phase;
    // Runs while the dialog is open: each press works on the selected phase, and the edit dialogs
    // it opens are answered through the same map. The current item is fetched anew for each entry,
    // so no pointer is kept across a change to the list.
    answers[QStringLiteral("Manage Phases")] = [&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("phase_list"));
        const auto press = [&dialog](const char* name) {
            dialog.findChild<QPushButton*>(QString::fromLatin1(name))->click();
        };
        entries << list->currentItem()->text();
        press("btn_phase_edit_name");
        entries << list->currentItem()->text();
        // Anything but exactly one sublayer row gives an empty string, which fails the startsWith
        // check below.
        sublayer_phase =
            w.phase_sublayer_list->count() == 1 ? w.phase_sublayer_list->item(0)->text() : QString();
        press("btn_phase_edit_opacity");
        entries << list->currentItem()->text();
        alpha_after_opacity = fill_alpha(w, 1);
        press("btn_phase_toggle_hidden");
        entries << list->currentItem()->text();
        drawn_while_hidden = w._phase_graphics.contains(1);
        press("btn_phase_delete");
        entries << QString::number(list->count());
        // Closing with Rejected undoes nothing: each button's change took effect when it was
        // pressed.
        return int(QDialog::Rejected);
    };
    menu_entry(w, QStringLiteral("Manage Phases"));
    EXPECT_EQ(entries,
              (QStringList{"Phase 1 (35%) - Plan.pdf p.1", "Kitchen (35%) - Plan.pdf p.1",
                           "Kitchen (60%) - Plan.pdf p.1", "[hidden] Kitchen (60%) - Plan.pdf p.1", "0"}));
    // 60 % of 255 is 153.
    EXPECT_EQ(alpha_after_opacity, 153);
    EXPECT_TRUE(sublayer_phase.startsWith(QStringLiteral("Kitchen ("))) << sublayer_phase.toStdString();
    EXPECT_FALSE(drawn_while_hidden);
    EXPECT_TRUE(w.phase_section().phases.empty());
    // Deleting the phase also drops its id from the hidden set; otherwise id 1 would stay there
    // with no phase behind it.
    EXPECT_TRUE(w.phase_section()._hidden_phases.empty());
    EXPECT_EQ(choices, (QStringList{"Delete phase: Delete selected phase?"}));

    // Delete, opacity and rename are one step each; hiding is none.
    state_controller::action_undo(w);
    ASSERT_EQ(w.phase_section().phases.size(), 1u);
    EXPECT_EQ(w.phase_section().phases[0].name, QStringLiteral("Kitchen"));
    // Undoing the deletion brings the hidden mark back with the phase. As hiding is no step of its
    // own, the next undo goes straight to the opacity.
    EXPECT_EQ(w.phase_section()._hidden_phases, (std::set<int>{1}));
    state_controller::action_undo(w);
    EXPECT_EQ(w.phase_section().phases[0].opacity, 35);
    state_controller::action_undo(w);
    EXPECT_EQ(w.phase_section().phases[0].name, QStringLiteral("Phase 1"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(PhaseWindowTest, ClicksPickTheWallBeforeThePhaseAndVertexEditsAreSingleSteps)
{
    KelvoranQt& w = open();
    // On the wall's line from x = 200 to 600 and inside the phase, so both could take the click.
    click(w, {400, 600});
    EXPECT_EQ(w.mode, ToolMode::Edit) << "the wall inside the phase stays editable";
    EXPECT_EQ(w._edit_mid, 4);
    EXPECT_FALSE(w._phase_edit_id.has_value());
    // Below the phase's lower edge at y = 1100. The selection is exactly measurement 2, so the
    // wall under edit does not count as selected.
    click(w, {500, 1201}, Qt::ControlModifier);
    EXPECT_EQ(selection_controller::current_selected_measurement_ids(w), (std::set<int>{2}));

    // Bare plan inside the phase: phase editing, one handle per vertex.
    click(w, {960, 1050});
    EXPECT_EQ(w.mode, ToolMode::PhaseEdit);
    EXPECT_EQ(w._phase_edit_id, 1);
    EXPECT_FALSE(w._edit_mid.has_value());
    EXPECT_EQ(w._phase_edit_handles.size(), 4);

    const PointList before = w.phase_section().phases[0].points;
    const std::size_t depth = w.history_section()._undo_stack.size();
    // The mouse moves in whole pixels, so the vertex is compared with the place landed() gives for
    // this pixel and not with the raw 1100, 1200.
    const QPointF to = landed(w, {1100, 1200});
    // Grabs vertex 2, the corner at (1000, 1100). The extra move on the way checks that steps
    // within a drag do not each land on the undo stack.
    QTest::mousePress(w.view->viewport(), Qt::LeftButton, {}, pixel(w, {1000, 1100}));
    QTest::mouseMove(w.view->viewport(), pixel(w, {1050, 1150}));
    QTest::mouseMove(w.view->viewport(), pixel(w, {1100, 1200}));
    QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, pixel(w, {1100, 1200}));
    EXPECT_NEAR(w.phase_section().phases[0].points[2].x, to.x(), 1e-6);
    EXPECT_NEAR(w.phase_section().phases[0].points[2].y, to.y(), 1e-6);
    EXPECT_EQ(w.history_section()._undo_stack.size(), depth + 1) << "one step for the whole drag";
    EXPECT_EQ(last_undo_note(w), QString::fromLatin1(pc::kEditPhaseGeometryUndoNote));

    // A right click near the closing edge appends a vertex, as a step of its own.
    QTest::mouseClick(w.view->viewport(), Qt::RightButton, {}, pixel(w, {45, 800}));
    // The closing edge runs from the last point (50, 1100) back to the first (50, 500), so a
    // vertex put on it comes after the last one. The drag moved neither end of this edge.
    ASSERT_EQ(w.phase_section().phases[0].points.size(), 5u);
    EXPECT_NEAR(w.phase_section().phases[0].points.back().x, landed(w, {45, 800}).x(), 1e-6);
    EXPECT_EQ(w.history_section()._undo_stack.size(), depth + 2);
    state_controller::action_undo(w);
    EXPECT_EQ(w.phase_section().phases[0].points.size(), 4u);
    state_controller::action_undo(w);
    // Exact equality: undo restores the stored points and does not drag the corner back by pixels.
    EXPECT_EQ(w.phase_section().phases[0].points, before);

    // Esc leaves phase editing.
    pc::enter_phase_edit_mode(w, 1);
    QTest::keyClick(w.view->viewport(), Qt::Key_Escape);
    EXPECT_FALSE(w._phase_edit_id.has_value());
    EXPECT_TRUE(w._phase_edit_handles.isEmpty());
}

TEST_F(PhaseWindowTest, PhasesHiddenIdsAndTheBatchSurviveSaveAndReopen)
{
    KelvoranQt& w = open();
    answers[QStringLiteral("Add apartments as phases")] = [](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("phase_batch_names_edit"))
            ->setText(QStringLiteral("B1,B2,B3"));
        return int(QDialog::Accepted);
    };
    menu_entry(w, QStringLiteral("Add Apartments as Phases"));
    // Draws B1 only, so the file is saved in the middle of a batch, with B2 active and B3 waiting.
    draw_rect(w, 950, 100, 1040, 300);
    phase_dialogs::toggle_hidden(w, 1);
    ASSERT_EQ(w.phase_section().phases.size(), 2u);

    const QString path = home.home_file(QStringLiteral("Reopened.morv"));
    save_project_file(path, collect_project_snapshot(w));
    KelvoranQt again;
    // Replaces the autosave of the second window with nothing, so it writes no file while the
    // reopened state is read.
    again._run_guarded_autosave = [](KelvoranQt&) {};
    // The second window has prompts of its own; recording them in the same list lets the last
    // check cover both windows.
    kelvoran::testing::record_boxes(again.prompts,
                                    [this](QMessageBox::Icon, const QString& title, const QString& text) {
                                        boxes << title + ": " + text;
                                    });
    project_controller::open_project_file(again, path);
    EXPECT_EQ(again.phase_section().phases, w.phase_section().phases);
    EXPECT_EQ(again.phase_section()._hidden_phases, (std::set<int>{1}));
    EXPECT_EQ(again.phase_section()._phase_batch_active_name, QStringLiteral("B2"));
    EXPECT_EQ(again.phase_section()._phase_batch_names, (QStringList{"B3"}));
    // Ids 1 and 2 are taken, so a reopened project has to go on with 3 or a new phase would share
    // an id.
    EXPECT_EQ(again.phase_section()._next_phase_id, 3);
    EXPECT_FALSE(again._phase_graphics.contains(1)) << "hidden";
    EXPECT_TRUE(again._phase_graphics.contains(2));
    // Lets go of the project opened in the second window before that window is destroyed.
    release_project_lock(again);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(PhaseWindowTest, BadOutlinesAreNeitherDrawnNorHitAndPaintsAreHeld)
{
    KelvoranQt& w = open();
    const double nan = std::nan("");
    Phase loud = w.phase_section().phases.front();
    loud.id = 2;
    loud.points = {{1100, 100}, {1250, 100}, {1250, 300}, {1100, 300}};
    // Out of range on purpose: opacity 250 is held to 100 and gives alpha 255, red 300 becomes 255
    // and green -5 becomes 0.
    loud.opacity = 250;
    loud.color = {300, -5, 120};
    Phase broken = loud;
    broken.id = 3;
    broken.points = {{1100, 400}, {nan, 400}, {1250, 600}, {1100, 600}};
    Phase two_points = loud;
    two_points.id = 4;
    two_points.points = {{1100, 700}, {1250, 700}};
    // Three points on one line enclose no area; this outline goes into the shares computed further
    // down.
    Phase flat = loud;
    flat.id = 5;
    flat.points = {{1100, 800}, {1150, 800}, {1200, 800}};
    w.phase_section().phases.insert(w.phase_section().phases.end(), {loud, broken, two_points, flat});
    // The phases were put in without the tool, so the graphics do not know them until they are
    // drawn again.
    pc::draw_all_phases(w);

    EXPECT_EQ(fill_alpha(w, 2), 255) << "opacity held to 100";
    const auto* polygon = dynamic_cast<const QGraphicsPolygonItem*>(w._phase_graphics.at(2).front());
    ASSERT_NE(polygon, nullptr);
    // The outline has its own alpha: 200 here, while the fill is at 255.
    EXPECT_EQ(polygon->pen().color().alpha(), 200);
    EXPECT_EQ(polygon->brush().color().red(), 255);
    EXPECT_EQ(polygon->brush().color().green(), 0);
    for (const int id : {3, 4})
        EXPECT_FALSE(w._phase_graphics.contains(id)) << id;
    EXPECT_EQ(pc::phase_id_at_point(w, {1150, 500}), std::nullopt) << "a phase with a point of no place";
    // The point lies right on the line between the two points, and still there is no hit.
    EXPECT_EQ(pc::phase_id_at_point(w, {1150, 700}), std::nullopt) << "two points";
    EXPECT_EQ(pc::phase_id_at_point(w, {1150, 200}), 2);
    EXPECT_EQ(pc::phase_id_at_point(w, {nan, 200}), std::nullopt);
    // The shares stay within 0 and 1 whatever the outlines.
    for (const PhaseShares& entry : pc::_compute_phase_ratios(w)) {
        for (const MeasurementShare& share : entry.shares) {
            EXPECT_GE(share.share, 0.0) << entry.phase_id;
            EXPECT_LE(share.share, 1.0) << entry.phase_id;
        }
    }
    // Hiding the phase being edited leaves vertex editing with "Ready.".
    pc::enter_phase_edit_mode(w, 2);
    ASSERT_EQ(w.mode, ToolMode::PhaseEdit);
    // Hiding removes the graphics of the phase, so editing has to end with it.
    phase_dialogs::toggle_hidden(w, 2);
    EXPECT_FALSE(w._phase_edit_id.has_value());
    EXPECT_EQ(status(w), QStringLiteral("Ready."));
    EXPECT_FALSE(w._phase_graphics.contains(2));
}

TEST_F(PhaseWindowTest, SummaryRowsHoldWhatEachItemHasInsideThePhase)
{
    KelvoranQt& w = open();
    // The ratios come back with the rows and are handed on below, so both tables rest on the same
    // shares.
    const auto [rows, ratios] = pc::_phase_summary_rows(w);
    ASSERT_EQ(rows.size(), 4u) << "every item measured on the page, outside ones at 0";
    // The floor's lower half lies in the phase, its shaft's hole outside it: 800 x 400 units at
    // 100 units per metre.
    EXPECT_EQ(rows[0].phase, QStringLiteral("Phase 1"));
    EXPECT_EQ(rows[0].item, QStringLiteral("Floor"));
    // 320,000 square units divided by 10,000 per square metre.
    EXPECT_NEAR(rows[0].value, 32.0, 1e-9);
    EXPECT_EQ(rows[1].item, QStringLiteral("Kerb"));
    // Exactly zero: the kerb lies outside the phase but keeps its row.
    EXPECT_EQ(rows[1].value, 0.0);
    EXPECT_EQ(rows[3].item, QStringLiteral("Wall"));
    for (const PhaseSheetRow& row : rows)
        EXPECT_TRUE(row.cost.has_value());
    const std::vector<PhaseSheetRow> measured = pc::_phase_subcomponent_rows(w, ratios);
    ASSERT_EQ(measured.size(), 4u);
    EXPECT_NEAR(measured[0].value, 32.0, 1e-9);
    // Unlike the summary rows above, this row carries no cost.
    EXPECT_FALSE(measured[0].cost.has_value());
}

} // namespace
} // namespace kelvoran::ui
