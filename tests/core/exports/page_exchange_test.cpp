// Chosen pages between project files: the labels and names of an export, the new PDFs and their
// keys, the payload cut down to chosen pages, and its merge into another project, also from input
// of any shape and when a step of the merge fails.

#include "kelvoran/exports/page_exchange.h"
#include "kelvoran/phases/phase_state.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

using namespace kelvoran;

namespace {

// A PDF whose pages differ, so that a page that moves can be told by its content.
QByteArray numbered_pdf(int pages)
{
    std::vector<PdfPageSpec> specs(static_cast<std::size_t>(pages));
    // The line drawn on page i ends at x = 100 + 10 * i, so page 0 ends at 100 and page 3 at 130.
    for (int i = 0; i < pages; ++i)
        specs[static_cast<std::size_t>(i)].content = "0 0 m " + QByteArray::number(100 + 10 * i) + " 50 l S";
    return write_simple_pdf(specs);
}

// Keys come in the order the object gives them, so comparing the lists checks the order as well as
// the names.
std::vector<std::string> keys_of(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The layer's thickness is part of what makes two items equal in a merge. The merge test changes
// it to get an item of the same name that does not match.
Item make_item(const QString& name, const QString& typ, const QString& unit)
{
    Item item;
    item.name = name;
    item.typ = typ;
    item.unit = unit;
    item.subcomponents = {Json::object({{"name", "Layer"}, {"thickness", 0.1}})};
    return item;
}

// The type is "Area" whatever the item is, since these tests follow ids, pages and links rather
// than quantities.
Measurement make_measurement(int id, int item_idx, const QString& pdf, int page, PointList points)
{
    Measurement m;
    m.id = id;
    m.item_idx = item_idx;
    m.pdf_path = pdf;
    m.page_index = page;
    m.typ = QStringLiteral("Area");
    m.points = std::move(points);
    return m;
}

const PointList kSquare{{0, 0}, {100, 0}, {100, 100}, {0, 100}};

// The PDF is added to the state but its place in the order is left to the caller, which sets the
// order itself.
QString add_pdf(ProjectState& state, const QByteArray& bytes, const QString& name)
{
    return add_pdf_bytes(state._pdf_state, bytes, name).key;
}

std::string text(const QString& value)
{
    return value.toStdString();
}

// A project of one eight-page PDF with three items and work on pages 1, 3 and 7.
struct SourceProject
{
    ProjectState state;
    QString plan;

    SourceProject()
    {
        plan = add_pdf(state, numbered_pdf(8), QStringLiteral("Plan.pdf"));
        state._pdf_state.order = {plan};
        state._pdf_state.set_scale(plan, 48.5);
        state._pdf_state.set_rotation(plan, 90);
        state.current_pdf = plan;
        state.project_info["project_name"] = "House";
        state.items = {make_item("Floor", "Area", "m2"), make_item("Skirting", "Linear", "m"),
                       make_item("Sockets", "Count", "pcs")};
        // Pages count from 0 here, so index 2 is page 3. Id 10 comes first and uses item 2, which
        // makes the order in which items are first used differ from the order of the item list.
        // Item 1 is used on page 1 alone.
        state.measurements = {
            make_measurement(10, 2, plan, 2, {{5, 5}}),          make_measurement(11, 0, plan, 6, kSquare),
            make_measurement(12, 1, plan, 0, {{0, 0}, {50, 0}}), make_measurement(13, 0, plan, 2, kSquare),
            make_measurement(14, 0, plan, 6, {{10, 10}}),
        };
        // A cut-out on page 3 whose parent area stays on page 1, and an opening of page 7 on the
        // wall of page 7.
        state.measurements[3].cutout_parent_mid = 12;
        // Ids 14 and 11 are both on page 7, so this link can be kept whenever that page is chosen.
        state.measurements[4].opening_link_mid = 11;
        // No measurement has the id 999, so this link has nowhere to lead and must be gone after a
        // cut.
        state.measurements[4].offset_source_mid = 999;
        state._next_measurement_id = 15;
        // Page settings are kept under the PDF key, "||" and the page index. Page 1 has a factor
        // too, which must not follow when just pages 3 and 7 are taken.
        state.page_typical_factors[to_utf8(plan + "||2")] = 3;
        state.page_typical_factors[to_utf8(plan + "||0")] = 2;
        state.page_floor_heights[plan + "||6"] = 2.8;
        state._render_dpi_map[{plan, 2}] = 300;
    }

    // Starts from the payload of the live state and adds earthworks, a phase and a dimension as
    // plain JSON. A new payload is built on each call, so a test may change or hand over the
    // result without touching the state.
    Json data()
    {
        Json payload = collect_project_data(state);
        payload["earthworks"].push_back(Json::object({{"id", 4},
                                                      {"kind", "excavation"},
                                                      {"name", "Pit"},
                                                      {"pdf_path", to_utf8(plan)},
                                                      {"page_index", 6},
                                                      {"points", Json::parse("[[0,0],[10,0],[10,10]]")}}));
        // This one lies on page 2 and has the higher id. Once it is left out, the next free id
        // must follow 4, not 5.
        payload["earthworks"].push_back(Json::object({{"id", 5},
                                                      {"kind", "fill"},
                                                      {"name", "Fill"},
                                                      {"pdf_path", to_utf8(plan)},
                                                      {"page_index", 1},
                                                      {"points", Json::parse("[[0,0],[10,0],[10,10]]")}}));
        // The phase is added under "phase_state" alone. A cut payload has to show it there and in
        // the top-level "phases" list.
        payload["phase_state"]["phases"].push_back(
            Json::object({{"id", 7},
                          {"name", "Stage A"},
                          {"pdf_path", to_utf8(plan)},
                          {"page_index", 2},
                          {"points", Json::parse("[[0,0],[90,0],[90,90]]")},
                          {"color", Json::array({1, 2, 3})}}));
        // The dimension lies on page 1, so a cut to pages 3 and 7 ends up with none.
        payload["dimensions"].push_back(Json::object(
            {{"pdf_path", to_utf8(plan)}, {"page_index", 0}, {"points", Json::parse("[[0,0],[3,4]]")}}));
        return payload;
    }

    // The map holds a pointer to a document of this project's state, so the project must outlive
    // its use.
    DocumentsByKey docs() const { return {{plan, state._pdf_state.document(plan)}}; }
};

} // namespace

TEST(PageExchange, RangeLabelsFileNamesAndExtensions)
{
    // Page indexes count from 0 and labels from 1, so 0, 1, 2 become "1-3" and a page without
    // neighbours stands alone. The second list holds the same pages out of order and with one
    // twice, and gives the same label.
    const std::vector<std::pair<std::vector<int>, QString>> labels{{{0, 1, 2, 4, 6, 7}, "1-3,5,7-8"},
                                                                   {{6, 4, 2, 1, 0, 7, 1}, "1-3,5,7-8"},
                                                                   {{4}, "5"},
                                                                   {{}, ""},
                                                                   {{0, 2}, "1,3"}};
    for (const auto& [pages, label] : labels)
        EXPECT_EQ(_page_range_label(pages), label) << text(label);

    // Outer spaces go and inner ones stay. A run of signs that cannot be used becomes one
    // underscore, so "***" is "_", and ".." is treated the same way. Only a name with nothing left
    // gets the fallback.
    const std::vector<std::pair<QString, QString>> names{
        {"House pages 1-3,5", "House pages 1-3_5"},
        {"  a / b  ", "a _ b"},
        {"   ", "project_pages"},
        {"***", "_"},
        {QString::fromUtf8("Õismäe/Ärihoone"), QString::fromUtf8("Õismäe_Ärihoone")},
        {QString::fromUtf8("Дом:План"), QString::fromUtf8("Дом_План")},
        {"x\ty..z", "x_y_z"}};
    for (const auto& [name, safe] : names)
        EXPECT_EQ(_safe_project_filename(name), safe) << text(name);

    // A long name is cut to fit one file name with ".morv.tmp", by whole characters of any script.
    for (const QString& unit : {QStringLiteral("a"), QString::fromUtf8("ä"), QString::fromUtf8("𝔸")}) {
        // With 9 bytes for ".morv.tmp", 246 remain. That is 61 characters of four bytes, each
        // taking two QChars, so the name is 122 QChars long and still passes the lower bound of
        // 100.
        const QString safe = _safe_project_filename(unit.repeated(300));
        EXPECT_LE((safe + ".morv.tmp").toUtf8().size(), 255) << text(unit);
        EXPECT_GT(safe.size(), 100) << text(unit);
        // Rebuilding the name from whole units would differ if the cut had split a surrogate pair.
        EXPECT_EQ(safe, unit.repeated(safe.size() / unit.size())) << text(unit);
    }

    // The extension is accepted in any letter case but only at the very end, so ".morv.json" gets
    // another one.
    const std::vector<std::pair<QString, QString>> paths{{"/tmp/part.MORV", "/tmp/part.MORV"},
                                                         {"/tmp/part.morv", "/tmp/part.morv"},
                                                         {"/tmp/part", "/tmp/part.morv"},
                                                         {"/tmp/part.morv.json", "/tmp/part.morv.json.morv"}};
    for (const auto& [path, with] : paths)
        EXPECT_EQ(with_project_extension(path), with) << text(path);
}

TEST(PageExchange, ExportProjectNames)
{
    // Pages of one PDF are named by their range. With two PDFs a range would not say which drawing
    // it means, so the pages are counted instead: 3 + 3 = 6. A blank project name becomes
    // "Project".
    const PageSelection one{{"a", {0, 1, 2, 4}}};
    const PageSelection two{{"a", {0, 1, 2}}, {"b", {3, 4, 5}}};
    EXPECT_EQ(page_export_project_name("House", one), "House pages 1-3,5");
    EXPECT_EQ(page_export_project_name("House", two), "House 6 pages");
    EXPECT_EQ(page_export_project_name("  ", one), "Project pages 1-3,5");
    EXPECT_EQ(_safe_project_filename(page_export_project_name("House", one)) + ".morv",
              "House pages 1-3_5.morv");
}

TEST(PageExchange, NewPdfsKeepTheChosenPagesAndRepeatedKeysGetANumber)
{
    const QByteArray bytes = numbered_pdf(4);
    const PdfDocument first = PdfDocument::open(bytes);
    const PdfDocument second = PdfDocument::open(bytes);
    // "a" and "c" share one document and "b" is the same bytes opened again, so any difference
    // between the new PDFs comes from the pages chosen.
    const DocumentsByKey docs{{"a", &first}, {"b", &second}, {"c", &first}};
    // The same pages of the same drawing under the same name give the same bytes, so the same key.
    const std::map<QString, QString> names{{"a", "Plan.pdf"}, {"b", "Plan.pdf"}, {"c", "Plan.pdf"}};
    // For "a", the indexes 9 and -1 are out of range and the second 1 is a repeat, which leaves
    // pages 3 and 1 in that order. "missing" has no document and is passed over without an error,
    // so three PDFs come out.
    const PagesPdfs pdfs = _make_pages_pdfs(
        docs, names, {{"a", {3, 1, 9, -1, 1}}, {"missing", {0}}, {"b", {3, 1}}, {"c", {1, 3}}});

    ASSERT_EQ(pdfs.order.size(), 3);
    const QString base = pdfs.order[0];
    EXPECT_TRUE(base.startsWith("embedded://Plan.pdf#")) << text(base);
    // Twelve characters follow the "#". They depend on the bytes, which is why "a" and "b" clash
    // and the later one gets "-2".
    EXPECT_EQ(base.size(), QString("embedded://Plan.pdf#").size() + 12);
    EXPECT_EQ(base, make_pdf_key("Plan.pdf", pdfs.bytes.at(base)));
    EXPECT_EQ(pdfs.order[1], base + "-2");
    // Pages kept in the order listed: 1, 3 differs from 3, 1.
    EXPECT_NE(pdfs.order[2], base + "-3");
    EXPECT_TRUE(pdfs.order[2].startsWith("embedded://Plan.pdf#"));

    const PdfDocument made = PdfDocument::open(pdfs.bytes.at(base));
    EXPECT_EQ(made.page_count(), 2);
    // Two pages from each of three documents. The map leads from an old key and page to the new
    // ones, and a page that was not taken has no entry.
    EXPECT_EQ(pdfs.remap.size(), 6u);
    // Page 3 was listed first and so becomes page 0 of the new PDF.
    EXPECT_EQ(pdfs.remap.at({"a", 3}), (std::pair<QString, int>{base, 0}));
    EXPECT_EQ(pdfs.remap.at({"a", 1}), (std::pair<QString, int>{base, 1}));
    EXPECT_EQ(pdfs.remap.count({"a", 9}), 0u);
    ASSERT_EQ(pdfs.entries.size(), 3u);
    EXPECT_EQ(pdfs.entries[0].second.name, "Plan.pdf");
    EXPECT_EQ(base64_decode(*pdfs.entries[0].second.data), pdfs.bytes.at(base));

    // Index 7 is past the end and the other document is missing, so no page at all is left. That
    // is an error rather than an empty result, as is an empty selection.
    EXPECT_THROW(_make_pages_pdfs(docs, names, {{"a", {7}}, {"missing", {0}}}), PageExchangeError);
    EXPECT_THROW(_make_pages_pdfs(docs, names, {}), PageExchangeError);
}

TEST(PageExchange, FilterTakesItemsOnDemandAndMovesEveryRecordOfTheChosenPages)
{
    kelvoran::testing::TempHome home;
    SourceProject source;
    const Json data = source.data();
    const ProjectPayload out = _filter_project_to_pages(data, source.docs(), {{source.plan, "Plan.pdf"}},
                                                        {{source.plan, {2, 6}}}, "House pages 3,7");

    // The project file's keys, in the order of the page export (the next earthwork id ahead of the
    // earthworks).
    std::vector<std::string> expected_keys(project_payload_keys().begin(), project_payload_keys().end());
    const auto earthworks_at = std::find(expected_keys.begin(), expected_keys.end(), "earthworks");
    // The swap is right only while these two keys are neighbours, so the test stops here if the
    // key list has changed.
    ASSERT_EQ(*(earthworks_at + 1), "next_earthwork_id");
    std::iter_swap(earthworks_at, earthworks_at + 1);
    EXPECT_EQ(keys_of(out), expected_keys);
    ASSERT_EQ(out["pdf_order"].size(), 1u);
    const std::string key = out["pdf_order"][0];
    EXPECT_EQ(out["pdfs"], out["pdf_order"]);
    EXPECT_EQ(out["current_pdf"], key);
    EXPECT_EQ(out["project_info"], Json::object({{"project_name", "House pages 3,7"}}));

    // Sockets (first used, on page 3) become item 0, Floor item 1; Skirting (page 1 only) stays out.
    ASSERT_EQ(out["items"].size(), 2u);
    EXPECT_EQ(out["items"][0]["name"], "Sockets");
    EXPECT_EQ(out["items"][1]["name"], "Floor");

    // Records keep their order and ids, and what they refer to is rewritten. Id 10 had item 2 on
    // page index 2 and now has item 0 on page 0, while id 11 had item 0 on page index 6 and now
    // has item 1 on page 1. Id 12 stays behind with page 1.
    std::vector<int> ids, items, pages;
    for (const Json& m : out["measurements"]) {
        ids.push_back(m["id"]);
        items.push_back(m["item_idx"]);
        pages.push_back(m["page_index"]);
        EXPECT_EQ(m["pdf_path"], key);
    }
    EXPECT_EQ(ids, (std::vector<int>{10, 11, 13, 14}));
    EXPECT_EQ(items, (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(pages, (std::vector<int>{0, 1, 0, 1}));
    // The cut-out's parent stayed on page 1: its link goes; the opening keeps its exported wall.
    EXPECT_TRUE(out["measurements"][2]["cutout_parent_mid"].is_null());
    EXPECT_EQ(out["measurements"][3]["opening_link_mid"], 11);
    EXPECT_TRUE(out["measurements"][3]["offset_source_mid"].is_null());

    ASSERT_EQ(out["earthworks"].size(), 1u);
    EXPECT_EQ(out["earthworks"][0]["id"], 4);
    EXPECT_EQ(out["earthworks"][0]["page_index"], 1);
    // One above the highest id that was kept, 4 + 1; the phases follow the same rule with 7 + 1 =
    // 8.
    EXPECT_EQ(out["next_earthwork_id"], 5);
    ASSERT_EQ(out["phases"].size(), 1u);
    EXPECT_EQ(out["phases"][0]["page_index"], 0);
    EXPECT_EQ(out["phases"][0]["pdf_path"], key);
    EXPECT_EQ(out["phase_state"]["phases"], out["phases"]);
    EXPECT_EQ(out["phase_state"]["next_phase_id"], 8);
    EXPECT_EQ(out["dimensions"], Json::array());

    EXPECT_EQ(out["scales"], Json::object({{key, 48.5}}));
    EXPECT_EQ(out["rotations"], Json::object({{key, 90}}));
    // The factor of old index 2 moves to index 0. The factor 2 that stood under index 0 belonged
    // to page 1 and must not turn up under the same number.
    EXPECT_EQ(out["page_typical_factors"], Json::object({{key + "||0", 3}}));
    EXPECT_EQ(out["page_floor_heights"], Json::object({{key + "||1", 2.8}}));
    EXPECT_EQ(out["render_dpi_map"], Json::object({{key + "||0", 300}}));
    // These lists belong to the whole project and not to a page, so they go out empty but present.
    for (const char* empty :
         {"manual_budget_rows", "budget_versions", "procurement_packages", "review_notes"})
        EXPECT_EQ(out[empty], Json::array()) << empty;

    // A page without any work goes out with its drawing and no records.
    const ProjectPayload bare =
        _filter_project_to_pages(data, source.docs(), {}, {{source.plan, {4}}}, "House pages 5");
    EXPECT_EQ(bare["items"], Json::array());
    EXPECT_EQ(bare["measurements"], Json::array());
    EXPECT_EQ(bare["pdf_embedded"].size(), 1u);
    // Without earthworks the ids start again at 1.
    EXPECT_EQ(bare["next_earthwork_id"], 1);
}

TEST(PageExchange, FilterOverAHandedOverPayloadWritesTheSameFileAsTheCopyingOne)
{
    kelvoran::testing::TempHome home;
    SourceProject source;
    const Json data = source.data();
    // Taken before any cut, so that a change made by the copying form on any of the selections
    // shows at the end.
    const std::string before = dump_json(data, -1);
    const std::map<QString, QString> names{{source.plan, "Plan.pdf"}};
    // Pages with links kept and cut, with no work, and every page.
    const std::vector<std::vector<int>> selections{{2, 6}, {0, 2}, {4}, {0, 1, 2, 3, 4, 5, 6, 7}};
    QTemporaryDir dir;
    for (const std::vector<int>& pages : selections) {
        const PageSelection selection{{source.plan, pages}};
        const ProjectPayload copied = _filter_project_to_pages(data, source.docs(), names, selection, "p");
        Json handed = data;
        // The handed over form may take its input apart, so each round gives it a copy of its own
        // and does not look at that copy afterwards.
        const ProjectPayload moved =
            _filter_project_to_pages(std::move(handed), source.docs(), names, selection, "p");
        EXPECT_EQ(dump_json(moved, -1), dump_json(copied, -1)) << pages.size() << " pages";
        const QString copied_path = dir.filePath("copied.morv");
        const QString moved_path = dir.filePath("moved.morv");
        save_project_file(copied_path, copied);
        save_project_file(moved_path, moved);
        // The saved files are compared byte for byte as well, not just the payloads.
        EXPECT_EQ(kelvoran::testing::TempHome::read_all(moved_path),
                  kelvoran::testing::TempHome::read_all(copied_path));
    }
    // The copying cut leaves its source as it was.
    EXPECT_EQ(dump_json(data, -1), before);
}

TEST(PageExchange, FilterLeavesOutRecordsThatDoNotRead)
{
    kelvoran::testing::TempHome home;
    SourceProject source;
    Json data = source.data();
    const std::string plan = to_utf8(source.plan);
    // Ids 1 to 3 fail on an item index that is text, an item index past the three items and a page
    // that is text. Id 5 reads well, with 2.0 taken as page 2, but names item 1, which is spoilt
    // below. That leaves id 4.
    data["measurements"] = Json::array(
        {"not an object", Json::object({{"id", 1}, {"item_idx", "x"}, {"pdf_path", plan}, {"page_index", 2}}),
         Json::object({{"id", 2}, {"item_idx", 7}, {"pdf_path", plan}, {"page_index", 2}}),
         Json::object({{"id", 3}, {"item_idx", 0}, {"pdf_path", plan}, {"page_index", "two"}}),
         Json::object({{"id", 4}, {"item_idx", 0}, {"pdf_path", plan}}),
         Json::object({{"id", 5},
                       {"item_idx", 1},
                       {"pdf_path", plan},
                       {"page_index", 2.0},
                       {"cutout_parent_mid", "4"}})});
    // The entry is replaced, not removed, so the items after it keep their index and item 0 is
    // still Floor for id 4.
    data["items"][1] = "broken";
    data["earthworks"].push_back(42);
    const ProjectPayload out =
        _filter_project_to_pages(data, source.docs(), {}, {{source.plan, {0, 2}}}, "x");
    std::vector<int> ids;
    for (const Json& m : out["measurements"])
        ids.push_back(m["id"]);
    // Page 0 when missing; an item entry that is no object maps to nothing.
    EXPECT_EQ(ids, (std::vector<int>{4}));
    EXPECT_EQ(out["items"].size(), 1u);
}

namespace {

// A target project of its own: one PDF, an item equal to the source's Floor, measurement ids up
// to 40, and earthwork and phase counters ahead of their records.
struct TargetProject
{
    ProjectState state;
    QString own;

    TargetProject()
    {
        own = add_pdf(state, numbered_pdf(1), QStringLiteral("Own.pdf"));
        state._pdf_state.order = {own};
        state.current_pdf = own;
        state.items = {make_item("Floor", "Area", "m2")};
        state.measurements = {make_measurement(40, 0, own, 0, kSquare)};
        // The counters matter more than the records: there are no earthworks or phases yet, but
        // the first ones merged in must get ids 9 and 3.
        state._next_measurement_id = 41;
        state._next_earthwork_id = 9;
        state._next_phase_id = 3;
    }
};

// Cuts a new payload from the source each time, so one source can serve several calls.
Json exported_pages(SourceProject& source, std::vector<int> pages)
{
    return _filter_project_to_pages(source.data(), source.docs(), {{source.plan, "Plan.pdf"}},
                                    {{source.plan, std::move(pages)}}, "pages");
}

} // namespace

TEST(PageExchange, MergeMatchesItemsRenumbersRecordsAndFollowsLinks)
{
    kelvoran::testing::TempHome home;
    SourceProject source;
    // A difference in one sub-component value makes Sockets a new item, even beside an equal name.
    Json payload = exported_pages(source, {2, 4, 6});
    // Index 0 of the cut is old page 3, which had no floor height. The zero is put in to see that
    // the merge does not take it over.
    payload["page_floor_heights"][payload["pdf_order"][0].get<std::string>() + "||0"] = 0;
    TargetProject target;
    Item sockets = make_item("Sockets", "Count", "pcs");
    sockets.subcomponents[0]["thickness"] = 0.2;
    target.state.items.push_back(sockets);

    // The payload is only read here, which lets the same one be merged again further down.
    const PagesMergeResult result = _append_project_payload(target.state, payload);
    // Page 5 carries no work but is still one of the three pages that come in.
    EXPECT_EQ(result.pages, 3);
    EXPECT_EQ(result.measurements, 4);
    EXPECT_EQ(result.earthworks, 1);
    EXPECT_EQ(result.phases, 1);
    EXPECT_EQ(result.items_added, 1);
    ASSERT_EQ(result.pdf_keys.size(), 1);
    const QString key = result.pdf_keys[0];
    EXPECT_EQ(target.state._pdf_state.order, (QStringList{target.own, key}));
    ASSERT_NE(target.state._pdf_state.document(key), nullptr);
    EXPECT_EQ(target.state._pdf_state.document(key)->page_count(), 3);

    // The project's Floor and its own Sockets, then the imported Sockets, which differs in
    // thickness and is added at the end.
    ASSERT_EQ(target.state.items.size(), 3u);
    EXPECT_EQ(target.state.items[2].name, "Sockets");
    ASSERT_EQ(target.state.measurements.size(), 5u);
    // The first measurement is the project's own, so the loop starts at 1. The old ids 10, 11, 13
    // and 14 become 41 to 44 in the same order.
    std::vector<int> ids, items;
    for (std::size_t i = 1; i < target.state.measurements.size(); ++i) {
        ids.push_back(target.state.measurements[i].id);
        items.push_back(target.state.measurements[i].item_idx);
        EXPECT_EQ(target.state.measurements[i].pdf_path, key);
    }
    EXPECT_EQ(ids, (std::vector<int>{41, 42, 43, 44}));
    // Sockets is new (index 2); Floor is the project's own item 0.
    EXPECT_EQ(items, (std::vector<int>{2, 0, 0, 0}));
    // Old id 14 pointed at 11. They are now 44 and 42, so the link has to be translated along with
    // the ids.
    EXPECT_EQ(target.state.measurements[4].opening_link_mid, 42);
    EXPECT_FALSE(target.state.measurements[3].cutout_parent_mid.has_value());
    EXPECT_EQ(target.state._next_measurement_id, 45);

    ASSERT_EQ(target.state.earthworks.size(), 1u);
    EXPECT_EQ(target.state.earthworks[0].id, 9);
    EXPECT_EQ(target.state._next_earthwork_id, 10);
    ASSERT_EQ(target.state.phases.size(), 1u);
    EXPECT_EQ(target.state.phases[0].id, 3);
    EXPECT_EQ(target.state.phases[0].pdf_path, key);
    EXPECT_EQ(target.state._next_phase_id, 4);

    EXPECT_EQ(scale_for(target.state._pdf_state, key), 48.5);
    EXPECT_EQ(target.state._pdf_state.rotation_of(key), 90);
    EXPECT_EQ(target.state.page_typical_factors[to_utf8(key + "||0")], 3);
    // Page 7 became index 2 with its floor height; the height 0 given to index 0 is not taken.
    EXPECT_EQ(target.state.page_floor_heights, (std::map<QString, double>{{key + "||2", 2.8}}));
    EXPECT_EQ(target.state._render_dpi_map.at({key, 0}), 300);

    // The same file once more: its PDF's key is taken, so it comes in under "-2", and every item
    // now matches.
    const PagesMergeResult again = _append_project_payload(target.state, payload);
    ASSERT_EQ(again.pdf_keys.size(), 1);
    EXPECT_EQ(again.pdf_keys[0], key + "-2");
    EXPECT_EQ(again.items_added, 0);
    // The second round hands out 45 to 48 and its opening points at 46, the wall that came with
    // it, not at 42 from the first round.
    EXPECT_EQ(target.state.measurements.back().id, 48);
    EXPECT_EQ(target.state.measurements.back().opening_link_mid, 46);
}

TEST(PageExchange, AFailingStepOfTheMergeLeavesTheProjectAsItWas)
{
    kelvoran::testing::TempHome home;
    SourceProject source;
    const Json payload = exported_pages(source, {2, 6});
    for (const char* failing :
         {"pdfs", "items", "measurements", "earthworks", "dimensions", "phases", "page settings", "commit"}) {
        // Each step gets a project of its own, so a trace left by one failure cannot hide or cause
        // another.
        TargetProject target;
        const Json before = collect_project_data(target.state);
        PagesMergeOptions options;
        // The hook runs before the step it is given and throws at the chosen one, so the steps
        // ahead of it have already done their work. With "commit" that is everything but the last.
        options.before_step = [failing](std::string_view step) {
            if (step == failing)
                throw std::runtime_error("disk on fire");
        };
        EXPECT_THROW(_append_project_payload(target.state, payload, options), std::runtime_error) << failing;
        EXPECT_EQ(collect_project_data(target.state), before) << failing;
        // The id counter and the PDF order are checked by name too, since a later merge would
        // build on them.
        EXPECT_EQ(target.state._next_measurement_id, 41) << failing;
        EXPECT_EQ(target.state._pdf_state.order, QStringList{target.own}) << failing;
    }
}

TEST(PageExchange, MergeDropsWhatDoesNotReadAndNeverKeepsARecordWithoutItsPdf)
{
    kelvoran::testing::TempHome home;
    SourceProject source;
    // Each case spoils its own copy of this payload, which as it stands has four measurements and
    // one earthwork on two pages.
    const Json good = exported_pages(source, {2, 6});
    const std::string key = good["pdf_order"][0];
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        // Changes the payload in place before the merge. The three numbers after it are what must
        // still come in.
        std::function<void(Json&)> spoil;
        int pages;
        int measurements;
        int earthworks;
    };
    const std::vector<Case> cases{
        {"nothing spoilt", [](Json&) {}, 2, 4, 1},
        {"Base64 that does not decode", [&](Json& p) { p["pdf_embedded"][key]["data"] = "!!!"; }, 0, 0, 0},
        {"bytes MuPDF refuses",
         [&](Json& p) { p["pdf_embedded"][key]["data"] = base64_encode(QByteArray("not a pdf at all")); }, 0,
         0, 0},
        {"entry no object", [&](Json& p) { p["pdf_embedded"][key] = 5; }, 0, 0, 0},
        {"lists of the wrong shape",
         [](Json& p) {
             // A list of the wrong kind counts as empty. The PDF itself is sound, so its two pages
             // still arrive.
             p["measurements"] = "x";
             p["earthworks"] = 3;
             p["items"] = Json::object();
         },
         2, 0, 0},
        {"records that are no objects",
         [](Json& p) {
             // The bad entries are added behind the good ones, and the counts stay at four and
             // one: a bad record costs itself and not its list.
             p["measurements"].push_back(7);
             p["earthworks"].push_back(nullptr);
             p["phases"].push_back("p");
             p["dimensions"].push_back(Json::array());
         },
         2, 4, 1},
        {"ids and item indexes that do not read",
         [](Json& p) {
             // One measurement fails on its id, one on an index past the items and one on an index
             // of the wrong type. The fourth is untouched and is the one that comes in.
             p["measurements"][0]["id"] = "ten";
             p["measurements"][1]["item_idx"] = 99;
             p["measurements"][2]["item_idx"] = Json::array();
         },
         2, 1, 1},
        {"points that are not two finite numbers",
         [&](Json& p) {
             // The points hold an infinity, a text and a single number, and one bad point is
             // enough to lose the record. The fourth measurement stays, while the one earthwork
             // goes because of its own points.
             p["measurements"][0]["points"] = Json::array({Json::array({1.0, inf})});
             p["measurements"][1]["points"] = Json::parse("[[1,\"a\"]]");
             p["measurements"][2]["points"] = Json::parse("[[1]]");
             p["earthworks"][0]["points"] = Json::parse("[[1,2,3],[4]]");
         },
         2, 1, 0},
        {"colours of any length",
         [](Json& p) {
             // A colour is not worth losing a record for: too short, too long or empty, the counts
             // stay the same.
             p["earthworks"][0]["color"] = Json::array({1});
             p["phases"][0]["color"] = Json::array({1, 2, 3, 4, 5});
             p["items"][0]["color"] = Json::array();
         },
         2, 4, 1},
        {"a PDF key no record names",
         [](Json& p) {
             // The PDF comes in, but the measurements name another one and the phase has a number
             // as its path. Kept, they would point at a drawing the project does not have. The
             // earthwork still names the right key.
             for (Json& m : p["measurements"])
                 m["pdf_path"] = "embedded://elsewhere#0";
             p["phases"][0]["pdf_path"] = 3;
         },
         2, 0, 1},
    };
    for (const Case& c : cases) {
        Json payload = good;
        c.spoil(payload);
        TargetProject target;
        const std::size_t before = target.state.measurements.size();
        PagesMergeResult result;
        // Bad input must be dropped without an exception, which is reserved for a step that fails.
        ASSERT_NO_THROW(result = _append_project_payload(target.state, payload)) << c.what;
        EXPECT_EQ(result.pages, c.pages) << c.what;
        EXPECT_EQ(result.measurements, c.measurements) << c.what;
        EXPECT_EQ(result.earthworks, c.earthworks) << c.what;
        EXPECT_EQ(target.state.measurements.size(), before + static_cast<std::size_t>(c.measurements))
            << c.what;
        // Every record names a PDF of the project.
        for (const Measurement& m : target.state.measurements)
            EXPECT_TRUE(target.state._pdf_state.order.contains(m.pdf_path)) << c.what;
        for (const EarthworkMeasurement& e : target.state.earthworks)
            EXPECT_TRUE(target.state._pdf_state.order.contains(e.pdf_path)) << c.what;
        for (const Phase& p : target.state.phases)
            EXPECT_TRUE(target.state._pdf_state.order.contains(p.pdf_path)) << c.what;
        // Dimensions are kept as plain JSON, so their path has to be read from the object, unlike
        // that of the other records.
        for (const Json& d : target.state.dimensions)
            EXPECT_TRUE(target.state._pdf_state.order.contains(from_utf8(d["pdf_path"].get<std::string>())))
                << c.what;
    }
}

TEST(PageExchange, ExportedPagesOpenAsAProjectAndImportIntoAnother)
{
    kelvoran::testing::TempHome home;
    SourceProject source;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("House pages 3,7.morv");
    save_project_file(path, exported_pages(source, {2, 6}));

    const ProjectFileRead read = read_project_file(path);
    ASSERT_TRUE(read.ok) << text(read.error);
    ProjectState opened;
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    // The error log goes to the temporary folder, and the options above turn off the lock and the
    // price book, to keep the opening to this test's own files.
    options.error_log_path = dir.filePath("errors.log");
    restore_project_payload(opened, read.payload, options);
    ASSERT_EQ(opened._pdf_state.order.size(), 1);
    const QString key = opened._pdf_state.order[0];
    ASSERT_NE(opened._pdf_state.document(key), nullptr);
    EXPECT_EQ(opened._pdf_state.document(key)->page_count(), 2);
    EXPECT_EQ(scale_for(opened._pdf_state, key), 48.5);
    ASSERT_EQ(opened.items.size(), 2u);
    // Opening re-sorts the items by category.
    std::set<QString> opened_names;
    for (const Item& item : opened.items)
        opened_names.insert(item.name);
    EXPECT_EQ(opened_names, (std::set<QString>{"Floor", "Sockets"}));
    EXPECT_EQ(opened.measurements.size(), 4u);
    EXPECT_EQ(opened.page_typical_factors[to_utf8(key + "||0")], 3);
    // Old page 7 became index 1 here because just two pages were taken, and its height comes back
    // under that index.
    EXPECT_EQ(opened.page_floor_heights.at(key + "||1"), 2.8);
    EXPECT_EQ(opened.earthworks.size(), 1u);
    EXPECT_EQ(opened.phases.size(), 1u);

    // The file read back, its PDFs opened, every page chosen and merged into another project.
    const EmbeddedDocs embedded = _embedded_docs_from_project_data(read.payload);
    ASSERT_EQ(embedded.docs.size(), 1u);
    // The chooser works on the payload that was read, not on the opened project, so the items are
    // still in the order of the file.
    const std::vector<PageChoice> rows = page_choices(read.payload, embedded.documents(), embedded.names);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].label, "Plan.pdf - page 1");
    // Both pages carry measurements and are therefore checked beforehand, which makes the
    // selection below take the whole file.
    EXPECT_TRUE(rows[0].checked && rows[1].checked);
    const ProjectPayload again =
        _filter_project_to_pages(read.payload, embedded.documents(), embedded.names,
                                 selection_of_choices(rows), "Imported pages from x");
    TargetProject target;
    const PagesMergeResult result = _append_project_payload(target.state, again);
    EXPECT_EQ(result.pages, 2);
    EXPECT_EQ(result.measurements, 4);
    // Floor matches the project's own item and Sockets is added, so two items remain and not
    // three.
    EXPECT_EQ(target.state.items.size(), 2u);
    // The project's own measurement is at 0, so index 2 is the second imported one, the wall of
    // page 7 that the opening belongs to.
    EXPECT_EQ(target.state.measurements.back().opening_link_mid, target.state.measurements[2].id);
}

