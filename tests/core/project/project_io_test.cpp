// The project file writer: the 61 keys and their order, what each carries, the file text against
// the JSON module's own, the write through a temporary file, the Base64 cache, and the normalisers.

#include "core/file_size_limit.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/model_fields.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_counts.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace kelvoran;

namespace {

// Builds a PDF of the given page count, with the same content stream on each page. Passing other
// content changes the bytes without changing the page count. The count is cast to an unsigned
// size, so a negative one would turn into a huge allocation.
QByteArray pdf_bytes(int pages, const QByteArray& content = {})
{
    std::vector<PdfPageSpec> specs(static_cast<std::size_t>(pages));
    for (auto& spec : specs)
        spec.content = content;
    return write_simple_pdf(specs);
}

// Returns the keys in the object's own iteration order. Comparing the result with a vector of
// names therefore checks the order and the absence of extra keys in one step.
std::vector<std::string> keys_of(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The unit follows from the type: Count gives pcs and any other type gives m², Linear included.
// Fields not set here keep the defaults of Item.
Item make_item(const QString& name, const QString& typ)
{
    Item item;
    item.name = name;
    item.typ = typ;
    item.unit = typ == QLatin1String("Count") ? QStringLiteral("pcs") : QStringLiteral("m²");
    return item;
}

// The item index is a position in the item list, not an id, and it is not checked here; the finish
// layer test passes 9 on purpose with a list of three items.
Measurement make_measurement(int id, int item_idx, const QString& pdf, const QString& typ, PointList points)
{
    Measurement m;
    m.id = id;
    m.item_idx = item_idx;
    m.pdf_path = pdf;
    m.typ = typ;
    m.points = std::move(points);
    return m;
}

// A project with something in every store the writer reads.
void fill_project(ProjectState& state)
{
    // The plan is registered before the section. Tests that call fill_project find the two keys
    // again as order.at(0) and order.at(1), so swapping these two calls would break them.
    const QString plan = add_pdf_bytes(state._pdf_state, pdf_bytes(2), QStringLiteral("Plan A.pdf")).key;
    const QString section =
        add_pdf_bytes(state._pdf_state, pdf_bytes(1, "0 0 m 10 10 l S"), QStringLiteral("Lõige B.pdf")).key;
    state._pdf_state.set_scale(plan, 48.5);
    state._pdf_state.set_rotation(section, 90);
    state.current_pdf = plan;
    state.current_page = 1;
    // The section's entry goes in before the plan's, the reverse of the registration order, and
    // EveryKeyCarriesItsStateValue expects to read them back in this same sequence.
    state.page_typical_factors =
        Json::object({{to_utf8(section + "||0"), 3.0}, {to_utf8(plan + "||1"), 2.0}});
    state.page_floor_heights[plan + "||0"] = 2.8;
    // The map is keyed by a pair of PDF key and page index, which the writer joins with two bars:
    // page 1 of the plan becomes the plan's key followed by ||1.
    state._render_dpi_map[{plan, 1}] = 300;

    // The padding around the name is deliberate: the payload must carry it trimmed, as "Maja õ".
    state.project_info = Json::object({{"project_name", "  Maja õ  "}, {"client", "Kliendi OÜ"}});
    state.classification = QStringLiteral("EVS");
    state.items = {make_item(QStringLiteral("Sein 150"), QStringLiteral("Wall")),
                   make_item(QStringLiteral("Põrand"), QStringLiteral("Area")),
                   make_item(QStringLiteral("Aken"), QStringLiteral("Count"))};
    // The nested object with an empty array must reach the payload unchanged, since the
    // subcomponents of an item are compared whole.
    state.items[0].subcomponents = {
        Json::object({{"name", "Kips"}, {"qty", 1.5}, {"nested", {{"a", Json::array()}}}})};
    state.items[1].color = Rgb{1, 2, 3};
    // Texts the file text must escape or carry as they are: quotes, controls, a pair of surrogates
    // and a lone one.
    state.items[0].evs_primary =
        QStringLiteral("Sein \"A\"\t\\ 𝄞 \x01") + QChar(0xD800) + QStringLiteral("end");

    // Ids run from 1 while item indices run from 0, so measurement 1 belongs to item 0. The
    // fractional point of the last one shows that coordinates are not rounded.
    state.measurements = {
        make_measurement(1, 0, plan, QStringLiteral("Wall"), {{0, 0}, {100, 0}}),
        make_measurement(2, 1, plan, QStringLiteral("Area"), {{0, 0}, {10, 0}, {10, 10}}),
        make_measurement(3, 2, section, QStringLiteral("Count"), {{5.25, 6.5}}),
    };
    // The holes appear in three states: measurement 0 leaves them unset, which is written as null,
    // this one has a single ring, and the last one has a list that is present but empty.
    state.measurements[1].holes = std::vector<PointList>{{{1, 1}, {2, 1}, {2, 2}}};
    // The link holds a measurement id. It is left unset on the other two, so that the null written
    // for an unset link can be checked on measurement 0.
    state.measurements[2].opening_link_mid = 1;
    state.measurements[2].holes = std::vector<PointList>{};
    state.measurements[0].value = 12.5;
    state.measurements[1].display_name = QStringLiteral("Tuba\n2 – €");
    // One above the highest id in use, so a measurement added later cannot collide with 1, 2 or 3.
    // The earthwork and phase counters below follow the same rule.
    state._next_measurement_id = 4;

    EarthworkMeasurement earthwork;
    earthwork.id = 1;
    earthwork.kind = QStringLiteral("excavation");
    earthwork.pdf_path = plan;
    earthwork.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The outline has four points and so edges 0 to 3. The writer must drop 7 as out of range and
    // the second 2 as a duplicate, leaving 2, 0 in the order given.
    earthwork.slope_segments = {2, 7, 2, 0};
    // Of these segments 9 lies outside the four edges and is dropped. The row has no unit, so the
    // writer supplies "m" for this edge row.
    earthwork.subcomponents = {Json::object({{"edge_feature", true}, {"segments", {1, 9}}})};
    state.earthworks.push_back(earthwork);
    state._next_earthwork_id = 2;

    Phase phase;
    phase.id = 1;
    phase.name = QStringLiteral("Etapp 1");
    phase.pdf_path = plan;
    phase.points = {{0, 0}, {5, 0}, {5, 5}};
    phase.color = Rgb{120, 160, 200};
    state.phases.push_back(phase);
    state._next_phase_id = 2;
    state._apartment_packages[1] = Json::object({{"name", "A1"}});

    // The first record has one point too many and the second one too few. The value 5.0 is the
    // distance from (0, 0) to (3, 4), but the writer carries it from the record and does not
    // compute it.
    state.dimensions = {Json::object({{"pdf_path", to_utf8(plan)},
                                      {"page_index", 0},
                                      {"points", {{0.0, 0.0}, {3.0, 4.0}, {9.0, 9.0}}},
                                      {"value_m", 5.0},
                                      {"label", "5.00 m"}}),
                        Json::object({{"pdf_path", to_utf8(plan)}, {"points", {{1.0, 1.0}}}})};
    state.review_notes = {Json::object({{"text", "Kontrolli"}})};
    state.project_email_log = {Json::object({{"to", "a@b.ee"}})};
    state.procurement_packages = {Json::object({{"name", "Aknad"}})};
    state.quantity_sets = {Json::object({{"id", "qs1"}})};
    state.budget_versions = {Json::object({{"name", "v1"}})};
    // The keys 2 and 10 sort differently as numbers and as text: as text, "10" would come first.
    // The expected payload lists 2 before 10.
    state._budget_overrides.edit()[2] = Json::object({{"price", 9.5}});
    state._budget_overrides.edit()[10] = Json::object({{"price", 1.0}});
    state._budget_code_overrides.edit()[QStringLiteral("211")] = Json::object({{"price", 2.0}});
    // A key of three parts, written as a single string joined with two bars: 1||Muu||tk. The list
    // key of the manual values below is joined in the same way, to a||b.
    state._budget_unmapped_overrides
        .edit()[{QStringLiteral("1"), QStringLiteral("Muu"), QStringLiteral("tk")}] =
        Json::object({{"qty", 3}});
    state._budget_manual_values.edit()[QStringList{QStringLiteral("a"), QStringLiteral("b")}] =
        Json::object({{"v", 1}});
    state._budget_manual_units_by_code.edit()[QStringLiteral("311")] = Json::object({{"unit", "m2"}});
    // The entry under "2" is a string where an object is expected, so the payload must keep just
    // the entry under "1".
    state._planyard_budget_mapping = Json::object({{"1", {{"level", 2}}}, {"2", "dropped"}});
    // A blank root code counts as unset: it is written as "1", the same value an empty project
    // gets.
    state._planyard_root_code = QStringLiteral("  ");
    state._budget_auto_comment = QStringLiteral("  kommentaar ");
    // This is a list position, here the item "Aken". In the payload it becomes a record of name,
    // type and class fields instead, while hidden earthworks below are stored by their id.
    state._hidden_items = {2};
    state._hidden_earthwork_ids = {1};
    // Given as Wall, Area but written sorted, as Area, Wall.
    state._measurement_label_tools = {QStringLiteral("Wall"), QStringLiteral("Area")};
}

// GoogleTest builds a new fixture object for each test, so the state starts out empty every time
// and nothing carries over. The home is declared before the state and is therefore created first
// and destroyed last.
class ProjectWriter : public ::testing::Test
{
protected:
    kelvoran::testing::TempHome home;
    ProjectState state;
};

} // namespace

// Pins the defaults of a project nobody has touched. A change to one of them changes what a new
// file contains, so it has to be made here as well.
TEST_F(ProjectWriter, EmptyProjectWritesEveryKeyInOrderWithEmptyValues)
{
    const Json payload = collect_project_data(state);
    const auto& expected = project_payload_keys();
    // An assertion that stops the test, because the reads below index a const object and rely on
    // the keys being there.
    ASSERT_EQ(keys_of(payload), std::vector<std::string>(expected.begin(), expected.end()));
    // The number is written out on purpose: adding a key to both the writer and its key list would
    // satisfy the comparison above, but not this line.
    EXPECT_EQ(payload.size(), 61u);
    // Even an empty project records that its walls carry their automatic marks.
    EXPECT_EQ(payload["auto_wall_marks"], Json(true));
    EXPECT_EQ(payload["pdfs"], Json::array());
    EXPECT_EQ(payload["pdf_order"], Json::array());
    EXPECT_EQ(payload["pdf_embedded"], Json::object());
    // No current PDF is written as null, not as an empty string.
    EXPECT_TRUE(payload["current_pdf"].is_null());
    EXPECT_EQ(payload["active_pricebook_name"], "Default");
    EXPECT_EQ(payload["planyard_root_code"], "1");
    EXPECT_EQ(payload["sublayer_code_format"], "zeros7");
    EXPECT_EQ(payload["performance_settings"],
              Json::parse(R"({"autosave_enabled":true,"auto_budget_refresh_enabled":true,
                              "auto_budget_refresh_mode":"auto"})"));
    EXPECT_EQ(payload["measurement_label_settings"], Json::parse(R"({"mode":"all","tools":[],"style":{}})"));
    EXPECT_EQ(keys_of(payload["phase_state"]),
              (std::vector<std::string>{"phases", "hidden_phases", "apartment_packages", "phase_batch",
                                        "next_phase_id"}));
    // The type is asked for directly because JSON values 0 and 0.0 compare equal, while their
    // texts differ. An integer here would alter the file without failing a comparison of values.
    EXPECT_TRUE(payload["planyard_budget_percent"].is_number_float());
    // The text form of an empty project: two-space indent, "key": value, [] and {} for empties.
    const std::string text = project_file_text(payload);
    // The 20 characters are the brace, the line break, two spaces, the quoted key of 14
    // characters, the colon and one space.
    EXPECT_EQ(text.substr(0, 20), "{\n  \"project_name\": ");
    // The closing brace right after the empty object shows that pdf_embedded is the last key.
    EXPECT_NE(text.find("\n  \"pdf_embedded\": {}\n}"), std::string::npos);
}

// Checks the payload against the values fill_project puts into the state. Many of those values are
// untidy on purpose, so the expected results show what the writer trims, drops, sorts or joins.
TEST_F(ProjectWriter, EveryKeyCarriesItsStateValue)
{
    fill_project(state);
    const QString plan = state._pdf_state.order.at(0);
    const QString section = state._pdf_state.order.at(1);
    const Json p = collect_project_data(state);

    EXPECT_EQ(p["project_name"], "Maja õ");
    EXPECT_EQ(p["custom_standard_rows"], Json::array());
    // The same list of keys is written under two names, and both have to follow the registry's
    // order.
    EXPECT_EQ(p["pdfs"], p["pdf_order"]);
    EXPECT_EQ(p["pdf_order"], Json::array({to_utf8(plan), to_utf8(section)}));
    EXPECT_EQ(p["current_pdf"], to_utf8(plan));
    EXPECT_EQ(p["current_page"], 1);
    EXPECT_EQ(p["scales"][to_utf8(plan)], 48.5);
    EXPECT_EQ(p["rotations"][to_utf8(section)], 90);
    // Stored order, not sorted: the alias lookup takes the first match in it.
    EXPECT_EQ(keys_of(p["page_typical_factors"]),
              (std::vector<std::string>{to_utf8(section + "||0"), to_utf8(plan + "||1")}));
    EXPECT_EQ(p["page_floor_heights"][to_utf8(plan + "||0")], 2.8);
    EXPECT_EQ(p["render_dpi_map"], Json::object({{to_utf8(plan + "||1"), 300}}));
    EXPECT_EQ(p["measurement_label_settings"]["tools"], Json::array({"Area", "Wall"}));

    ASSERT_EQ(p["items"].size(), 3u);
    // The expected names come from the model's own field table, so the record has to hold exactly
    // those fields in that order. The same check is made for measurements and earthworks.
    EXPECT_EQ(keys_of(p["items"][0]), field_names<Item>());
    EXPECT_EQ(p["items"][1]["color"], Json::array({1, 2, 3}));
    EXPECT_EQ(p["items"][0]["subcomponents"], Json::array({state.items[0].subcomponents[0]}));
    ASSERT_EQ(p["measurements"].size(), 3u);
    EXPECT_EQ(keys_of(p["measurements"][0]), field_names<Measurement>());
    EXPECT_TRUE(p["measurements"][0]["holes"].is_null());
    EXPECT_EQ(p["measurements"][1]["holes"], Json::parse("[[[1.0,1.0],[2.0,1.0],[2.0,2.0]]]"));
    EXPECT_EQ(p["measurements"][2]["points"], Json::parse("[[5.25,6.5]]"));
    EXPECT_EQ(p["measurements"][2]["opening_link_mid"], 1);
    EXPECT_TRUE(p["measurements"][0]["opening_link_mid"].is_null());

    // A one-point dimension is left out, a three-point one keeps its first two points.
    ASSERT_EQ(p["dimensions"].size(), 1u);
    EXPECT_EQ(p["dimensions"][0], Json::parse(R"({"pdf_path":")" + to_utf8(plan) +
                                              R"(","page_index":0,"points":[[0.0,0.0],[3.0,4.0]],
                                                 "value_m":5.0,"label":"5.00 m"})"));

