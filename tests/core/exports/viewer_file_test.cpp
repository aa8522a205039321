// The viewer file's payload: item, sub-component and store rows with and without prices, the key
// order, phases cutting measurements with ids that never collide, page sizes, the compaction to
// referenced pages, and the conversion of a viewer file back into a project payload.

#include "kelvoran/exports/page_exchange.h"
#include "kelvoran/exports/viewer_file.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/project/project_io.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvoran;

namespace {

// Builds a real PDF in memory, so page counts and page sizes come from parsed bytes. Page i draws
// a line ending at x = 100 + i, which gives the pages of one document different content. The count
// must not be negative, because it is cast to an unsigned size for the vector.
QByteArray pdf_of(int pages, double width = 612.0)
{
    std::vector<PdfPageSpec> specs(static_cast<std::size_t>(pages));
    for (int i = 0; i < pages; ++i) {
        specs[static_cast<std::size_t>(i)].media_box = PdfRect{0, 0, width, 792.0};
        specs[static_cast<std::size_t>(i)].content = "0 0 m " + QByteArray::number(100 + i) + " 50 l S";
    }
    return write_simple_pdf(specs);
}

// Returns the keys in the object's own iteration order. The expected lists in this file are not
// alphabetical, so these checks rely on Json keeping members in the order they were added.
std::vector<std::string> keys_of(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Every key of every object below the value.
void collect_keys(const Json& value, std::set<std::string>& out)
{
    // Scalars end the recursion, since only objects add keys and only objects and arrays are
    // walked into. The set is added to and not cleared, so a caller can gather the keys of several
    // values with repeated calls.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            out.insert(it.key());
            collect_keys(it.value(), out);
        }
    } else if (value.is_array()) {
        for (const Json& inner : value)
            collect_keys(inner, out);
    }
}

// Two PDFs (three pages and one), priced items, a wall across phase 1's edge on page 2 of a.pdf,
// an area inside it, a count on b.pdf, a level mark, reference objects and quantity sets with prices.
struct Project
{
    // Both byte arrays are filled by their member initialisers before the constructor body runs,
    // and that body encodes them into the payload. The different widths, 612 and 400 points, keep
    // the two documents distinct.
    QByteArray a = pdf_of(3);
    QByteArray b = pdf_of(1, 400.0);
    Json data;

    Project()
    {
        // Several entries are odd on purpose: the point "bad", the number 3 among the reference
        // objects, a phase with only two points, a dimension with three points and a colour with
        // four numbers. The id 5001 lies far above the others, so an id newly given to a cut part
        // has to clear it. Changing a value here moves the expected numbers in several tests.
        data = Json::parse(R"({
          "project_name": "Plan: A/B", "classification": "EVS", "currency": "EUR", "render_dpi": 150,
          "current_pdf": "a.pdf", "current_page": 0,
          "pdfs": ["a.pdf", "b.pdf"], "pdf_order": ["a.pdf", "b.pdf"],
          "scales": {"a.pdf": 59.05, "b.pdf": 10.0}, "rotations": {"a.pdf": 90},
          "page_typical_factors": {"a.pdf||2": 3.0, "b.pdf||0": 2.0},
          "page_floor_heights": {"a.pdf||2": 2.8},
          "render_dpi_map": {"a.pdf||1": 200},
          "project_info": {"project_name": "Info name"},
          "items": [
            {"name": "Wall", "typ": "Wall", "unit": "m2", "unit_price": 12.5, "evs_class": "1170000001",
             "tool_kind": "wall", "opening_spec_code": "X", "line_width": 3,
             "subcomponents": [{"name": "Brick", "unit": "m2", "material_unit": 30.0, "labor_unit": 5.0,
                                "unit_price": 35.0, "price": 1, "material_price": 2, "labor_price": 3,
                                "material_total": 4, "labor_total": 5, "calculation_method": "area"}]},
            {"name": "Floor", "typ": "Area", "unit": "m2", "unit_price": 7.0, "evs_code": "118"},
            {"name": "Door", "typ": "Count", "unit": "tk", "unit_price": 100.0}
          ],
          "measurements": [
            {"id": 5, "item_idx": 0, "pdf_path": "a.pdf", "page_index": 2, "typ": "Wall",
             "points": [[-50, 50], [50, 50], [50, 150], [80, 150], [80, 50], "bad"], "value": 33.0,
             "opening_link_mid": null},
            {"id": 5001, "item_idx": 1, "pdf_path": "a.pdf", "page_index": 2, "typ": "Area",
             "points": [[10, 10], [20, 10], [20, 20]], "value": 1.0, "cutout_parent_mid": 5},
            {"id": 7, "item_idx": 2, "pdf_path": "b.pdf", "page_index": 0, "typ": "Count",
             "points": [[1, 1]], "value": 1.0, "opening_link_mid": 5001}
          ],
          "earthworks": [
            {"id": 1, "kind": "excavation", "name": "Pit", "pdf_path": "a.pdf", "page_index": 2,
             "points": [[0, 0], [10, 0], [10, 10]], "subcomponents": [{"name": "x"}], "evs_code": "21"},
            {"id": 2, "kind": "planned_level", "name": "Mark", "pdf_path": "a.pdf", "page_index": 2, "points": [[0, 0]]}
          ],
          "phase_state": {"phases": [
            {"id": 1, "name": "North", "pdf_path": "a.pdf", "page_index": 2,
             "points": [[0, 0], [100, 0], [100, 100], [0, 100]], "color": [1, 2, 3, 4], "opacity": 0},
            {"id": 2, "name": "", "pdf_path": "b.pdf", "page_index": 0, "points": [[0, 0], [1, 0]]}
          ]},
          "dimensions": [{"pdf_path": "a.pdf", "page_index": 2, "points": [[0, 0], [1, 0], [2, 0]], "value_m": 1.0}],
          "reference_objects": [{"name": "Ref", "rows": [{"code": "117", "per_unit": 2.0, "material_unit": 9.0,
                                                           "labor_unit": 1.0}], "material_total": 5.0}, 3],
          "quantity_sets": [{"name": "Set", "rows": [{"quantity_per_unit": 1, "material_unit": 4.0,
                                                       "labor_unit": 2.0, "unit": "tk"}]}]
        })");
        // The embedded documents are added after parsing because their base64 text is computed
        // from the generated bytes. The map key ("a.pdf") is what the rows refer to; the inner
        // name ("plan-a.pdf") differs, so mixing up the two would show.
        data["pdf_embedded"] = {{"a.pdf", {{"name", "plan-a.pdf"}, {"data", base64_encode(a)}}},
                                {"b.pdf", {{"name", "plan-b.pdf"}, {"data", base64_encode(b)}}}};
    }
};

