// The References tab on the real window offscreen, over a scaled take-off page with two phases of
// 40 and 80 m2: a reference saved from the first, applied to the second, applied to a target area
// drawn on the plan whose rows follow its outline, an undo that takes the drawn target back in one
// step, its deletion; and an unreadable library file kept through an autosave.

#include "ui/measuring/takeoff_page.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/phases/reference_objects.h"
#include "kelvoran/project/budget_section.h"
#include "kelvoran/project/history_section.h"
#include "kelvoran/project/phase_section.h"
#include "kelvoran/project/project_lists_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/ui/measuring/selection_controller.h"
#include "kelvoran/ui/measuring/vertex_controller.h"
#include "kelvoran/ui/phases/reference_controller.h"
#include "kelvoran/ui/project/state_controller.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTableWidget>

#include <cmath>

namespace kelvoran::ui {
namespace {

namespace rc = reference_controller;

// Saves a reference through the tab's buttons, applies it to a phase and to a drawn area, and
// follows the budget rows this makes through edits, deletion and undo. The tests set the active
// phase id and text_answer first and then click, since the buttons read both. rows_for_target()
// finds the rows of one target in the budget, while ro_file() and read_all() look at the library
// on disk, so the window's list and the file are checked separately.
class ReferenceTabTest : public takeoff_page::TakeoffPageTest
{
protected:
    void add_to_takeoff(KelvoranQt& w) override
    {
        // 100 scene units per metre: 800 x 500 is 40 m2, 800 x 1000 is 80 m2.
        Phase first;
        first.id = 1;
        first.name = QStringLiteral("Flat A");
        first.pdf_path = key;
        first.points = {{100, 100}, {900, 100}, {900, 600}, {100, 600}};
        // Copied from the first so that both lie on the same page. Flat B contains the whole of
        // Flat A, and the phases are set directly, so nothing clips the overlap and the areas stay
        // at 40 and 80 m2.
        Phase second = first;
        second.id = 2;
        second.name = QStringLiteral("Flat B");
        second.points = {{100, 100}, {900, 100}, {900, 1100}, {100, 1100}};
        w.phase_section().phases = {first, second};
        w.phase_section()._next_phase_id = 3;
    }

    KelvoranQt& open()
    {
        KelvoranQt& w = open_page();
        // Reads text_answer at the time of the call, so a test can change it between clicks. The
        // answer always holds a value, so the prompt is never cancelled here, only left blank.
        w.prompts.text = [this](QWidget*, const QString& title, const QString&, const QString& preset) {
            texts << title + QStringLiteral(": ") + preset;
            return std::optional<QString>(text_answer);
        };
        return w;
    }

    // Copies the rows whose key_name equals match_key, in budget order. The key tells the kind of
    // target: a phase id or a measurement id, so phase 2 and measurement 2 are not mixed up.
    static std::vector<Json> rows_for_target(const KelvoranQt& w, const Json& match_key, const char* key_name)
    {
        std::vector<Json> out;
        for (const Json& row : w.budget_section()._manual_budget_rows)
            if (row.is_object() && row.contains(key_name) && row[key_name] == match_key)
                out.push_back(row);
        return out;
    }

    void double_click(KelvoranQt& w, const QPointF& scene)
    {
        click(w, scene);
        QTest::mouseDClick(w.view->viewport(), Qt::LeftButton, {}, pixel(w, scene));
        QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, pixel(w, scene));
    }

    // Reads the file anew on each call, so it shows what was really written.
    static reference_objects::LibraryFile ro_file()
    {
        return reference_objects::read_library(reference_objects_file());
    }

    // A file that cannot be opened gives the same empty result as an empty one, so tests that care
    // use QFile::exists() too.
    static QByteArray read_all(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList texts;
    QString text_answer;
};

TEST_F(ReferenceTabTest, SavedFromAPhaseAppliedToAPhaseAndToADrawnTargetThatFollowsItsOutline)
{
    KelvoranQt& w = open();
    ReferenceTab* t = rc::tab(w);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->lbl_reference_status->text(), "No reference selected.");
    EXPECT_FALSE(t->reference_floor_height_input->isEnabled());

    // Nothing chosen in Phase budget yet.
    t->btn_reference_create->click();
    EXPECT_EQ(boxes.last(), "Reference: Select a phase in Phase budget first.");

