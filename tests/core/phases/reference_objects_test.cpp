// Reference objects: the library file and its merging, the list and table, the rows taken from a
// phase's budget with the height rule, and the rows generated for a target with their texts.

#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/phases/reference_objects.h"
#include "kelvoran/project/measurement_record.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace kelvoran::reference_objects {
namespace {

// Builds the reference that many tests below scale. Its rows cover concrete, doors and plaster,
// and just the plaster row follows the floor height. The per_unit figures are fixed for a base of
// 40 and are not recomputed for another one: 8 / 40 = 0.2, 3 / 40 = 0.075 and 40 / 40 = 1. With a
// different base, quantity and per_unit no longer agree.
Json reference(double base = 40.0)
{
    Json ref =
        Json::parse(R"J({"id":"ref-1","name":"Slab","base_unit":"m²","base_floor_height":3.0,"group":"",
        "rows":[{"code":"231-05","name":"Concrete","quantity":8.0,"unit":"m3","per_unit":0.2,
                 "material_unit":100,"labor_unit":20,"gross_net":"Gross: 25.00 m²; Net: 22.00 m²","comment":"",
                 "use_floor_height":false},
                {"code":"12-9","name":"Doors","quantity":3,"unit":"pcs","per_unit":0.075,
                 "material_unit":50,"labor_unit":0,"gross_net":"","comment":"(3 tk)","use_floor_height":false},
                {"code":"12-10","name":"Plaster","quantity":40,"unit":"m2","per_unit":1,
                 "material_unit":2,"labor_unit":3,"gross_net":"","comment":"","use_floor_height":true}]})J");
    ref["base_area"] = base;
    return ref;
}

// WriteOnly truncates, so a second call replaces the earlier content. ASSERT_TRUE returns from the
// function it stands in, which is why this helper must return void; a failed open marks the test
// failed but does not stop it. The file closes with f, before the caller reads it back.
void write_text(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened and an empty file look the same here, so callers compare with
// non-empty bytes, which also proves that the file exists.
QByteArray read_text(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Separates two outcomes: well-formed JSON of the wrong shape just yields fewer references, while
// bytes that cannot be parsed set the unreadable flag.
TEST(ReferenceObjectsFile, ReadsEveryShapeLeniently)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("reference_objects.json");
    // Entries that are not objects are skipped, so the five-element list leaves 2. An object
    // counts even without an id or with fields of the wrong type, because reading does not check
    // the fields. A single object where the list belongs is not wrapped into a list and gives 0.
    const struct
    {
        const char* text;
        std::size_t refs;
        bool unreadable;
    } cases[] = {
        {R"({"reference_objects":[{"id":"a"},{"id":"b"}]})", 2, false},
        {R"([{"id":"a"},3,"x",null,{"id":"b"}])", 2, false},
        {R"({"other":[]})", 0, false},
        {R"({"reference_objects":{"id":"a"}})", 0, false},
        {R"({"reference_objects":[{"rows":"nope","base_area":"text"}]})", 1, false},
        {"{not json", 0, true},
        {"\xff\xfe{}", 0, true},
    };
    for (const auto& c : cases) {
        write_text(path, c.text);
        const LibraryFile file = read_library(path);
        EXPECT_EQ(file.references.size(), c.refs) << c.text;
        EXPECT_EQ(file.unreadable, c.unreadable) << c.text;
    }
    // A missing file is an empty library, but a folder at that path exists and cannot be read, so
    // it is flagged. The difference matters to write_library, which will not overwrite unreadable
    // content on an autosave.
    EXPECT_FALSE(read_library(dir.filePath("missing.json")).unreadable);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.json"));
    EXPECT_TRUE(read_library(dir.filePath("folder.json")).unreadable);
}

// The user's entries come first and win on an equal id; the project adds just what is new. The
// number 5 is skipped, so "a", "b" and the reference without an id make 3.
TEST(ReferenceObjectsFile, MergeKeepsTheUsersCopyAndGivesStableIds)
{
    const JsonList user{Json::parse(R"({"id":"a","name":"User copy"})")};
    const JsonList project{Json::parse(R"({"id":"a","name":"Project copy"})"),
                           Json::parse(R"({"id":"b","name":"Other"})"), Json(5),
                           Json::parse(R"({"name":"No id","base_area":10})")};
    const JsonList merged = merge_reference_lists(user, project);
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0]["name"], "User copy");
    EXPECT_EQ(merged[1]["id"], "b");
    // The id has to depend on the reference itself and not on chance or on a counter, or the
    // second merge below would see a stranger and grow the list to 4.
    const std::string derived = merged[2]["id"].get<std::string>();
    EXPECT_FALSE(derived.empty());
    // Opening the same project again: the id-less reference is found under the same id, so it is
    // not added a second time.
    const JsonList again = merge_reference_lists(merged, project);
    EXPECT_EQ(again.size(), 3u);
    EXPECT_EQ(again[2]["id"].get<std::string>(), derived);
}

