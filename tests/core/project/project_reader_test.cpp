// Opening a project file on a state object: the round trip with the writer, bad input, the retry
// without phase data, the PDF-key and measurement-id remaps, and the faults the open must not
// have (a failed file kept as the save target, a lossy open lowering the autosave baseline, a
// viewer file taking over an existing project, the price book replaced without a backup, the
// project's templates and reference objects written into the user's files).

#include "kelvoran/base/config.h"
#include "kelvoran/items/item_order.h"
#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/pdf_writer.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_lock.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/page_factors.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>

namespace kelvoran {
namespace {

using testing::TempHome;

// Short form for literals in the tests. The parser behind it also takes the tokens NaN and
// Infinity, which strict JSON does not have and some payloads below use.
Json parse(const char* text)
{
    return parse_json(text);
}

// Both pages are the same size and carry the same drawing. A different mark gives different bytes,
// and since a PDF's key is made from its name and bytes, tests can ask for equal or distinct
// documents.
QByteArray two_page_pdf(const QByteArray& mark = "0 0 m 100 100 l S")
{
    return write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, mark}, PdfPageSpec{{0, 0, 612, 792}, 0, mark}});
}

// The form in which a project file carries a PDF: its name and its bytes as Base64 text, stored
// under the PDF's key in pdf_embedded.
Json embedded_entry(const QString& name, const QByteArray& bytes)
{
    return Json::object({{"name", to_utf8(name)}, {"data", bytes.toBase64().toStdString()}});
}

// With MORVALEN_FUZZ_CORPUS_DIR set, every project file a test opens is also kept there: the seed
// corpus of the project reader's fuzz target (see fuzz/README.md).
void keep_for_fuzz_corpus(const QString& path)
{
    const QString corpus = qEnvironmentVariable("MORVALEN_FUZZ_CORPUS_DIR");
    if (corpus.isEmpty())
        return;
    // The number keeps files of the same name apart and in the order they were opened. The
    // bad-input test writes bad.morv once per case, which gives 001-bad.morv, 002-bad.morv and so
    // on.
    static int counter = 0;
    const QByteArray bytes = TempHome::read_all(path);
    const QString name =
        QStringLiteral("%1-%2").arg(++counter, 3, 10, QLatin1Char('0')).arg(QFileInfo(path).fileName());
    TempHome::write_text(QDir(corpus).filePath(name), bytes);
}

// Every test gets a temporary home of its own, so project files, locks, the price book and the
// error log of one test do not reach another.
class ProjectReader : public ::testing::Test
{
protected:
    QString file(const QString& name) const { return home_.home_file(name); }
    // Files written through here are also offered to the fuzz corpus. Tests that write with
    // TempHome::write_text directly, such as those with very large texts, stay out of it.
    QString write_bytes(const QString& name, const QByteArray& bytes) const
    {
        const QString path = TempHome::write_text(file(name), bytes);
        keep_for_fuzz_corpus(path);
        return path;
    }
    QString write_payload(const QString& name, const Json& payload) const
    {
        return write_bytes(name, QByteArray::fromStdString(dump_json(payload)));
    }

    // A state that already holds a project of its own, to see whether a refused open leaves it be.
    static void hold_previous_project(ProjectState& state)
    {
        Item item;
        item.name = QStringLiteral("Previous");
        item.typ = QStringLiteral("Area");
        item.unit = QStringLiteral("m²");
        state.items.push_back(item);
        state.project_save_path = QStringLiteral("/elsewhere/previous.morv");
        // Set to true so that a refused open which wrongly cleared the flag would be noticed;
        // false is also what a finished open leaves behind.
        state._has_unsaved_changes = true;
    }

    TempHome home_;
};

// ---- The round trip with the writer -------------------------------------------------------------

void build_canonical_project(ProjectState& state)
{
    // Fills the state with something in nearly every part the writer knows, because the round-trip
    // test can only notice a lost field if that field holds a value. Add a line here when the
    // project file gains a field. The keys of both PDFs are kept, since later records refer to the
    // documents by key.
    const QString a = add_pdf_bytes(state._pdf_state, two_page_pdf(), QStringLiteral("Plan A.pdf")).key;
    const QString b =
        add_pdf_bytes(state._pdf_state, two_page_pdf("0 0 m 50 20 l S"), QStringLiteral("Floor #2.pdf")).key;
    state._pdf_state.set_scale(a, 41.5);
    // A scale of 0 is put in on purpose: it must come back as a stored 0 and not be taken for a
    // missing value.
    state._pdf_state.set_scale(b, 0.0);
    state._pdf_state.set_rotation(b, 90);
    state.current_pdf = b;
    state.current_page = 1;
    // The typical factors are JSON with UTF-8 keys, while the floor heights are a map with QString
    // keys. Both use page_factor_key, which joins the PDF's key and the page index.
    state.page_typical_factors[to_utf8(page_factor_key(a, 1))] = 2.0;
    state.page_floor_heights[page_factor_key(b, 0)] = 3.2;
    state._render_dpi = 300;
    state._render_dpi_map[{a, 1}] = 150;

    state.project_info = Json::object();
    for (const char* key :
         {"project_name", "project_address", "client_name", "client_email", "client_phone", "user_name",
          "user_role", "user_email", "user_phone", "email_signature", "email_signature_image_name",
          "email_signature_image_mime", "email_signature_image_data", "email_signature_image_width"})
        state.project_info[key] = "";
    state.project_info["project_name"] = "Round trip ÄÖ";
    // NaN and Infinity have no place in strict JSON but do occur in project files, so writer and
    // reader have to carry them through.
    state.quote_state = parse(R"({"markup": NaN, "rows": [{"a": Infinity}]})");
    state.project_email_log = {parse(R"({"to": "x@example.com"})")};
    state.procurement_packages = {parse(R"({"id": "p1", "name": "Windows"})")};
    state.quantity_sets = {parse(R"({"id": "qs1", "name": "Stairs"})")};
    state.reference_objects = {parse(R"({"id": "r1", "name": "School"})")};
    state.review_notes = {parse(R"({"text": "Check"})")};
    state.budget_versions = {parse(R"({"name": "v1"})")};
    state.construction_types = {parse(R"({"name": "Wall type 1"})")};
    // The rules go in already normalized. The round trip compares bytes, so a reopen that
    // normalizes them again must find nothing to change.
    state.material_price_rules =
        normalize_price_rules(parse(R"([{"match": "brick", "unit": "m²", "price": 12.5}])"));
    state.labor_price_rules =
        normalize_price_rules(parse(R"([{"match": "laying", "unit": "m²", "price": 4.0}])"));

    Item floor;
    floor.name = QStringLiteral("Floor");
    floor.typ = QStringLiteral("Area");
    floor.unit = QStringLiteral("m²");
    floor.subcomponents = {parse(R"({"name": "Screed", "unit": "m²", "quantity": 1.0})")};
    Item wall;
    wall.name = QStringLiteral("Outer wall");
    wall.typ = QStringLiteral("Wall");
    wall.unit = QStringLiteral("m²");
    wall.height = 2.8;
    state.items = {floor, wall};
    // One measurement per item, on different PDFs and pages, so that a mix-up of item index, PDF
    // or page shows. The fields begin with the id, the item index, the PDF key and the page index.
    state.measurements = {
        Measurement{1, 0, a, 0, QStringLiteral("Area"), {{0, 0}, {100, 0}, {100, 80}}, 12.5},
        Measurement{2, 1, b, 1, QStringLiteral("Wall"), {{0, 0}, {300, 0}}, 3.0},
    };
    // One above the highest id in use, which is 2. The other counters follow the same rule: 5
    // after earthwork 4, and 2 after phase 1.
    state._next_measurement_id = 3;
    // The hidden wall is recorded twice, by its uid and by its index in the list. Both have to
    // name the same item.
    state._hidden_item_ids = {state.items[1].uid()};
    state._hidden_items = {1};

    EarthworkMeasurement pit;
    pit.id = 4;
    pit.kind = QStringLiteral("excavation");
    pit.name = QStringLiteral("Pit");
    pit.pdf_path = a;
    pit.points = {{0, 0}, {10, 0}, {10, 10}};
    pit.slope_segments = {0, 2};
    state.earthworks = {pit};
    state._next_earthwork_id = 5;
    state._hidden_earthwork_ids = {4};
    state.dimensions = {parse(R"({"pdf_path": "", "page_index": 0, "points": [[1.0, 2.0], [3.0, 4.0]],
                                  "value_m": 2.5, "label": "2.50 m"})")};
    // Filled in afterwards because the key depends on the PDF's bytes and cannot stand in the
    // literal.
    state.dimensions[0]["pdf_path"] = to_json(a);

    Phase phase;
    phase.id = 1;
    phase.name = QStringLiteral("Stage 1");
    phase.pdf_path = a;
    phase.points = {{0, 0}, {50, 0}, {50, 50}};
    phase.color = Rgb{120, 160, 200};
    state.phases = {phase};
    state._next_phase_id = 2;
    // Keyed by phase id, here that of Stage 1. Packages belong to the phase data, which an open
    // may have to leave out.
    state._apartment_packages[1] = parse(R"({"Finishes": "A"})");

    state._budget_overrides.edit()[0] = parse(R"({"_key_norm": ["1", "floor", "m2"], "price": 3.0})");
    state._budget_code_overrides.edit()[QStringLiteral("21")] = parse(R"({"manual_price": true})");
    state._budget_unmapped_overrides
        .edit()[{QStringLiteral("21"), QStringLiteral("Old"), QStringLiteral("m")}] =
        parse(R"({"price": 1.0})");
    state._manual_budget_rows = JsonList{parse(R"({"code": "9", "name": "Site"})")};
    state._budget_manual_values.edit()[{QStringLiteral("21"), QStringLiteral("x")}] = 4.0;
    state._budget_manual_units_by_code.edit()[QStringLiteral("21")] = parse(R"({"material_unit": 2.0})");
    state._planyard_budget_mapping = parse(R"({"21": {"target": "A"}})");
    state._planyard_root_enabled = true;
    state._measurement_label_mode = QStringLiteral("tools");
    state._measurement_label_tools = {QStringLiteral("Area")};
    // The Floor item's group; opening keeps only groups of items the project holds.
    state._measurement_item_groups = parse(R"({"Floor||Area||||": "g"})");
    state._measurement_item_group_order = {QStringLiteral("g")};
}