TEST(PageExchange, ChooserChecksUsedPagesOrAllWhenNothingIsDrawn)
{
    const QByteArray bytes = numbered_pdf(3);
    const PdfDocument a = PdfDocument::open(bytes);
    const PdfDocument b = PdfDocument::open(numbered_pdf(2));
    const DocumentsByKey docs{{"embedded://A.pdf#1", &a}, {"embedded://B.pdf#2", &b}};
    Json data = Json::object({{"pdf_order", Json::array({"embedded://B.pdf#2", "gone"})}});
    std::vector<PageChoice> rows = page_choices(data, docs, {{"embedded://B.pdf#2", "Bee"}});
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].label, "Bee - page 1");
    EXPECT_EQ(rows[2].label, "A.pdf#1 - page 1");
    // No record names a page yet, so all are offered checked instead of none.
    for (const PageChoice& row : rows)
        EXPECT_TRUE(row.checked) << text(row.label);

    data["measurements"] =
        Json::array({Json::object({{"pdf_path", "embedded://A.pdf#1"}, {"page_index", 2}})});
    // The phase gives no page and counts for page 0 of its PDF. The dimension below has a page
    // that does not read and checks nothing, so B's second page stays unchecked.
    data["phases"] = Json::array({Json::object({{"pdf_path", "embedded://B.pdf#2"}})});
    data["dimensions"] =
        Json::array({Json::object({{"pdf_path", "embedded://B.pdf#2"}, {"page_index", "x"}})});
    rows = page_choices(data, docs, {});
    std::vector<bool> checked;
    for (const PageChoice& row : rows)
        checked.push_back(row.checked);
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false, false, true}));
    // The selection follows the order of the rows, B before A, and holds just the checked pages.
    EXPECT_EQ(selection_of_choices(rows),
              (PageSelection{{"embedded://B.pdf#2", {0}}, {"embedded://A.pdf#1", {2}}}));
}