// The last argument of write_library tells a change made by the user (true) from an autosave
// (false). Only the former may replace a file that could not be parsed, and then the old bytes go
// to the backup path first.
TEST(ReferenceObjectsFile, UnreadableFileIsKeptAndOnlyTheUsersChangeReplacesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("reference_objects.json");
    write_text(path, "{broken");
    JsonList refs{reference()};
    LibrarySync sync;
    // Passes the unreadable flag from the read into sync; the write further down depends on this
    // having been called.
    note_read(sync, refs, read_library(path));
    sync.dirty = true;
    // The pending change is not lost by the refusal: dirty is not set again before the next call,
    // which writes the list.
    EXPECT_EQ(write_library(path, refs, sync, false), WriteOutcome::KeptUnreadable);
    EXPECT_EQ(read_text(path), QByteArray("{broken"));
    EXPECT_EQ(write_library(path, refs, sync, true), WriteOutcome::Written);
    EXPECT_EQ(read_text(unreadable_backup_path(path)), QByteArray("{broken"));
    EXPECT_EQ(read_library(path).references.size(), 1u);
    // Nothing changed since: an autosave leaves the file alone.
    EXPECT_EQ(write_library(path, refs, sync, false), WriteOutcome::Unchanged);
}

// Two windows share one library file, each with its own list and its own LibrarySync. A write
// therefore has to combine its list with what the file holds by then, instead of replacing it.
TEST(ReferenceObjectsFile, AWriteKeepsWhatAnotherWindowAddedAndNotWhatThisOneDeleted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("reference_objects.json");
    JsonList mine{Json::parse(R"({"id":"a"})"), Json::parse(R"({"id":"gone"})")};
    LibrarySync sync;
    // This write also makes sync remember that "a" and "gone" were in the file, which the last
    // write needs.
    ASSERT_EQ(write_library(path, mine, sync, true), WriteOutcome::Written);
    // Another window adds "other"; this one deletes "gone".
    JsonList theirs = read_library(path).references;
    theirs.push_back(Json::parse(R"({"id":"other"})"));
    LibrarySync their_sync;
    note_read(their_sync, theirs, read_library(path));
    ASSERT_EQ(write_library(path, theirs, their_sync, true), WriteOutcome::Written);
    // Now both "gone" and "other" are in the file and absent from mine. Only the memory in sync
    // tells them apart: "gone" was known here, so its absence is a deletion, while "other" was
    // not, so it is an addition to keep.
    mine.pop_back();
    sync.dirty = true;
    ASSERT_EQ(write_library(path, mine, sync, false), WriteOutcome::Written);
    QStringList ids;
    for (const Json& r : read_library(path).references)
        ids << QString::fromStdString(r["id"].get<std::string>());
    EXPECT_EQ(ids, (QStringList{"a", "other"}));
    // The write also changes the caller's list: mine had 1 entry after pop_back and has 2 now,
    // because "other" was taken into it.
    EXPECT_EQ(mine.size(), 2u);
}