    ASSERT_EQ(p["earthworks"].size(), 1u);
    EXPECT_EQ(keys_of(p["earthworks"][0]), field_names<EarthworkMeasurement>());
    EXPECT_EQ(p["earthworks"][0]["slope_segments"], Json::array({2, 0}));
    EXPECT_EQ(p["earthworks"][0]["subcomponents"][0]["segments"], Json::array({1}));
    EXPECT_EQ(p["earthworks"][0]["subcomponents"][0]["unit"], "m");
    EXPECT_EQ(p["next_earthwork_id"], 2);

    // The phases are written twice, at the top level and inside phase_state, and the two copies
    // must not drift apart.
    EXPECT_EQ(p["phases"], p["phase_state"]["phases"]);
    EXPECT_EQ(p["phases"][0], serialize_phase(state.phases[0]));
    EXPECT_EQ(p["apartment_packages"], Json::parse(R"({"1":{"name":"A1"}})"));
    EXPECT_EQ(p["hidden_phases"], Json::array());

    EXPECT_EQ(p["budget_overrides"], Json::parse(R"({"2":{"price":9.5},"10":{"price":1.0}})"));
    EXPECT_EQ(p["budget_unmapped_overrides"], Json::parse(R"({"1||Muu||tk":{"qty":3}})"));
    EXPECT_EQ(p["budget_manual_values"], Json::parse(R"({"a||b":{"v":1}})"));
    EXPECT_EQ(p["budget_manual_units_by_code"], Json::parse(R"({"311":{"unit":"m2"}})"));
    EXPECT_EQ(p["planyard_budget_mapping"], Json::parse(R"({"1":{"level":2}})"));
    EXPECT_EQ(p["planyard_root_code"], "1");
    EXPECT_EQ(p["budget_auto_comment"], "kommentaar");
    EXPECT_EQ(p["budget_versions"].size(), 1u);

