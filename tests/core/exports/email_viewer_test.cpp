/*
 * Checks how a selection made for an email becomes the part of a project to export, and how the
 * exported viewer payload is validated. The scope tests run on one small project whose lists refer
 * to each other by position, passed on as pointers. They cover selection by measurement id, by
 * direct reference and by code and name, and read back the chosen items, PDFs, earthworks and
 * sub-components. The validation test damages a fresh valid payload in one way per case and
 * compares the exact error text.
 */
#include "kelvoran/exports/email_viewer.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/measurement_record.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvoran {
namespace {

Item item(const char* name, const char* cls, std::vector<Json> subs = {})
{
    Item made;
    made.name = name;
    made.evs_class = cls;
    made.subcomponents = std::move(subs);
    return made;
}

// item_idx is a position in the project's items, whereas id is the number a selection names, so
// the two must not be mixed up.
Measurement measurement(int id, int item_idx, const char* pdf)
{
    Measurement made;
    made.id = id;
    made.item_idx = item_idx;
    made.pdf_path = pdf;
    return made;
}

// The cells are positional: code, name, a fixed 1.0 and the unit.
BudgetRow row(const char* code, const char* name, const char* unit)
{
    return {BudgetCell(QString(code)), BudgetCell(QString(name)), BudgetCell(1.0), BudgetCell(QString(unit))};
}

// rows, row_to_item and row_sources run in parallel: index 0 is the Walls row and index 1 the
// Plaster row in all three. Adding or moving a row means changing each of them.
struct Project
{
    // Order matters: Plaster is 0, Walls 1 and Roof 2, and the measurements, the row links and the
    // expected sets use these numbers.
    std::vector<Item> items = {
        item("Plaster", "111"),
        item("Walls", "117"),
        item("Roof", "118",
             {Json{{"name", "Tiles"}}, Json{{"budget_name", "Battens"}, {"budget_code", "1189"}}}),
    };
    std::vector<Measurement> measurements = {measurement(1, 0, "a.pdf"), measurement(2, 1, "b.pdf"),
                                             measurement(3, 2, "c.pdf"), measurement(4, 1, "d.pdf")};
    std::vector<EarthworkMeasurement> earthworks;
    std::vector<BudgetRow> rows = {row("1170000001", "Walls", "m2"), row("1110000001", "Plaster", "m3")};
    // The Walls row has no direct item and is linked only through its sources, {1, -1}, where -1
    // stands for a manual entry and not an item. The Plaster row links to item 0 in both lists.
    std::vector<std::optional<int>> row_to_item = {std::nullopt, 0};
    std::vector<std::vector<int>> row_sources = {{1, -1}, {0}};

    Project()
    {
        EarthworkMeasurement pit;
        pit.id = 7;
        pit.name = "Pit";
        pit.evs_class = "21";
        pit.pdf_path = "e.pdf";
        earthworks.push_back(pit);
    }

    // Hands out pointers into this object, so the Project has to outlive the sources and any call
    // that uses them.
    EmailViewerSources sources() const
    {
        return {&items, &measurements, &earthworks, &rows, &row_to_item, &row_sources};
    }
};

TEST(EmailViewer, ScopeFromMeasurementsEntriesAndMatches)
{
    const Project p;
    {
        // A measurement names its item and page; the sub-component reference narrows item 2 alone.
        const ViewerExportScope scope = _viewer_scope_for_email_selection(
            {1, 99}, {Json{{"label", "Tiles – 3 m2"}, {"sub_refs", Json::array({Json::array({2, 0})})}}},
            p.sources());
        // Measurement 1 brings item 0 and a.pdf, and the reference [2, 0] brings item 2 and c.pdf.
        // No measurement has the id 99, and it adds nothing.
        EXPECT_EQ(scope.items, (std::set<int>{0, 2}));
        EXPECT_EQ(scope.pdfs, (std::set<QString>{"a.pdf", "c.pdf"}));
        ASSERT_TRUE(scope.sublayers.has_value());
        // Item 0 is not in the map, which means it is taken whole; only items narrowed to some
        // sub-components are listed.
        EXPECT_EQ(*scope.sublayers, (std::map<int, std::set<int>>{{2, {0}}}));
    }
    {
        // The item taken whole leaves the choice: no choice at all.
        const ViewerExportScope scope = _viewer_scope_for_email_selection(
            {}, {Json{{"sub_refs", Json::array({Json::array({2, 1})})}}, Json{{"item_idx", 2}}}, p.sources());
        EXPECT_EQ(scope.items, (std::set<int>{2}));
        // The first entry narrows item 2 to sub-component 1 and the second takes all of it. The
        // wider choice wins, and an unset value, not an empty map, says that nothing is narrowed.
        EXPECT_FALSE(scope.sublayers.has_value());
    }
    {
        // By code and name: the budget row of 1170000001 (its sources, manual markers skipped),
        // the unit-conflicting Plaster row left out, but the Plaster item matched by its own code.
        const ViewerExportScope walls = _viewer_scope_for_email_selection(
            {}, {Json{{"code", "117"}, {"name", "Walls - 20 m2"}, {"unit", "m2"}, {"quantity", 20}}},
            p.sources());
        EXPECT_EQ(walls.items, (std::set<int>{1}));
        // Walls is measured on two pages, by measurements 2 and 4, and both PDFs must come along.
        EXPECT_EQ(walls.pdfs, (std::set<QString>{"b.pdf", "d.pdf"}));
        const ViewerExportScope plaster = _viewer_scope_for_email_selection(
            {}, {Json{{"label", "1110000001 Plaster - 4 m2"}, {"unit", "m2"}, {"quantity", 4}}}, p.sources());
        EXPECT_EQ(plaster.items, (std::set<int>{0}));
    }
    {
        // A sub-component by its budget code and name; an earthwork by its code.
        const ViewerExportScope battens = _viewer_scope_for_email_selection(
            {}, {Json{{"code", "1189"}, {"name", "battens"}}, Json{{"code", "21"}, {"name", "Pit"}}},
            p.sources());
        EXPECT_EQ(battens.items, (std::set<int>{2}));
        ASSERT_TRUE(battens.sublayers.has_value());
        // The match is on the budget name "Battens" and ignores case. The result holds the
        // position within Roof's sub-components, 1.
        EXPECT_EQ(*battens.sublayers, (std::map<int, std::set<int>>{{2, {1}}}));
        // Earthworks are given by id, 7 here, and not by position as items are.
        EXPECT_EQ(battens.earthworks, (std::set<int>{7}));
        EXPECT_EQ(battens.pdfs, (std::set<QString>{"c.pdf", "e.pdf"}));
    }
    {
        // Nothing to go by, or references out of range: nothing.
        const ViewerExportScope none =
            _viewer_scope_for_email_selection({},
                                              {Json{{"label", ""}}, Json{{"item_idx", 50}},
                                               Json{{"sub_refs", Json::array({Json::array({-1, 0})})}},
                                               Json("junk"), Json{{"code", "999"}, {"name", "Nothing"}}},
                                              p.sources());
        EXPECT_TRUE(none.items.empty());
        EXPECT_TRUE(none.pdfs.empty());
        EXPECT_TRUE(none.earthworks.empty());
    }
}

// Parsed anew on each call, so damage done to one payload cannot reach the next case.
Json valid_payload()
{
    return Json::parse(R"({
        "file_type": "morvalen_viewer_project",
        "pdf_order": ["p1"],
        "pdf_embedded": {"p1": {"data": "JVBERi0xLjQK", "name": "plan.pdf"}},
        "items": [{"name": "Walls"}],
        "measurements": [{"pdf_path": "p1", "item_idx": 0, "points": [[0, 0], [1, 1]]}],
        "earthworks": []
    })");
}