TEST_F(ProjectReader, RoundTripWithTheWriterGivesIdenticalBytes)
{
    // Writes a full project, opens it in a second state and writes that again. Comparing the two
    // texts covers every field the writer puts out without naming them one by one.
    ProjectState original;
    build_canonical_project(original);
    // The open sorts the items; a project in sorted order must come back as it was.
    rebuild_items_sorted(original);
    // The text is the reference for the comparison at the end. It is parsed again for saving, so
    // the file on disk is made from the very text that the reopened project is compared with.
    const std::string first = project_file_text(collect_project_data(original));
    const QString path = file(QStringLiteral("House.morv"));
    save_project_file(path, parse_json(first));
    keep_for_fuzz_corpus(path);

    auto reopened = std::make_unique<ProjectState>();
    // Default options, so this open also takes the lock; the test has to release it at the end.
    const ProjectOpenResult result = open_project_file(*reopened, path);
    ASSERT_EQ(result.status, OpenStatus::Opened) << result.box.text.toStdString();
    EXPECT_EQ(result.box.kind, OpenBox::Kind::None);
    EXPECT_TRUE(result.status_text.isEmpty());
    EXPECT_EQ(reopened->project_save_path, path);
    EXPECT_FALSE(reopened->_has_unsaved_changes);
    EXPECT_EQ(reopened->_project_lock_target, canonical_project_path(path));
    EXPECT_EQ(reopened->_pdf_state.document_count(), 2u);
    // After an open without losses, the baseline the autosave compares with equals the counts just
    // loaded. The lossy case further down shows where the two part.
    EXPECT_EQ(reopened->_last_autosave_counts, result.report.loaded_counts);
    EXPECT_EQ(reopened->_last_autosave_pdf_order, reopened->_pdf_state.order);

    const std::string second = project_file_text(collect_project_data(*reopened));
    EXPECT_EQ(first, second);
    // Equal texts alone would also pass if both had lost the value, so the NaN token is looked for
    // in its own right.
    EXPECT_NE(first.find("\"markup\": NaN"), std::string::npos);
    release_project_lock(*reopened);
}

// ---- Bad input ------------------------------------------------------------------------------------

TEST_F(ProjectReader, BadInputGivesOpenErrorOrOpenWarningAndNeverHalfAProject)
{
    const QByteArray pdf = two_page_pdf();
    // One hundred thousand opening brackets. A parser that calls itself for each level could run
    // out of stack here, so the file has to be refused as an ordinary error.
    std::string deep(100000, '[');
    struct Case
    {
        const char* what;
        QByteArray bytes;
        OpenStatus status;
        OpenBox::Kind box;
        const char* title;
    };
    // The cases fall into groups by where the fault is met. Text that does not parse, or whose top
    // level is no object, is refused. A wrong type in ordinary data fails the open. A wrong type
    // that sits only in phase data costs the phases alone. Odd numbers and junk records are
    // tolerated without a message.
    const std::vector<Case> cases{
        {"empty file", "", OpenStatus::Refused, OpenBox::Kind::Critical, "Open error"},
        {"truncated", R"({"items": [{"name": "A", "typ")", OpenStatus::Refused, OpenBox::Kind::Critical,
         "Open error"},
        {"not UTF-8", "{\"project_name\": \"\xff\xfe\"}", OpenStatus::Refused, OpenBox::Kind::Critical,
         "Open error"},
        {"not JSON", "Morvalen project", OpenStatus::Refused, OpenBox::Kind::Critical, "Open error"},
        {"an array", "[1, 2, 3]", OpenStatus::Refused, OpenBox::Kind::Critical, "Open error"},
        {"nested too deeply", QByteArray::fromStdString(deep), OpenStatus::Refused, OpenBox::Kind::Critical,
         "Open error"},
        {"items of the wrong type", R"({"items": null})", OpenStatus::Failed, OpenBox::Kind::Critical,
         "Open error"},
        {"render dpi no number", R"({"render_dpi": "high"})", OpenStatus::Failed, OpenBox::Kind::Critical,
         "Open error"},
        {"a scale no number", R"({"scales": {"k": [1]}})", OpenStatus::Failed, OpenBox::Kind::Critical,
         "Open error"},
        {"pdf_embedded a list", R"({"pdf_embedded": []})", OpenStatus::Failed, OpenBox::Kind::Critical,
         "Open error"},
        {"hidden phase no number", R"({"hidden_phases": ["x"]})", OpenStatus::OpenedWithoutPhases,
         OpenBox::Kind::Warning, "Open warning"},
        {"apartment key no number", R"({"apartment_packages": {"a": {}}})", OpenStatus::OpenedWithoutPhases,
         OpenBox::Kind::Warning, "Open warning"},
        {"absurd numbers", R"({"current_page": 1e300, "render_dpi": -1e300, "next_earthwork_id": 1e300,
            "rotations": {"k": 99999999999999999999}})",
         OpenStatus::Opened, OpenBox::Kind::None, ""},
        {"Base64 that does not decode", R"({"pdf_embedded": {"embedded://a.pdf#000000000000":
            {"name": "a.pdf", "data": "@@@ not base64 @@@"}}})",
         OpenStatus::Opened, OpenBox::Kind::None, ""},
        {"measurements of junk", R"({"items": [{"name": "A", "typ": "Area", "unit": "m2"}],
            "measurements": [1, "x", null, {"id": "?", "item_idx": 1e99}, {"item_idx": 0, "points": "x"}]})",
         OpenStatus::Opened, OpenBox::Kind::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write_bytes(QStringLiteral("bad.morv"), c.bytes);
        // A new state per case, already holding a project, so that the checks can tell "left as it
        // was" from "emptied".
        ProjectState state;
        hold_previous_project(state);
        OpenOptions options;
        options.take_lock = false;
        const ProjectOpenResult result = open_project_file(state, path, options);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.box.kind, c.box);
        EXPECT_EQ(result.box.title, QString::fromLatin1(c.title));
        // The status tells what may have happened to the state. Refused means it was never
        // touched. Failed means the old project was already cleared, so the state must be empty
        // and have no save path. The default branch covers both kinds of successful open.
        switch (c.status) {
        case OpenStatus::Refused:
            EXPECT_FALSE(result.box.text.isEmpty());
            ASSERT_EQ(state.items.size(), 1u);
            EXPECT_EQ(state.items[0].name, QStringLiteral("Previous"));
            EXPECT_EQ(state.project_save_path, QStringLiteral("/elsewhere/previous.morv"));
            EXPECT_TRUE(state._has_unsaved_changes);
            break;
        case OpenStatus::Failed:
            EXPECT_TRUE(result.box.text.startsWith(QStringLiteral("Project failed to open:\n")));
            EXPECT_TRUE(state.items.empty());
            // Without a save path, a later save cannot put the now empty project over the file
            // that failed to open.
            EXPECT_FALSE(state.project_save_path.has_value());
            break;
        default:
            EXPECT_EQ(state.project_save_path, path);
            EXPECT_FALSE(state._has_unsaved_changes);
            break;
        }
    }

    // Absurd numbers are held where they can do no harm.
    {
        // Index 12, counted from zero, is the case "absurd numbers". Putting a case in front of it
        // means changing this index.
        const QString path = write_bytes(QStringLiteral("absurd.morv"), cases[12].bytes);
        ProjectState state;
        OpenOptions options;
        options.take_lock = false;
        ASSERT_TRUE(open_project_file(state, path, options).opened());
        // 1e300 does not fit an int and is held at the largest one. The next earthwork id, by
        // contrast, falls back to 1, and the rotation ends up between 0 and 359.
        EXPECT_EQ(state.current_page, std::numeric_limits<int>::max());
        EXPECT_EQ(state._next_earthwork_id, 1);
        EXPECT_GE(state._pdf_state.rotations().at(QStringLiteral("k")), 0);
        EXPECT_LT(state._pdf_state.rotations().at(QStringLiteral("k")), 360);
    }

    // Bytes MuPDF refuses stay in the project as bytes without a document.
    {
        // One entry decodes to bytes that are no PDF, the other is a real one. The first must not
        // keep the second from loading.
        Json payload = Json::object();
        payload["pdf_embedded"][std::string("embedded://junk.pdf#000000000000")] =
            embedded_entry(QStringLiteral("junk.pdf"), QByteArray("this is no PDF at all"));
        payload["pdf_embedded"][std::string("embedded://Plan.pdf#111111111111")] =
            embedded_entry(QStringLiteral("Plan.pdf"), pdf);
        ProjectState state;
        OpenOptions options;
        options.take_lock = false;
        ASSERT_TRUE(
            open_project_file(state, write_payload(QStringLiteral("junk.morv"), payload), options).opened());
        EXPECT_EQ(state._pdf_state.order.size(), 2);
        EXPECT_TRUE(state._pdf_state.has_bytes(state._pdf_state.order[0]) &&
                    state._pdf_state.has_bytes(state._pdf_state.order[1]));
        // Two PDFs are listed and have bytes, but only one has an open document. Code that walks
        // the order therefore cannot take a document for granted.
        EXPECT_EQ(state._pdf_state.document_count(), 1u);
        EXPECT_TRUE(state._pdf_state.has_document(QStringLiteral("embedded://Plan.pdf#111111111111")));
    }
}