    // Index 2 has become the identity of the item. Class fields that were never set are present as
    // empty strings, not left out.
    EXPECT_EQ(p["hidden_item_keys"],
              Json::parse(R"([{"name":"Aken","typ":"Count","evs_class":"","evs_code":""}])"));
    EXPECT_EQ(p["hidden_earthworks"], Json::array({1}));
    EXPECT_EQ(keys_of(p["item_display_groups"]), (std::vector<std::string>{"measurements", "earthworks"}));

    // Stops the test if a PDF is missing, since the reads below go into the section's record.
    ASSERT_EQ(keys_of(p["pdf_embedded"]), (std::vector<std::string>{to_utf8(plan), to_utf8(section)}));
    const Json& section_pdf = p["pdf_embedded"][to_utf8(section)];
    EXPECT_EQ(keys_of(section_pdf), (std::vector<std::string>{"name", "data"}));
    EXPECT_EQ(section_pdf["name"], "Lõige B.pdf");
    EXPECT_EQ(section_pdf["data"].get<std::string>(),
              (*state._pdf_state.bytes_of(section)).toBase64().toStdString());
}

TEST_F(ProjectWriter, CustomRowsOnlyForTheCustomStandardAndHiddenItemsInItemOrder)
{
    // The rows stay in the state the whole time; the classification alone decides whether they are
    // written. Switching from EVS to custom brings the same row into the payload.
    state.custom_standard_rows = {Json::object({{"code", "1"}})};
    state.classification = QStringLiteral("EVS");
    EXPECT_EQ(collect_project_data(state)["custom_standard_rows"], Json::array());
    state.classification = QStringLiteral("custom");
    EXPECT_EQ(collect_project_data(state)["custom_standard_rows"].size(), 1u);

    state.items = {make_item(QStringLiteral("A"), QStringLiteral("Area")),
                   make_item(QStringLiteral("B"), QStringLiteral("Area")),
                   make_item(QStringLiteral("C"), QStringLiteral("Area"))};
    // Written as 2, 0, but a std::set is walked in ascending order, so the identities come out in
    // item order: A, then C.
    state._hidden_items = {2, 0};
    Json keys = collect_project_data(state)["hidden_item_keys"];
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]["name"], "A");
    EXPECT_EQ(keys[1]["name"], "C");

    // Hidden by identity: the hidden item is followed through a reorder of the list.
    std::swap(state.items[0], state.items[1]);
    keys = collect_project_data(state)["hidden_item_keys"];
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]["name"], "A");
    EXPECT_EQ(keys[1]["name"], "C");
    // Collecting also updates the state. After the swap the list is B, A, C, so A has moved from 0
    // to 1 while C is still at 2, and the hidden set {0, 2} has become {1, 2}.
    EXPECT_EQ(state._hidden_items, (std::set<int>{1, 2}));
}

