// The ten project counts, the work test, and the four rules with their exact texts.

#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace kelvoran;

namespace {

// A count map with measurements, items and earthworks (and optionally PDFs), the rest 0.
Json counts(long long measurements, long long items, long long earthworks, long long pdfs = 0)
{
    // Starting from the counts of an empty project gives the map its ten keys in their usual
    // order; four of them are then overwritten. The rules are thus tried on the same shape of map
    // that a real project yields.
    Json c = project_counts(Json::object());
    c["measurements"] = measurements;
    c["items"] = items;
    c["earthworks"] = earthworks;
    c["pdfs"] = pdfs;
    return c;
}

// The counts depend on the length of a list and not on what is in it, so empty objects will do.
Json list_of(int n)
{
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back(Json::object());
    return list;
}

} // namespace

TEST(ProjectCounts, TenCountsInOrderFromTheirLists)
{
    // The odd values are deliberate. A null list counts as 0, and so does "reference_objects",
    // because it is a map and not a list.
    Json payload =
        Json::parse(R"({"items": [1, 2, 3], "measurements": null, "pdfs": ["a", "b"], "pdf_order": [],
                                   "reference_objects": {"a": 1}, "budget_versions": [{}]})");
    // The lengths run from 4 to 8 with no repeat, so a count read from the wrong list would show.
    // Some counts have shorter names than their lists: "email_log" comes from "project_email_log"
    // and "procurement" from "procurement_packages".
    payload["project_email_log"] = list_of(4);
    payload["procurement_packages"] = list_of(5);
    payload["quantity_sets"] = list_of(6);
    payload["phases"] = list_of(7);
    payload["earthworks"] = list_of(8);
    const Json c = project_counts(payload);
    EXPECT_EQ(counts_text(c),
              QStringLiteral("{'items': 3, 'measurements': 0, 'earthworks': 8, 'phases': 7, "
                             "'pdfs': 0, 'email_log': 4, 'procurement': 5, 'quantity_sets': 6, "
                             "'references': 0, 'budget_versions': 1}"));
    // An order that is present but empty is taken as it is. Once the key is erased, the order
    // falls back to the "pdfs" list with its two names.
    EXPECT_TRUE(payload_pdf_order(payload).isEmpty());
    payload.erase("pdf_order");
    EXPECT_EQ(payload_pdf_order(payload), (QStringList{"a", "b"}));
    // The count does not share that fallback: without "pdf_order" it stays 0 although "pdfs" holds
    // two names.
    EXPECT_EQ(count_of(project_counts(payload), "pdfs"), 0);
    EXPECT_TRUE(payload_pdf_order(Json::object()).isEmpty());
    // The text writes the keys the map has, in the map's own order, and does not fill in missing
    // ones.
    EXPECT_EQ(counts_text(Json::parse(R"({"items": 3, "measurements": 12})")),
              QStringLiteral("{'items': 3, 'measurements': 12}"));
    EXPECT_EQ(counts_text(Json::object()), QStringLiteral("{}"));
}

TEST(ProjectCounts, ScaleCountAndWork)
{
    // Counted are values above zero, as numbers or as numeric text: 48.0 and "12.5" make 2, while
    // 0, "x", -3 and null are passed over. Something that is no map gives 0.
    EXPECT_EQ(scale_count(Json::parse(R"({"a": 48.0, "b": 0, "c": "x", "d": "12.5", "e": -3, "f": null})")),
              2);
    EXPECT_EQ(scale_count(Json::parse(R"({"a": 1, "b": 0, "c": "x"})")), 1);
    EXPECT_EQ(scale_count(Json::array({1, 2})), 0);
    EXPECT_EQ(scale_count(std::map<QString, double>{{"a", 1.0}, {"b", 0.0}, {"c", -1.0}}), 1);

    // PDFs alone are not work, and neither are budget versions. One entry in one of the eight
    // lists below is enough, and a count missing from the map reads as 0.
    EXPECT_FALSE(counts_have_work(counts(0, 0, 0, 5)));
    Json versions_only = counts(0, 0, 0);
    versions_only["budget_versions"] = 3;
    EXPECT_FALSE(counts_have_work(versions_only));
    EXPECT_FALSE(counts_have_work(Json::object()));
    for (const char* key : {"items", "measurements", "earthworks", "phases", "email_log", "procurement",
                            "quantity_sets", "references"})
        EXPECT_TRUE(counts_have_work(Json::object({{key, 1}}))) << key;
}