TEST_F(ProjectReader, RefusedFileKeepsThePreviousProjectAndItsLock)
{
    ProjectState state;
    // Opened with default options, so the state holds a real lock on A, which the refused open of
    // B then puts at risk.
    const QString previous = write_payload(QStringLiteral("A.morv"), parse(R"({"project_name": "A",
        "items": [{"name": "Kept", "typ": "Area", "unit": "m2"}]})"));
    ASSERT_TRUE(open_project_file(state, previous).opened());
    const auto lock_path = state._project_lock_path;
    // Asserted and not merely expected, because the path is dereferenced in the checks that
    // follow.
    ASSERT_TRUE(lock_path && QFileInfo::exists(*lock_path));

    // The text breaks off inside a list, so the file is refused while being read, before any lock
    // for it is tried.
    const QString junk = write_bytes(QStringLiteral("B.morv"), "{\"items\": [");
    const ProjectOpenResult result = open_project_file(state, junk);
    EXPECT_EQ(result.status, OpenStatus::Refused);
    EXPECT_EQ(state._project_lock_path, lock_path);
    EXPECT_TRUE(QFileInfo::exists(*lock_path));
    EXPECT_FALSE(QFileInfo::exists(project_lock_file_path(junk))) << "no lock for a file that was refused";
    EXPECT_EQ(state.project_save_path, previous);
    ASSERT_EQ(state.items.size(), 1u);
    EXPECT_EQ(state.items[0].name, QStringLiteral("Kept"));
    release_project_lock(state);
}

// An open over a large project keeps nothing of it (its records, its encoded PDFs), and nothing of
// the new one goes with it.
TEST_F(ProjectReader, AnOpenOverALargeProjectKeepsNothingOfItAndAllOfTheNewOne)
{
    OpenOptions options;
    options.take_lock = false;
    // The first project has kinds of records that the second lacks, above all an earthwork.
    // Anything of A that is not cleared would show up in B.
    Json large = parse(R"({"project_name": "A", "items": [{"name": "Old wall", "typ": "Wall", "unit": "m2"}],
        "earthworks": [{"id": 4, "kind": "excavation", "name": "Old pit", "pdf_path": "", "page_index": 0,
                        "points": [[0, 0], [5, 0], [5, 5]]}]})");
    Json walls = Json::array();
    // All walls belong to item 0. In B, item 0 is an area, so a leftover wall would hang on the
    // wrong item.
    for (int id = 1; id <= 1500; ++id) {
        walls.push_back(Json::object({{"id", id}, {"item_idx", 0}, {"pdf_path", ""}, {"page_index", 0},
                                      {"typ", "Wall"}, {"points", parse("[[0, 0], [10, 0]]")}, {"value", 5}}));
    }
    large["measurements"] = std::move(walls);
    ProjectState state;
    ASSERT_TRUE(open_project_file(state, write_payload(QStringLiteral("A.morv"), large), options).opened());
    // Makes sure that A really was loaded; otherwise finding nothing of it later would prove
    // nothing.
    ASSERT_EQ(state.measurements.size(), 1500u);
    ASSERT_EQ(state.earthworks.size(), 1u);
    // What a write of A left for the next one.
    state._pdf_export_cache[QStringLiteral("a.pdf")] =
        PdfExportCacheEntry{QByteArray("%PDF-a"), QStringLiteral("a.pdf"), nullptr};

    const ProjectOpenResult result =
        open_project_file(state, write_payload(QStringLiteral("B.morv"), parse(R"({"project_name": "B",
        "items": [{"name": "New area", "typ": "Area", "unit": "m2"}, {"name": "New count", "typ": "Count", "unit": "pcs"}],
        "measurements": [
            {"id": 1, "item_idx": 0, "pdf_path": "", "page_index": 0, "typ": "Area", "points": [[0, 0], [4, 0], [4, 4]], "value": 8},
            {"id": 2, "item_idx": 1, "pdf_path": "", "page_index": 0, "typ": "Count", "points": [[1, 1]], "value": 1}
        ]})")),
                          options);
    ASSERT_TRUE(result.opened());
    std::vector<QString> names;
    for (const Item& item : state.items)
        names.push_back(item.name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("New area"), QStringLiteral("New count")}));
    ASSERT_EQ(state.measurements.size(), 2u);
    EXPECT_EQ(state.measurements[0].typ, QStringLiteral("Area"));
    EXPECT_EQ(state.measurements[1].typ, QStringLiteral("Count"));
    EXPECT_TRUE(state.earthworks.empty());
    // The cached export belongs to a document of A. If it survived, a later write of B could find
    // an entry from a project that is no longer open.
    EXPECT_EQ(state._pdf_export_cache.count(QStringLiteral("a.pdf")), 0u);
}

TEST_F(ProjectReader, TotalFailureLeavesAnEmptyUnsavedProjectAndReleasesTheLock)
{
    ProjectState state;
    const QString previous = write_payload(QStringLiteral("A.morv"), parse(R"({"project_name": "A",
        "items": [{"name": "Kept", "typ": "Area", "unit": "m2"}]})"));
    ASSERT_TRUE(open_project_file(state, previous).opened());
    // Set after the first open, as if these were the user's own rules in memory. The failed open
    // must not take them away with the project.
    state.material_price_rules = normalize_price_rules(parse(R"([{"match": "x", "price": 2.0}])"));
    ASSERT_FALSE(state.items.empty());

    // The earthworks value is a number where a list belongs. It is not phase data, so the second
    // attempt without phases meets the same fault, and the result has an error for each attempt.
    const QString broken = write_payload(QStringLiteral("B.morv"), parse(R"({"project_name": "B",
        "items": [{"name": "Lost", "typ": "Area", "unit": "m2"}], "earthworks": 5})"));
    // Read before the open and compared afterwards: a failed open must not write to the file it
    // could not read.
    const QByteArray broken_bytes = TempHome::read_all(broken);
    const ProjectOpenResult result = open_project_file(state, broken);
    ASSERT_EQ(result.status, OpenStatus::Failed);
    EXPECT_EQ(result.box.title, QStringLiteral("Open error"));
    EXPECT_FALSE(result.primary_error.isEmpty());
    EXPECT_FALSE(result.fallback_error.isEmpty());

    // Nothing of either project is left to be saved over the file that failed.
    EXPECT_FALSE(state.project_save_path.has_value());
    EXPECT_FALSE(state._has_unsaved_changes);
    EXPECT_FALSE(state._loading_project);
    EXPECT_TRUE(state.items.empty());
    // The autosave goes back to the general file for unsaved projects, so it cannot write into the
    // autosave file of either A or B.
    EXPECT_EQ(state._autosave_project_path, autosave_project_path());
    // Neither project is open any more, so neither may stay locked: A's lock was given up for B's,
    // and B's is released when the open fails.
    EXPECT_FALSE(state._project_lock_path.has_value());
    EXPECT_FALSE(QFileInfo::exists(project_lock_file_path(broken)));
    EXPECT_FALSE(QFileInfo::exists(project_lock_file_path(previous)));
    EXPECT_EQ(TempHome::read_all(broken), broken_bytes);
    // The user's own rules are not the project's to drop.
    EXPECT_EQ(state.material_price_rules.size(), 1u);

    const QByteArray log = TempHome::read_all(error_log_file());
    EXPECT_TRUE(log.contains("[action_open_project] primary load failed:"));
    EXPECT_TRUE(log.contains("[action_open_project] fallback load failed:"));
}

TEST_F(ProjectReader, LossyOpenKeepsTheFileCountsAsTheAutosaveBaseline)
{
    const QByteArray pdf = two_page_pdf();
    const QString key = make_pdf_key(QStringLiteral("Plan.pdf"), pdf);
    // Named in pdf_order but not embedded, so the file lists two PDFs and only one can be
    // restored.
    const QString missing = QStringLiteral("embedded://Gone.pdf#000000000000");
    Json payload =
        parse(R"({"items": [{"name": "Floor", "typ": "Area", "unit": "m2"}], "measurements": []})");
    payload["pdf_order"] = Json::array({to_utf8(key), to_utf8(missing)});
    payload["pdf_embedded"][to_utf8(key)] = embedded_entry(QStringLiteral("Plan.pdf"), pdf);
    // Three measurements, the third pointing at item 7 although the file has a single item. That
    // one is dropped on open, leaving two of three.
    for (int id = 1; id <= 3; ++id) {
        Json m = Json::object({{"id", id},
                               {"item_idx", id == 3 ? 7 : 0},
                               {"pdf_path", to_utf8(key)},
                               {"page_index", 0},
                               {"typ", "Area"},
                               {"points", parse("[[0, 0], [1, 0], [1, 1]]")},
                               {"value", 1.0}});
        payload["measurements"].push_back(m);
    }
    ProjectState state;
    OpenOptions options;
    options.take_lock = false;
    const ProjectOpenResult result =
        open_project_file(state, write_payload(QStringLiteral("P.morv"), payload), options);
    ASSERT_EQ(result.status, OpenStatus::Opened);
    EXPECT_TRUE(result.report.lossy);
    EXPECT_EQ(result.status_text,
              QStringLiteral(
                  "Project load warning: some PDFs or measurements were not restored. Check error log."));
    EXPECT_EQ(state.measurements.size(), 2u);
    EXPECT_EQ(state._pdf_state.order.size(), 1);
    // The baseline keeps what the file held, 3 measurements and 2 PDFs, not the 2 and 1 now in
    // memory. Taking the smaller numbers would make the loss look like the normal state of the
    // project.
    EXPECT_EQ(state._last_autosave_counts["measurements"], 3);
    EXPECT_EQ(state._last_autosave_counts["pdfs"], 2);
    EXPECT_EQ(state._last_autosave_counts["items"], 1);
    EXPECT_EQ(state._last_autosave_pdf_order, (QStringList{key, missing}));
    // Only the beginning of the log line is compared, so the counts that follow can change without
    // breaking this test.
    EXPECT_TRUE(
        TempHome::read_all(error_log_file())
            .contains("Project loaded with fewer entries than saved: file={'items': 1, 'measurements': 3"));
}

