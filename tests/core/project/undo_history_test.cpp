// Undo and redo of whole take-off snapshots on a project state: the depth of the history, the
// redo history after a new edit, every recorded field brought back both ways, what stays outside a
// snapshot, and records of PDFs removed after the snapshot was taken.

#include "kelvoran/project/undo_history.h"

#include "kelvoran/codes/unit_switch.h"
#include "kelvoran/phases/phase_state.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvoran {
namespace {

// The same key names a PDF's bytes, scale and rotation in _pdf_state, its place in the order, and
// the page that a measurement, earthwork, phase or dimension lies on through its pdf_path.
const QString kPdfA = QStringLiteral("embedded://a.pdf#0123456789ab");
const QString kPdfB = QStringLiteral("embedded://b.pdf#ba9876543210");

// Corners in order around the outline, without repeating the first one at the end.
PointList square(double x0, double y0, double size)
{
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// item_idx is a position in state.items, so the tests that use it must fill the items to match.
Measurement measurement(int id, int item_idx, const QString& pdf, double value = 1.0)
{
    Measurement m;
    m.id = id;
    m.item_idx = item_idx;
    m.pdf_path = pdf;
    m.typ = QStringLiteral("Area");
    // Placed by id, so the outlines don't overlap: id 1 covers x from 10 to 15, id 2 from 20 to
    // 25.
    m.points = square(id * 10.0, 0.0, 5.0);
    m.value = value;
    return m;
}

Item area_item(const QString& name)
{
    Item item;
    item.name = name;
    item.typ = QStringLiteral("Area");
    item.unit = QStringLiteral("m²");
    return item;
}

// The project state together with the window's earthwork view sets.
struct Workspace
{
    ProjectState state;
    EarthworkViewSets views;
    // The parts hold a pointer into this Workspace, so they must not outlive it. The two null
    // parts belong to no test here; the views reach a snapshot only when a test passes these parts
    // along.
    UndoWindowParts parts() { return UndoWindowParts{nullptr, &views, nullptr}; }
};

// Every field a snapshot holds, each with a value other than its default. The items are already
// in their sorted order and carry codes of the EVS standard, so that the re-sort and the counter
// rebuild of a restore leave them as they are.
void fill(Workspace& w)
{
    ProjectState& s = w.state;
    s.classification = QStringLiteral("EVS");
    s._pdf_state.set_bytes(kPdfA, QByteArray("%PDF-a"));
    s._pdf_state.set_bytes(kPdfB, QByteArray("%PDF-b"));
    s._pdf_state.order = {kPdfA, kPdfB};
    // The scales and rotations are compared as whole maps, so both PDFs get an entry, including
    // the zeros of the second one.
    s._pdf_state.set_scale(kPdfA, 150.0);
    s._pdf_state.set_scale(kPdfB, 0.0);
    s._pdf_state.set_rotation(kPdfA, 90);
    s._pdf_state.set_rotation(kPdfB, 0);
    s.current_pdf = kPdfA;
    s.current_page = 1;
    s.page_typical_factors = Json::object({{"a||0", 2.0}});
    s.page_floor_heights[QStringLiteral("a||0")] = 3.0;

    Item alpha = area_item(QStringLiteral("Alpha 1"));
    alpha.subcomponents.push_back(Json::object(
        {{"name", "Plaster"}, {"evs_class", "117"}, {"evs_code", "1170000003"}, {"unit", "m²"}}));
    s.items = {alpha, area_item(QStringLiteral("Beta 2"))};
    // Matches the one code of class 117 above: 1170000003 carries the number 3. A rebuild from the
    // items must arrive at the same counter, otherwise undo would appear to change it.
    s.sub_evs_code_counters = Json::object({{"117", 3}});
    s.measurements = {measurement(1, 0, kPdfA, 2.0), measurement(2, 1, kPdfA, 1.0)};
    // One above the highest measurement id, which is also what a restore works out from the
    // measurements.
    s._next_measurement_id = 3;

    EarthworkMeasurement pit;
    pit.id = 3;
    pit.kind = QStringLiteral("excavation");
    pit.name = QStringLiteral("Pit");
    pit.pdf_path = kPdfA;
    pit.points = square(0, 0, 30);
    pit.unit = QStringLiteral("m³");
    pit.slope_segments = {0, 2};
    s.earthworks = {pit};
    // One above the pit's id 3; the hidden, highlight and slope side sets below refer to that same
    // id.
    s._next_earthwork_id = 4;
    s._hidden_earthwork_ids = {3};
    // These two sets live outside the project state, so a restore can reach them only through
    // Workspace::parts().
    w.views.highlight = {3};
    w.views.show_slope_side_ids = {3};

    // Consistent with the scale of 150 set above: the points are 150 units apart, which is 1.0 m.
    s.dimensions = {
        Json::object({{"pdf_path", to_json(kPdfA)},
                      {"page_index", 0},
                      {"points", Json::array({Json::array({0.0, 0.0}), Json::array({150.0, 0.0})})},
                      {"value_m", 1.0},
                      {"label", "1.00 m"}})};
    s.review_notes = {Json::object({{"text", "check the stairs"}})};
    s._measurement_label_mode = QStringLiteral("tools");
    s._measurement_label_tools = {QStringLiteral("wall")};
    s._measurement_label_style = Json::object({{"font_size", 9}});

    Phase phase;
    phase.id = 1;
    phase.name = QStringLiteral("Flat 1");
    phase.pdf_path = kPdfA;
    phase.points = square(0, 0, 100);
    phase.color = {1, 2, 3};
    s.phases = {phase};
    s._hidden_phases = {1};
    // One above the only phase, whose id 1 is also in the hidden set.
    s._next_phase_id = 2;
    s._apartment_packages[1] = Json::object({{"name", "Apt"}});
    s._phase_batch_names = {QStringLiteral("Flat 2")};

    s.unit_system = QStringLiteral("metric");
    s.sublayer_code_format = QStringLiteral("dot");
    s._active_pricebook_name = QStringLiteral("Main");
    // The key has three texts, and the middle one contains "||", so the round trip also covers
    // such characters inside a key.
    s._budget_unmapped_overrides
        .edit()[{QStringLiteral("C1"), QStringLiteral("Desc || odd"), QStringLiteral("m²")}] =
        Json::object({{"price", 3.0}});
    s._budget_code_overrides.edit()[QStringLiteral("C1")] = Json::object({{"x", 1}});
    s._manual_budget_rows = JsonList{Json::object({{"code", "M1"}, {"unit", "m²"}, {"material_unit", 10.0}})};
    s._budget_manual_values.edit()[{QStringLiteral("C1"), QStringLiteral("Desc")}] = 5.0;
    s._budget_manual_units_by_code.edit()[QStringLiteral("m1")] = Json::object({{"material_unit", 10.0}});
    s._planyard_budget_mapping = Json::object({{"1", Json::object({{"level", 2}})}});
    s._planyard_budget_percent = 90.0;
    s._planyard_client_percent = 5.0;
    s._planyard_target_percent = 10.0;
    s._planyard_root_enabled = true;
    s._planyard_root_code = QStringLiteral("9");
    s._planyard_root_name = QStringLiteral("Root");
    // Undo and redo leave this list as it is, which RestoreKeepsWhatLiesOutsideTheSnapshot checks,
    // so no field case compares it.
    s.budget_versions = {Json::object({{"name", "v1"}})};
}

// One recorded field or group of fields: an edit to it and a comparison of it between two
// workspaces. A new field in the snapshot needs a value in fill() and a row here, or its loss on
// undo would go unnoticed.
struct FieldCase
{
    const char* name;
    // Must leave a value that differs from the one in fill(), and must give the same result each
    // time, because it runs on two workspaces that are compared after the redo.
    std::function<void(Workspace&)> change;
    std::function<bool(const Workspace&, const Workspace&)> same;
};

// The list is built once and the reference stays valid until the program ends. The rows are
// applied one after another to the same workspace, so a later edit sees the effects of the earlier
// ones.
const std::vector<FieldCase>& field_cases()
{
    static const std::vector<FieldCase> cases = {
        {"pdf order",
         [](Workspace& w) {
             // Only the sequence changes; both PDFs stay in the project, so the restore has no
             // records to leave out.
             w.state._pdf_state.order = {kPdfB, kPdfA};
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state._pdf_state.order == b.state._pdf_state.order;
         }},
        {"current page",
         [](Workspace& w) {
             w.state.current_pdf = kPdfB;
             w.state.current_page = 3;
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state.current_pdf == b.state.current_pdf &&
                    a.state.current_page == b.state.current_page;
         }},
        {"scales", [](Workspace& w) { w.state._pdf_state.set_scale(kPdfA, 300.0); },
         [](const Workspace& a, const Workspace& b) {
             return a.state._pdf_state.scales() == b.state._pdf_state.scales();
         }},
        {"rotations", [](Workspace& w) { w.state._pdf_state.set_rotation(kPdfA, 180); },
         [](const Workspace& a, const Workspace& b) {
             return a.state._pdf_state.rotations() == b.state._pdf_state.rotations();
         }},
        {"page factors",
         [](Workspace& w) {
             w.state.page_typical_factors["a||0"] = 5.0;
             w.state.page_floor_heights[QStringLiteral("a||0")] = 4.0;
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state.page_typical_factors == b.state.page_typical_factors &&
                    a.state.page_floor_heights == b.state.page_floor_heights;
         }},
        {"items",
         [](Workspace& w) {
             w.state.items[0].unit_price = 99.0;
             w.state.items[1].color = {9, 9, 9};
         },
         [](const Workspace& a, const Workspace& b) { return a.state.items == b.state.items; }},
        {"sub-component code counters, rebuilt from the items",
         [](Workspace& w) {
             // The code and the counter have to change together. Redo rebuilds the counter from
             // the items, so raising it to 8 while the item kept 1170000003 would bring back 3 and
             // not the expected 8.
             w.state.items[0].subcomponents[0]["evs_code"] = "1170000008";
             w.state.sub_evs_code_counters = Json::object({{"117", 8}});
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state.sub_evs_code_counters == b.state.sub_evs_code_counters;
         }},
        {"measurements",
         [](Workspace& w) {
             w.state.measurements[0].points = square(500, 500, 20);
             w.state.measurements[0].value = 7.0;
             // The hole lies inside measurement 2, whose square runs from 20 to 25 in x and from 0
             // to 5 in y. Undo must take it away again, as fill() sets none.
             w.state.measurements[1].holes = std::vector<PointList>{square(21, 1, 1)};
         },
         [](const Workspace& a, const Workspace& b) { return a.state.measurements == b.state.measurements; }},
        {"earthworks",
         [](Workspace& w) {
             w.state.earthworks[0].name = QStringLiteral("Trench");
             w.state.earthworks[0].points = square(5, 5, 10);
         },
         [](const Workspace& a, const Workspace& b) { return a.state.earthworks == b.state.earthworks; }},
        {"next earthwork id", [](Workspace& w) { w.state._next_earthwork_id = 10; },
         [](const Workspace& a, const Workspace& b) {
             // This counter is recorded, not worked out: after redo it must be 10, although the
             // highest earthwork id is 3. The next measurement id, in contrast, follows the
             // measurements and has no row here.
             return a.state._next_earthwork_id == b.state._next_earthwork_id;
         }},
        {"earthwork view sets",
         [](Workspace& w) {
             // Covers both directions: three sets are emptied and must be refilled by undo, while
             // isolate starts empty, gets the pit and must be emptied. The hidden ids come from
             // the project state and the other three from the view sets.
             w.state._hidden_earthwork_ids.clear();
             w.views.highlight.clear();
             w.views.isolate = {3};
             w.views.show_slope_side_ids.clear();
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state._hidden_earthwork_ids == b.state._hidden_earthwork_ids &&
                    a.views.highlight == b.views.highlight && a.views.isolate == b.views.isolate &&
                    a.views.show_slope_side_ids == b.views.show_slope_side_ids;
         }},
        {"dimensions and review notes",
         [](Workspace& w) {
             w.state.dimensions.clear();
             w.state.review_notes.push_back(Json::object({{"text", "new"}}));
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state.dimensions == b.state.dimensions && a.state.review_notes == b.state.review_notes;
         }},
        {"label settings",
         [](Workspace& w) {
             w.state._measurement_label_mode = QStringLiteral("off");
             w.state._measurement_label_tools = {QStringLiteral("area"), QStringLiteral("count")};
             w.state._measurement_label_style = Json::object({{"font_size", 14}});
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state._measurement_label_mode == b.state._measurement_label_mode &&
                    a.state._measurement_label_tools == b.state._measurement_label_tools &&
                    a.state._measurement_label_style == b.state._measurement_label_style;
         }},
        {"phase state",
         [](Workspace& w) {
             // Changes the phase together with the sets and the counter around it, since they are
             // recorded as one group and a partly restored one would fail the comparison.
             w.state.phases[0].name = QStringLiteral("Flat 9");
             w.state._hidden_phases.clear();
             w.state._next_phase_id = 7;
             w.state._apartment_packages.clear();
             w.state._phase_batch_names.clear();
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state.phases == b.state.phases && a.state._hidden_phases == b.state._hidden_phases &&
                    a.state._next_phase_id == b.state._next_phase_id &&
                    a.state._apartment_packages == b.state._apartment_packages &&
                    a.state._phase_batch_names == b.state._phase_batch_names;
         }},
        {"unit system",
         [](Workspace& w) {
             // Runs the real switch instead of assigning unit_system. Anything else it changes in
             // the fields compared by other rows must also come back, or those rows fail.
             Json scratch = Json::object();
             switch_unit_system(w.state, QStringLiteral("imperial"), scratch);
         },
         [](const Workspace& a, const Workspace& b) { return a.state.unit_system == b.state.unit_system; }},
        {"code settings",
         [](Workspace& w) {
             w.state.sublayer_code_format = QStringLiteral("slash");
             w.state._active_pricebook_name = QStringLiteral("Other");
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state.sublayer_code_format == b.state.sublayer_code_format &&
                    a.state._active_pricebook_name == b.state._active_pricebook_name;
         }},
        {"budget overrides",
         [](Workspace& w) {
             // One map loses its entry and the other gains one, so undo has to put C1 back in the
             // first and remove C2 from the second.
             w.state._budget_unmapped_overrides.edit().clear();
             w.state._budget_code_overrides.edit()[QStringLiteral("C2")] = Json::object({{"y", 2}});
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state._budget_unmapped_overrides == b.state._budget_unmapped_overrides &&
                    a.state._budget_code_overrides == b.state._budget_code_overrides;
         }},
        {"manual budget",
         [](Workspace& w) {
             // In place, as the budget editor changes a row.
             w.state._manual_budget_rows.edit()[0]["material_unit"] = 12.0;
             // The values are cleared while the units gain a second code, which again tests both
             // bringing back and taking away.
             w.state._budget_manual_values.edit().clear();
             w.state._budget_manual_units_by_code.edit()[QStringLiteral("m2")] =
                 Json::object({{"labor_unit", 1.0}});
         },
         [](const Workspace& a, const Workspace& b) {
             return a.state._manual_budget_rows == b.state._manual_budget_rows &&
                    a.state._budget_manual_values == b.state._budget_manual_values &&
                    a.state._budget_manual_units_by_code == b.state._budget_manual_units_by_code;
         }},
        {"planyard",
         [](Workspace& w) {
             w.state._planyard_budget_mapping = Json::object();
             w.state._planyard_budget_percent = 80.0;
             w.state._planyard_client_percent = 6.0;
             w.state._planyard_target_percent = 11.0;
             w.state._planyard_root_enabled = false;
             w.state._planyard_root_code = QStringLiteral("4");
             w.state._planyard_root_name = QStringLiteral("Top");
         },
         [](const Workspace& a, const Workspace& b) {
             const ProjectState& x = a.state;
             const ProjectState& y = b.state;
             return x._planyard_budget_mapping == y._planyard_budget_mapping &&
                    x._planyard_budget_percent == y._planyard_budget_percent &&
                    x._planyard_client_percent == y._planyard_client_percent &&
                    x._planyard_target_percent == y._planyard_target_percent &&
                    x._planyard_root_enabled == y._planyard_root_enabled &&
                    x._planyard_root_code == y._planyard_root_code &&
                    x._planyard_root_name == y._planyard_root_name;
         }},
    };
    return cases;
}

// Two reference workspaces stand for the states before and after the edits, and a third goes
// through the history. Comparing with separately built workspaces shows that neither the snapshot
// nor the live state was altered through data they might share.
TEST(UndoHistory, EveryRecordedFieldComesBackOnUndoAndAgainOnRedo)
{
    Workspace original;
    fill(original);
    Workspace changed;
    fill(changed);
    for (const FieldCase& c : field_cases())
        c.change(changed);

    Workspace w;
    fill(w);
    // The snapshot is taken before the edit and records the state to go back to. Pushed after the
    // changes, it would make undo a step to the edited state.
    push_undo_snapshot(w.state, QStringLiteral("Edit everything"), w.parts());
    for (const FieldCase& c : field_cases()) {
        c.change(w);
        // Without this check a change that did nothing would let the undo check below pass without
        // proving anything.
        EXPECT_FALSE(c.same(w, original)) << c.name << ": the change must show";
    }

    // The parts are needed here as well: undo stores the present views for the redo, besides
    // restoring the old ones.
    ASSERT_TRUE(undo(w.state, w.parts()).has_value());
    for (const FieldCase& c : field_cases())
        EXPECT_TRUE(c.same(w, original)) << "undo: " << c.name;

    const auto redone = redo(w.state, w.parts());
    ASSERT_TRUE(redone.has_value());
    // The step done again is named as it was when undone.
    EXPECT_EQ(redone->note, QStringLiteral("Edit everything"));
    for (const FieldCase& c : field_cases())
        EXPECT_TRUE(c.same(w, changed)) << "redo: " << c.name;
}

// 51 edits are one more than the history holds. The snapshots that remain are those before edits 2
// to 51, and the oldest of them contains measurement 1.
TEST(UndoHistory, HoldsFiftySnapshotsAndRedoesThemAll)
{
    Workspace w;
    // The PDF of the measurements stays in the project throughout, so no restore drops them as
    // records of a removed PDF.
    w.state._pdf_state.order = {kPdfA};
    w.state._pdf_state.set_bytes(kPdfA, QByteArray("%PDF"));
    w.state.items = {area_item(QStringLiteral("Floor"))};
    for (int edit = 1; edit <= 51; ++edit) {
        push_undo_snapshot(w.state, QStringLiteral("Add polygon / polyline"));
        w.state.measurements.push_back(measurement(edit, 0, kPdfA));
        // Checked after each push, so the history may not exceed its limit even for a moment
        // between two edits.
        EXPECT_LE(w.state._undo_stack.size(), kUndoHistoryLimit);
    }
    ASSERT_EQ(w.state._undo_stack.size(), kUndoHistoryLimit);

    for (int step = 0; step < 50; ++step)
        ASSERT_TRUE(undo(w.state).has_value());
    // The snapshot before the first edit was dropped: 50 undos end before the second edit.
    ASSERT_EQ(w.state.measurements.size(), 1u);
    EXPECT_EQ(w.state.measurements[0].id, 1);
    // With nothing left to undo the call returns no value and leaves the state and the redo
    // history alone.
    EXPECT_FALSE(undo(w.state).has_value());
    EXPECT_EQ(w.state.measurements.size(), 1u);
    EXPECT_EQ(w.state._redo_stack.size(), kUndoHistoryLimit);

    for (int step = 0; step < 50; ++step)
        ASSERT_TRUE(redo(w.state).has_value());
    EXPECT_EQ(w.state.measurements.size(), 51u);
    EXPECT_FALSE(redo(w.state).has_value());
    // A step moves one entry from one history to the other, so the two together never hold more
    // than the limit. Here 50 lie on the undo side and none on the redo side.
    EXPECT_EQ(w.state._undo_stack.size() + w.state._redo_stack.size(), kUndoHistoryLimit);
}

TEST(UndoHistory, NewEditEmptiesRedoAndClearingEmptiesBoth)
{
    Workspace w;
    w.state.items = {area_item(QStringLiteral("Floor"))};
    // From here on the undo history holds one entry, which the undo below moves to the redo side.
    push_undo_snapshot(w.state, QStringLiteral("Delete item"));
    w.state.items.clear();
    ASSERT_TRUE(undo(w.state).has_value());
    ASSERT_TRUE(can_redo(w.state));

    push_undo_snapshot(w.state, QStringLiteral("Add count"));
    w.state.items[0].name = QStringLiteral("Wall");
    // The push drops the redo entry. Kept, it would lead to a state without items, which does not
    // follow from the present one.
    EXPECT_FALSE(can_redo(w.state));
    EXPECT_FALSE(redo(w.state).has_value());
    // The refused redo must not have touched the new edit.
    EXPECT_EQ(w.state.items[0].name, QStringLiteral("Wall"));

    ASSERT_TRUE(undo(w.state).has_value());
    ASSERT_TRUE(can_redo(w.state));
    // Gives the undo history an entry again, so that clear_history has something to remove.
    push_undo_snapshot(w.state, QStringLiteral("Another"));
    clear_history(w.state);
    EXPECT_FALSE(can_undo(w.state));
    EXPECT_FALSE(can_redo(w.state));
}

TEST(UndoHistory, RestoreKeepsWhatLiesOutsideTheSnapshot)
{
    Workspace w;
    fill(w);
    // The second item is marked as hidden in two ways, by its identity and by its index 1. The
    // index is only right as long as the item keeps its place, so both sets are checked after the
    // restore.
    w.state._hidden_item_ids = {w.state.items[1].uid()};
    w.state._hidden_items = {1};
    // Kept from before the snapshot, to tell a restored item from a new one with equal contents.
    const std::uint64_t kept_identity = w.state.items[0].uid();
    push_undo_snapshot(w.state, QStringLiteral("Add count"));

    // Project info, currency and the late PDF must survive the undo; the added measurement and the
    // raised id counter must not.
    w.state.project_info["project_name"] = "Renamed";
    w.state.currency = QStringLiteral("USD");
    w.state._pdf_state.set_bytes(QStringLiteral("embedded://late.pdf#111111111111"), QByteArray("%PDF-late"));
    w.state.measurements.push_back(measurement(40, 1, kPdfA));
    w.state._next_measurement_id = 41;
    // A budget version saved after the plan edit: saving pushes no take-off step, so Ctrl+Z of the
    // plan edit must not take it away, and redo must not bring back a deleted one.
    w.state.budget_versions.push_back(Json::object({{"name", "saved later"}}));
    // The list as it stands now, with the version saved later, is what undo has to leave in place.
    const JsonList versions_now = w.state.budget_versions;
    ASSERT_TRUE(undo(w.state).has_value());
    EXPECT_EQ(w.state.budget_versions, versions_now);
    // Deletes "v1" between undo and redo, so a redo that restored the list would bring it back.
    w.state.budget_versions.erase(w.state.budget_versions.begin());
    const JsonList after_delete = w.state.budget_versions;
    ASSERT_TRUE(redo(w.state).has_value());
    EXPECT_EQ(w.state.budget_versions, after_delete);
    ASSERT_TRUE(undo(w.state).has_value());

    EXPECT_EQ(w.state.project_info["project_name"], "Renamed");
    EXPECT_EQ(w.state.currency, QStringLiteral("USD"));
    // Items come back as the items they were: the hidden one stays hidden.
    EXPECT_EQ(w.state.items[0].uid(), kept_identity);
    EXPECT_EQ(w.state._hidden_items, std::set<int>{1});
    EXPECT_EQ(w.state._hidden_item_ids, std::set<std::uint64_t>{w.state.items[1].uid()});
    // The next measurement id follows the restored measurements.
    EXPECT_EQ(w.state._next_measurement_id, 3);
    // A PDF added after the snapshot stays loaded, outside the order until the next payload build.
    EXPECT_EQ(w.state._pdf_state.has_bytes(QStringLiteral("embedded://late.pdf#111111111111")), 1u);
    // The order is part of the snapshot and goes back to the two PDFs, while the bytes of the late
    // one stay loaded.
    EXPECT_EQ(w.state._pdf_state.order, (QStringList{kPdfA, kPdfB}));
}

// A restore is all or nothing: the whole snapshot has to be read before anything in the project
// changes.
TEST(UndoHistory, UnreadableSnapshotChangesNothing)
{
    Workspace w;
    w.state.items = {area_item(QStringLiteral("Floor"))};
    push_undo_snapshot(w.state, QStringLiteral("Edit"));
    // Spoils one field and leaves the items readable. A restore that wrote the fields as it read
    // them could already have put back the name "Floor" before it failed.
    w.state._undo_stack.back().fields["phase_state"] = "not a phase state";
    w.state.items[0].name = QStringLiteral("Changed");

    EXPECT_THROW(undo(w.state), RecordError);
    EXPECT_EQ(w.state.items[0].name, QStringLiteral("Changed"));
    // The entry stays where it was and nothing goes to the redo side, so the failed call does not
    // count as a step.
    EXPECT_EQ(w.state._undo_stack.size(), 1u);
    EXPECT_TRUE(w.state._redo_stack.empty());
}

// A PDF removed after a snapshot takes its records with it; an Undo must not bring them back onto
// no page, nor leave links to them.
TEST(UndoHistory, UndoAfterPdfRemovalLeavesItsRecordsOut)
{
    Workspace w;
    fill(w);
    // The record that will be lost. The next three measurements lie on the first PDF and survive,
    // each linked to id 50 through a different field.
    w.state.measurements.push_back(measurement(50, 1, kPdfB));
    Measurement opening = measurement(6, 1, kPdfA);
    opening.opening_kind = QStringLiteral("window");
    opening.opening_link_mid = 50;
    Measurement cutout = measurement(7, 1, kPdfA);
    cutout.cutout_parent_mid = 50;
    cutout.cutout_hole_index = 0;
    Measurement offset = measurement(8, 1, kPdfA);
    offset.offset_source_mid = 50;
    Measurement kept_link = measurement(9, 1, kPdfA);
    // The control: its source, measurement 1, stays in the project, so this link must survive the
    // clean-up.
    kept_link.offset_source_mid = 1;
    // Already on no PDF of the project when the snapshot was taken: not this restore's business.
    Measurement stray = measurement(10, 1, QStringLiteral("embedded://never.pdf#222222222222"));
    for (const Measurement& m : {opening, cutout, offset, kept_link, stray})
        w.state.measurements.push_back(m);
    // Copies of the pit, the phase and the dimension are moved to the second PDF, so each kind of
    // record has one to drop and one to keep.
    EarthworkMeasurement trench = w.state.earthworks[0];
    trench.id = 11;
    trench.pdf_path = kPdfB;
    w.state.earthworks.push_back(trench);
    // The trench is also put in a hidden set and a highlight set, to see that its id leaves them
    // together with the record.
    w.state._hidden_earthwork_ids.insert(11);
    w.views.highlight.insert(11);
    Phase phase_b = w.state.phases[0];
    phase_b.id = 2;
    phase_b.pdf_path = kPdfB;
    w.state.phases.push_back(phase_b);
    w.state._next_phase_id = 3;
    Json dimension_b = w.state.dimensions[0];
    dimension_b["pdf_path"] = to_json(kPdfB);
    w.state.dimensions.push_back(dimension_b);
    // The snapshot now holds a scale for the PDF that is about to go; the restore must not put
    // that back either.
    w.state._pdf_state.set_scale(kPdfB, 75.0);

    push_undo_snapshot(w.state, QStringLiteral("Add polygon / polyline"), w.parts());
    // The edit to undo. The first measurement has value 2.0 from fill(), and it lies on the PDF
    // that stays.
    w.state.measurements[0].value = 42.0;
    // Removing a PDF pushes no snapshot of its own.
    remove_pdf_from_project(w.state, kPdfB);
    const auto result = undo(w.state, w.parts());
    ASSERT_TRUE(result.has_value());

    // The result tells the caller what was left out. Cleared links are not counted, nor is the
    // stray measurement, so one record of each kind remains.
    EXPECT_EQ(result->removed_pdf_keys, QStringList{kPdfB});
    EXPECT_EQ(result->dropped_measurements, 1);
    EXPECT_EQ(result->dropped_earthworks, 1);
    EXPECT_EQ(result->dropped_phases, 1);
    EXPECT_EQ(result->dropped_dimensions, 1);
    // The edit itself is undone.
    EXPECT_DOUBLE_EQ(w.state.measurements[0].value, 2.0);
    for (const Measurement& m : w.state.measurements)
        EXPECT_NE(m.pdf_path, kPdfB) << m.id;
    for (const EarthworkMeasurement& e : w.state.earthworks)
        EXPECT_NE(e.pdf_path, kPdfB) << e.id;
    for (const Phase& p : w.state.phases)
        EXPECT_NE(p.pdf_path, kPdfB) << p.id;
    ASSERT_EQ(w.state.dimensions.size(), 1u);
    EXPECT_EQ(w.state.dimensions[0]["pdf_path"], to_json(kPdfA));
    EXPECT_EQ(w.state._pdf_state.order, QStringList{kPdfA});
    // An entry left here would be a scale for a PDF that the project no longer has.
    EXPECT_EQ(w.state._pdf_state.scales().count(kPdfB), 0u);
    EXPECT_EQ(w.state._hidden_earthwork_ids, std::set<int>{3});
    EXPECT_EQ(w.views.highlight, std::set<int>{3});

    // Throws for a missing id, since there would be nothing to refer to, and the test framework
    // reports that as a failure. The reference points into the measurements, so it must not be
    // kept across an undo or redo.
    auto find = [&](int id) -> const Measurement& {
        for (const Measurement& m : w.state.measurements) {
            if (m.id == id)
                return m;
        }
        throw std::out_of_range("no measurement");
    };
    EXPECT_FALSE(find(6).opening_link_mid.has_value());
    EXPECT_FALSE(find(7).cutout_parent_mid.has_value());
    // The hole index means nothing without its parent, so both go together.
    EXPECT_FALSE(find(7).cutout_hole_index.has_value());
    EXPECT_FALSE(find(8).offset_source_mid.has_value());
    EXPECT_EQ(find(9).offset_source_mid, 1);
    EXPECT_EQ(find(10).pdf_path, stray.pdf_path);
    // A removed measurement's id is not handed out again.
    EXPECT_EQ(w.state._next_measurement_id, 51);

    // Redo goes back to the state after the removal, which never held them either.
    ASSERT_TRUE(redo(w.state, w.parts()).has_value());
    // The redo entry was made by the undo, after the PDF had gone, so it brings back the edit
    // without any records of the second PDF.
    EXPECT_DOUBLE_EQ(w.state.measurements[0].value, 42.0);
    EXPECT_EQ(w.state._pdf_state.order, QStringList{kPdfA});
}

// What counts is whether the key is in the project at the time of the undo, not whether the PDF
// was ever removed in between.
TEST(UndoHistory, PdfRemovedAndAddedAgainKeepsItsRecords)
{
    Workspace w;
    fill(w);
    w.state.measurements.push_back(measurement(5, 1, kPdfB));
    push_undo_snapshot(w.state, QStringLiteral("Edit"));
    remove_pdf_from_project(w.state, kPdfB);
    // The same bytes under the same name give the same key.
    w.state._pdf_state.set_bytes(kPdfB, QByteArray("%PDF-b"));
    // Setting the bytes alone does not place the PDF in the order, so the key is added by hand.
    w.state._pdf_state.order.append(kPdfB);

    const auto result = undo(w.state);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->removed_pdf_keys.isEmpty());
    // Measurements 1 and 2 from fill() and number 5 on the PDF that was added again.
    EXPECT_EQ(w.state.measurements.size(), 3u);
    EXPECT_EQ(w.state.phases.size(), 1u);
}

TEST(UndoHistory, CurrentPageOfRemovedPdfIsNotRestored)
{
    Workspace w;
    fill(w);
    // The snapshot records page 2 of the PDF that is then removed.
    w.state.current_pdf = kPdfB;
    w.state.current_page = 2;
    push_undo_snapshot(w.state, QStringLiteral("Edit"));
    remove_pdf_from_project(w.state, kPdfB);
    // Where the user stands at the time of the undo. As the recorded page no longer exists, this
    // position has to stay.
    w.state.current_pdf = kPdfA;
    w.state.current_page = 0;

    const auto result = undo(w.state);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(w.state.current_pdf, kPdfA);
    EXPECT_EQ(w.state.current_page, 0);
    // The place of the PDF that stayed current within the restored order, where it is now the only
    // entry.
    EXPECT_EQ(result->current_pdf_order_index, 0);
    // Bytes only: no document is open, so the window redraws the phases instead of a page.
    EXPECT_FALSE(result->current_pdf_loaded);
}

} // namespace
} // namespace kelvoran
