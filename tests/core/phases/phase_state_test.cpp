// The phase controller's state: containers shared with the project state, the phase state map
// through snapshot and restore, the id repair, and the phase records read from stored maps.

#include "kelvoran/phases/phase_state.h"

#include "kelvoran/base/config.h"
#include "kelvoran/project/models.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvoran {
namespace {

// The fixture's constructor registers the first two keys with the project and leaves kGone out, so
// a stored phase that names kGone is one whose PDF the project no longer has.
const QString kPdfA = QStringLiteral("embedded://a.pdf#0123456789ab");
const QString kPdfB = QStringLiteral("embedded://b.pdf#ba9876543210");
const QString kGone = QStringLiteral("embedded://gone.pdf#000000000000");

// The outline has three points because deserialize_phase refuses two. Colour and opacity differ
// from the reader's defaults, {120, 160, 200} and 35, so a field lost on the way through JSON
// shows up as a difference instead of passing as a default.
Phase make_phase(int id, const QString& pdf, const QString& name = QStringLiteral("Flat"))
{
    Phase phase;
    phase.id = id;
    phase.name = name;
    phase.pdf_path = pdf;
    phase.page_index = 1;
    phase.points = {{0.0, 0.0}, {100.0, 0.0}, {100.0, 50.5}};
    phase.color = {130, 200, 140};
    phase.opacity = 40;
    return phase;
}

// Goes through the real serializer, so the stored maps that the restore tests start from keep the
// same form as a snapshot. Tests then spoil single fields of the result.
Json phase_json(int id, const QString& pdf)
{
    return serialize_phase(make_phase(id, pdf));
}

std::vector<int> ids_of(const std::vector<Phase>& phases)
{
    std::vector<int> ids;
    for (const Phase& phase : phases)
        ids.push_back(phase.id);
    return ids;
}

class PhaseStateTest : public ::testing::Test
{
protected:
    PhaseStateTest()
    {
        // One PDF known by its order, one by its bytes only.
        state._pdf_state.order.append(kPdfA);
        state._pdf_state.set_bytes(kPdfB, QByteArray("%PDF-1.4"));
    }