TEST(ReferenceObjectsList, GroupsHeadingsAndTable)
{
    JsonList refs{Json::parse(R"({"id":"1","name":"b wall","group":"Seinad","base_area":10,"rows":[{}]})"),
                  Json::parse(R"({"id":"2","name":"A wall","group":"Seinad","base_area":5})"),
                  Json::parse(R"({"id":"3","group":" ","base_area":1})"),
                  Json::parse(R"({"id":"4","name":"Base","group":"alus"})")};
    // Four references and two headings make 6 entries. Groups are ordered without regard to case,
    // since by plain character codes "Seinad" would precede "alus". The blank group gets no
    // heading and its reference goes last, shown as "Reference" because it has no name. An empty
    // row object still counts as a row.
    auto entries = grouped_entries(refs, {});
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].text, "v ALUS (1)");
    EXPECT_EQ(entries[2].text, "v SEINAD (2)");
    EXPECT_EQ(entries[3].id, "2");
    EXPECT_EQ(entries[4].text, QString::fromUtf8("b wall\n10.00 m² · 1 rows"));
    EXPECT_EQ(entries[5].text, QString::fromUtf8("Reference\n1.00 m² · 0 rows"));
    // Folding takes the group's stored spelling, not the upper-case heading. Its two references
    // vanish, 6 - 2 = 4, but the heading still counts them.
    entries = grouped_entries(refs, {"Seinad"});
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[2].text, "> SEINAD (2)");
    // Known groups keep their stored spelling and leave out the blank one; the default groups
    // appear when there are no references at all.
    EXPECT_EQ(known_groups(refs), (QStringList{"alus", "Seinad"}));
    EXPECT_EQ(known_groups({}), default_groups());

    Json ref = reference();
    ref["rows"].push_back(Json::parse(R"({"code":"A12","name":"x","quantity":1,"unit":"m"})"));
    ref["rows"].push_back(Json::parse(R"({"code":"","name":"loose","quantity":1,"unit":"m"})"));
    ref["rows"].push_back(Json::parse(R"({"code":"12-9a","name":"y","quantity":1,"unit":"m"})"));
    ref["rows"].push_back(7);
    // The category is the part of the code before the dash. Numbers inside codes compare by value,
    // so 12-9 and 12-9a come before 12-10. Categories starting with a letter follow the numeric
    // ones, and the row without a code comes last with no heading. A lookup that returns its
    // argument unchanged means no name is known, so the heading says "Category". The stray 7 is
    // dropped.
    const auto rows = table_rows(ref, [](const QString& c) { return c == "12" ? QString("Walls") : c; });
    QStringList codes;
    for (const auto& r : rows)
        codes << (r.header ? "#" + r.cells[0] + ":" + r.cells[1] : r.cells[0]);
    EXPECT_EQ(codes, (QStringList{"#12:Walls", "12-9", "12-9a", "12-10", "#231:Category", "231-05",
                                  "#A12:Category", "A12", ""}));
    EXPECT_TRUE(rows[3].uses_height);
    EXPECT_EQ(rows[1].cells[2], "3.00");
    // A category and one row of another: the category's rows and the row.
    const auto del = rows_to_delete(ref, {0}, {"12"});
    // The result holds positions in the stored rows, not in the sorted table: 0 is the picked
    // 231-05, and category 12 sits at 1, 2 and 5.
    EXPECT_EQ(del, (std::vector<int>{0, 1, 2, 5}));
}