// Selects both PDFs, the three items by position and both earthworks by id. The phase and
// measurement choices stay at their defaults, which gives an uncut export; the phase test builds
// its own scope instead.
ViewerExportScope everything()
{
    ViewerExportScope scope;
    scope.pdfs = {"a.pdf", "b.pdf"};
    scope.items = {0, 1, 2};
    scope.earthworks = {1, 2};
    return scope;
}

} // namespace

// Runs one project through the writer twice, changing only the price switch, so a difference
// between the two rounds can come from nothing else.
TEST(ViewerFile, PayloadKeysItemsAndStoresWithAndWithoutPrices)
{
    const Project p;
    for (const bool prices : {true, false}) {
        SCOPED_TRACE(prices ? "with prices" : "without prices");
        ViewerExportScope scope = everything();
        scope.include_prices = prices;
        const Json out = _build_viewer_export_payload(p.data, scope, {});
        // Comparing whole key vectors pins the set of top-level keys and their order at once. A
        // key added to, removed from or moved in the payload must be changed here too, and the
        // list is the same with and without prices.
        EXPECT_EQ(keys_of(out), (std::vector<std::string>{"file_type",
                                                          "viewer_version",
                                                          "coordinate_space",
                                                          "project_name",
                                                          "classification",
                                                          "include_prices",
                                                          "code_hierarchy",
                                                          "currency",
                                                          "render_dpi",
                                                          "scene_dpi",
                                                          "scene_page_sizes",
                                                          "render_dpi_map",
                                                          "pdfs",
                                                          "pdf_order",
                                                          "current_pdf",
                                                          "current_page",
                                                          "scales",
                                                          "rotations",
                                                          "page_typical_factors",
                                                          "items",
                                                          "measurements",
                                                          "earthworks",
                                                          "phases",
                                                          "phase_budget_rows",
                                                          "budget_rows",
                                                          "reference_objects",
                                                          "quantity_sets",
                                                          "dimensions",
                                                          "project_info",
                                                          "pdf_embedded"}));
        const Json& wall = out["items"][0];
        // The fixture gives the wall these three members, so their absence shows that the writer
        // strips them from item rows.
        EXPECT_FALSE(wall.contains("tool_kind"));
        EXPECT_FALSE(wall.contains("opening_spec_code"));
        EXPECT_FALSE(wall.contains("line_width"));
        // An item keeps its unit_price key without prices and carries 0.0 in it. That is why the
        // list of forbidden money keys further down does not name unit_price.
        EXPECT_EQ(wall["unit_price"], prices ? 12.5 : 0.0);
        const Json& brick = wall["subcomponents"][0];
        // The layer has no code of its own in the fixture. Its row still carries 117, the leading
        // digits of the class 1170000001 on the wall that owns it.
        EXPECT_EQ(brick["budget_code"], "117");
        EXPECT_EQ(brick["viewer_name"], "Brick");
        EXPECT_EQ(brick["viewer_calculation"], "area");
        // The budget and viewer members are added to the layer's row, and this one has to come
        // last.
        EXPECT_EQ(keys_of(brick).back(), "budget_calculation");

        // Without prices no price or money key is left anywhere in items, reference objects or
        // quantity sets (their rows carried material and labour prices).
        std::set<std::string> keys;
        // One set collects from all three sections, so a money key surviving in any of them is
        // enough to fail the round without prices.
        collect_keys(out["items"], keys);
        collect_keys(out["reference_objects"], keys);
        collect_keys(out["quantity_sets"], keys);
        // Comparing with the switch itself checks both directions: with prices each of the seven
        // keys must occur somewhere, without them none may. The fixture therefore has to keep
        // supplying all seven, for instance through the Brick layer.
        for (const char* money : {"price", "material_unit", "labor_unit", "material_price", "labor_price",
                                  "material_total", "labor_total"})
            EXPECT_EQ(keys.contains(money), prices) << money;
        EXPECT_EQ(out["reference_objects"].size(), 1u) << "objects only";
        EXPECT_EQ(out["reference_objects"][0]["rows"][0]["per_unit"], 2.0) << "quantities stay";
        // The set's row loses its two unit prices but keeps the amount per unit, so removing
        // prices must not drop the row as a whole.
        EXPECT_EQ(out["quantity_sets"][0]["rows"][0]["quantity_per_unit"], 1);
    }
}