TEST_F(ProjectReader, ViewerFileNeverTakesOverAnExistingProject)
{
    // Stands in for the real conversion: it returns the same project without the viewer's file
    // type. The open takes the converter from its options.
    const auto identity = [](const Json& viewer) {
        Json payload = viewer;
        payload.erase("file_type");
        return payload;
    };
    const Json viewer = parse(R"({"file_type": "morvalen_viewer_project", "project_name": "V",
                                  "items": [{"name": "Seen", "typ": "Area", "unit": "m2"}]})");
    OpenOptions options;
    options.convert_viewer = identity;

    // Nothing beside it: the viewer becomes House.morv, locked under that name.
    const QString first = write_payload(QStringLiteral("site/House.morvview"), viewer);
    ProjectState state;
    ProjectOpenResult result = open_project_file(state, first, options);
    ASSERT_TRUE(result.opened()) << result.box.text.toStdString();
    // The save path keeps the folder and base name, and only the extension changes from .morvview
    // to .morv. The lock stands beside the new name and not beside the viewer file.
    const QString target = file(QStringLiteral("site/House.morv"));
    EXPECT_EQ(state.project_save_path, target);
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral(".lock")));
    EXPECT_FALSE(QFileInfo::exists(first + QStringLiteral(".lock")));
    release_project_lock(state);

    // A project of that name exists: the viewer opens as a new, unsaved project.
    const QString existing =
        write_payload(QStringLiteral("other/House.morv"), parse(R"({"project_name": "Full"})"));
    const QByteArray existing_bytes = TempHome::read_all(existing);
    const QString second = write_payload(QStringLiteral("other/House.morvview"), viewer);
    ProjectState other;
    result = open_project_file(other, second, options);
    ASSERT_TRUE(result.opened());
    // With House.morv already there, the viewer's content is shown but gets no path, no lock and
    // the autosave file of unsaved projects. A save then cannot reach the existing file without
    // the user choosing it.
    EXPECT_TRUE(result.read.opens_unsaved);
    EXPECT_FALSE(other.project_save_path.has_value());
    EXPECT_EQ(other._autosave_project_path, autosave_project_path());
    EXPECT_FALSE(other._project_lock_path.has_value());
    ASSERT_EQ(other.items.size(), 1u);
    EXPECT_EQ(TempHome::read_all(existing), existing_bytes);

    // A viewer file that cannot be converted is refused before any lock changes hands.
    options.convert_viewer = [](const Json&) -> Json { throw std::runtime_error("bad viewer"); };
    ProjectState refused;
    result = open_project_file(refused, first, options);
    EXPECT_EQ(result.status, OpenStatus::Refused);
    EXPECT_EQ(result.box.text, QStringLiteral("bad viewer"));
    EXPECT_FALSE(refused._project_lock_path.has_value());
}

TEST_F(ProjectReader, PriceBookIsReplacedOnlyAfterABackup)
{
    // The first rule has its price as text, the second has a price of 0. The text is read as a
    // number; the rule at 0 counts as having no price and is dropped.
    const Json payload = parse(R"({"classification": "EVS", "active_pricebook_name": "Default",
        "price_book": {"materials": [{"match": "brick", "unit": "m2", "price": "12"}, {"match": "free", "price": 0}],
                       "labor": []}})");
    // A first open whose only purpose is to learn where the price book for this payload lies. What
    // it wrote there is removed again, so the actual check starts with neither book nor backup.
    ProjectState probe;
    OpenOptions options;
    options.take_lock = false;
    ASSERT_TRUE(open_project_file(probe, write_payload(QStringLiteral("P.morv"), payload), options).opened());
    const QString book = probe.price_config_path;
    ASSERT_FALSE(book.isEmpty());
    QFile::remove(book);
    QFile::remove(book + QStringLiteral(".bak"));

    // Has the same name as the project's book but other rules, so the open would overwrite
    // something the user made.
    const QByteArray users_own =
        R"({"name": "Default", "materials": [{"match": "mine", "price": 1.0}], "labor": []})";
    TempHome::write_text(book, users_own);
    ProjectState state;
    const ProjectOpenResult result =
        open_project_file(state, write_payload(QStringLiteral("Q.morv"), payload), options);
    ASSERT_TRUE(result.opened());
    EXPECT_TRUE(result.price_book_written);
    EXPECT_EQ(result.price_book_backup, book + QStringLiteral(".bak"));
    // The backup must hold the earlier book byte for byte, since it is the only copy left once the
    // project's book has been written.
    EXPECT_EQ(TempHome::read_all(book + QStringLiteral(".bak")), users_own);
    ASSERT_EQ(state.material_price_rules.size(), 1u) << "a rule without a price is dropped";
    const PriceBook written = load_price_book(book);
    ASSERT_EQ(written.materials.size(), 1u);
    EXPECT_EQ(written.materials[0]["match"], "brick");

    // The same book again: nothing to keep, the backup stays the user's.
    ProjectState again;
    // The book on disk already equals the project's, so no backup is made. Making one would
    // replace the user's saved book with a copy of the project's.
    const ProjectOpenResult repeat =
        open_project_file(again, write_payload(QStringLiteral("R.morv"), payload), options);
    EXPECT_TRUE(repeat.price_book_backup.isEmpty());
    EXPECT_EQ(TempHome::read_all(book + QStringLiteral(".bak")), users_own);
}