TEST(ProjectCounts, LargeWorkReduction)
{
    struct Case
    {
        // The old counts come first here, while the rule takes the new map before the old one. The
        // call in the loop swaps them.
        long long old_m, old_i, old_e, new_m, new_i, new_e;
        bool fails;
    };
    // The rows fit an allowed drop of 8 % of the old count, with a floor of 12 for measurements
    // and 4 for earthworks. 150 may lose 12 and end at 138, but not 137; 1000 may lose 80. 8 % of
    // 29 is about 2, so the floors apply: 17 measurements or 25 earthworks pass, 16 or 24 fail.
    // Items falling to 0 count against a save just when measurements fall too: 20 to 19 fails, 20
    // to 25 does not.
    const std::vector<Case> cases = {
        {150, 10, 0, 138, 10, 0, false}, {150, 10, 0, 137, 10, 0, true}, {163, 10, 0, 150, 10, 0, false},
        {163, 10, 0, 149, 10, 0, true},  {29, 0, 0, 17, 0, 0, false},    {29, 0, 0, 16, 0, 0, true},
        {1000, 0, 0, 920, 0, 0, false},  {1000, 0, 0, 919, 0, 0, true},  {40, 10, 0, 0, 10, 0, true},
        {40, 10, 0, 40, 0, 0, false},    {0, 500, 0, 0, 0, 0, false},    {0, 0, 100, 0, 0, 92, false},
        {0, 0, 100, 0, 0, 91, true},     {0, 0, 29, 0, 0, 25, false},    {0, 0, 29, 0, 0, 24, true},
        {20, 30, 0, 19, 0, 0, true},     {20, 30, 0, 25, 0, 0, false},
    };
    for (const Case& c : cases) {
        const auto failure =
            large_work_regression(counts(c.new_m, c.new_i, c.new_e), counts(c.old_m, c.old_i, c.old_e),
                                  QStringLiteral("autosave"), QStringLiteral("last session state"));
        EXPECT_EQ(failure.has_value(), c.fails) << c.old_m << "/" << c.old_i << "/" << c.old_e << " -> "
                                                << c.new_m << "/" << c.new_i << "/" << c.new_e;
    }
    // Measurements fall by 13 against an allowed 12, which is what blocks the save. The text then
    // names the other falling counts as well, although earthworks going from 3 to 2 would pass
    // alone.
    EXPECT_EQ(large_work_regression(counts(137, 9, 2), counts(150, 10, 3), QStringLiteral("autosave"),
                                    QStringLiteral("last session state"))
                  .value_or(QString()),
              QStringLiteral(
                  "autosave would reduce project measurements from 150 to 137 earthworks from 3 to 2, and "
                  "items from 10 to 9 compared with last session state. Autosave was blocked to avoid "
                  "overwriting a richer project state."));
    try {
        validate_no_large_work_regression(counts(0, 0, 0), counts(40, 1, 0), QStringLiteral("manual save"),
                                          QStringLiteral("file"));
        FAIL() << "no failure";
    } catch (const ProjectCheckError& error) {
        // rfind with position 0 can match just at the start, so this compares the beginning of the
        // text and leaves the rest open.
        EXPECT_EQ(
            std::string(error.what()).rfind("manual save would reduce project measurements from 40 to 0", 0),
            0u);
    }
    // Equal counts are no reduction, so the throwing form stays silent.
    EXPECT_NO_THROW(validate_no_large_work_regression(counts(150, 10, 0), counts(150, 10, 0), "x", "y"));
}

TEST(ProjectCounts, PdfReduction)
{
    const QStringList three{"a", "b", "c"};
    const QStringList two{"a", "b"};
    const QString text = QStringLiteral("autosave would reduce project PDFs from 3 to 2. Save was blocked to "
                                        "avoid losing PDFs or measurements.");
    // Fixes the label and puts the new counts before the old ones. The last three arguments are
    // the old order, the new order and the keys the user deleted.
    auto rule = [](const Json& now, const Json& before, long long allowed, const QStringList& old_order,
                   const QStringList& new_order, const std::set<QString>& deleted) {
        return pdf_count_regression(now, before, QStringLiteral("autosave"), allowed, old_order, new_order,
                                    deleted);
    };
    // Both sides hold measurements and an item, so the work condition is met and the cases using
    // these two maps differ in orders and deletions alone.
    const Json old_work = counts(5, 1, 0, 3);
    const Json new_work = counts(5, 1, 0, 2);
    // Exact orders: allowed when every removed key was deleted by the user.
    EXPECT_FALSE(rule(new_work, old_work, 0, three, two, {"c"}));
    // Here "c" is gone but the user deleted "b". When the orders match the counts, the keys
    // decide, and an allowance of 5 deletions does not help.
    EXPECT_EQ(rule(new_work, old_work, 5, three, two, {"b"}), text);
    EXPECT_EQ(rule(new_work, old_work, 1, three, two, {}), text);
    // Without work on either side a project of PDFs only may shrink.
    EXPECT_FALSE(rule(counts(0, 0, 0, 2), counts(0, 0, 0, 3), 0, three, two, {}));
    // One item on the old side is enough to bring the protection back, even though the new side
    // has no work.
    EXPECT_EQ(rule(counts(0, 0, 0, 2), counts(0, 1, 0, 3), 0, three, two, {}), text);
    // Orders that do not match the counts fall back to the number of deletions.
    EXPECT_FALSE(rule(new_work, old_work, 1, {}, two, {}));
    // The empty old order does not match the count of 3, so the number decides: a drop of 1 passes
    // with one allowed deletion and fails with none.
    EXPECT_EQ(rule(new_work, old_work, 0, {}, two, {}), text);
    // The new order lists three keys against a count of 1, so the number of deletions decides
    // again: the drop is 2 and just 1 is allowed.
    EXPECT_EQ(rule(counts(5, 1, 0, 1), old_work, 1, three, {"a", "b", "x"}, {}).value_or(""),
              QStringLiteral(
                  "autosave would reduce project PDFs from 3 to 1. Save was blocked to avoid losing PDFs "
                  "or measurements."));
    // No old PDFs, or no fewer: nothing to check.
    EXPECT_FALSE(rule(counts(5, 1, 0, 0), counts(5, 1, 0, 0), 0, {}, {}, {}));
    // Four PDFs after three is no reduction, so the rule does not object even though none of the
    // old keys is left in the new order.
    EXPECT_FALSE(rule(counts(5, 1, 0, 4), old_work, 0, three, {"x", "y", "z", "w"}, {}));
    // The same check as a throwing call: what the other form returns as text arrives here as an
    // exception.
    EXPECT_THROW(validate_no_pdf_count_regression(new_work, old_work, "autosave", 0, three, two, {}),
                 ProjectCheckError);
}