// A row follows the floor height if its source item, a matching subcomponent, its description or
// its note points to a height. The four items stand for a finish layer, a wall, an item with
// subcomponents and a plain one.
TEST(ReferenceObjectsPhase, HeightRuleAndDefaultFloorHeight)
{
    std::vector<Item> items(4);
    items[0].wall_draw_mode = " Finish_Layer ";
    items[1].typ = "Wall";
    items[1].name = "Outer  Wall";
    items[2].subcomponents = {
        Json::parse(R"({"name":"Paint","calculation_method":"Length * Width * Height"})"),
        Json::parse(R"({"name":"Board","calc":"area","parameters":{"height":2.5}})"),
        Json::parse(R"({"name":"Glue","formula":"qty * HEIGHT"})"), Json(3)};
    // Names match without regard to case or repeated blanks, so "Outer  Wall" fits "outer wall". A
    // subcomponent counts only for a row with its own name: "other" finds none. Source numbers
    // outside the list, 99 and -1, are ignored and the note decides. In free text the whole word
    // is needed, so "heights" does not qualify.
    const struct
    {
        std::vector<int> sources;
        const char* description;
        const char* note;
        bool want;
    } cases[] = {
        {{0}, "anything", "", true},     {{1}, "outer wall", "", true},
        {{1}, "inner wall", "", false},  {{2}, "paint", "", true},
        {{2}, "board", "", true},        {{2}, "glue", "", true},
        {{2}, "other", "", false},       {{3, 99, -1}, "other", "Height: 2.7 m", true},
        {{}, "Wall height 3", "", true}, {{}, "heights", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(row_uses_floor_height(items, c.sources, c.description, c.note, {}), c.want)
            << c.description;
    // With an even count the upper of the two middle values is taken, 3.0 and not the mean 2.85.
    // Zero and negative heights are dropped first; otherwise the middle of -1, 0 and 2.5 would be
    // 0. With nothing left the answer is 3.0.
    EXPECT_DOUBLE_EQ(middle_height({2.5, 2.7, 3.0, 3.2}), 3.0);
    EXPECT_DOUBLE_EQ(middle_height({2.5, 0.0, -1.0}), 2.5);
    EXPECT_DOUBLE_EQ(middle_height({}), 3.0);
}

TEST(ReferenceObjectsPhase, RowsKeepTheBudgetNumber)
{
    // BudgetRow is filled by position, so the order of these values matters. The odd "x" among the
    // numbers does not keep the row from being accepted.
    const BudgetRow row{QString("231-05"),
                        QString("Concrete"),
                        12.34,
                        QString("m3 "),
                        100.0,
                        QString("x"),
                        0.0,
                        0.0,
                        0.0,
                        QString(" Gross: 1 m3 "),
                        QString("note")};
    // The quantity stays exactly as budgeted and per_unit is derived from it, 12.34 / 40 = 0.3085,
    // without rounding. The last argument is stored as use_floor_height.
    const auto r = row_to_reference(row, 40.0, true);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ((*r)["quantity"].get<double>(), 12.34);
    EXPECT_DOUBLE_EQ((*r)["per_unit"].get<double>(), 12.34 / 40.0);
    EXPECT_EQ((*r)["unit"], "m3");
    EXPECT_DOUBLE_EQ((*r)["labor_unit"].get<double>(), 0.0);
    EXPECT_EQ((*r)["gross_net"], "Gross: 1 m3");
    EXPECT_EQ((*r)["comment"], "note");
    EXPECT_TRUE((*r)["use_floor_height"].get<bool>());
    // Headings carry neither a quantity nor a unit; a tiny quantity is no reference row either.
    EXPECT_FALSE(
        row_to_reference(BudgetRow{QString("12"), QString("Walls"), QString(""), QString("")}, 40, false));
    EXPECT_FALSE(row_to_reference(BudgetRow{QString("1"), QString("a"), 1e-10, QString("m")}, 40, false));
    // A unit and a noticeable quantity are both required: 0.04 fails without a unit and passes
    // with one.
    EXPECT_FALSE(row_to_reference(BudgetRow{QString("1"), QString("a"), 0.04, QString("")}, 40, false));
    EXPECT_TRUE(row_to_reference(BudgetRow{QString("1"), QString("a"), 0.04, QString("m")}, 40, false));
}

TEST(ReferenceObjectsApply, AreaOfRepairedOutline)
{
    // The second argument is the number of drawing units per metre: 100 / 10 = 10 m a side, so 100
    // m². A scale of zero and an outline of two points give 0 instead of a division by zero or an
    // error.
    const PointList square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_NEAR(points_area_m2(square, 10.0), 100.0, 1e-9);
    EXPECT_EQ(points_area_m2(square, 0.0), 0.0);
    EXPECT_EQ(points_area_m2({{0, 0}, {1, 1}}, 1.0), 0.0);
    // A bow-tie: the shoelace sum is 0, the repaired shape has both triangles.
    const PointList bow{{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    // The edges cross at (5, 5), leaving two triangles with base 10 and height 5, 25 each.
    EXPECT_NEAR(points_area_m2(bow, 1.0), 50.0, 1e-9);
}

// Follows one reference from a base of 40 m² to a target of 80 m², a factor of 2, with a floor of
// 2.7 m against the base height of 3.0 m.
TEST(ReferenceObjectsApply, GeneratedRowsScaleByAreaHeightAndCounts)
{
    Target t;
    t.area = 80.0;
    t.label = "Phase B";
    t.phase_id = 7;
    t.phase_name = "Phase B";
    t.floor_height = 2.7;
    const Generated g = generate_rows(reference(), t);
    ASSERT_TRUE(g.error.isEmpty());
    ASSERT_EQ(g.rows.size(), 3u);
    // 0.2 × 80 = 16, priced at material plus labour, 100 + 20. The height factor stays 1.0 because
    // this row has use_floor_height false.
    EXPECT_DOUBLE_EQ(g.rows[0]["quantity"].get<double>(), 16.0);
    EXPECT_DOUBLE_EQ(g.rows[0]["total"].get<double>(), 16.0 * 120.0);
    EXPECT_EQ(g.rows[0]["gross_net"], "Gross: 50.00 m²; Net: 44.00 m²");
    EXPECT_EQ(
        g.rows[0]["comment"],
        QString::fromUtf8("Reference: Slab; Base: 40.00 m²; Target: 80.00 m²; Factor: 2.0000").toStdString());
    // 0.075 × 80 = 6. The row's own comment follows the generated text after " | ", with its count
    // scaled and "tk" turned into "openings".
    EXPECT_DOUBLE_EQ(g.rows[1]["quantity"].get<double>(), 6.0);
    EXPECT_TRUE(QString::fromStdString(g.rows[1]["comment"].get<std::string>()).endsWith(" | (6 openings)"))
        << g.rows[1]["comment"];
    // 40 m2 per 40 m2 base, doubled by area, times 2.7 / 3.0 by height.
    EXPECT_NEAR(g.rows[2]["quantity"].get<double>(), 72.0, 1e-9);
    EXPECT_NEAR(g.rows[2]["reference_height_factor"].get<double>(), 0.9, 1e-12);
    EXPECT_NE(
        g.rows[2]["comment"].get<std::string>().find("Height: 3.000 m -> 2.700 m; H factor: 0.9000; Row "
                                                     "factor: 1.8000"),
        std::string::npos);
    EXPECT_DOUBLE_EQ(g.rows[0]["reference_height_factor"].get<double>(), 1.0);
    EXPECT_EQ(g.rows[0]["price_origin"], "Reference object");
    EXPECT_EQ(g.rows[0]["reference_target_phase_id"], 7);
    // The target has a phase but no measurement, so the measurement id is written as null and not
    // left out.
    EXPECT_TRUE(g.rows[0]["reference_target_measurement_id"].is_null());

    // 3 pcs with a factor of 1.1 give 4; within 1e-9 above a whole number stays.
    t.area = 44.0;
    // 0.075 × 44 = 3.3, and pieces are rounded up to whole ones. The small tolerance keeps
    // floating-point noise from adding a piece. "pcs" and "TK" both count as piece units, whatever
    // their case.
    EXPECT_DOUBLE_EQ(generate_rows(reference(), t).rows[1]["quantity"].get<double>(), 4.0);
    EXPECT_DOUBLE_EQ(scaled_quantity(3.0 + 5e-10, "pcs"), 3.0);
    EXPECT_DOUBLE_EQ(scaled_quantity(3.0 + 5e-9, "TK"), 4.0);
    EXPECT_DOUBLE_EQ(scaled_quantity(-2.0, "m"), 0.0);

    t.area = 0.0;
    EXPECT_TRUE(generate_rows(reference(), t).rows.empty());
}

TEST(ReferenceObjectsApply, UnusableBaseAreaIsRefused)
{
    Target t;
    t.area = 10.0;
    // The base is a divisor, so zero, negative, near-zero and non-finite values are refused with a
    // message. "1e999" is text that is too large for a double.
    for (const Json& base : {Json(0), Json("text"), Json(1e-10),
                             Json(std::numeric_limits<double>::quiet_NaN()), Json(-5), Json("1e999")}) {
        Json ref = reference();
        ref["base_area"] = base;
        const Generated g = generate_rows(ref, t);
        EXPECT_TRUE(g.rows.empty()) << base.dump();
        EXPECT_EQ(g.error, "Reference has no usable base area.") << base.dump();
    }
    Json ref = reference();
    ref["base_area"] = "40,0";
    // A decimal comma is accepted in base_area, so "40,0" reads as 40.
    EXPECT_EQ(generate_rows(ref, t).rows.size(), 3u);
    // A price that overflows writes no row.
    ref["rows"][0]["material_unit"] = 1e308;
    ref["rows"][0]["quantity"] = 1e308;
    // By per_unit the quantity is 0.2 × 10 = 2, and 2 × 1e308 is already past the largest double,
    // about 1.8e308. Only that row is dropped; the other two remain.
    EXPECT_EQ(generate_rows(ref, t).rows.size(), 2u);
}

// Labelled areas such as Gross, Net and Openings scale in every call here, but counts in brackets
// change only when the last argument is true. "Budget: Net" has no number behind it and stays as
// it is.
TEST(ReferenceObjectsApply, TextScaling)
{
    const QString note =
        QString::fromUtf8("Gross: 25.00 m²; Net: 22.00 m²; Budget: Net | Openings: 3.00 m² (2 openings)");
    EXPECT_EQ(
        scale_quantities_in_text(note, 2.0, false),
        QString::fromUtf8("Gross: 50.00 m²; Net: 44.00 m²; Budget: Net | Openings: 6.00 m² (2 openings)"));
    EXPECT_EQ(
        scale_quantities_in_text(note, 2.0, true),
        QString::fromUtf8("Gross: 50.00 m²; Net: 44.00 m²; Budget: Net | Openings: 6.00 m² (4 openings)"));
    // Counts round up: 1 × 0.5 becomes 1 and keeps the singular, 3 × 0.5 = 1.5 becomes 2 and "tk"
    // is reworded. Outside brackets the unit stays and the count gets two decimals, so 1,5 becomes
    // 2.00. A label must be a whole word, hence "Grossly" is untouched.
    EXPECT_EQ(scale_quantities_in_text("(1 opening) and (3 tk)", 0.5, true), "(1 opening) and (2 openings)");
    EXPECT_EQ(scale_quantities_in_text("Deducted openings 1,5 tk", 1.0, true), "Deducted openings 2.00 tk");
    EXPECT_EQ(scale_quantities_in_text("Grossly 5 m", 2.0, false), "Grossly 5 m");
    EXPECT_EQ(scale_quantities_in_text("", 2.0, true), "");
    // Long comments scale in one pass.
    QString longer;
    for (int i = 0; i < 10000; ++i)
        longer += "Net: 1 m; ";
    const QString scaled = scale_quantities_in_text(longer, 3.0, true);
    EXPECT_EQ(scaled.count("Net: 3.00 m;"), 10000);
}

// When a measured outline changes, the rows generated for it are rescaled in place, found by the
// measurement id they carry. The handwritten row at index 0 has no such id and must come through
// unchanged.
TEST(ReferenceObjectsApply, LiveRefreshFollowsTheOutline)
{
    Target t;
    t.area = 40.0;
    t.label = "Drawn area p.1";
    t.measurement_id = 5;
    t.floor_height = 3.0;
    JsonList manual{Json::parse(R"({"code":"9","name":"hand"})")};
    for (Json& r : generate_rows(reference(), t).rows)
        manual.push_back(std::move(r));
    Measurement m;
    m.id = 5;
    m.reference_object_id = "ref-1";
    m.reference_base_area = 40.0;
    m.value = 40.0;
    std::vector<Measurement> ms{m};
    // The callback supplies the new area, here double the old 40. Quantities go 8 to 16, 3 to 6
    // and 40 to 80; the plaster has a height factor of 3.0 / 3.0 = 1. The measurement's own value
    // is updated too.
    const int changed = refresh_application_rows(manual, ms, {5}, [](const Measurement&) { return 80.0; });
    EXPECT_EQ(changed, 3);
    EXPECT_DOUBLE_EQ(manual[1]["quantity"].get<double>(), 16.0);
    EXPECT_DOUBLE_EQ(manual[2]["quantity"].get<double>(), 6.0);
    EXPECT_DOUBLE_EQ(manual[3]["quantity"].get<double>(), 80.0);
    // A refreshed comment spells the unit m2, whereas generate_rows writes m².
    EXPECT_EQ(manual[1]["comment"], "Reference: Slab; Base: 40.00 m2; Target: 80.00 m2; Factor: 2.0000");
    EXPECT_DOUBLE_EQ(ms[0].value, 80.0);
    EXPECT_FALSE(manual[0].contains("quantity"));
    // Unreadable numbers leave a row alone; another target's ids change nothing.
    manual[1]["reference_base_quantity"] = "x";
    // Rescaling needs the base quantity stored in the row, so the row with "x" keeps its 16 and
    // only the other two count as changed.
    EXPECT_EQ(refresh_application_rows(manual, ms, {5}, [](const Measurement&) { return 20.0; }), 2);
    EXPECT_DOUBLE_EQ(manual[1]["quantity"].get<double>(), 16.0);
    EXPECT_EQ(refresh_application_rows(manual, ms, {6}, [](const Measurement&) { return 20.0; }), 0);
}

} // namespace
} // namespace kelvoran::reference_objects