TEST_F(ProjectReader, TemplatesAndReferenceObjectsStayWithTheProject)
{
    // Both lists also hold an entry that is no object, the text "junk" and the number 4. Such
    // entries are dropped and the objects beside them are kept.
    const Json payload = parse(R"({
        "construction_book": {"construction_types": [{"name": "T1", "layers": [1, 2]}, "junk"]},
        "reference_objects": [{"id": "r1", "name": "School", "per_m2": 1200.5}, 4]})");
    ProjectState state;
    // The user's templates in memory give way to those of the file, but only in memory: the files
    // that hold the user's own lists must not come into being.
    state.construction_types = {parse(R"({"name": "User's own"})")};
    OpenOptions options;
    options.take_lock = false;
    ASSERT_TRUE(open_project_file(state, write_payload(QStringLiteral("P.morv"), payload), options).opened());
    ASSERT_EQ(state.construction_types.size(), 1u);
    EXPECT_EQ(state.construction_types[0], parse(R"({"name": "T1", "layers": [1, 2]})"));
    ASSERT_EQ(state.reference_objects.size(), 1u);
    EXPECT_EQ(state.reference_objects[0], parse(R"({"id": "r1", "name": "School", "per_m2": 1200.5})"));
    EXPECT_FALSE(QFileInfo::exists(construction_types_file()));
    EXPECT_FALSE(QFileInfo::exists(reference_objects_file()));

    // Without a template library in the file, the library in memory stays.
    ProjectState other;
    // The opposite case: a file without a construction_book leaves the list in memory alone. A
    // missing part is not the same as an empty one.
    other.construction_types = {parse(R"({"name": "User's own"})")};
    ASSERT_TRUE(
        open_project_file(other, write_payload(QStringLiteral("Q.morv"), parse("{}")), options).opened());
    ASSERT_EQ(other.construction_types.size(), 1u);
    EXPECT_EQ(other.construction_types[0]["name"], "User's own");
}

// ---- Remaps ------------------------------------------------------------------------------------------

TEST_F(ProjectReader, LegacyPdfKeysAndCollisionsAreRemappedEverywhere)
{
    const QByteArray pdf = two_page_pdf();
    // The key a PDF gets from its name and bytes. Both embedded copies have the same name and
    // bytes, so both lead to this one key and have to be told apart.
    const QString digest_key = make_pdf_key(QStringLiteral("plan.pdf"), pdf);
    Json payload =
        parse(R"({"items": [{"name": "Floor", "typ": "Area", "unit": "m2"}], "measurements": []})");
    // Two older PDFs of the same name and bytes: in pdf_embedded's order the first gets the key,
    // the second a suffix.
    payload["pdf_embedded"]["C:/a/plan.pdf"] = embedded_entry(QString(), pdf);
    // The entry before this one carries no name; it still ends up under the key for plan.pdf, so
    // its name comes from the last part of its path.
    payload["pdf_embedded"]["D:/b/plan.pdf"] = embedded_entry(QStringLiteral("plan.pdf"), pdf);
    // Lists the second entry first and adds one that is embedded nowhere. The suffixes follow the
    // order in pdf_embedded, while the order shown to the user follows this list without the
    // unknown entry.
    payload["pdf_order"] = Json::array({"D:/b/plan.pdf", "C:/a/plan.pdf", "nowhere.pdf"});
    // The maps keyed by PDF have to move to the new keys too. Their values come in looser forms as
    // well: "20" as text is read as 20, and a rotation of -90 becomes 270.
    payload["scales"] = Json::object({{"C:/a/plan.pdf", 10.0}, {"D:/b/plan.pdf", "20"}});
    payload["rotations"] = Json::object({{"D:/b/plan.pdf", -90}});
    payload["page_typical_factors"] =
        Json::object({{"D:/b/plan.pdf||1", 3}, {"C:/a/plan.pdf||0", 1.0}, {"C:/a/plan.pdf||x", 2}});
    // A height of 0 says nothing about a floor and is not kept; "2.7" as text is read as a number.
    payload["page_floor_heights"] = Json::object({{"C:/a/plan.pdf||1", "2.7"}, {"C:/a/plan.pdf||0", 0}});
    payload["current_pdf"] = "D:/b/plan.pdf";
    // A key whose last path component is that of a loaded key (a PDF key under another prefix).
    const QString moved =
        QStringLiteral("F:/moved/") + (digest_key + QStringLiteral("-2")).section(QLatin1Char('/'), -1);
    // Four ways for a measurement to name its PDF: the two old paths, a loaded key under another
    // prefix, and a path that matches nothing. They all ask for page 9 of a document with two
    // pages.
    for (const QString& saved : {QStringLiteral("C:/a/plan.pdf"), QStringLiteral("D:/b/plan.pdf"), moved,
                                 QStringLiteral("E:/other/elsewhere.pdf")}) {
        payload["measurements"].push_back(Json::object({{"id", 0},
                                                        {"item_idx", 0},
                                                        {"pdf_path", to_utf8(saved)},
                                                        {"page_index", 9},
                                                        {"typ", "Area"},
                                                        {"points", parse("[[0, 0], [1, 0], [1, 1]]")},
                                                        {"value", 1}}));
    }
    ProjectState state;
    OpenOptions options;
    options.take_lock = false;
    const ProjectOpenResult result =
        open_project_file(state, write_payload(QStringLiteral("P.morv"), payload), options);
    ASSERT_TRUE(result.opened()) << result.box.text.toStdString();

    const QString first = digest_key;
    const QString second = digest_key + QStringLiteral("-2");
    // The report tells which new key an old path went to: the first embedded entry gets the plain
    // key, the second the same key with -2.
    EXPECT_EQ(result.report.pdf_remap.at(QStringLiteral("C:/a/plan.pdf")), first);
    EXPECT_EQ(result.report.pdf_remap.at(QStringLiteral("D:/b/plan.pdf")), second);
    EXPECT_EQ(state._pdf_state.order, (QStringList{second, first}));
    EXPECT_DOUBLE_EQ(state._pdf_state.scales().at(first), 10.0);
    EXPECT_DOUBLE_EQ(state._pdf_state.scales().at(second), 20.0);
    EXPECT_EQ(state._pdf_state.rotations().at(second), 270);
    EXPECT_EQ(state.page_typical_factors, Json::object({{to_utf8(page_factor_key(second, 1)), 3}}))
        << "a factor of 1 and an unreadable page are not kept";
    EXPECT_EQ(state.page_floor_heights, (std::map<QString, double>{{page_factor_key(first, 1), 2.7}}));
    EXPECT_EQ(state.current_pdf, second);

    // The one on elsewhere.pdf has no document to belong to. Dropping it is what makes the open
    // count as lossy at the end.
    ASSERT_EQ(state.measurements.size(), 3u) << "the measurement on an unknown PDF is dropped";
    EXPECT_EQ(state.measurements[0].pdf_path, first);
    EXPECT_EQ(state.measurements[1].pdf_path, second);
    EXPECT_EQ(state.measurements[2].pdf_path, second) << "found by its last path component";
    for (const Measurement& m : state.measurements)
        EXPECT_EQ(m.page_index, 1) << "clamped to the PDF's last page";
    EXPECT_TRUE(result.report.lossy);
}

TEST_F(ProjectReader, DuplicateMeasurementIdsAreRenumberedAndLinksFollow)
{
    // The four ids are 7, 7 again, -3 and none at all. The first 7 keeps its id; the others get
    // new ones counted up from there, 8, 9 and 10, and the next free id is 11.
    const Json payload = parse(R"({
        "items": [{"name": "Wall", "typ": "Wall", "unit": "m2"}, {"name": "Window", "typ": "Count", "unit": "pcs"}],
        "measurements": [
            {"id": 7, "item_idx": 0, "pdf_path": "", "page_index": 0, "typ": "Wall", "points": [[0, 0], [10, 0]], "value": 5},
            {"id": 7, "item_idx": 0, "pdf_path": "", "page_index": 0, "typ": "Wall", "points": [[0, 9], [10, 9]], "value": 5},
            {"id": -3, "item_idx": 1, "pdf_path": "", "page_index": 0, "typ": "Count", "points": [[1, 1]], "value": 1,
             "opening_kind": "window", "opening_link_mid": 7},
            {"item_idx": 1, "pdf_path": "", "page_index": 0, "typ": "Count", "points": [[2, 2]], "value": 1,
             "opening_kind": "window", "opening_link_mid": 99, "cutout_parent_mid": -3}
        ]})");
    ProjectState state;
    OpenOptions options;
    options.take_lock = false;
    const ProjectOpenResult result =
        open_project_file(state, write_payload(QStringLiteral("P.morv"), payload), options);
    ASSERT_TRUE(result.opened());
    ASSERT_EQ(state.measurements.size(), 4u);
    std::vector<int> ids;
    for (const Measurement& m : state.measurements)
        ids.push_back(m.id);
    // Items are sorted on open, measurements keep their order.
    EXPECT_EQ(ids, (std::vector<int>{7, 8, 9, 10}));
    // Two measurements were saved under 7. A link to 7 can only lead to one of them, and the later
    // entry in the file wins.
    EXPECT_EQ(result.report.measurement_remap.at(7), 8) << "the remap keeps the last entry saved under an id";
    EXPECT_EQ(result.report.measurement_remap.at(-3), 9);
    EXPECT_EQ(state._next_measurement_id, 11);
    // Both windows are checked for the same wall: one was linked to the id given twice, the other
    // to 99, which does not exist.
    const Measurement& linked = state.measurements[2];
    const Measurement& dangling = state.measurements[3];
    // The parent was saved as -3, and that measurement is now 9. This link comes from the remap
    // alone.
    EXPECT_EQ(dangling.cutout_parent_mid, 9);
    // The links were recomputed from the geometry after the remap: each window sits on its nearest wall.
    EXPECT_EQ(linked.opening_link_mid, 7);
    // The window at (2, 2) is 2 away from the wall along y = 0 and 7 away from the one along y =
    // 9, so it goes to wall 7. The one at (1, 1) is nearer still. Following the remap alone would
    // have led from 7 to 8.
    EXPECT_EQ(dangling.opening_link_mid, 7);
}

TEST_F(ProjectReader, AMergedLayersSourceWallsFollowTheIdRemapAndLoseWallsThatAreNoSource)
{
    // The layer names four sources: 5 exists once, 7 was given twice, 20 is the layer itself and
    // 404 does not exist.
    const Json payload = parse(R"({
        "items": [{"name": "Brick", "typ": "Wall", "unit": "m2"},
                  {"name": "Plaster", "typ": "Wall", "unit": "m2", "wall_draw_mode": "finish_layer"}],
        "measurements": [
            {"id": 5, "item_idx": 0, "pdf_path": "", "page_index": 0, "typ": "Wall", "points": [[0, 0], [10, 0]], "value": 5},
            {"id": 7, "item_idx": 0, "pdf_path": "", "page_index": 0, "typ": "Wall", "points": [[0, 9], [10, 9]], "value": 5},
            {"id": 7, "item_idx": 0, "pdf_path": "", "page_index": 0, "typ": "Wall", "points": [[10, 0], [10, 9]], "value": 5},
            {"id": 20, "item_idx": 1, "pdf_path": "", "page_index": 0, "typ": "Wall", "points": [[0, 1], [9, 1], [9, 8]],
             "value": 5, "offset_source_mid": 5, "offset_source_mids": [5, 7, 20, 404]}
        ]})");
    ProjectState state;
    OpenOptions options;
    options.take_lock = false;
    const ProjectOpenResult result =
        open_project_file(state, write_payload(QStringLiteral("P.morv"), payload), options);
    ASSERT_TRUE(result.opened());
    ASSERT_EQ(state.measurements.size(), 4u);
    // Measurements keep the order of the file, so the layer is still the last of the four.
    const Measurement& layer = state.measurements[3];
    EXPECT_EQ(layer.offset_source_mid, 5);
    // 7 now names the wall saved last under it (8); the layer itself and a missing id are no source.
    EXPECT_EQ(layer.offset_source_mids, (std::vector<int>{5, 8}));

    // Saved and opened again: the list comes back as it was.
    const QString again = file(QStringLiteral("again.morv"));
    // All ids are unique by now, so a second open has nothing to renumber. The list must come back
    // unchanged and not be remapped once more.
    save_project_file(again, collect_project_data(state));
    ProjectState reopened;
    ASSERT_TRUE(open_project_file(reopened, again, options).opened());
    EXPECT_EQ(reopened.measurements[3].offset_source_mids, (std::vector<int>{5, 8}));
}

TEST_F(ProjectReader, InvalidPhaseDataOpensWithoutPhasesAtTheSecondAttempt)
{
    const QByteArray pdf = two_page_pdf();
    const QString key = make_pdf_key(QStringLiteral("Plan.pdf"), pdf);
    Json payload = parse(R"({"items": [{"name": "Floor", "typ": "Area", "unit": "m2"}]})");
    payload["pdf_embedded"][to_utf8(key)] = embedded_entry(QStringLiteral("Plan.pdf"), pdf);
    // A valid phase, used first on its own and then together with the bad fields, so that the
    // fault lies in those fields and not here.
    Json phase = Json::object({{"id", 3},
                               {"name", "Stage"},
                               {"pdf_path", to_utf8(key)},
                               {"page_index", 0},
                               {"points", parse("[[0, 0], [10, 0], [10, 10]]")}});
    // The phases are stored twice, in phase_state and in a list of their own.
    payload["phase_state"] = Json::object({{"phases", Json::array({phase})}, {"next_phase_id", 4}});
    payload["phases"] = Json::array({phase});

    OpenOptions options;
    options.take_lock = false;
    {
        // The control: the same payload without the bad fields opens with its phase. If the phase
        // is missing further down, that is due to what is added in between.
        ProjectState state;
        const ProjectOpenResult result =
            open_project_file(state, write_payload(QStringLiteral("good.morv"), payload), options);
        ASSERT_EQ(result.status, OpenStatus::Opened);
        ASSERT_EQ(state.phases.size(), 1u);
        EXPECT_EQ(state.phases[0].id, 3);
        EXPECT_EQ(state._next_phase_id, 4);
    }
    // A hidden phase that is no number makes the first attempt fail. The second leaves out all
    // phase data, the good phase and the good package included.
    payload["hidden_phases"] = Json::array({"not an id"});
    payload["apartment_packages"] = Json::object({{"3", Json::object({{"Finishes", "x"}})}});
    ProjectState state;
    // Set beforehand to show that an open with a warning clears the flag like any other successful
    // open.
    state._has_unsaved_changes = true;
    const ProjectOpenResult result =
        open_project_file(state, write_payload(QStringLiteral("bad.morv"), payload), options);
    ASSERT_EQ(result.status, OpenStatus::OpenedWithoutPhases);
    EXPECT_EQ(result.box.title, QStringLiteral("Open warning"));
    EXPECT_EQ(result.box.text,
              QStringLiteral("Project opened without phases/apartment packages because the saved "
                             "phase data was invalid.\nYou may need to recreate phases for this "
                             "file."));
    EXPECT_FALSE(result.primary_error.isEmpty());
    EXPECT_TRUE(state.phases.empty());
    EXPECT_TRUE(state._apartment_packages.empty());
    EXPECT_TRUE(state._hidden_phases.empty());
    EXPECT_FALSE(state._has_unsaved_changes);
    // The items and PDFs come through whole: only phases, packages and hidden phases are given up.
    EXPECT_EQ(state.items.size(), 1u);
    EXPECT_EQ(state._pdf_state.order.size(), 1);
}

// A restore reads of the project it replaces what a file leaves out. The copy a worker's restore
// reads instead (restore_defaults_of) carries all of it: a file with nothing but an item opens the
// same over the state itself and over its copy, the second attempt without phase data alike.
TEST_F(ProjectReader, ARestoreOverTheDefaultsCopyOpensWhatARestoreOverTheStateOpens)
{
    ProjectState current;
    build_canonical_project(current);
    // These are set to chosen values so that a field missing from the copy shows up as a
    // difference. If the state held only a new project's defaults, a copy that forgot a field
    // would agree by chance. A field that the restore takes from the current state should get a
    // line here.
    current.classification = QStringLiteral("EVS");
    current.currency = QStringLiteral("USD");
    current.unit_system = QStringLiteral("imperial");
    current.standard_use_codes = false;
    current.custom_standard_name = QStringLiteral("Own codes");
    current.custom_standard_rows = {parse(R"({"code": "1", "name": "One"})")};
    current.custom_standards = parse(R"({"Own codes": {"rows": []}})");
    current.sublayer_code_format = QStringLiteral("1100000001");
    current._active_pricebook_name = QStringLiteral("Book two");
    current._autosave_enabled = false;
    current._auto_budget_refresh_enabled = false;
    current._planyard_budget_percent = 90.0;
    current._planyard_client_percent = 5.0;
    current._planyard_target_percent = 3.0;
    current._planyard_root_code = QStringLiteral("7");
    current._planyard_root_name = QStringLiteral("Root");

    OpenOptions options;
    options.take_lock = false;
    // Keeps the price book on disk out of the comparison. The price lists in memory are still
    // compared.
    options.write_price_book = false;
    const Json plain = parse(R"({"items": [{"name": "Floor", "typ": "Area", "unit": "m2"}]})");
    Json without_phases = plain;
    // The phase id is text that is no number, so the first attempt fails and the second runs. That
    // one also falls back on the replaced project, so it needs the complete defaults as well.
    without_phases["phases"] = Json::array({Json::object({{"id", "not an id"}})});
    without_phases["phase_state"] = Json::object({{"phases", without_phases["phases"]}});
    for (const Json& payload : {plain, without_phases}) {
        const QString path = write_payload(QStringLiteral("bare.morv"), payload);
        // The copy is made from the current state, which the opens below only read from: the
        // restored projects go into two other states.
        const std::unique_ptr<ProjectState> defaults = restore_defaults_of(current);
        ProjectState over_state;
        ProjectState over_copy;
        // The open is done here in its separate steps: read the file, prepare it against the
        // project to be replaced, then put the result into a state. The two runs differ only in
        // what the second step reads its defaults from.
        const ProjectOpenResult by_state = open_project_prepared(
            over_state, prepare_project_open(current, read_project_file(path, {}, true), options), options);
        const ProjectOpenResult by_copy = open_project_prepared(
            over_copy, prepare_project_open(*defaults, read_project_file(path, {}, true), options), options);
        ASSERT_TRUE(by_state.opened()) << by_state.box.text.toStdString();
        // The status is compared and not fixed, because the first payload opens normally and the
        // second without phases.
        EXPECT_EQ(by_copy.status, by_state.status);
        // Comparing the written project covers every saved field at once. The checks after it make
        // sure that the agreement is not between two states that both missed the defaults.
        EXPECT_EQ(project_file_text(collect_project_data(over_copy)),
                  project_file_text(collect_project_data(over_state)));
        // The defaults were read, not left at their own: the price lists came from the current state.
        EXPECT_EQ(over_copy.material_price_rules, current.material_price_rules);
        EXPECT_EQ(over_copy.currency, QStringLiteral("USD"));
    }
}

TEST_F(ProjectReader, LongTextsAndBase64AreReadExactly)
{
    // A PDF large enough that its Base64 text is taken out of the parse and put back.
    QByteArray content;
    // Enough drawing lines to push the Base64 text over the length asserted below. If the writer
    // ever made smaller files, that assertion would fail instead of the test quietly taking the
    // short path.
    for (int i = 0; i < 400; ++i)
        content += QByteArray::number(i) + " 0 m " + QByteArray::number(i) + " 700 l S\n";
    const QByteArray pdf = write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, content}});
    ASSERT_GT(pdf.toBase64().size(), 8192);
    const QString key = make_pdf_key(QStringLiteral("Big.pdf"), pdf);
    const std::string long_text(10000, 'x');
    // Long texts with escapes, one of them a quote just before the closing one, are parsed, not
    // taken as they are.
    std::string escaped = std::string(4999, 'a') + "\"quoted\\ and\nline\t" + std::string(5003, 'b') + "\\\"";
    // Mixes multi-byte characters with a control character, which the writer has to store as an
    // escape. The long runs on both sides make this text a long one too.
    std::string unicode = std::string(4101, 'u') + "Põrand ² \x01" + std::string(17, 'v');
    Json payload = Json::object();
    // Long text stands here as a value and also as a key, since both are strings to the reader and
    // have to come back under the right name.
    payload["review_notes"] = Json::array({Json::object({{"text", long_text}, {long_text, "a long key"}}),
                                           Json::object({{"text", escaped}, {"more", unicode}})});
    payload["pdf_embedded"][to_utf8(key)] = embedded_entry(QStringLiteral("Big.pdf"), pdf);
    // Without padding, as some writers leave it.
    QByteArray unpadded = pdf.toBase64();
    // Removes the equals signs at the end. Base64 without padding still decodes to the same bytes,
    // because the length alone tells how the last group ends.
    while (unpadded.endsWith('='))
        unpadded.chop(1);
    payload["pdf_embedded"]["embedded://Same.pdf#000000000000"] =
        Json::object({{"name", "Same.pdf"}, {"data", unpadded.toStdString()}});
    // Padding inside the text, or a stray character, makes it undecodable.
    QByteArray broken = pdf.toBase64();
    // An equals sign may only stand at the end, so this entry cannot be decoded. It is left out,
    // and the project around it still opens.
    broken[100] = '=';
    payload["pdf_embedded"]["embedded://Broken.pdf#000000000000"] =
        Json::object({{"name", "Broken.pdf"}, {"data", broken.toStdString()}});

    ProjectState state;
    OpenOptions options;
    options.take_lock = false;
    const ProjectOpenResult result =
        open_project_file(state, write_payload(QStringLiteral("big.morv"), payload), options);
    ASSERT_TRUE(result.opened()) << result.box.text.toStdString();
    // Two of the three embedded PDFs are listed, in the order of the file. The unpadded one counts
    // as whole, and the broken one does not appear.
    EXPECT_EQ(state._pdf_state.order, (QStringList{key, QStringLiteral("embedded://Same.pdf#000000000000")}));
    EXPECT_EQ((*state._pdf_state.bytes_of(key)), pdf);
    EXPECT_EQ((*state._pdf_state.bytes_of(QStringLiteral("embedded://Same.pdf#000000000000"))), pdf);
    ASSERT_EQ(state.review_notes.size(), 2u);
    EXPECT_EQ(state.review_notes[0]["text"], long_text);
    EXPECT_EQ(state.review_notes[0][long_text], "a long key");
    EXPECT_EQ(state.review_notes[1]["text"], escaped);
    EXPECT_EQ(state.review_notes[1]["more"], unicode);

    // A long text holding a raw control character is still no JSON.
    std::string raw = dump_json(Json::object({{"project_name", std::string(6000, 'y')}}));
    // Patched into the finished text, because writing the value through dump_json would turn the
    // control character into an escape. Strict JSON forbids raw control characters inside strings,
    // and a shortcut for long texts must not let one pass.
    raw[raw.find('y') + 3000] = '\x01';
    const ProjectFileRead read =
        read_project_bytes(QByteArray::fromStdString(raw), file(QStringLiteral("c.morv")));
    EXPECT_FALSE(read.ok);
}