TEST(ProjectCounts, SnapshotAgainstTheStateAndReadBack)
{
    kelvoran::testing::TempHome home;
    ProjectState state;
    state.items.resize(2);
    state.measurements.resize(3);
    // The scale is set for a key with no PDF behind it. Scales and PDFs are counted apart, so the
    // texts below show one scale beside 0 PDFs.
    state._pdf_state.set_scale(QStringLiteral("a"), 48.0);
    Json payload = Json::parse(R"({"items": [{}, {}], "measurements": [{}, {}, {}], "scales": {"a": 48.0}})");
    EXPECT_FALSE(snapshot_mismatch(state, payload, QStringLiteral("manual save")));

    // The version is added to the state and not to the payload, so "budget_versions" is the one
    // count that differs, 1 against 0.
    state.budget_versions.push_back(Json::object());
    EXPECT_EQ(snapshot_mismatch(state, payload, QStringLiteral("manual save")).value_or(""),
              QStringLiteral(
                  "manual save snapshot mismatch: window={'items': 2, 'measurements': 3, 'earthworks': 0, "
                  "'phases': 0, 'pdfs': 0, 'email_log': 0, 'procurement': 0, 'quantity_sets': 0, "
                  "'references': 0, 'budget_versions': 1}, file_data={'items': 2, 'measurements': 3, "
                  "'earthworks': 0, 'phases': 0, 'pdfs': 0, 'email_log': 0, 'procurement': 0, "
                  "'quantity_sets': 0, 'references': 0, 'budget_versions': 0}, window_scales=1, "
                  "file_scales=1"));
    state.budget_versions.clear();
    // The ten counts agree again, but a scale of 0 is not counted. That leaves 1 scale against 0,
    // which is enough for a mismatch.
    payload["scales"]["a"] = 0;
    EXPECT_THROW(validate_snapshot_matches_window(state, payload, QStringLiteral("autosave")),
                 ProjectCheckError);

    // The payload the writer builds always matches the state it came from.
    EXPECT_NO_THROW(
        validate_snapshot_matches_window(state, collect_project_data(state), QStringLiteral("autosave")));

    const QString path = home.home_file(QStringLiteral("p.morv"));
    const Json written = collect_project_data(state);
    // The file is written and then read back from disk, so the check covers what was really stored
    // and not just the map in memory.
    save_project_file(path, written);
    EXPECT_NO_THROW(validate_saved_file(path, written));
    Json expected_more = written;
    // The file stays as it was and the expectation grows by one measurement, which gives 4 against
    // 3 in the message.
    expected_more["measurements"].push_back(Json::object());
    try {
        validate_saved_file(path, expected_more);
        FAIL() << "no failure";
    } catch (const ProjectCheckError& error) {
        EXPECT_EQ(
            QString::fromUtf8(error.what()),
            QStringLiteral("saved file mismatch: expected={'items': 2, 'measurements': 4, 'earthworks': 0, "
                           "'phases': 0, 'pdfs': 0, 'email_log': 0, 'procurement': 0, 'quantity_sets': 0, "
                           "'references': 0, 'budget_versions': 0}, saved={'items': 2, 'measurements': 3, "
                           "'earthworks': 0, 'phases': 0, 'pdfs': 0, 'email_log': 0, 'procurement': 0, "
                           "'quantity_sets': 0, 'references': 0, 'budget_versions': 0}, expected_scales=1, "
                           "saved_scales=1"));
    }
    // A file cut off in the middle of its JSON, or one that is missing, fails while being read.
    // That raises JsonError, not the ProjectCheckError of a count mismatch.
    kelvoran::testing::TempHome::write_text(path, "{\"items\": [");
    EXPECT_THROW(validate_saved_file(path, written), JsonError);
    EXPECT_THROW(validate_saved_file(home.home_file(QStringLiteral("missing.morv")), written), JsonError);
}