// Exports only a.pdf, with an opened document supplied through the context, and follows what that
// choice does to rows, links, page maps and phases.
TEST(ViewerFile, RowsLinksPhasesAndPagesOfAnUncutExport)
{
    const Project p;
    // The documents map holds a pointer into this object, and the context in turn points at the
    // map. Both must stay alive, and the entry must stay in place, until the payload has been
    // built.
    EmbeddedDocs docs = _embedded_docs_from_project_data(p.data);
    const DocumentsByKey documents{{"a.pdf", &docs.docs.at("a.pdf")}};
    ViewerExportScope scope = everything();
    // Only the PDF choice is narrowed; the items and earthworks still name everything. Whatever
    // belongs to b.pdf must therefore disappear because of its PDF alone.
    scope.pdfs = {"a.pdf"};
    ViewerExportContext context;
    context.documents = &documents;
    const Json out = _build_viewer_export_payload(p.data, scope, context);

    EXPECT_EQ(out["pdfs"], Json::array({"a.pdf"}));
    EXPECT_EQ(keys_of(out["pdf_embedded"]), (std::vector<std::string>{"a.pdf"}));
    // The wall and the area remain, while the count on b.pdf is gone. This is an assertion that
    // stops the test, because the next checks index into the rows.
    ASSERT_EQ(out["measurements"].size(), 2u);
    EXPECT_EQ(out["measurements"][0]["points"].size(), 5u) << "the point that is no pair is dropped";
    // The link survives because the wall with id 5 is itself in the file. Links whose target is
    // left out are covered by the next two tests.
    EXPECT_EQ(out["measurements"][1]["cutout_parent_mid"], 5);
    EXPECT_EQ(out["earthworks"].size(), 1u) << "level marks are never written";
    // The pit had one sub-component. The key stays with an empty array, so a reader still finds a
    // list there.
    EXPECT_EQ(out["earthworks"][0]["subcomponents"], Json::array());
    // The page of the first measurement on the current PDF (the project's page 0 holds nothing).
    EXPECT_EQ(out["current_pdf"], "a.pdf");
    EXPECT_EQ(out["current_page"], 2);
    // a.pdf is turned by 90 degrees: width and height swap, at 150 / 72 scene units per point.
    EXPECT_NEAR(out["scene_page_sizes"]["a.pdf||0"]["width"].get<double>(), 792.0 * 150 / 72, 1e-6);
    // In numbers: the page is 612 by 792 points, and at 150 / 72 units per point these become 1275
    // and 1650. After the quarter turn the width is 1650 and the height 1275.
    EXPECT_NEAR(out["scene_page_sizes"]["a.pdf||0"]["height"].get<double>(), 612.0 * 150 / 72, 1e-6);
    // One entry for each page of a.pdf, including pages 0 and 1 that carry no rows, and none for
    // b.pdf.
    EXPECT_EQ(out["scene_page_sizes"].size(), 3u);
    // These maps are keyed by PDF and page joined with "||", or by the PDF alone. Comparing the
    // whole object shows both that the a.pdf entry is kept and that the b.pdf entry is filtered
    // out.
    EXPECT_EQ(out["page_typical_factors"], (Json{{"a.pdf||2", 3.0}}));
    EXPECT_EQ(out["render_dpi_map"], (Json{{"a.pdf||1", 200}}));
    EXPECT_EQ(out["scales"], (Json{{"a.pdf", 59.05}}));
    // The project does hold a floor height for a.pdf page 2, so this checks that the writer leaves
    // the map out, not that there was nothing to write.
    EXPECT_FALSE(out.contains("page_floor_heights"));
    // Phase rows: the one with two points is left out; defaults for colour and opacity.
    ASSERT_EQ(out["phases"].size(), 1u);
    const Json& phase = out["phases"][0];
    // The key joins the phase's id, PDF, page and name with "||" and ends in 0. Its text is fixed
    // here because the compaction test expects the same string after the PDF and page of the row
    // have changed.
    EXPECT_EQ(phase["viewer_key"], "1||a.pdf||2||North||0");
    // The fixture stores four colour numbers and the row keeps the first three.
    EXPECT_EQ(phase["color"], Json::array({1, 2, 3}));
    // The stored opacity is 0 and comes out as 35, so zero is treated like a value that was not
    // given.
    EXPECT_EQ(phase["opacity"], 35);
    // The dimension has three points in the project; the row is reduced to two.
    EXPECT_EQ(out["dimensions"][0]["points"].size(), 2u);
    EXPECT_EQ(out["project_info"], (Json{{"project_name", "Info name"}}));
    // The hierarchy has to cover codes from different sections: 117 belongs to the wall and to a
    // reference row, while 21 is used in this project by the pit alone.
    EXPECT_TRUE(out["code_hierarchy"].contains("117"));
    EXPECT_TRUE(out["code_hierarchy"].contains("21"));
}