TEST_F(ProjectWriter, RegistryIsResyncedBeforeWriting)
{
    const QString plan = add_pdf_bytes(state._pdf_state, pdf_bytes(1), QStringLiteral("Plan.pdf")).key;
    const QString other = add_pdf_bytes(state._pdf_state, pdf_bytes(2), QStringLiteral("Other.pdf")).key;
    // An undo restore may leave the order without a loaded PDF and with a key that has no data.
    state._pdf_state.order = QStringList{QStringLiteral("embedded://Gone.pdf#000000000000"), other};
    // A negative rotation is stored to see it normalised: -90 must be written as 270.
    state._pdf_state.set_rotation(other, -90);
    const Json p = collect_project_data(state);
    // The key without data is dropped, the other PDF keeps its place, and the plan, which was
    // loaded but not listed, is added at the end.
    EXPECT_EQ(p["pdf_order"], Json::array({to_utf8(other), to_utf8(plan)}));
    // The order in the state is corrected too, not just the one in the payload, so the registry
    // and the file agree after a save.
    EXPECT_EQ(state._pdf_state.order, (QStringList{other, plan}));
    EXPECT_EQ(p["rotations"][to_utf8(other)], 270);
    EXPECT_EQ(p["pdf_embedded"].size(), 2u);
}

TEST_F(ProjectWriter, EmbeddedNameFallsBackToTheKeysLastComponent)
{
    const QString key = add_pdf_bytes(state._pdf_state, pdf_bytes(1), QStringLiteral("Plan.pdf")).key;
    state._pdf_state.set_display_name(key, QString());
    // With the display name cleared, the name comes from the key. What follows the scheme is its
    // last component, so the expected name is the key with that prefix cut off.
    EXPECT_EQ(collect_project_data(state)["pdf_embedded"][to_utf8(key)]["name"],
              to_utf8(key.mid(QStringLiteral("embedded://").size())));

    PdfState registry;
    registry.set_display_name(QStringLiteral("a/b\\c.pdf"), QString());
    // Both kinds of slash separate components, whatever the platform: cutting at the forward slash
    // alone would give b\c.pdf.
    EXPECT_EQ(embedded_pdf_name(registry, QStringLiteral("a/b\\c.pdf")), QStringLiteral("c.pdf"));
    // A key that ends in a slash has an empty last component, so a fixed name stands in for it.
    EXPECT_EQ(embedded_pdf_name(registry, QStringLiteral("folder/")), QStringLiteral("document.pdf"));
    // A display name that is set wins over both fallbacks.
    registry.set_display_name(QStringLiteral("folder/"), QStringLiteral("Named.pdf"));
    EXPECT_EQ(embedded_pdf_name(registry, QStringLiteral("folder/")), QStringLiteral("Named.pdf"));
}

TEST_F(ProjectWriter, MissingPdfDataTextNamesAtMostFiveKeys)
{
    QStringList keys;
    // Seven keys are two more than the message may name. The expected text ends after k5 with
    // nothing to show that k6 and k7 were cut.
    for (int i = 1; i <= 7; ++i)
        keys << QStringLiteral("k%1").arg(i);
    EXPECT_EQ(missing_pdf_data_text(keys),
              QStringLiteral("Project cannot be saved because PDF data is missing from the project state: "
                             "k1, k2, k3, k4, k5"));
    EXPECT_EQ(
        missing_pdf_data_text(keys.mid(0, 2)),
        QStringLiteral("Project cannot be saved because PDF data is missing from the project state: k1, k2"));
}

// --- Base64 and its cache ------------------------------------------------------------------------

TEST(ProjectBase64, MatchesStandardBase64ForEveryTailLength)
{
    // The bytes are compared before one is appended, so the loop checks lengths 0 to 69. That
    // covers the empty input and all three remainders of division by three, which decide the
    // padding.
    QByteArray bytes;
    for (int size = 0; size < 70; ++size) {
        EXPECT_EQ(base64_encode(bytes), bytes.toBase64().toStdString()) << "size " << size;
        // The sequence starts 13, 110, 207, 48. Values above 127, such as 207, are included
        // because they are negative where char is signed, which would upset a table lookup without
        // a cast to unsigned.
        bytes.append(static_cast<char>((size * 97 + 13) & 0xFF));
    }
}