    // Takes the place of choosing Flat A in Phase budget.
    w._phase_budget_active_id = 1;
    // A blank name is not accepted as it stands; the reference is called "Reference 1".
    text_answer = QStringLiteral("  ");
    t->btn_reference_create->click();
    EXPECT_EQ(texts.last(), "Save reference: Flat A");
    ASSERT_EQ(w.lists_section().reference_objects.size(), 1u);
    // A copy, used as the measure for all later rows even when the window's list changes.
    const Json ref = w.lists_section().reference_objects[0];
    EXPECT_EQ(ref["name"], "Reference 1");
    EXPECT_NEAR(ref["base_area"].get<double>(), 40.0, 1e-9);
    EXPECT_EQ(t->lbl_reference_status->text(),
              QString::fromUtf8("Reference 'Reference 1' saved from 40.00 m²."));
    ASSERT_TRUE(ref["rows"].is_array());
    ASSERT_FALSE(ref["rows"].empty());
    for (const Json& row : ref["rows"]) {
        EXPECT_GT(row["quantity"].get<double>(), 0.0);
        // Each row also holds its quantity per square metre of the base area, here divided by 40.
        EXPECT_NEAR(row["per_unit"].get<double>(), row["quantity"].get<double>() / 40.0, 1e-12);
    }
    // Saved at once in the library file; the list shows it, the input shows "-" for no height.
    EXPECT_EQ(ro_file().references.size(), 1u);
    ASSERT_GE(t->reference_list->count(), 1);
    EXPECT_TRUE(t->reference_list->item(0)->text().startsWith("Reference 1\n40.00 m²"));
    EXPECT_GT(t->reference_table->rowCount(), 0);
    if (!reference_objects::has_height_rows(ref)) {
        EXPECT_EQ(t->reference_floor_height_input->text(), "-");
    }

    // Applied to the 80 m2 phase: every quantity doubled, one undo step.
    w._phase_budget_active_id = 2;
    const std::size_t depth = w.history_section()._undo_stack.size();
    t->btn_reference_apply->click();
    const auto phase_rows = rows_for_target(w, Json(2), "reference_target_phase_id");
    ASSERT_EQ(phase_rows.size(), ref["rows"].size());
    // Twice as much, as 80 / 40 = 2. The expected figure goes through scaled_quantity() with the
    // row's unit, so any treatment of that unit is part of the expectation. Comparing by index
    // also checks that the rows keep the reference's order.
    for (std::size_t i = 0; i < phase_rows.size(); ++i)
        EXPECT_NEAR(phase_rows[i]["quantity"].get<double>(),
                    reference_objects::scaled_quantity(
                        ref["rows"][i]["quantity"].get<double>() * 2.0,
                        QString::fromStdString(ref["rows"][i]["unit"].get<std::string>())),
                    1e-9);
    EXPECT_EQ(phase_rows[0]["price_origin"], "Reference object");
    EXPECT_EQ(w.history_section()._undo_stack.size(), depth + 1);
    EXPECT_TRUE(status(w).startsWith("Applied 'Reference 1' to Flat B (80.00 m2): "));