// The end of a long text is found sixty-four bytes at a time: an escape, a quote or a control
// character at any place of a block, and a text whose end falls anywhere in one, read as the parser
// alone reads them.
TEST_F(ProjectReader, LongTextsReadTheSameWhereverTheirEscapesFall)
{
    // The inserts are pieces of raw file text, not of decoded values: a backslash and a quote make
    // one escaped quote. The raw line break variants and control characters are the ones that must
    // be refused.
    const struct
    {
        const char* what;
        std::string insert;
    } inserts[] = {
        {"escaped quote", "\\\""},
        {"escaped backslash", "\\\\"},
        {"escaped line break", "\\n"},
        {"raw control character", "\x01"},
        {"raw tab", "\t"},
        {"nothing", ""},
    };
    // Sets both limits of the split to 1, so that texts of a few hundred bytes already go the way
    // meant for very long ones.
    constexpr ProjectTextSplit kSmallest{1, 1};
    const QString path = file(QStringLiteral("blocks.morv"));
    for (const auto& insert : inserts) {
        // The places lie at the start, on both sides of the multiples of 32 and 64, and near the
        // end of the shortest text. An escape whose backslash closes one block and whose second
        // character opens the next is the hard case.
        for (const std::size_t at : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 255u, 300u, 319u}) {
            // 320 and 384 are five and six blocks of 64; the lengths beside them move the closing
            // quote to either side of a block's edge. The largest place, 319, still lies inside
            // the shortest text.
            for (const std::size_t length : {320u, 383u, 384u, 385u}) {
                SCOPED_TRACE(std::string(insert.what) + " at " + std::to_string(at) + " of " +
                             std::to_string(length));
                std::string body(length, 'q');
                body.insert(at, insert.insert);
                // The short field after the long one shows that reading goes on at the right byte
                // once the long text has ended.
                const std::string text = "{\"project_name\": \"" + body + "\", \"notes\": \"x\"}";
                const QByteArray bytes = QByteArray::fromStdString(text);
                const ProjectFileRead split = read_project_bytes(bytes, path, {}, false, kSmallest);
                // The plain parser is the judge of both questions: whether the text is valid at
                // all, and what it contains. The test has no list of expected results of its own.
                bool parses = true;
                Json expected;
                try {
                    expected = parse_json(text);
                } catch (const std::exception&) {
                    parses = false;
                }
                ASSERT_EQ(split.ok, parses) << split.error.toStdString();
                if (parses) {
                    EXPECT_EQ(dump_json(split.payload), dump_json(expected));
                }
            }
        }
    }
}