TEST_F(ProjectWriter, EncodedPdfIsReusedUntilItsBytesOrNameChange)
{
    const QString key = add_pdf_bytes(state._pdf_state, pdf_bytes(1), QStringLiteral("Plan.pdf")).key;
    const std::string real = (*state._pdf_state.bytes_of(key)).toBase64().toStdString();
    // Each call runs a full collection, so it goes through the cache just as a save does. The
    // first call also creates the entry that the at() calls below need; without it they would
    // throw.
    auto written = [&] {
        return collect_project_data(state)["pdf_embedded"][to_utf8(key)]["data"].get<std::string>();
    };
    EXPECT_EQ(written(), real);

    // A marked cache entry proves the second write takes the cached text instead of encoding.
    PdfExportCacheEntry& cached = state._pdf_export_cache.at(key);
    // Just the text is replaced. The rest of the entry still describes the current PDF, so it
    // counts as valid, and the marker shows up wherever the cache is used.
    cached.data = std::make_shared<const std::string>("CACHED");
    EXPECT_EQ(written(), "CACHED");

    // Renaming re-encodes.
    state._pdf_state.set_display_name(key, QStringLiteral("Renamed.pdf"));
    EXPECT_EQ(written(), real);
    EXPECT_EQ(collect_project_data(state)["pdf_embedded"][to_utf8(key)]["name"], "Renamed.pdf");

    // Bytes of the same size but other content re-encode too (also when the buffer is not shared).
    state._pdf_export_cache.at(key).data = std::make_shared<const std::string>("CACHED");
    // A QByteArray copy shares its buffer with the registry until one of them is written to.
    // Detaching first gives this copy its own buffer, so the stored bytes remain as they were
    // until set_bytes.
    QByteArray changed = (*state._pdf_state.bytes_of(key));
    changed.detach();
    // The last byte becomes x, or y if it was x already, so it is sure to differ. The length stays
    // the same, which means a cache that compared sizes alone would return the marker.
    changed[changed.size() - 1] = changed.back() == 'x' ? 'y' : 'x';
    state._pdf_state.set_bytes(key, changed);
    EXPECT_EQ(written(), changed.toBase64().toStdString());

    // Equal content in a new buffer is still a reuse; a PDF that left the order leaves the cache.
    state._pdf_export_cache.at(key).data = std::make_shared<const std::string>("CACHED");
    // Constructing from a pointer and a size makes a deep copy. The content is equal but the
    // address is not, so the reuse has to rest on comparing content.
    QByteArray copy(changed.constData(), changed.size());
    state._pdf_state.set_bytes(key, copy);
    EXPECT_EQ(written(), "CACHED");
    // The check that the cache is empty comes after another collection, because the collection is
    // what drops entries of PDFs no longer in the order. Its result is not needed.
    remove_pdf(state._pdf_state, key);
    collect_project_data(state);
    EXPECT_TRUE(state._pdf_export_cache.empty());
}

TEST_F(ProjectWriter, BytesOfAnOpenDocumentAreStoredForTheNextWrite)
{
    const QString key = add_pdf_bytes(state._pdf_state, pdf_bytes(1), QStringLiteral("Plan.pdf")).key;
    const QByteArray bytes = (*state._pdf_state.bytes_of(key));
    // The PDF stays registered but its stored bytes are gone, which leaves the open document as
    // the source. The write must take the bytes from there and also put them back into the
    // registry, as the last check confirms.
    state._pdf_state.erase_bytes(key);
    const Json p = collect_project_data(state);
    EXPECT_EQ(p["pdf_embedded"][to_utf8(key)]["data"].get<std::string>(), bytes.toBase64().toStdString());
    EXPECT_EQ((*state._pdf_state.bytes_of(key)), bytes);
}

TEST_F(ProjectWriter, SnapshotSharesTheCachedTextsAndWritesTheSameFile)
{
    fill_project(state);
    const ProjectFileSnapshot snapshot = collect_project_snapshot(state);
    for (const auto& [key, entry] : snapshot.pdfs()) {
        // Compares addresses, not text: the snapshot and the cache must hold the very same string,
        // so taking a snapshot does not copy the Base64 of each PDF.
        EXPECT_EQ(entry.data.get(), state._pdf_export_cache.at(key).data.get());
        // The reduced payload keeps the record of each PDF but leaves its data empty. Such a
        // payload is good enough for counting, and the save further down must refuse it.
        EXPECT_EQ(snapshot.payload_without_pdf_data()["pdf_embedded"][to_utf8(key)]["data"], "");
    }
    const Json full = collect_project_data(state);
    EXPECT_EQ(snapshot.payload(), full);
    // The records are written straight from their fields; the text is still the JSON module's.
    EXPECT_EQ(snapshot.text(), dump_json(full));
    // Counting works on the snapshot as well as on the full payload, and the two ways must agree.
    EXPECT_EQ(snapshot.counts(), project_counts(full));
    EXPECT_EQ(snapshot.pdf_order(), state._pdf_state.order);
    // fill_project sets a scale on the plan alone; the section has none.
    EXPECT_EQ(snapshot.scales_set(), 1);

    // The shape for counts is never written in place of the project.
    EXPECT_EQ(project_counts(snapshot.payload_without_pdf_data()), project_counts(full));
    // The refusal is a ProjectSaveError, a different type from the FileWriteError that a failed
    // disk write raises. No file may appear at the target, not even an empty one.
    EXPECT_THROW(
        save_project_file(home.home_file(QStringLiteral("x.morv")), snapshot.payload_without_pdf_data()),
        ProjectSaveError);
    EXPECT_FALSE(QFile::exists(home.home_file(QStringLiteral("x.morv"))));
}

// --- The file text and the write -------------------------------------------------------------

TEST(ProjectFileText, IsExactlyTheJsonModulesText)
{
    // The malformed entries cover a lead byte followed by a space, an overlong form, an encoded
    // surrogate and a sequence cut off by the end of the string. The last entry puts a quote after
    // a long plain stretch, to check that a character needing an escape is still found there.
    const std::vector<std::string> strings = {
        "",
        "plain Base64+/=",
        "quote \" backslash \\ slash /",
        "controls \b\f\n\r\t \x01\x1f \x7f end",
        // The length comes from the literal itself, so that the NUL is kept and nothing past the end
        // is read.
        std::string("nul \0 inside", sizeof("nul \0 inside") - 1),
        "Põrand õäöü € 𝄞",
        "broken \xC3 utf8",
        "overlong \xC0\xAF and surrogate \xED\xA0\x80",
        "truncated at end \xE2\x82",
        "long plain run 0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnop\"x",
    };
    Json doc = Json::object();
    Json list = Json::array();
    for (const auto& s : strings)
        list.push_back(s);
    doc["strings"] = list;
    Json keyed = Json::object();
    // The same strings are used again as keys, since keys need the same escaping as values. This
    // includes the empty string.
    for (const auto& s : strings)
        keyed[s] = 1;
    doc["keys"] = keyed;
    // The edges of the number formats: the smallest signed and largest unsigned 64-bit integers,
    // negative zero, a subnormal double, and NaN and the infinities, for which JSON has no
    // notation. The expected text is whatever dump_json produces.
    doc["numbers"] = Json::array({0, -7, std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::uint64_t>::max(), 0.0, -0.0, 1.0, 0.1, 1e300,
                                  2.5e-310, 123456789.125, std::nan(""), HUGE_VAL, -HUGE_VAL});
    doc["flags"] = Json::array({true, false, nullptr});
    // Empty containers are nested inside others, including an array within an array, because they
    // are written as [] and {} without line breaks inside.
    doc["empty"] =
        Json::object({{"a", Json::array()}, {"o", Json::object()}, {"n", Json::array({Json::array()})}});
    doc["pdf_embedded"] = Json::object({{"k", {{"name", "n"}, {"data", "QUJD"}}}});
    EXPECT_EQ(project_file_text(doc), dump_json(doc));
    // The root need not be an object: bare scalars and empty containers have to match as well.
    for (const Json& scalar : {Json(1), Json("x"), Json(nullptr), Json::array(), Json::object()})
        EXPECT_EQ(project_file_text(scalar), dump_json(scalar));
}