    // A target drawn on the plan: 300 x 150 scene units, 4.5 m2.
    const std::size_t items_before = w.takeoff_section().items.size();
    const std::size_t rows_before = w.budget_section()._manual_budget_rows.size();
    t->btn_reference_draw_apply->click();
    EXPECT_EQ(w.mode, ToolMode::ReferenceApply);
    EXPECT_EQ(status(w), "Reference 'Reference 1': draw target area, double-click to finish.");
    click(w, {920, 1250});
    click(w, {1220, 1250});
    click(w, {1220, 1400});
    double_click(w, {920, 1400});
    EXPECT_EQ(w.mode, ToolMode::Select);
    ASSERT_EQ(w.takeoff_section().items.size(), items_before + 1);
    // A reference into the measurements, valid only until the undo changes them; the id and the
    // area are copied out for later use.
    const Measurement& target = w.takeoff_section().measurements.back();
    EXPECT_EQ(target.reference_object_id, QString::fromStdString(ref["id"].get<std::string>()));
    EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(target.item_idx)].tool_kind,
              "reference_area");
    EXPECT_EQ(w.takeoff_section().items[static_cast<std::size_t>(target.item_idx)].name,
              "Reference area - Reference 1");
    const int mid = target.id;
    const double area = target.reference_target_area;
    // The clicks land on whole pixels, so the area may differ a little from 4.5. Later steps
    // compare with the area measured here.
    EXPECT_NEAR(area, 4.5, 0.2);
    auto drawn = rows_for_target(w, Json(mid), "reference_target_measurement_id");
    ASSERT_EQ(drawn.size(), ref["rows"].size());
    EXPECT_EQ(drawn[0]["reference_target_phase_name"], "Drawn area p.1");

    // One undo takes back the item, the area and its rows together; redo brings them back.
    state_controller::action_undo(w);
    EXPECT_EQ(w.takeoff_section().items.size(), items_before);
    EXPECT_EQ(w.budget_section()._manual_budget_rows.size(), rows_before);
    EXPECT_TRUE(rows_for_target(w, Json(mid), "reference_target_measurement_id").empty());
    state_controller::action_redo(w);
    ASSERT_EQ(rows_for_target(w, Json(mid), "reference_target_measurement_id").size(), ref["rows"].size());

    // Looks the row up on each call, since an edit may replace the rows. Needs at least one row,
    // which the size check above ensures.
    const auto first_quantity = [&] {
        return rows_for_target(w, Json(mid), "reference_target_measurement_id")[0]["quantity"].get<double>();
    };
    // Finds the target by id each time, as a position need not survive undo and redo. Gives the
    // size of the list when the id is gone, which the next assertion rules out.
    const auto index_of = [&] {
        for (std::size_t i = 0; i < w.takeoff_section().measurements.size(); ++i)
            if (w.takeoff_section().measurements[i].id == mid)
                return i;
        return w.takeoff_section().measurements.size();
    };
    ASSERT_LT(index_of(), w.takeoff_section().measurements.size());
    const auto unit = QString::fromStdString(ref["rows"][0]["unit"].get<std::string>());

    // A corner dragged down by the rectangle's height: a trapezoid of one and a half times the
    // area, and the rows grow with it.
    const double at_start = first_quantity();
    vertex_controller::_enter_edit_mode(w, mid);
    ASSERT_EQ(w.mode, ToolMode::Edit);
    // The stored corner, not the clicked one, so the press hits the vertex where it really lies.
    const Point dragged = w.takeoff_section().measurements[index_of()].points[2];
    const QPointF from(dragged.x, dragged.y);
    // Points 1 and 2 are the right-hand side, 150 units long. Moving point 2 down by as much makes
    // it 300, so the area is (150 + 300) / 2 x 300 = 67,500 square units, or 6.75 m2 instead of
    // 4.5.
    const QPointF to(dragged.x,
                     dragged.y + (dragged.y - w.takeoff_section().measurements[index_of()].points[1].y));
    QTest::mousePress(w.view->viewport(), Qt::LeftButton, {}, pixel(w, from));
    QTest::mouseMove(w.view->viewport(), pixel(w, (from + to) / 2.0));
    QTest::mouseMove(w.view->viewport(), pixel(w, to));
    QTest::mouseRelease(w.view->viewport(), Qt::LeftButton, {}, pixel(w, to));
    const double dragged_area = w.takeoff_section().measurements[index_of()].reference_target_area;
    EXPECT_NEAR(dragged_area, 1.5 * area, 0.03 * area);
    // Strict proportion is only expected of units that are not counted in pieces.
    if (!reference_objects::is_count_unit(unit)) {
        EXPECT_NEAR(first_quantity(), at_start * dragged_area / area, 1e-6);
    }
    // Leaves vertex editing, so the deletion below does not start in the middle of it.
    QTest::keyClick(w.view->viewport(), Qt::Key_Escape);

    // A vertex deleted from the menu: a triangle, and the quantities follow its area.
    const double before = first_quantity();
    const double before_area = w.takeoff_section().measurements[index_of()].reference_target_area;
    // Copied before the call, which removes this very point.
    const Point corner = w.takeoff_section().measurements[index_of()].points[2];
    ASSERT_TRUE(vertex_controller::action_delete_point(w, mid, QPointF(corner.x, corner.y)));
    ASSERT_EQ(w.takeoff_section().measurements[index_of()].points.size(), 3u);
    const double triangle =
        reference_objects::points_area_m2(w.takeoff_section().measurements[index_of()].points, 100.0);
    // Without the dragged corner half the first rectangle remains, about 2.25 m2 out of 6.75, well
    // below the limit.
    EXPECT_LT(triangle, before_area * 0.8);
    if (!reference_objects::is_count_unit(unit)) {
        EXPECT_NEAR(first_quantity(), before * triangle / before_area, 1e-6);
    }
    // The measurement's own value has to follow too, not just the budget rows.
    EXPECT_NEAR(w.takeoff_section().measurements[index_of()].value, triangle, 1e-6);
    EXPECT_NE(rows_for_target(w, Json(mid), "reference_target_measurement_id")[0]["comment"]
                  .get<std::string>()
                  .find(" m2; Factor: "),
              std::string::npos);

    // Deleting the target's measurement takes exactly its rows and says how many.
    const std::size_t n = ref["rows"].size();
    // Cleared first because the next call toggles: a target that was already selected would be
    // deselected, and nothing of it deleted.
    selection_controller::clear_all_measurement_selection_state(w);
    selection_controller::toggle_measurement_selection(w, mid);
    selection_controller::delete_selected_measurements(w);
    EXPECT_EQ(status(w), QStringLiteral("Deleted %1 reference budget row(s).").arg(n));
    EXPECT_TRUE(rows_for_target(w, Json(mid), "reference_target_measurement_id").empty());
    // The rows of Flat B come from the same reference but belong to another target, so they stay.
    EXPECT_EQ(rows_for_target(w, Json(2), "reference_target_phase_id").size(), n);
    state_controller::action_undo(w);
    EXPECT_EQ(rows_for_target(w, Json(mid), "reference_target_measurement_id").size(), n);
}