// The rows of an uncut export keep their members in order, the links that are missing added null
// after them (the opening link first), links to rows left out nulled; a PDF key stored as a number
// reads as its text. A payload handed over gives the same text as one copied.
TEST(ViewerFile, UncutRowsKeepTheirMembersInOrderAndAddTheMissingLinks)
{
    Project p;
    // This row is awkward in four ways: its members are in an unusual order, its PDF key is the
    // number 3, its cut-out link names an id that does not exist, and it has no opening link at
    // all.
    p.data["measurements"].push_back(Json::parse(
        R"({"page_index": 0, "cutout_parent_mid": 999, "id": 8, "pdf_path": 3, "item_idx": 1, "points": [[0, 0]]})"));
    ViewerExportScope scope = everything();
    // The scope holds texts, so the row with the number 3 is only chosen if the writer compares
    // the number by its text form.
    scope.pdfs.insert("3");
    const Json out = _build_viewer_export_payload(p.data, scope, {});
    // A copy is made first because the call below consumes it, while p.data stays whole for
    // comparison. Comparing dumped text makes the order of members count as well as their values.
    Json handed = p.data;
    EXPECT_EQ(dump_json(_build_viewer_export_payload(std::move(handed), scope, {}), -1), dump_json(out, -1));

    const Json& rows = out["measurements"];
    ASSERT_EQ(rows.size(), 4u);
    // The seven members that the fixture's three measurements share, in stored order. The expected
    // key lists below differ only in what follows them.
    const std::vector<std::string> plain{"id",  "item_idx", "pdf_path", "page_index",
                                         "typ", "points",   "value"};
    // Copies the shared list on each call, so the additions for one row do not leak into the
    // expectation for the next.
    const auto with = [&plain](std::initializer_list<const char*> more) {
        std::vector<std::string> keys = plain;
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    // The wall already has an opening link (null), so only the cut-out link is appended. The area
    // has the reverse case: its cut-out link stays where it was and the opening link is added
    // behind it.
    EXPECT_EQ(keys_of(rows[0]), with({"opening_link_mid", "cutout_parent_mid"}));
    EXPECT_EQ(keys_of(rows[1]), with({"cutout_parent_mid", "opening_link_mid"}));
    EXPECT_EQ(keys_of(rows[2]), with({"opening_link_mid", "cutout_parent_mid"}));
    // The members keep their unusual order and the dangling link is nulled in place, not moved to
    // the end. Only the missing opening link is appended; no typ or value is invented.
    EXPECT_EQ(keys_of(rows[3]), (std::vector<std::string>{"page_index", "cutout_parent_mid", "id", "pdf_path",
                                                          "item_idx", "points", "opening_link_mid"}));
    EXPECT_TRUE(rows[0]["opening_link_mid"].is_null());
    EXPECT_TRUE(rows[0]["cutout_parent_mid"].is_null());
    EXPECT_EQ(rows[1]["cutout_parent_mid"], 5);
    EXPECT_EQ(rows[2]["opening_link_mid"], 5001);
    EXPECT_TRUE(rows[3]["cutout_parent_mid"].is_null()) << "no row 999 in the file";
    EXPECT_EQ(rows[3]["item_idx"], 1);
    // Text is used only for matching the PDF. The row itself still carries the number, so export
    // does not change the type of stored values.
    EXPECT_EQ(rows[3]["pdf_path"], 3);
}

// A take-off large enough to be read in many parts: every row keeps its place, its item's new
// position and its links resolved against rows of any other part, whether the row was left out
// (another PDF) or never existed; a row without a link key gets it after its members; the items
// keep their order across parts.
TEST(ViewerFile, ManyRowsKeepOrderItemsAndLinksAcrossParts)
{
    constexpr int kRows = 2000;
    constexpr int kItems = 60;
    Json data = Json::object();
    data["items"] = Json::array();
    for (int i = 0; i < kItems; ++i)
        data["items"].push_back(Json{{"name", "Item " + std::to_string(i)}, {"typ", "Area"}});
    data["measurements"] = Json::array();
    // Puts rows 0, 7, 14 and so on onto b.pdf, which the scope below does not name. The same test
    // is reused when the expected ids are computed.
    const auto left_out = [](int row) { return row % 7 == 0; };
    for (int k = 0; k < kRows; ++k) {
        Json row = Json::object();
        row["id"] = k + 1;
        row["item_idx"] = k % kItems;
        row["pdf_path"] = left_out(k) ? "b.pdf" : "a.pdf";
        row["page_index"] = 0;
        // A link to a row far away (another part), to one beyond the take-off, or none.
        if (k % 5 != 0)
            row["cutout_parent_mid"] = k % 11 == 0 ? Json(kRows + 50) : Json(nullptr);
        row["points"] = Json::array({Json::array({k, 0}), Json::array({k + 1, 0}), Json::array({k, 1})});
        // Written after the points, so that its place in the row differs from that of the cut-out
        // link. Row 0 points at id 701; from row 1300 on the target wraps round to the start, so
        // row 1314 points at id 15.
        row["opening_link_mid"] = k % 3 == 0 ? Json((k + 700) % kRows + 1) : Json(nullptr);
        data["measurements"].push_back(std::move(row));
    }
    // An entry that is no object at the very end. It must be dropped without shifting or counting
    // as a row.
    data["measurements"].push_back(5);
    ViewerExportScope scope;
    scope.pdfs = {"a.pdf"};
    for (int i = 0; i < kItems; ++i)
        if (i % 4 != 1)
            scope.items.insert(i);

    const Json out = _build_viewer_export_payload(data, scope, {});
    Json handed = data;
    // The moved path and the copied path must agree on the large input too. The source is copied
    // beforehand because the call takes over what it is given.
    EXPECT_EQ(_build_viewer_export_payload(std::move(handed), scope, {}), out);

    std::vector<std::string> names;
    for (const Json& item : out["items"])
        names.push_back(item["name"]);
    std::vector<std::string> expected_names;
    std::map<int, int> new_index;
    for (int i = 0; i < kItems; ++i) {
        if (i % 4 == 1)
            continue;
        // The size is read before the name is appended, so it equals the item's new position. With
        // items 1, 5, 9 and so on left out, item 0 stays 0, item 2 becomes 1, item 3 becomes 2 and
        // item 4 becomes 3.
        new_index[i] = static_cast<int>(expected_names.size());
        expected_names.push_back("Item " + std::to_string(i));
    }
    EXPECT_EQ(names, expected_names);

    std::vector<int> expected_ids;
    // A row is expected only if both its PDF and its item were chosen. Row 0 fails on its PDF, row
    // 1 on its item, and row 2 (id 3) is the first one written.
    for (int k = 0; k < kRows; ++k)
        if (!left_out(k) && (k % kItems) % 4 != 1)
            expected_ids.push_back(k + 1);
    const std::set<int> written(expected_ids.begin(), expected_ids.end());
    const Json& rows = out["measurements"];
    // Must stop the test on a mismatch, because the loop below uses each row's position to read
    // the expected ids.
    ASSERT_EQ(rows.size(), expected_ids.size());
    for (std::size_t n = 0; n < rows.size(); ++n) {
        const Json& row = rows[n];
        // Ids were given as k + 1, so the source row number can be recovered from the expected id
        // and every expectation below derived from it.
        const int k = expected_ids[n] - 1;
        SCOPED_TRACE("row " + std::to_string(k));
        ASSERT_EQ(row["id"], k + 1);
        EXPECT_EQ(row["item_idx"], new_index.at(k % kItems));
        // Recomputes the link given to row k. Row 3 points at id 704, which is written, so the
        // link stays. Row 1314 points at id 15, whose row 14 lies on b.pdf, so its link must
        // become null.
        const int target = (k + 700) % kRows + 1;
        if (k % 3 == 0 && written.contains(target))
            EXPECT_EQ(row["opening_link_mid"], target);
        else
            EXPECT_TRUE(row["opening_link_mid"].is_null());
        // No cut-out link can survive here: it was null, or it was 2050 while the ids end at 2000,
        // or the key was missing and was added as null.
        EXPECT_TRUE(row["cutout_parent_mid"].is_null());
        // The two possible orders. Rows whose number divides by five had no cut-out key, so it
        // stands last; in the others it keeps its place before the points.
        const std::vector<std::string> read_first{
            "id", "item_idx", "pdf_path", "page_index", "cutout_parent_mid", "points", "opening_link_mid"};
        const std::vector<std::string> added_last{
            "id", "item_idx", "pdf_path", "page_index", "points", "opening_link_mid", "cutout_parent_mid"};
        EXPECT_EQ(keys_of(row), k % 5 == 0 ? added_last : read_first);
    }
}

TEST(ViewerFile, ChosenPhaseCutsAndCompactsToReferencedPages)
{
    const Project p;
    ViewerExportScope scope;
    scope.pdfs = {"a.pdf"};
    scope.items = {0, 1};
    scope.earthworks = {1};
    // Choosing a phase is what turns on cutting. The chosen measurement ids are the wall, which
    // crosses the phase's edge, and the area, which lies inside it.
    scope.phase_ids = std::set<int>{1};
    scope.measurement_ids = std::set<int>{5, 5001};
    const Json cut = _build_viewer_export_payload(p.data, scope, {});
    // The wall leaves the phase square and comes back in, which gives two parts; together with the
    // area that makes three rows.
    ASSERT_EQ(cut["measurements"].size(), 3u);
    // A payload handed over (its rows moved, not copied) gives the same file.
    EXPECT_EQ(_build_viewer_export_payload(Json(p.data), scope, {}), cut);
    EXPECT_EQ(_build_viewer_export_payload(Json(p.data), everything(), {}),
              _build_viewer_export_payload(p.data, everything(), {}));
    // Measurement 5 cut in two beside an uncut 5001: the first part takes a free id above the largest.
    std::vector<int> ids;
    for (const Json& row : cut["measurements"])
        ids.push_back(row["id"].get<int>());
    EXPECT_EQ(ids, (std::vector<int>{5002, 5003, 5001}));
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    // The parts have new ids, so this member is the way back to the measurement they came from.
    EXPECT_EQ(cut["measurements"][0]["source_measurement_id"], 5);
    // The value is shared out by length. The wall's path is 100 + 100 + 30 + 100 = 330 units long,
    // of which 100 and 50 lie in the phase, so the two parts together hold 33 * 150 / 330 = 15.
    EXPECT_NEAR(cut["measurements"][0]["value"].get<double>() + cut["measurements"][1]["value"].get<double>(),
                33.0 * 150 / 330, 1e-9);
    // The link to the uncut id no longer names a row.
    EXPECT_TRUE(cut["measurements"][2]["cutout_parent_mid"].is_null());

    // Works on the cut payload: it keeps only pages that rows refer to, writes them as new PDFs
    // and redirects rows and page maps to the new keys.
    const Json compact = _compact_viewer_payload_to_referenced_pages(cut);
    ASSERT_EQ(compact["pdfs"].size(), 1u);
    const std::string key = compact["pdfs"][0];
    EXPECT_NE(key, "a.pdf");
    EXPECT_EQ(compact["current_pdf"], key);
    // Page 2 of a.pdf is the only page in use, so it becomes page 0 of the new document. The
    // current page has to move with it or it would point past the end.
    EXPECT_EQ(compact["current_page"], 0);
    for (const char* list : {"measurements", "earthworks", "phases", "dimensions"}) {
        for (const Json& row : compact[list]) {
            EXPECT_EQ(row["pdf_path"], key) << list;
            EXPECT_EQ(row["page_index"], 0) << list;
        }
    }
    EXPECT_EQ(compact["phases"][0]["viewer_key"], "1||a.pdf||2||North||0") << "the key is an identifier only";
    EXPECT_EQ(compact["page_floor_heights"], Json::object());
    // The factor stored under "a.pdf||2" has to move to the new key and page, otherwise the
    // quantities of that page would lose their multiplier of 3.
    EXPECT_EQ(compact["page_typical_factors"], (Json{{key + "||0", 3.0}}));
    // The scale and the rotation are stored per PDF, not per page, and have to follow the page
    // into its new document.
    EXPECT_EQ(compact["scales"][key], 59.05);
    EXPECT_EQ(compact["rotations"][key], 90);
    const auto bytes = base64_decode(compact["pdf_embedded"][key]["data"].get<std::string>());
    // The decoder's result can be empty, so it is checked before it is dereferenced on the next
    // line.
    ASSERT_TRUE(bytes);
    // Opening the bytes proves that the document itself was reduced from three pages to one, not
    // just the rows that describe it.
    EXPECT_EQ(PdfDocument::open(*bytes).page_count(), 1);
    // Nothing referenced: unchanged.
    const Json empty{{"measurements", Json::array()}, {"pdfs", Json::array({"x"})}};
    EXPECT_EQ(_compact_viewer_payload_to_referenced_pages(empty), empty);
}

TEST(ViewerFile, ConvertsBackIntoAProjectPayload)
{
    const Project p;
    ViewerExportScope scope = everything();
    // The first half needs a file written without prices, since the converter has to follow the
    // file's own switch and not the prices it finds.
    scope.include_prices = false;
    Json file = _build_viewer_export_payload(p.data, scope, {});
    // Prices typed into the file by hand are not taken when the file was written without them.
    file["items"][0]["subcomponents"][0]["material_unit"] = 99.0;
    file["items"][0]["unit_price"] = 5.0;
    // The lower-case name checks that the classification is normalised: it has to come back as
    // "EVS".
    file["classification"] = "evs";
    file["review_notes"] = Json::array({Json{{"id", 1}, {"text", "n"}}, 3});
    const Json project = _project_payload_from_viewer_payload(file);
    EXPECT_EQ(project["project_name"], "Plan: A/B");
    EXPECT_EQ(project["classification"], "EVS");
    // The viewer file has no key for this or for the next two settings, so the converter has to
    // fill them in for the project to be complete.
    EXPECT_EQ(project["custom_standard_name"], "");
    EXPECT_EQ(project["unit_system"], "metric");
    EXPECT_EQ(project["sublayer_code_format"], "zeros7");
    EXPECT_EQ(project["items"][0]["unit_price"], 0.0);
    EXPECT_FALSE(project["items"][0]["subcomponents"][0].contains("material_unit"));
    EXPECT_EQ(project["review_notes"].size(), 1u);
    EXPECT_EQ(project["pdf_order"], Json::array({"a.pdf", "b.pdf"}));
    // One above the largest phase id in the file. The project's phase 2 has only two points and
    // was not written, so the count goes on from 1. The next earthwork id is 2 for a like reason:
    // the level mark with id 2 was left out.
    EXPECT_EQ(project["phase_state"]["next_phase_id"], 2);
    EXPECT_EQ(project["next_earthwork_id"], 2);
    // The file does carry a quantity set, yet the project payload gets an empty list.
    EXPECT_EQ(project["quantity_sets"], Json::array());
    EXPECT_EQ(project["render_dpi"], 150);
    EXPECT_EQ(project["measurements"][0]["id"], 5);

    // With prices they stay.
    scope.include_prices = true;
    const Json priced = _project_payload_from_viewer_payload(_build_viewer_export_payload(p.data, scope, {}));
    EXPECT_EQ(priced["items"][0]["unit_price"], 12.5);
    EXPECT_EQ(priced["items"][0]["subcomponents"][0]["material_unit"], 30.0);

    // A custom standard from the hierarchy; PDFs in the embedded order; notes under "notes".
    Json custom = Json::parse(R"({"classification": "custom", "project_name": "  ",
        "code_hierarchy": {"2.03.10": {"code": "2.03.10", "name": "Ten"}, "2.03": {"name": "Group"},
                           "2.03.2": {"code": "2.03.2"}, "bad": 5, "9.1": {"code": "9.1"}},
        "pdf_embedded": {"z.pdf": {"name": "z", "data": ""}, "y.pdf": {"data": ""}, "w.pdf": 7},
        "notes": [{"text": "from notes"}], "render_dpi": 0})");
    const Json converted = _project_payload_from_viewer_payload(custom);
    EXPECT_EQ(converted["project_name"], "MORVALEN viewer project");
    EXPECT_EQ(converted["custom_standard_name"], "Viewer classification");
    std::vector<std::tuple<std::string, std::string, std::string, int>> rows;
    // Flattens the rows into tuples so that code, parent, name and order are compared together and
    // a failure prints the whole table.
    for (const Json& row : converted["custom_standard_rows"])
        rows.emplace_back(row["code"], row["parent"], row["name"], row["order"]);
    // Codes are ordered by the numbers between the dots, so 2.03.2 comes before 2.03.10, which
    // plain text order would reverse. A parent is set only if its code is present: 9.1 has none
    // because there is no 9. A missing name falls back to the code, a missing code to the map key,
    // and the entry that is no object is dropped.
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::string, std::string, int>>{
                        {"2.03", "", "Group", 1},
                        {"2.03.2", "2.03", "2.03.2", 2},
                        {"2.03.10", "2.03", "Ten", 3},
                        {"9.1", "", "9.1", 4}}));
    // The order is that of the embedded map, not alphabetical. w.pdf is dropped because its entry
    // is no object, and the first remaining key becomes the current PDF.
    EXPECT_EQ(converted["pdf_order"], Json::array({"z.pdf", "y.pdf"}));
    EXPECT_EQ(converted["current_pdf"], "z.pdf");
    EXPECT_EQ(converted["review_notes"].size(), 1u);
    // A resolution of 0 is replaced by 150. Zero counts as not given, unlike the text "high"
    // below, which fails the conversion.
    EXPECT_EQ(converted["render_dpi"], 150);

    // Numbers that are not whole fail the conversion; wrong-kind entries are dropped.
    for (const char* bad :
         {R"({"render_dpi": "high"})", R"({"current_page": [1]})", R"({"current_page": "x"})"})
        EXPECT_ANY_THROW(_project_payload_from_viewer_payload(Json::parse(bad))) << bad;
    // Each section here has a wrong kind somewhere: a number among the items and the
    // sub-components, a text in place of the measurements, a null phase and an array in place of
    // the scales. None of them may stop the conversion.
    const Json odd = _project_payload_from_viewer_payload(
        Json::parse(R"({"items": [1, {"name": "A", "subcomponents": [2, {"name": "s"}]}], "measurements": "x",
                       "phases": [null, {"id": 4}], "scales": [1]})"));
    EXPECT_EQ(odd["items"].size(), 1u);
    EXPECT_EQ(odd["items"][0]["subcomponents"].size(), 1u);
    EXPECT_EQ(odd["measurements"], Json::array());
    // The phase with id 4 has no points but still counts for the next free id.
    EXPECT_EQ(odd["phase_state"]["next_phase_id"], 5);
    EXPECT_EQ(odd["scales"], Json::object());
}

TEST(ViewerFile, FileNames)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{{"Plan: A/B", "Plan_ A_B.morvview"},
                                           {"  ", "viewer_project.morvview"},
                                           {"Ülemiste 東京", "Ülemiste 東京.morvview"},
                                           {"???", "_.morvview"}})
        EXPECT_EQ(viewer_default_file_name(QString::fromUtf8(c.name)).toStdString(), c.expected) << c.name;
    // The limit is in bytes, not characters: 400 letters of two bytes each make 800 bytes in
    // UTF-8, so the name has to be shortened with room left for the extension.
    const QString longest = viewer_default_file_name(QString(400, QChar(u'ä')));
    EXPECT_LE(longest.toUtf8().size(), 255);
    // The extension is recognised whatever its case and is left as typed, so no second one is
    // appended.
    EXPECT_EQ(with_viewer_extension(QStringLiteral("/x/site.MORVVIEW")), QStringLiteral("/x/site.MORVVIEW"));
    EXPECT_EQ(with_viewer_extension(QStringLiteral("/x/site")), QStringLiteral("/x/site.morvview"));
}