TEST_F(ProjectWriter, WrittenFileReadsBackToTheSameBytes)
{
    fill_project(state);
    // Values that JSON cannot express are added to the filled project, so that the round trip
    // covers them too.
    state.review_notes.push_back(Json::object({{"x", std::nan("")}, {"y", -HUGE_VAL}}));
    const Json payload = collect_project_data(state);
    const std::string text = project_file_text(payload);
    EXPECT_EQ(text, dump_json(payload));
    const Json parsed = parse_json(text);
    // The texts are compared, not the values. A NaN is unequal even to itself, so comparing the
    // parsed document with the payload would fail although the file is right.
    EXPECT_EQ(project_file_text(parsed), text);
}

TEST_F(ProjectWriter, SaveReplacesTheTargetThroughATemporaryFile)
{
    // The path lies two folders deep, and the test does not create those folders itself before
    // saving.
    const QString path = home.home_file(QStringLiteral("sub/dir/project.morv"));
    const QDir folder = QFileInfo(path).absoluteDir();
    fill_project(state);
    const Json payload = collect_project_data(state);

    save_project_file(path, payload);
    EXPECT_EQ(kelvoran::testing::TempHome::read_all(path).toStdString(), project_file_text(payload));
    // Hidden files are listed too, so a leftover temporary whose name starts with a dot would also
    // be noticed.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("project.morv")});

    // Temporaries left over by saves killed an hour or more ago go with the next save; one written
    // just now may be another writer's under way and stays. The target is replaced.
    const QString killed = path + QStringLiteral(".0badf00d.tmp");
    const QString running = path + QStringLiteral(".1234abcd.tmp");
    const QString unrelated = path + QStringLiteral(".note.tmp");
    for (const QString& file : {killed, running, unrelated})
        kelvoran::testing::TempHome::write_text(file, "stale");
    {
        // The file has to be open for its time to be set, and this block closes it again before
        // the save tries to remove it.
        QFile old_file(killed);
        ASSERT_TRUE(old_file.open(QIODevice::ReadWrite));
        // 3700 seconds is just past the hour of 3600 after which a leftover temporary is removed.
        ASSERT_TRUE(old_file.setFileTime(QDateTime::currentDateTime().addSecs(-3700),
                                         QFileDevice::FileModificationTime));
    }
    // Dropping the item "Aken" gives a different project for the second save, so the comparison
    // below fails if the old content is still there. Two of the three items remain.
    state.items.pop_back();
    const ProjectFileSnapshot smaller = collect_project_snapshot(state);
    // This save takes the snapshot, while the first one took the JSON payload, so both forms are
    // tried on a real file.
    save_project_file(path, smaller);
    EXPECT_EQ(kelvoran::testing::TempHome::read_all(path).toStdString(), smaller.text());
    EXPECT_FALSE(QFile::exists(killed));
    EXPECT_TRUE(QFile::exists(running));
    EXPECT_TRUE(QFile::exists(unrelated));
    // The project file, the recent temporary and the unrelated note; the old temporary is gone and
    // the save has left none of its own.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden).size(), 3);
    EXPECT_EQ(parse_json(smaller.text())["items"].size(), 2u);
}

TEST_F(ProjectWriter, FailedSaveLeavesThePreviousFileWhole)
{
    const QString path = home.home_file(QStringLiteral("project.morv"));
    kelvoran::testing::TempHome::write_text(path, "previous");
#ifndef _WIN32
    // The write stops part way, as on a full disk: the cause is the system's, and nothing is left.
    fill_project(state);
    {
        // Writing past 64 bytes fails while this object lives, and the filled project is far
        // longer than that. The inner block ends the limit before the test writes files again
        // further down.
        kelvoran::testing::FileSizeLimit limit(64);
        try {
            save_project_file(path, collect_project_data(state));
            // Reached only if the save returns normally. It records a failure and does not throw,
            // so the handler below cannot swallow it.
            ADD_FAILURE() << "the save did not fail";
        } catch (const FileWriteError& failure) {
            // The message has to end with the system's own text for the error, so that the user
            // learns the cause and not merely that saving failed.
            EXPECT_TRUE(QString::fromUtf8(failure.what()).endsWith(QStringLiteral(": File too large")))
                << failure.what();
        }
    }
    EXPECT_EQ(kelvoran::testing::TempHome::read_all(path), QByteArray("previous"));
    // The pattern also matches names that continue after the project's name, which is the form the
    // temporaries take, so a half-written one would show up here.
    EXPECT_EQ(QFileInfo(path).absoluteDir().entryList({QStringLiteral("project.morv*")}, QDir::Files),
              QStringList{QStringLiteral("project.morv")});
#endif

    // Nor can a folder be replaced by the file.
    const QString folder = home.home_file(QStringLiteral("folder.morv"));
    // The file inside makes the folder non-empty, and its survival shows that the failed save did
    // not clear the folder away. On Windows the state is still empty here, because fill_project is
    // called in the block above.
    kelvoran::testing::TempHome::write_text(folder + QStringLiteral("/inside.txt"), "x");
    EXPECT_THROW(save_project_file(folder, collect_project_data(state)), FileWriteError);
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/inside.txt")));
}

// --- Normalisers -----------------------------------------------------------------------------