TEST(EmailViewer, ValidationNamesTheFirstFault)
{
    // The undamaged payload must pass first; only then can an error below be put down to the
    // damage.
    EXPECT_NO_THROW(_validate_email_viewer_payload(valid_payload()));
    struct Case
    {
        // Takes the payload by reference so that a case can replace it altogether, as the first
        // one does with an array.
        std::function<void(Json&)> damage;
        const char* error;
    };
    // Measurements are numbered from 1 in the messages: the 7 added after the valid one is
    // measurement 2. With one item, index 1 is already out of range, and the text "0" is not
    // accepted as an index. A null list counts as missing.
    const std::vector<Case> cases = {
        {[](Json& p) { p = Json::array(); }, "Viewer file payload is not a JSON object."},
        {[](Json& p) { p["file_type"] = "morvalen_project"; },
         "Viewer file payload has an invalid file type."},
        {[](Json& p) { p["pdf_embedded"] = Json::object(); }, "Viewer file does not contain embedded PDFs."},
        {[](Json& p) { p["pdf_order"] = Json::array({"p2"}); },
         "Viewer file is missing embedded PDF data for p2."},
        {[](Json& p) { p["pdf_embedded"]["p1"]["data"] = "not base64!"; },
         "Embedded PDF data is not valid base64 for p1."},
        {[](Json& p) { p["pdf_embedded"]["p1"]["data"] = "aGVsbG8="; },
         "Embedded PDF data is not a valid PDF for p1."},
        {[](Json& p) { p.erase("items"); }, "Viewer file items are missing."},
        {[](Json& p) { p["earthworks"] = nullptr; }, "Viewer file earthworks are missing."},
        {[](Json& p) { p["measurements"] = Json::array(); },
         "Viewer file has no measurements for the current selection."},
        {[](Json& p) { p["measurements"].push_back(7); }, "Viewer measurement 2 is invalid."},
        {[](Json& p) { p["measurements"][0]["pdf_path"] = "gone"; },
         "Viewer measurement 1 points to a PDF that is not embedded."},
        {[](Json& p) { p["measurements"][0]["item_idx"] = 1; },
         "Viewer measurement 1 points to a missing item."},
        {[](Json& p) { p["measurements"][0]["item_idx"] = "0"; },
         "Viewer measurement 1 points to a missing item."},
        {[](Json& p) { p["measurements"][0]["points"] = Json::array(); },
         "Viewer measurement 1 has no points."},
    };
    for (const auto& c : cases) {
        Json payload = valid_payload();
        c.damage(payload);
        try {
            _validate_email_viewer_payload(payload);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error for: " << c.error;
        } catch (const EmailViewerError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
    // Without an order the embedded keys serve; an earthwork alone is something to show.
    Json keys_only = valid_payload();
    keys_only.erase("pdf_order");
    // An empty measurement list was an error above, where earthworks was empty too. Here one
    // earthwork makes up for it.
    keys_only["measurements"] = Json::array();
    keys_only["earthworks"] = Json::array({Json{{"id", 1}}});
    EXPECT_NO_THROW(_validate_email_viewer_payload(keys_only));
}

} // namespace
} // namespace kelvoran