// A large file is checked for UTF-8 in pieces: characters across the cuts between pieces read, and
// a bad byte anywhere, one at a cut included, is reported where it is.
TEST_F(ProjectReader, ALargeFileIsCheckedForUtf8InPieces)
{
    // 2-, 3- and 4-byte characters in turn, so that the cuts every few megabytes fall inside all kinds.
    std::string body;
    // One round of the four characters takes 2 + 3 + 4 + 1 = 10 bytes. Ten does not divide a power
    // of two, so cuts at such places fall on different bytes of the round.
    const std::string characters[] = {"\xC3\xB5", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "a"};
    // Goes on to 18 MiB, so that the text covers several pieces.
    for (std::size_t i = 0; body.size() < (18u << 20); ++i)
        body += characters[i % 4];
    const std::string head = "{\"project_name\": \"";
    const std::string text = head + body + "\"}";
    const QString path = file(QStringLiteral("utf8.morv"));
    // The valid text has to be accepted first. A check that treats a character split by a cut as
    // broken would fail here already.
    const ProjectFileRead whole = read_project_bytes(QByteArray::fromStdString(text), path);
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    EXPECT_EQ(whole.payload["project_name"].get<std::string>().size(), body.size());

    // The places are: inside the opening key, the last byte before 4 MiB, the first byte after it,
    // just past 8 MiB, and close to the end of the text.
    for (const std::size_t at :
         std::vector<std::size_t>{5, (4u << 20) - 1, 4u << 20, (8u << 20) + 1, text.size() - 4}) {
        SCOPED_TRACE(at);
        std::string bad = text;
        // A byte that is never UTF-8, or a lead byte cut short.
        bad[at] = at % 2 ? '\xFF' : '\xC3';
        // 0xC3 begins a character of two bytes. If a continuation byte happened to follow, the
        // pair would be valid and the text not broken, so the next byte is made a plain letter.
        if (at % 2 == 0 && (static_cast<unsigned char>(bad[at + 1]) & 0xC0) == 0x80)
            bad[at + 1] = 'a';
        // The first offset that is not well-formed, as a byte-wise walk finds it.
        std::size_t first = 0;
        // The reported position need not be the changed byte. At 4 MiB the change hits the second
        // byte of a four-byte character, so the fault begins one byte earlier, where that
        // character starts. The walk finds this start without using the reader's own code.
        for (std::size_t i = 0; i < bad.size();) {
            const auto c = static_cast<unsigned char>(bad[i]);
            // The lead byte gives the length, and 0 means that the byte cannot begin a character:
            // a continuation byte, 0xC0, 0xC1 or 0xF8 and above. Overlong forms are not looked
            // for, as the text built here contains none.
            const std::size_t length = c < 0x80    ? 1
                                       : c >= 0xF8 ? 0
                                       : c >= 0xF0 ? 4
                                       : c >= 0xE0 ? 3
                                       : c >= 0xC2 ? 2
                                                   : 0;
            bool well_formed = length > 0 && i + length <= bad.size();
            for (std::size_t k = 1; well_formed && k < length; ++k)
                well_formed = (static_cast<unsigned char>(bad[i + k]) & 0xC0) == 0x80;
            if (!well_formed) {
                first = i;
                break;
            }
            i += length;
        }
        const ProjectFileRead read = read_project_bytes(QByteArray::fromStdString(bad), path);
        EXPECT_FALSE(read.ok);
        // The message is compared whole, so the position is checked to the byte. A position
        // counted from the start of a piece instead of the file would differ from the second piece
        // on.
        EXPECT_EQ(read.error,
                  QStringLiteral("The file is not UTF-8 text (invalid byte at position %1).").arg(first));
    }
}

// The open leaves the PDFs' Base64 texts in the file's bytes and decodes them from there; every
// other long text is read back whole, and no text a file holds passes for a marker of the read.
TEST_F(ProjectReader, PdfTextsAreDecodedFromTheFileBytesAndNoFileTextPassesForThem)
{
    // The same kind of large PDF as in the test of long texts, so that its Base64 text is long
    // enough to be left in the file's bytes.
    QByteArray content;
    for (int i = 0; i < 400; ++i)
        content += QByteArray::number(i) + " 0 m " + QByteArray::number(i) + " 700 l S\n";
    const QByteArray pdf = write_simple_pdf({PdfPageSpec{{0, 0, 612, 792}, 0, content}});
    const QString key = make_pdf_key(QStringLiteral("Big.pdf"), pdf);
    // More than one piece of the file's read: a text whose pieces would show out of order.
    std::mt19937 random(11);
    // 20 MiB of letters from a generator with a fixed seed: the same on every run, but without a
    // repeating pattern that would hide two swapped pieces.
    std::string note(20u << 20, ' ');
    for (char& c : note)
        c = static_cast<char>('a' + random() % 26);
    // Texts of the form the reader's markers had, long and short.
    const std::string lookalike = std::string("\0kv:lifted:0", 12);
    const std::string long_lookalike = lookalike + std::string(5000, 'z');
    Json payload = Json::object();
    // The short lookalike stands in an ordinary field and the long one among the notes, so both
    // the parsed and the lifted way meet a text that resembles a marker.
    payload["project_name"] = lookalike;
    payload["review_notes"] = Json::array({Json::object({{"text", note}, {"more", long_lookalike}})});
    payload["pdf_embedded"][to_utf8(key)] = embedded_entry(QStringLiteral("Big.pdf"), pdf);
    const QString path = home_.home_file(QStringLiteral("lifted.morv"));
    TempHome::write_text(path, QByteArray::fromStdString(dump_json(payload)));

    // The flag decides whether the reader may leave PDF texts in the file's bytes. Everything
    // other than the PDF's data must read the same either way.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        const ProjectFileRead read = read_project_file(path, {}, keep);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        // Only a read that keeps texts in the bytes has the object that resolves them. Callers
        // have to expect a null pointer otherwise.
        EXPECT_EQ(read.lifted != nullptr, keep);
        EXPECT_EQ(read.payload["project_name"], lookalike);
        EXPECT_EQ(read.payload["review_notes"][0]["text"], note);
        EXPECT_EQ(read.payload["review_notes"][0]["more"], long_lookalike);
        const std::string& data =
            read.payload["pdf_embedded"][to_utf8(key)]["data"].get_ref<const std::string&>();
        const std::string base64 = pdf.toBase64().toStdString();
        if (keep) {
            EXPECT_NE(data, base64) << "the text stays in the file's bytes";
            EXPECT_EQ(read.lifted->resolve(data), base64);
            EXPECT_EQ(read.lifted->resolve(lookalike), lookalike);
            EXPECT_EQ(read.lifted->resolve(long_lookalike), long_lookalike);
        } else {
            EXPECT_EQ(data, base64);
        }
    }

    ProjectState state;
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    // The same file through the whole open, which has to resolve the PDF's text before decoding it
    // and must leave the notes as they are.
    const ProjectOpenResult result = open_project_file(state, path, options);
    ASSERT_TRUE(result.opened()) << result.box.text.toStdString();
    ASSERT_NE(state._pdf_state.bytes_of(key), nullptr);
    EXPECT_EQ(*state._pdf_state.bytes_of(key), pdf);
    EXPECT_EQ(state._pdf_state.document(key)->page_count(), 1);
    ASSERT_EQ(state.review_notes.size(), 1u);
    EXPECT_EQ(state.review_notes[0]["text"], note);
    EXPECT_EQ(state.review_notes[0]["more"], long_lookalike);
}

// The long lists of a large file are parsed in pieces side by side; what they give is what one
// parse of the whole text gives, and a fault anywhere in them still refuses the file.
TEST_F(ProjectReader, LongListsReadInPiecesGiveWhatOneParseGives)
{
    // Records of every shape a list can hold, some of them with a key given twice (the last
    // value wins), the NaN token, a long text, escapes, nested lists and a bare number between maps.
    const auto record = [](int i) -> std::string {
        switch (i % 7) {
        case 0:
            return R"({"id": )" + std::to_string(i) + R"(, "value": 1.5, "id": )" + std::to_string(i + 1) +
                   "}";
        case 1:
            return R"({"id": )" + std::to_string(i) + R"(, "value": NaN, "points": [[1, 2.25], [-3, 4e5]]})";
        case 2:
            return R"({"id": )" + std::to_string(i) + R"(, "name": ")" + std::string(5000, 'n') + R"("})";
        case 3:
            return R"({"id": )" + std::to_string(i) + R"(, "name": "Põrand \"2\" \u00b2\n"})";
        case 4:
            return std::to_string(i);
        case 5:
            return R"([)" + std::to_string(i) + R"(, {"deep": [[[]]]}, null, true])";
        default:
            return R"({"id": )" + std::to_string(i) + R"(, "holes": null, "value": -Infinity})";
        }
    };
    // The separator is a parameter because the whitespace around the commas is part of the test:
    // the good list has a blank before the comma and a line break and a tab after it.
    const auto list_of = [&](int count, const std::string& separator) {
        std::string text = "[\n    ";
        for (int i = 0; i < count; ++i)
            text += (i > 0 ? separator : std::string()) + record(i);
        return text + "\n  ]";
    };
    const auto document = [&](const std::string& measurements) {
        // The key measurements appears twice, first with an empty list and then with the real one.
        // The later value has to win, also when that value is read in pieces.
        return R"({"project_name": "Lists", "measurements": [], "items": )" + list_of(2100, ",\n    ") +
               R"(, "measurements": )" + measurements + R"(, "pdf_embedded": {}})";
    };

    const std::string text = document(list_of(2600, " ,\n\t "));
    const ProjectFileRead read =
        read_project_bytes(QByteArray::fromStdString(text), file(QStringLiteral("l.morv")));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    // One parse of the whole text by a single parser is the reference. Comparing the dumps covers
    // the values and the order of the keys.
    const Json reference = parse_json_with_nlohmann(text);
    EXPECT_EQ(dump_json(read.payload), dump_json(reference));
    ASSERT_EQ(read.payload["measurements"].size(), 2600u);
    // Record 7 has the first shape, with id 7 followed by id 8 in the same object, so 8 is what
    // remains. Record 8 has the second shape and holds the NaN.
    EXPECT_EQ(read.payload["measurements"][7]["id"], 8);
    EXPECT_TRUE(std::isnan(read.payload["measurements"][8]["value"].get<double>()));
    EXPECT_EQ(read.payload.begin().value(), "Lists");
    // The second key is measurements although its value came last, because the place was fixed by
    // its first appearance.
    EXPECT_EQ(std::next(read.payload.begin()).key(), "measurements")
        << "a key given twice keeps its first place";

    // Faults inside the long list: a missing comma, a comma too many at the end, a bad token.
    std::string missing = list_of(2600, ",\n    ");
    missing.erase(missing.find("}, {\"id\": 1200") + 1, 1);
    std::string trailing = list_of(2600, ",\n    ");
    // The list ends in a line break, two blanks and the bracket. Four characters from the end
    // therefore puts the comma right behind the last record.
    trailing.insert(trailing.size() - 4, ",");
    std::string token = list_of(2600, ",\n    ");
    // The search starts in the middle of the text, so the bad number lies deep in the list and not
    // in its first piece.
    token.replace(token.find("1.5", token.size() / 2), 3, "1.5.5");
    for (const std::string& faulty : {missing, trailing, token}) {
        const std::string bad = document(faulty);
        // Confirms that the text really is invalid by the reference parser before the reader is
        // asked to refuse it.
        ASSERT_THROW((void)parse_json_with_nlohmann(bad), JsonError);
        const ProjectFileRead refused =
            read_project_bytes(QByteArray::fromStdString(bad), file(QStringLiteral("b.morv")));
        EXPECT_FALSE(refused.ok);
        EXPECT_TRUE(refused.error.startsWith(QStringLiteral("The file is not valid JSON: ")))
            << refused.error.toStdString();
    }
}