TEST(ProjectNormalisers, SegmentIndices)
{
    // With five edges: 2 is taken, "1" is read as a number, the second 2 is a duplicate, 7 and -1
    // are out of range, "x" and null are not numbers, 3.0 is a whole number and " 4 " is trimmed.
    // The result is 2, 1, 3, 4, in order of first appearance.
    const Json raw = Json::parse(R"([2, "1", 2, 7, "x", -1, 3.0, true, null, " 4 "])");
    EXPECT_EQ(normalize_segment_indices(raw, 5), (std::vector<int>{2, 1, 3, 4}));
    EXPECT_EQ(normalize_segment_indices(Json::parse(R"([2, "1", 2, 7, "x"])"), 5), (std::vector<int>{2, 1}));
    // Index 1 would be in range for a count of two, yet the result is empty: with so few edges no
    // segment is accepted.
    EXPECT_TRUE(normalize_segment_indices(Json::parse(R"([2, "1", 2, 7, "x"])"), 2).empty());
    // Input that is not a list gives no indices. An object is not searched for values, and the
    // string "1,2" on the next line is not split at its comma.
    EXPECT_TRUE(normalize_segment_indices(Json::parse(R"({"0": 1})"), 5).empty());
    EXPECT_TRUE(normalize_segment_indices(Json("1,2"), 5).empty());
    // The form for plain integers follows the same rules: with four edges the second 3 is a
    // duplicate and 5 is out of range.
    EXPECT_EQ(normalize_segment_indices(std::vector<int>{3, 3, 0, 5}, 4), (std::vector<int>{3, 0}));
}

TEST(ProjectNormalisers, EarthworkSubRows)
{
    // The leading 7 is not an object and is dropped, so the result is shifted by one: rows[0]
    // comes from the second entry here, and seven entries give six rows.
    const Json raw = Json::parse(R"json([
        7,
        {"basis": "earthwork_edge", "params": {"segments": [0, 0, 8, 2], "k": 1}, "unit": ""},
        {"edge_feature": true, "segments": [], "parameters": {"segments": [1]}, "params": "bad", "unit": "jm"},
        {"calculation_method": "Formation Fill (road)", "unit": "m2"},
        {"calc": "Length", "unit": " M3 "},
        {"calc": "length", "unit": "tk"},
        {"calculation_method": null, "calc": "volume", "unit": "m"}
    ])json");
    const std::vector<Json> rows = normalize_earthwork_subcomponents(raw, 4);
    ASSERT_EQ(rows.size(), 6u);
    // The segments 0, 0, 8, 2 are found under params and reduced to 0, 2 for four edges. The
    // reduced list is then written to the row itself, to params and to parameters, while other
    // entries such as k are kept.
    EXPECT_EQ(rows[0]["segments"], Json::array({0, 2}));
    EXPECT_EQ(rows[0]["params"], Json::parse(R"({"segments":[0,2],"k":1})"));
    EXPECT_EQ(rows[0]["parameters"], Json::parse(R"({"segments":[0,2]})"));
    EXPECT_EQ(rows[0]["edge_feature"], true);
    EXPECT_EQ(rows[0]["unit"], "m");
    // The row's own list is empty, so the one under parameters is used. Its params is a string,
    // which is replaced by an object holding the segments.
    EXPECT_EQ(rows[1]["segments"], Json::array({1}));
    EXPECT_EQ(rows[1]["params"], Json::parse(R"({"segments":[1]})"));
    // An edge row gets "m" only when its unit is empty; "jm" was given and stays.
    EXPECT_EQ(rows[1]["unit"], "jm");
    // Units are corrected by the calculation: the fill given in m2 becomes m³, and the length
    // given in M3 becomes m. The length given in tk keeps its unit, so not every mismatch is
    // replaced.
    EXPECT_EQ(rows[2]["unit"], "m³");
    EXPECT_EQ(rows[3]["unit"], "m");
    EXPECT_EQ(rows[4]["unit"], "tk");
    // calculation_method is present (null), so calc is not looked at.
    EXPECT_EQ(rows[5]["unit"], "m");
    EXPECT_TRUE(normalize_earthwork_subcomponents(Json::object(), 4).empty());
}

TEST(ProjectNormalisers, FinishLayerSourceLinks)
{
    std::vector<Item> items = {make_item(QStringLiteral("Wall"), QStringLiteral("Wall")),
                               make_item(QStringLiteral("Finish"), QStringLiteral("Wall")),
                               make_item(QStringLiteral("Line"), QStringLiteral("Linear"))};
    // Just item 1 is a finish layer, so measurements of the other items must keep their links
    // whatever these point to.
    items[1].wall_draw_mode = QStringLiteral("finish_layer");
    std::vector<Measurement> m = {
        make_measurement(1, 0, "p", QStringLiteral("Wall"), {}),
        make_measurement(2, 2, "p", QStringLiteral("Linear"), {}),
        make_measurement(3, 1, "p", QStringLiteral("Wall"), {}), // source: the wall of item 0
        make_measurement(4, 1, "p", QStringLiteral("Wall"), {}), // source: a Linear measurement
        make_measurement(5, 1, "p", QStringLiteral("Wall"), {}), // source: missing id
        make_measurement(6, 1, "p", QStringLiteral("Wall"), {}), // source: another finish layer
        make_measurement(7, 0, "p", QStringLiteral("Wall"), {}), // no finish layer: left alone
        make_measurement(8, 9, "p", QStringLiteral("Wall"), {}), // invalid item: left alone
    };
    // Positions run one behind the ids: m[2] is the measurement with id 3. The links hold ids, so
    // the 1 here means m[0].
    m[2].offset_source_mid = 1;
    m[3].offset_source_mid = 2;
    m[4].offset_source_mid = 99;
    // Id 3 exists and is of type Wall, but it belongs to the finish layer item itself, and a
    // finish layer cannot be the source of another.
    m[5].offset_source_mid = 3;
    m[6].offset_source_mid = 99;
    m[7].offset_source_mid = 99;
    // The result is the number of links cleared: m[3], m[4] and m[5].
    EXPECT_EQ(normalize_finish_layer_source_refs(items, m), 3);
    EXPECT_EQ(m[2].offset_source_mid, 1);
    EXPECT_FALSE(m[3].offset_source_mid);
    EXPECT_FALSE(m[4].offset_source_mid);
    EXPECT_FALSE(m[5].offset_source_mid);
    // The id 99 does not exist, but the link stays, because this measurement belongs to an
    // ordinary wall. The next one stays because its item index 9 is outside the list.
    EXPECT_EQ(m[6].offset_source_mid, 99);
    EXPECT_EQ(m[7].offset_source_mid, 99);
}