TEST_F(ReferenceTabTest, AnUnreadableLibraryIsKeptAsideAndNotWrittenByAnAutosave)
{
    const QString path = reference_objects_file();
    QDir().mkpath(QFileInfo(path).path());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"reference_objects\": [ broken");
    }
    KelvoranQt& w = open();
    EXPECT_TRUE(w.lists_section().reference_objects.empty());
    // An autosave after a change whose write failed leaves the unreadable file alone.
    rc::tab(w)->library_sync.dirty = true;
    // The autosave runs from a timer, so the test notes the count, shortens the interval to 1 ms
    // and lets the event loop run until the count goes up, for 5 seconds at most.
    const int autosaves_before = autosaves;
    w._autosave_timer->start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return autosaves > autosaves_before; }, 5000));
    EXPECT_EQ(read_all(path), QByteArray("{\"reference_objects\": [ broken"));
    // No copy yet either: an autosave neither overwrites the file nor sets it aside.
    EXPECT_FALSE(QFile::exists(unreadable_backup_path(path)));
    // The user's own change keeps it aside first.
    w._phase_budget_active_id = 1;
    text_answer = QStringLiteral("Flat A ref");
    rc::tab(w)->btn_reference_create->click();
    ASSERT_EQ(w.lists_section().reference_objects.size(), 1u);
    // The copy holds the old bytes unchanged, while the library file now reads as one reference.
    EXPECT_EQ(read_all(unreadable_backup_path(path)), QByteArray("{\"reference_objects\": [ broken"));
    EXPECT_EQ(ro_file().references.size(), 1u);
}

TEST_F(ReferenceTabTest, AProjectReferenceWithoutAnIdJoinsTheLibraryOnceOverTwoOpens)
{
    KelvoranQt& w = open();
    const std::size_t before = w.lists_section().reference_objects.size();
    // A project written by hand or by an older version: one reference with an id the library has
    // not seen, one without any id.
    const QString path = home.home_file(QStringLiteral("Refs.morv"));
    // Put into the project's list without the tab, so the library first meets both references when
    // the project is opened.
    w.lists_section().reference_objects.push_back(
        Json::parse(R"({"id":"from-project","name":"Stairs","base_area":10,"rows":[]})"));
    w.lists_section().reference_objects.push_back(
        Json::parse(R"({"name":"No id","base_area":20,"rows":[]})"));
    save_project_file(path, collect_project_snapshot(w));
    // Released before each open, as the same window opens the same file again.
    release_project_lock(w);
    project_controller::open_project_file(w, path);
    ASSERT_EQ(w.lists_section().reference_objects.size(), before + 2);
    EXPECT_EQ(ro_file().references.size(), before + 2);
    release_project_lock(w);
    project_controller::open_project_file(w, path);
    EXPECT_EQ(w.lists_section().reference_objects.size(), before + 2);
    // The test does not save the project between the two opens. If the reference without an id
    // counted as new each time, there would be before + 3 entries here.
    EXPECT_EQ(ro_file().references.size(), before + 2);
}

} // namespace
} // namespace kelvoran::ui