// Read with every string lifted out and every top-level list parsed in pieces, a text reads and
// opens as it does at the sizes that send only large files those ways.
TEST_F(ProjectReader, TheSmallestSplitReadsAndOpensAsTheDefaultSizes)
{
    const QByteArray pdf = two_page_pdf();
    const QString key = make_pdf_key(QStringLiteral("Plan.pdf"), pdf);
    Json embedded = Json::object();
    embedded["pdf_order"] = Json::array({to_utf8(key)});
    embedded["pdf_embedded"][to_utf8(key)] = embedded_entry(QStringLiteral("Plan.pdf"), pdf);
    embedded["items"] = Json::array({Json::object({{"name", "Põrand"}, {"typ", "Area"}, {"unit", "m²"}})});
    embedded["measurements"] = Json::array();
    // The ids run 7, 6, 7, 6, 7 and the pages 0, 1, 0, 1, 0. The repeated ids make the open
    // renumber, so an order changed by reading in pieces would show in the saved result.
    for (int i = 0; i < 5; ++i) {
        embedded["measurements"].push_back(Json::object(
            {{"id", 7 - i % 2},
             {"item_idx", 0},
             {"pdf_path", to_utf8(key)},
             {"page_index", i % 2},
             {"typ", "Area"},
             {"points", Json::array({Json::array({0, 0}), Json::array({10, 0}), Json::array({10, 10})})}}));
    }
    // The texts are small on purpose: at the default sizes they are read the plain way, and only
    // the smallest split sends them through the code meant for large files.
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"an embedded PDF, items and measurements with ids given twice", dump_json(embedded)},
        {"a viewer file", R"({"file_type": "morvalen_viewer_project", "project_name": "V"})"},
        {"duplicate keys and the number tokens",
         R"({"project_name": "A", "items": [{"name": "x", "name": "y"}], "project_name": "B", "scale": NaN})"},
        {"lists that are not records", R"({"items": [1, "two", [3]], "measurements": "none"})"},
        {"no JSON", R"({"items": [{"name": "x"}, ]})"},
    };
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    // Applies to both limits, for lifting strings and for parsing lists in pieces, so that both
    // ways run together.
    constexpr ProjectTextSplit kSmallest{1, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = QByteArray::fromStdString(c.text);
        const QString path = file(QStringLiteral("split.morv"));
        const ProjectFileRead plain = read_project_bytes(bytes, path);
        const ProjectFileRead split = read_project_bytes(bytes, path, {}, false, kSmallest);
        EXPECT_EQ(split.ok, plain.ok) << split.error.toStdString();
        EXPECT_EQ(split.is_viewer, plain.is_viewer);
        // Only the presence of an error is compared, since the two ways word their messages
        // differently.
        EXPECT_EQ(split.error.isEmpty(), plain.error.isEmpty());
        EXPECT_EQ(dump_json(split.payload), dump_json(plain.payload));

        ProjectState from_plain;
        const ProjectOpenResult plain_open =
            open_project_read(from_plain, read_project_bytes(bytes, path), options);
        ProjectState from_kept;
        const ProjectOpenResult kept_open =
            open_project_read(from_kept, read_project_bytes(bytes, path, {}, true, kSmallest), options);
        // (A text that is no JSON is refused by either, each parser in its own words.)
        ASSERT_EQ(kept_open.status, plain_open.status);
        if (plain_open.opened()) {
            EXPECT_EQ(project_file_text(collect_project_data(from_kept)),
                      project_file_text(collect_project_data(from_plain)));
        }
    }
}

// ---- The conversions that decide between a warning and a failure -------------------------------------

TEST(ProjectReaderValues, StrictAndLenientReadings)
{
    // An empty optional means that the value cannot be read as a whole number at all; that differs
    // from a number that is merely out of range.
    struct WholeCase
    {
        const char* json;
        std::optional<int> expected;
    };
    // A fraction is cut toward zero, so -3.9 gives -3. Numbers too large are held at the largest
    // int, as numbers and as text. Text has to be a whole number once trimmed, so "1.5" is not
    // readable although the bare number -3.9 is.
    const std::vector<WholeCase> whole{
        {"12", 12},
        {"-3.9", -3},
        {"\" 42 \"", 42},
        {"true", 1},
        {"1e300", std::numeric_limits<int>::max()},
        {"\"99999999999999999999999\"", std::numeric_limits<int>::max()},
        {"\"1.5\"", {}},
        {"null", {}},
        {"NaN", {}},
        {"[1]", {}},
    };
    // Two functions share one rule: whole_number_if answers with an empty optional where
    // whole_number throws ProjectRestoreError. Testing both on each value keeps them from drifting
    // apart.
    for (const WholeCase& c : whole) {
        const Json value = parse_json(c.json);
        EXPECT_EQ(restore_value::whole_number_if(value), c.expected) << c.json;
        if (c.expected)
            EXPECT_EQ(restore_value::whole_number(value, "x"), *c.expected) << c.json;
        else
            EXPECT_THROW(restore_value::whole_number(value, "x"), ProjectRestoreError) << c.json;
    }
    EXPECT_DOUBLE_EQ(restore_value::real_number(parse_json("\"2.5\""), "x"), 2.5);
    // A real number may be NaN, unlike a whole one. Null and text that is no number still throw,
    // so missing data is not confused with a stored NaN.
    EXPECT_TRUE(std::isnan(restore_value::real_number(parse_json("NaN"), "x")));
    EXPECT_THROW(restore_value::real_number(parse_json("null"), "x"), ProjectRestoreError);
    EXPECT_THROW(restore_value::real_number(parse_json("\"abc\""), "x"), ProjectRestoreError);

    EXPECT_DOUBLE_EQ(restore_value::number_or(parse_json("\"\""), 7.0), 7.0);
    // The lenient reading falls back where the strict one throws, and it also falls back for NaN
    // given as text. The result can go straight into a calculation.
    EXPECT_DOUBLE_EQ(restore_value::number_or(parse_json("\"nan\""), 7.0), 7.0);
    EXPECT_DOUBLE_EQ(restore_value::number_or(parse_json("\" 3.5 \""), 7.0), 3.5);
    // The text "False" counts as false, although it is text with content, whereas "yes" and null
    // read as true and false.
    EXPECT_FALSE(restore_value::flag(parse_json("\"False\"")));
    EXPECT_TRUE(restore_value::flag(parse_json("\"yes\"")));
    EXPECT_FALSE(restore_value::flag(parse_json("null")));
    // Only null gives way to the fallback here. A number is turned into its text, so 12 becomes
    // "12" and is not lost.
    EXPECT_EQ(restore_value::text_or(parse_json("null"), QStringLiteral("fb")), QStringLiteral("fb"));
    EXPECT_EQ(restore_value::text_or(parse_json("12"), QStringLiteral("fb")), QStringLiteral("12"));

    // One payload with a value of each type, so the same keys can show what each of the two
    // functions accepts.
    const Json payload = parse_json(R"({"a": null, "b": 3, "c": "text", "d": [1, {"x": 1}], "e": {"k": 1}})");
    EXPECT_THROW(restore_value::object_entries(payload, "a"), ProjectRestoreError);
    EXPECT_THROW(restore_value::object_entries(payload, "b"), ProjectRestoreError);
    // Text counts as a list without objects, while null and a number throw. From d only the object
    // is returned and the bare 1 is passed over. A missing key gives an empty result, so files
    // that lack a list still open.
    EXPECT_TRUE(restore_value::object_entries(payload, "c").empty());
    EXPECT_EQ(restore_value::object_entries(payload, "d").size(), 1u);
    EXPECT_TRUE(restore_value::object_entries(payload, "missing").empty());
    // Here a list is as wrong as null, and both throw. Only a missing key gives a null pointer, so
    // callers have to test for it before using the result.
    EXPECT_THROW(restore_value::object_member(payload, "d"), ProjectRestoreError);
    EXPECT_THROW(restore_value::object_member(payload, "a"), ProjectRestoreError);
    EXPECT_NE(restore_value::object_member(payload, "e"), nullptr);
    EXPECT_EQ(restore_value::object_member(payload, "missing"), nullptr);
}

} // namespace
} // namespace kelvoran