    // The order of these members matters. The controller binds references to state and edit_id, so
    // both must be built before it and destroyed after it.
    testing::TempHome home;
    ProjectState state;
    std::optional<int> edit_id;
    PhaseController controller{state, edit_id};
};

TEST_F(PhaseStateTest, ContainersAreTheProjectStatesOwn)
{
    // Addresses are compared, not values: a controller that held equal copies would pass a
    // comparison of values and then drift apart from the project state.
    EXPECT_EQ(&controller.phases, &state.phases);
    EXPECT_EQ(&controller.hidden_phases, &state._hidden_phases);
    EXPECT_EQ(&controller.next_phase_id, &state._next_phase_id);
    EXPECT_EQ(&controller.apartment_packages, &state._apartment_packages);
    EXPECT_EQ(&controller.phase_batch_names, &state._phase_batch_names);
    EXPECT_EQ(&controller.phase_batch_active_name, &state._phase_batch_active_name);
    EXPECT_EQ(&controller.phase_batch_opacity, &state._phase_batch_opacity);
    EXPECT_EQ(&controller.phase_edit_id, &edit_id);

    // What the window adds is what the controller snapshots, and a restore lands in the window's
    // own objects.
    state.phases.push_back(make_phase(4, kPdfA));
    state._hidden_phases.insert(4);
    EXPECT_EQ(controller.snapshot_state()["phases"].size(), 1u);

    Json restored = Json::object();
    // Phase 7 lies on the PDF known by its bytes only, and it survives, so having bytes is enough
    // for a PDF to count as part of the project. The map has no next_phase_id, and the counter
    // still ends at 7 + 1 = 8.
    restored["phases"] = Json::array({phase_json(7, kPdfB)});
    restored["hidden_phases"] = Json::array({7});
    controller.restore_state(restored);
    EXPECT_EQ(ids_of(state.phases), std::vector<int>{7});
    EXPECT_EQ(state._hidden_phases, std::set<int>{7});
    EXPECT_EQ(state._next_phase_id, 8);

    // Without an edit id of the window's, the controller keeps one of its own.
    ProjectState other;
    PhaseController alone(other);
    EXPECT_FALSE(alone.phase_edit_id.has_value());
}

TEST_F(PhaseStateTest, SnapshotRestoresIntoAFreshProject)
{
    // The ids have a gap and the counter stands at 9, above 5 + 1. A restore that worked the
    // counter out from the phases would give 6, so the 9 expected below proves that the stored
    // value is read.
    state.phases = {make_phase(2, kPdfA, QStringLiteral("Flat 1")),
                    make_phase(5, kPdfB, QStringLiteral("Flat 2"))};
    state._hidden_phases = {5};
    // The package key is an int in memory but becomes the string "2" in JSON, where map keys are
    // text. The non-ASCII note checks that such letters are written as they are, not as escapes.
    state._apartment_packages[2] = Json::object({{"interior_package", "Basic"}, {"note", "Ä ø"}});
    state._phase_batch_names = {QStringLiteral("Flat 3"), QStringLiteral("Flat 4")};
    state._phase_batch_active_name = QStringLiteral("Flat 3");
    state._phase_batch_opacity = 60;
    state._next_phase_id = 9;

    const Json snapshot = controller.snapshot_state();
    std::vector<std::string> keys;
    for (const auto& [key, value] : snapshot.items())
        keys.push_back(key);
    // Comparing the keys as a vector makes their order part of the check. The order is not
    // alphabetical, so a Json type that sorted its keys would fail here.
    EXPECT_EQ(keys, (std::vector<std::string>{"phases", "hidden_phases", "apartment_packages", "phase_batch",
                                              "next_phase_id"}));
    EXPECT_EQ(dump_json(snapshot["phases"][0], -1),
              R"({"id":2,"name":"Flat 1","pdf_path":"embedded://a.pdf#0123456789ab","page_index":1,)"
              R"("points":[[0.0,0.0],[100.0,0.0],[100.0,50.5]],"color":[130,200,140],"opacity":40})");
    EXPECT_EQ(dump_json(snapshot["apartment_packages"], -1),
              R"({"2":{"interior_package":"Basic","note":"Ä ø"}})");
    EXPECT_EQ(dump_json(snapshot["phase_batch"], -1),
              R"({"names":["Flat 3","Flat 4"],"active":"Flat 3","opacity":60})");
    EXPECT_EQ(snapshot["next_phase_id"], 9);

    ProjectState reopened;
    // Both PDFs must be known before the restore, since phases of unknown PDFs are dropped. Here
    // both are in the order list, though the first project knew the second by its bytes only.
    reopened._pdf_state.order = {kPdfA, kPdfB};
    PhaseController other(reopened);
    // The snapshot passes through text first, so the restore gets what a reader of a saved file
    // would get, not the Json values still in memory.
    other.restore_state(parse_json(dump_json(snapshot)));
    EXPECT_EQ(reopened.phases, state.phases);
    EXPECT_EQ(reopened._hidden_phases, state._hidden_phases);
    EXPECT_EQ(reopened._apartment_packages, state._apartment_packages);
    EXPECT_EQ(reopened._phase_batch_names, state._phase_batch_names);
    EXPECT_EQ(reopened._phase_batch_active_name, state._phase_batch_active_name);
    EXPECT_EQ(reopened._phase_batch_opacity, 60);
    EXPECT_EQ(reopened._next_phase_id, 9);
    // A second snapshot with the same text shows that nothing is lost, reordered or written in
    // another number form, which the comparisons of single containers above could miss.
    EXPECT_EQ(dump_json(other.snapshot_state()), dump_json(snapshot));
}

TEST_F(PhaseStateTest, RestoreKeepsOnlyReadablePhasesOfProjectPdfs)
{
    edit_id = 3;
    Json two_points = phase_json(6, kPdfA);
    two_points["points"] = Json::array({Json::array({0, 0}), Json::array({1, 1})});
    Json restored = Json::object();
    // Of the five entries only 3 and 8 come through: 4 names a PDF that is gone, 6 has two points,
    // and the array is no map. One bad entry does not stop the ones after it.
    restored["phases"] = Json::array(
        {phase_json(3, kPdfA), phase_json(4, kGone), two_points, Json::array({1, 2}), phase_json(8, kPdfB)});
    // Hidden ids are read leniently and then matched against the phases that were kept: "8" counts
    // as 8 and 3.0 as 3, "x" is no id, and 4 goes because its phase was dropped. That leaves {3,
    // 8}.
    restored["hidden_phases"] = Json::array({4, "8", "x", 3.0});
    // A package needs a key that reads as an id and a map as its value. "8" fails on its value
    // although phase 8 exists, and "x" fails on its key.
    restored["apartment_packages"] =
        Json::object({{"3", Json::object({{"a", "b"}})}, {"8", "not a map"}, {"x", {}}});
    // The null name is skipped instead of becoming an empty one, a null active name leaves the
    // optional empty, and the missing opacity falls back to 35.
    restored["phase_batch"] =
        Json::object({{"names", Json::array({"Flat 9", nullptr})}, {"active", nullptr}});
    controller.restore_state(restored);

    // The phase of a PDF no longer in the project and the two-point outline are dropped quietly;
    // the entry that is no map is logged.
    EXPECT_EQ(ids_of(state.phases), (std::vector<int>{3, 8}));
    EXPECT_EQ(state._hidden_phases, (std::set<int>{3, 8}));
    ASSERT_EQ(state._apartment_packages.size(), 1u);
    EXPECT_EQ(state._apartment_packages.at(3), Json::object({{"a", "b"}}));
    EXPECT_EQ(state._phase_batch_names, QStringList{QStringLiteral("Flat 9")});
    EXPECT_FALSE(state._phase_batch_active_name.has_value());
    EXPECT_EQ(state._phase_batch_opacity, 35);
    EXPECT_EQ(state._next_phase_id, 9);
    EXPECT_EQ(edit_id, 3);
    EXPECT_TRUE(testing::TempHome::read_all(error_log_file()).contains("restore_state_phase"));

    // An empty map empties everything; the edited phase is gone with its phase.
    controller.restore_state(Json::object());
    EXPECT_TRUE(state.phases.empty());
    EXPECT_TRUE(state._hidden_phases.empty());
    EXPECT_TRUE(state._apartment_packages.empty());
    EXPECT_TRUE(state._phase_batch_names.isEmpty());
    EXPECT_EQ(state._next_phase_id, 1);
    EXPECT_FALSE(edit_id.has_value());
}

TEST_F(PhaseStateTest, RestoreOfNoMapChangesNothing)
{
    state.phases = {make_phase(1, kPdfA)};
    // The array holds a phase that would be valid by itself, so it is the outer shape that is
    // refused. The throw has to come before phases is touched, or phase 1 would be lost to an
    // unusable map.
    for (const Json& bad : {Json(nullptr), Json::array({phase_json(2, kPdfA)}), Json("phase_state")}) {
        EXPECT_THROW(controller.restore_state(bad), RecordError);
        EXPECT_EQ(ids_of(state.phases), std::vector<int>{1});
    }
}

TEST_F(PhaseStateTest, IdRepair)
{
    const int max_int = std::numeric_limits<int>::max();
    struct Case
    {
        const char* name;
        std::vector<int> ids;
        int next;
        std::vector<int> expected;
        int expected_next;
    };
    // In the third case the first 3 stays and the second becomes 4; 0 becomes 5; the stored 4 is
    // now taken and becomes 6; -2 becomes 7, which leaves the counter at 8. In the last two cases
    // max_int is not kept as an id while kMaxPhaseId is, and with no room above, new ids are the
    // lowest free ones, 1 and 2.
    const std::vector<Case> cases{
        {"distinct ids stay", {2, 7, 3}, 1, {2, 7, 3}, 8},
        {"next id is never lowered", {2}, 40, {2}, 40},
        // A later duplicate takes the next free id, which may be a still later phase's, which is
        // then renumbered in turn.
        {"duplicates and missing ids", {3, 3, 0, 4, -2}, 1, {3, 4, 5, 6, 7}, 8},
        {"first holder keeps its id", {5, 1, 5}, 1, {5, 1, 6}, 7},
        {"an id with no room above it", {max_int, max_int}, 1, {1, 2}, 3},
        {"the counter at its end", {kMaxPhaseId, 0, 0}, max_int, {kMaxPhaseId, 1, 2}, max_int},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one project state, so phases and counter are both set anew; a counter
        // left from the case before would change the ids handed out.
        state.phases.clear();
        for (const int id : c.ids)
            state.phases.push_back(make_phase(id, kPdfA));
        state._next_phase_id = c.next;
        // Called for its side effect: taking a snapshot first repairs the ids in the live phases,
        // so the stored map and the project agree. The returned map is not needed here.
        controller.snapshot_state();
        EXPECT_EQ(ids_of(state.phases), c.expected);
        EXPECT_EQ(state._next_phase_id, c.expected_next);
    }
}

TEST_F(PhaseStateTest, RepairDropsHiddenAndEditedIdsOfNoPhase)
{
    state.phases = {make_phase(1, kPdfA), make_phase(2, kPdfA)};
    state._next_phase_id = 3;
    state._hidden_phases = {2, 9};
    edit_id = 9;
    // The phase ids and the counter are already in order, so the true result comes from the stale
    // references alone. A caller therefore learns of a change even when no phase was renumbered.
    EXPECT_TRUE(controller.ensure_unique_phase_ids());
    EXPECT_EQ(state._hidden_phases, std::set<int>{2});
    EXPECT_FALSE(edit_id.has_value());

    // With the edit id on an existing phase and the hidden set already reduced to {2}, there is
    // nothing left to repair: the result is false and the edit id stays.
    edit_id = 1;
    EXPECT_FALSE(controller.ensure_unique_phase_ids());
    EXPECT_EQ(edit_id, 1);
}

TEST_F(PhaseStateTest, RestoreRepairsSharedAndAbsurdIds)
{
    Json restored = Json::object();
    Json unreadable_id = phase_json(0, kPdfA);
    unreadable_id["id"] = "seven";
    // A number far outside the range of int must be caught before it is converted, because in C++
    // such a conversion from double is undefined.
    Json huge_id = phase_json(0, kPdfA);
    huge_id["id"] = 1e300;
    // The two phases with id 4 lie on different PDFs and still clash, so ids are unique over the
    // whole project. The first keeps 4 and the others become 5, 6, 7 and 8 in list order. The
    // stored counter of -12 is no use, and the repair leaves it at 9.
    restored["phases"] = Json::array({phase_json(4, kPdfA), phase_json(4, kPdfB), unreadable_id, huge_id,
                                      phase_json(std::numeric_limits<int>::max(), kPdfA)});
    restored["next_phase_id"] = -12;
    controller.restore_state(restored);
    EXPECT_EQ(ids_of(state.phases), (std::vector<int>{4, 5, 6, 7, 8}));
    EXPECT_EQ(state._next_phase_id, 9);
}

TEST(PhaseRecord, ReadFromStoredMaps)
{
    const Json full = serialize_phase(make_phase(3, kPdfA));
    EXPECT_EQ(deserialize_phase(full), make_phase(3, kPdfA));

    struct Case
    {
        const char* name;
        std::vector<std::string> drop;
        Json patch;
        bool accepted;
    };
    // An absent field and an unreadable one can differ: without page_index the record is accepted,
    // with "first" it is refused. Colour and opacity never cost a record here, while the outline
    // and the PDF key have no default to fall back on.
    const std::vector<Case> cases{
        {"two points",
         {},
         Json::object({{"points", Json::array({Json::array({0, 0}), Json::array({1, 1})})}}),
         false},
        {"an unreadable point",
         {},
         Json::object({{"points", Json::array({Json::array({0, 0}), "x", Json::array({1, 1})})}}),
         false},
        {"no points", {"points"}, Json::object(), false},
        {"no PDF key", {"pdf_path"}, Json::object(), false},
        {"an empty PDF key", {}, Json::object({{"pdf_path", ""}}), false},
        {"an unreadable page", {}, Json::object({{"page_index", "first"}}), false},
        {"no colour, name, page or id", {"color", "name", "page_index", "id"}, Json::object(), true},
        {"an unreadable colour and opacity",
         {},
         Json::object({{"color", "teal"}, {"opacity", Json::object()}}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json raw = full;
        for (const std::string& key : c.drop)
            raw.erase(key);
        // The patch is applied after the keys are dropped, on a fresh copy of the full record, so
        // a case differs from a valid phase only in what it names.
        raw.update(c.patch);
        EXPECT_EQ(deserialize_phase(raw).has_value(), c.accepted);
    }

    Json bare = full;
    for (const char* key : {"color", "name", "page_index", "id", "opacity"})
        bare.erase(key);
    const auto phase = deserialize_phase(bare);
    // An ASSERT, because the lines below dereference the optional and must not run when it is
    // empty.
    ASSERT_TRUE(phase);
    // A missing id reads as 0, which is not a valid phase id; the id repair gives such a phase a
    // real one.
    EXPECT_EQ(phase->id, 0);
    EXPECT_EQ(phase->name, QStringLiteral("Phase"));
    EXPECT_EQ(phase->page_index, 0);
    EXPECT_EQ(phase->color, (Rgb{120, 160, 200}));
    EXPECT_EQ(phase->opacity, 35);

    Json long_colour = full;
    long_colour["color"] = Json::array({10, 20, 30, 40});
    EXPECT_EQ(deserialize_phase(long_colour)->color, (Rgb{10, 20, 30}));

    // A record that is no map throws, while a map with unusable content gives an empty optional.
    // That difference is why a restore logs the first kind and drops the second quietly.
    EXPECT_THROW(deserialize_phase(Json::array({1, 2, 3})), RecordError);
}

} // namespace
} // namespace kelvoran