TEST(ProjectNormalisers, LegacyItemFields)
{
    // An old quantity of 12 switches the fixed quantity on, and the value, unit and source are
    // copied to the new fields with the unit trimmed. A count also gets its tool kind. The old
    // field itself is not removed.
    const Json count = migrate_legacy_item_fields(Json::parse(
        R"({"typ": "Count", "model_quantity": 12, "model_unit": " kg ", "model_source": "BIM"})"));
    EXPECT_EQ(count["use_fixed_quantity"], true);
    EXPECT_DOUBLE_EQ(count["fixed_quantity"].get<double>(), 12.0);
    EXPECT_EQ(count["fixed_unit"], "kg");
    EXPECT_EQ(count["fixed_source"], "BIM");
    EXPECT_EQ(count["tool_kind"], "budget_quantity");
    EXPECT_EQ(count["model_quantity"], 12);

    // The quantity is read from a string here. Fields of the new form that are already filled win:
    // the unit stays m2 although the old one says kg, and the tool kind stays normal.
    const Json area = migrate_legacy_item_fields(
        Json::parse(R"({"typ": "Area", "model_quantity": "5", "tool_kind": "normal", "fixed_unit": "m2",
                        "model_unit": "kg"})"));
    EXPECT_EQ(area["use_fixed_quantity"], true);
    EXPECT_DOUBLE_EQ(area["fixed_quantity"].get<double>(), 5.0);
    EXPECT_EQ(area["tool_kind"], "normal");
    EXPECT_EQ(area["fixed_unit"], "m2");

    // A set fixed quantity is not replaced; a count by its older "type" key with a fixed tool kind.
    const Json kept = migrate_legacy_item_fields(Json::parse(
        R"({"type": " Count ", "model_quantity": 3, "fixed_quantity": 7, "area_kind": "Fixed_Quantity"})"));
    EXPECT_EQ(kept["fixed_quantity"], 7);
    EXPECT_EQ(kept["tool_kind"], "budget_quantity");

    // The text "no" counts as false, and without a quantity there is nothing to carry over, so the
    // new flag is not added at all, not even as false.
    const Json flag_only =
        migrate_legacy_item_fields(Json::parse(R"({"typ": "Area", "use_model_quantity": "no"})"));
    EXPECT_FALSE(flag_only.contains("use_fixed_quantity"));
    // Input that is not an object gives an empty object, so callers can read fields from the
    // result without checking its type.
    EXPECT_EQ(migrate_legacy_item_fields(Json::array({1})), Json::object());
}

TEST(ProjectNormalisers, MorvPathAndProjectName)
{
    // Just the last suffix of the file name is exchanged, so my.project.v2.json keeps its v2. A
    // dot in a folder name does not count, nor does the leading dot of .hidden, and in both cases
    // the new suffix is appended.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/a/b/project.json", "/a/b/project.morv"},
        {"/a/b/project.klv", "/a/b/project.morv"},
        {"/a/b/my.project.v2.json", "/a/b/my.project.v2.morv"},
        {"/a/b.c/project", "/a/b.c/project.morv"},
        {"/a/.hidden", "/a/.hidden.morv"},
        {"relative.morv", "relative.morv"},
        {"C:\\plans\\site.klv", "C:\\plans\\site.morv"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(make_morv_path(path), expected) << path.toStdString();
        // Despite its name this function gives the .morv path as well, so its callers never get
        // the older suffix.
        EXPECT_EQ(make_klv_path(path), expected);
    }
    EXPECT_EQ(project_name(Json::parse(R"({"project_name": "  Maja  "})")), QStringLiteral("Maja"));
    // A null name and a payload that is not an object both give an empty name instead of an error.
    EXPECT_EQ(project_name(Json::parse(R"({"project_name": null})")), QString());
    EXPECT_EQ(project_name(Json::array({"x"})), QString());
}

TEST(ProjectNormalisers, DimensionRecords)
{
    // No record comes back when there are fewer than two points, when a coordinate is not a
    // number, or when the input is not an object.
    EXPECT_FALSE(serialize_dimension(Json::parse(R"({"points": [[1, 2]]})")));
    EXPECT_FALSE(serialize_dimension(Json::parse(R"({"points": [[1, 2], ["a", 3]]})")));
    EXPECT_FALSE(serialize_dimension(Json::array()));
    // The text "4" is accepted as a coordinate and stored as 4.0. Missing fields are filled with
    // defaults, so value_m is 0.0 even though the points are apart, and the unknown key is
    // dropped.
    const auto stored = serialize_dimension(Json::parse(R"({"points": [[1, 2], [3, "4"]], "extra": 1})"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, Json::parse(R"({"pdf_path":"","page_index":0,"points":[[1.0,2.0],[3.0,4.0]],
                                       "value_m":0.0,"label":""})"));
    EXPECT_EQ(dimension_from_json(*stored), (DimensionRecord{{}, 0, {1, 2}, {3, 4}, 0.0, {}}));
}

// --- Through the reader ----------------------------------------------------------------------

TEST_F(ProjectWriter, WriteReadWriteGivesTheSameBytes)
{
    fill_project(state);
    const std::string first = collect_project_snapshot(state).text();
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    // One round trip: the text is parsed, restored into the given state and collected again. Each
    // call below gets a new state, so nothing left from an earlier one can hide a value that was
    // not read.
    auto reopen = [&](const std::string& text, ProjectState& into) {
        restore_project_payload(into, parse_json(text), options);
        return collect_project_snapshot(into).text();
    };

    // The first open brings the project into its canonical form: the item list sorted (and every
    // stored index with it) and the project information with all its keys. Nothing else changes.
    ProjectState once;
    const std::string second = reopen(first, once);
    const Json a = parse_json(first);
    const Json b = parse_json(second);
    // Checks the order as well, and stops the test on a difference, because the loop below looks
    // up the first file's keys in the second.
    ASSERT_EQ(keys_of(b), keys_of(a));
    // The hidden items stay in the comparison although the list is sorted on opening: they are
    // written by identity, so a new position does not alter them. The three skipped keys are still
    // covered in part by the counts below.
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (it.key() == "items" || it.key() == "measurements" || it.key() == "project_info")
            continue;
        EXPECT_EQ(b[it.key()], it.value()) << it.key();
    }
    EXPECT_EQ(project_counts(b), project_counts(a));

    // From then on a write, a read and a write give the very same bytes.
    ProjectState twice;
    // The texts are compared inside EXPECT_TRUE, so a failure does not print both files with their
    // embedded PDFs.
    EXPECT_TRUE(reopen(second, twice) == second);
}
