/*
 * Checks the construction template library in two layers: the functions that clean, merge and
 * default lists of templates in memory, and the ones that load and write the library file, which
 * run on real files under a temporary home. A sync object links a window's load with its later
 * writes. Loading fills it, the caller sets its changed flag after an edit, and the persist, plan,
 * failed and landed calls read and update it. The file tests therefore follow a fixed order: load
 * with a sync, edit the list, set the flag, then write. Two windows are played by two sync objects
 * on one path.
 */
#include "kelvoran/templates/construction_book.h"

#include "kelvoran/base/unreadable_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelvoran {
namespace {

using kelvoran::testing::TempHome;

Json parse(const char* text)
{
    return parse_json(text);
}

// Reduces rows to their names in order, so comparisons through it cover which templates are
// present and how they are sorted, but not their other fields.
QStringList names_of(const std::vector<Json>& rows)
{
    QStringList names;
    for (const Json& row : rows)
        names << json_to_qstring(row["name"]);
    return names;
}

// The name is set after the extra text is parsed, so it replaces a name given there. The extra
// text has to be a JSON object for the key to be assigned.
Json named(const char* name, const char* extra = "{}")
{
    Json row = parse(extra);
    row["name"] = name;
    return row;
}

TEST(CleanLayerName, TextWithoutSurroundingBlanksAndNothingForNoValue)
{
    struct Case
    {
        Json value;
        const char* expected;
    };
    // A number is turned into its text, so 42 gives "42", while null gives an empty name. Tabs
    // count as blanks at the ends, and the blanks inside a name stay.
    const Case cases[] = {
        {Json(nullptr), ""},
        {Json("  Kipsplaat 12,5 mm \t"), "Kipsplaat 12,5 mm"},
        {Json("Õõnespaneel"), "Õõnespaneel"},
        {Json("   "), ""},
        {Json(42), "42"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clean_layer_name(c.value), QString::fromUtf8(c.expected)) << c.value.dump();
}

TEST(ConstructionTypes, NormaliseFillsDefaultsReadsOlderKeysAndDropsTheRest)
{
    // Nine entries go in and five come out: the blank name, the text, the number and the null are
    // dropped. A wrong type in a list field does not cost the row, so "Bad lists" stays.
    const auto rows = normalize_construction_types(parse(R"([
        {"name": "Only name"},
        {"name": "Old keys", "tool": "Area", "subcategory": "Sub", "variant": "V", "custom_group": "Mine",
         "classification": "EVS", "evs_class": "152"},
        {"name": "Settings", "height_source": "floor", "wall_draw_mode": "finish_layer", "use_fixed_quantity": true,
         "fixed_quantity": 12.5, "auto_generated": false, "source": "", "junk": 1},
        {"name": "  "}, "text", 4, null,
        {"name": "Bad lists", "subcomponents": {"name": "not a list"}, "parameters": "x"},
        {"name": "Auto", "source": "Auto", "subcomponents": [{"name": "a"}, 3]}
    ])"));
    ASSERT_EQ(names_of(rows), (QStringList{"Only name", "Old keys", "Settings", "Bad lists", "Auto"}));

    const Json& plain = rows[0];
    EXPECT_EQ(plain["category"], "General");
    EXPECT_EQ(plain["group"], "General");
    EXPECT_EQ(plain["family"], "General");
    EXPECT_EQ(plain["type"], "Wall");
    EXPECT_EQ(plain["unit"], "m2");
    EXPECT_EQ(plain["standard_code"], "");
    EXPECT_EQ(plain["subcomponents"], Json::array());
    // Pins the whole key set of a normalised row that had only a name. Adding or removing a
    // default field changes this count.
    EXPECT_EQ(plain.size(), 16u);
    EXPECT_EQ(plain.begin().key(), "category");

    // Older keys are read into the current ones: tool becomes type, subcategory group, variant
    // family, custom_group user_group and classification standard. The old evs_class value lands
    // in both standard_code and evs_code.
    const Json& old = rows[1];
    EXPECT_EQ(old["type"], "Area");
    EXPECT_EQ(old["group"], "Sub");
    EXPECT_EQ(old["family"], "V");
    EXPECT_EQ(old["user_group"], "Mine");
    EXPECT_EQ(old["standard"], "EVS");
    EXPECT_EQ(old["standard_code"], "152");
    EXPECT_EQ(old["evs_code"], "152");

    const Json& settings = rows[2];
    EXPECT_EQ(settings["height_source"], "floor");
    // The quantity itself is kept although the switch stored beside it, use_fixed_quantity, is
    // dropped.
    EXPECT_EQ(settings["fixed_quantity"], 12.5);
    EXPECT_FALSE(settings.contains("wall_draw_mode"));
    EXPECT_FALSE(settings.contains("use_fixed_quantity"));
    EXPECT_FALSE(settings.contains("auto_generated"));
    EXPECT_FALSE(settings.contains("source"));
    EXPECT_FALSE(settings.contains("junk"));

    // An object where a list is expected becomes an empty list; it is not wrapped as a single
    // entry.
    EXPECT_EQ(rows[3]["subcomponents"], Json::array());
    // Entries inside subcomponents are filtered as well: the object stays and the number 3 goes.
    EXPECT_EQ(rows[4]["subcomponents"].size(), 1u);
    // The mark of an automatic template has to survive normalising, since this row has already
    // been through it.
    EXPECT_TRUE(_is_auto_generated_type(rows[4]));
    EXPECT_FALSE(_is_auto_generated_type(rows[0]));
    // The user group alone is enough to mark a row as automatic, even with blanks around it and on
    // a row that was not normalised.
    EXPECT_TRUE(_is_auto_generated_type(named("x", R"({"user_group": " Automaatselt loodud "})")));
    // A single template object at the top level is not taken as a list of one.
    EXPECT_TRUE(normalize_construction_types(parse(R"({"name": "not a list"})")).empty());
    // Normalising twice changes nothing.
    EXPECT_EQ(normalize_construction_types(rows), rows);
}

TEST(ConstructionTypes, MergeKeepsFirstOfEqualIdentity)
{
    const std::vector<Json> user{named("Exterior wall", R"({"category": "Walls", "description": "mine"})"),
                                 named("Own")};
    // Identity ignores case and surrounding blanks in the name and case in the category, so
    // "EXTERIOR WALL " in "walls" equals "Exterior wall" in "Walls". Five rows merge into three.
    const std::vector<Json> project{
        named("EXTERIOR WALL ", R"({"category": "walls", "description": "theirs"})"), named("Project only"),
        named("own")};
    const auto merged = merge_construction_types(user, project);
    EXPECT_EQ(names_of(merged), (QStringList{"Exterior wall", "Own", "Project only"}));
    EXPECT_EQ(merged[0]["description"], "mine");
    // Merging two empty lists gives the built-in templates, so a caller does not get an empty
    // library back.
    EXPECT_EQ(names_of(merge_construction_types({}, {})), names_of(default_construction_types()));
    // Merging a list with itself adds nothing, and the names come out trimmed.
    EXPECT_EQ(names_of(merge_construction_types(project, project)),
              (QStringList{"EXTERIOR WALL", "Project only", "own"}));
    // The code counts: same name, other code, two templates.
    EXPECT_EQ(merge_construction_types({named("A", R"({"standard_code": "1"})")},
                                       {named("A", R"({"standard_code": "2"})")})
                  .size(),
              2u);
}

TEST(ConstructionTypes, LoadFallsBackToTheBuiltInsAndReadsBareLists)
{
    TempHome home;
    const QString path = home.home_file("Documents/Morvalen/construction_types.json");
    const QStringList builtins = names_of(default_construction_types());
    // An empty path and a path with no file yet both give the built-ins without an exception.
    EXPECT_EQ(names_of(load_construction_book("")), builtins);
    EXPECT_EQ(names_of(load_construction_book(path)), builtins);
    struct Case
    {
        QByteArray text;
        QStringList names;
    };
    // A list that is empty, or empty once nameless rows are dropped, counts as no library. Bytes
    // that are not valid UTF-8, text cut short and valid JSON of the wrong shape fall back the
    // same way. Only the bare list yields its own row.
    const Case cases[] = {
        {R"({"construction_types": []})", builtins},
        {R"({"construction_types": [{"description": "nameless"}]})", builtins},
        {R"([{"name": "Bare"}])", {"Bare"}},
        {"{\"construction_types\": [{\"name\": \"\xff\xfe\"}]}", builtins},
        {"{torn", builtins},
        {"42", builtins},
    };
    for (const Case& c : cases) {
        TempHome::write_text(path, c.text);
        EXPECT_EQ(names_of(load_construction_book(path)), c.names) << c.text.toStdString();
    }
}

TEST(ConstructionTypes, TenThousandTemplatesWithBadOnesBetween)
{
    Json list = Json::array();
    for (int i = 0; i < 10000; ++i) {
        // Indexes 0, 10, 20 and so on hold an array in place of a template, which makes 1000 of
        // the 10000 entries bad. The 9000 others have unique names, and the number 5 as
        // subcomponents does not drop a row.
        if (i % 10 == 0)
            list.push_back(Json::array({i}));
        else
            list.push_back(Json::object(
                {{"name", "T" + std::to_string(i)}, {"subcomponents", i % 3 ? Json(5) : Json::array()}}));
    }
    EXPECT_EQ(normalize_construction_types(list).size(), 9000u);
}

TEST(ConstructionTypes, WriteIsAtomicAndNeedsAPath)
{
    TempHome home;
    // The inner handler checks the message and then throws again, because the outer macro needs
    // the exception to leave the block to check its type.
    EXPECT_THROW(
        {
            try {
                write_construction_book("", {named("A")});
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Construction book path is not configured.");
                throw;
            }
        },
        std::runtime_error);
    const QString path = home.home_file("Documents/Morvalen/construction_types.json");
    // Writing normalises first: the text entry is left out and the unknown key is removed, so the
    // file holds one clean row.
    write_construction_book(path, {named("Õun", R"({"junk": 1})"), Json("x")});
    const Json written = read_json_file(path);
    ASSERT_EQ(written["construction_types"].size(), 1u);
    EXPECT_EQ(written["construction_types"][0]["name"], "Õun");
    EXPECT_FALSE(written["construction_types"][0].contains("junk"));
    // A finished write leaves no temporary file beside the library.
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
    EXPECT_TRUE(TempHome::read_all(path).contains("\n  \"construction_types\""));
}

// A file that could not be read is never replaced by a background write; the user's own write
// keeps its bytes first.
TEST(ConstructionBookFile, UnreadableFileIsLeftAloneUntilTheUsersOwnWrite)
{
    TempHome home;
    const QString path = home.home_file("Documents/Morvalen/construction_types.json");
    // The text stops inside a string, as after an interrupted write, so it cannot be parsed.
    const QByteArray torn = R"({"construction_types": [{"name": "Half wri)";
    TempHome::write_text(path, torn);

    ConstructionBookSync sync;
    // The built-ins are returned here as well, so the list alone does not tell a damaged file from
    // a missing one. The flag in the sync does, and later writes depend on it.
    std::vector<Json> types = load_construction_book_synced(path, sync);
    EXPECT_EQ(names_of(types), names_of(default_construction_types()));
    EXPECT_TRUE(sync.file_unreadable);

    // With the flag set there is something to save, so the refusals below come from the unreadable
    // file and not from a lack of changes.
    sync.changed = true;
    for (LibraryWriteReason reason : {LibraryWriteReason::Autosave, LibraryWriteReason::ProjectOpen}) {
        const LibraryWriteOutcome outcome = persist_construction_book(path, types, sync, reason);
        EXPECT_FALSE(outcome.written);
        EXPECT_EQ(outcome.status, unreadable_library_status());
        EXPECT_EQ(TempHome::read_all(path), torn);
    }
    // Opening a project still merges in memory while the file is unreadable. The caller gets the
    // project's templates; only the write is held back.
    const ProjectLibraryMerge merged =
        merge_project_construction_book(path, {named("From project")}, types, sync);
    EXPECT_FALSE(merged.outcome.written);
    EXPECT_EQ(TempHome::read_all(path), torn);
    EXPECT_TRUE(names_of(merged.types).contains("From project"));

    types.push_back(named("New one"));
    // The user's own edit is the one reason that goes through: the damaged bytes are copied to the
    // backup path, the new library is written and the unreadable flag is cleared.
    const LibraryWriteOutcome outcome =
        persist_construction_book(path, types, sync, LibraryWriteReason::UserEdit);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(TempHome::read_all(unreadable_backup_path(path)), torn);
    EXPECT_TRUE(names_of(load_construction_book(path)).contains("New one"));
    EXPECT_FALSE(sync.file_unreadable);

    // A second torn file does not overwrite the first backup.
    TempHome::write_text(path, "{also torn");
    // The flag is clear at this point, so the write has to find out for itself that the file has
    // become unreadable since. The second backup takes the suffix "1".
    persist_construction_book(path, types, sync, LibraryWriteReason::UserEdit);
    EXPECT_EQ(TempHome::read_all(unreadable_backup_path(path)), torn);
    EXPECT_EQ(TempHome::read_all(unreadable_backup_path(path) + "1"), "{also torn");
}

TEST(ConstructionBookFile, AutosaveWritesOnlyWhatThisWindowChanged)
{
    TempHome home;
    const QString path = home.home_file("Documents/Morvalen/construction_types.json");
    write_construction_book(path, {named("Shared")});

    ConstructionBookSync first_sync, second_sync;
    std::vector<Json> first = load_construction_book_synced(path, first_sync);
    std::vector<Json> second = load_construction_book_synced(path, second_sync);

    // The first window saves a template; the second, unchanged, must not drop it at its autosave.
    first.push_back(named("Saved in first"));
    first_sync.changed = true;
    EXPECT_TRUE(persist_construction_book(path, first, first_sync, LibraryWriteReason::Autosave).written);
    // The changed flag of this window was not set, so its autosave does nothing. Writing its older
    // list here would remove "Saved in first".
    EXPECT_FALSE(persist_construction_book(path, second, second_sync, LibraryWriteReason::Autosave).written);
    EXPECT_EQ(names_of(load_construction_book(path)), (QStringList{"Shared", "Saved in first"}));

    // The second window changes its own library: the first window's template is merged in after
    // its own rows, and the second window's list takes it.
    second.push_back(named("Saved in second"));
    second_sync.changed = true;
    persist_construction_book(path, second, second_sync, LibraryWriteReason::Autosave);
    EXPECT_EQ(names_of(second), (QStringList{"Shared", "Saved in second", "Saved in first"}));
    EXPECT_EQ(names_of(load_construction_book(path)), names_of(second));

    // A template the first window deletes does not come back from the file.
    first.erase(first.begin());
    first_sync.changed = true;
    // "Shared" was in the file this window loaded, so its absence from the list counts as a
    // deletion. "Saved in second" came from the other window and is taken in after this window's
    // own rows.
    persist_construction_book(path, first, first_sync, LibraryWriteReason::UserEdit);
    EXPECT_EQ(names_of(load_construction_book(path)), (QStringList{"Saved in first", "Saved in second"}));
}

// A write planned for a worker: while one of the window's writes is on its way the file is the
// window's own and is not read; when one fails the file still holds what it held before, so the next
// write reads it, takes in another window's template and brings back none this window deleted.
TEST(ConstructionBookFile, PlannedWritesOnTheirWayOrFailedKeepWhatEachWindowChanged)
{
    TempHome home;
    const QString path = home.home_file("Documents/Morvalen/construction_types.json");
    write_construction_book(path, {named("Shared"), named("Deleted here")});
    ConstructionBookSync sync, other_sync;
    std::vector<Json> types = load_construction_book_synced(path, sync);
    std::vector<Json> other = load_construction_book_synced(path, other_sync);

    types.pop_back();
    types.push_back(named("Added here"));
    sync.changed = true;
    // Planning decides whether to write and prepares the rows, but leaves the file as it is. The
    // last argument tells whether an earlier write of this window is still on its way.
    LibraryWritePlan first =
        plan_construction_book_write(path, types, sync, LibraryWriteReason::UserEdit, false);
    ASSERT_TRUE(first.write);
    EXPECT_EQ(names_of(*first.rows), (QStringList{"Shared", "Added here"}));
    EXPECT_EQ(names_of(types), names_of(*first.rows));
    // The flag is cleared when the write is planned, not when it lands, so a failed write has to
    // be reported to set it again.
    EXPECT_FALSE(sync.changed);

    // Another window writes the file meanwhile; a second edit while the first write is on its way
    // does not read it.
    other.push_back(named("Theirs"));
    other_sync.changed = true;
    persist_construction_book(path, other, other_sync, LibraryWriteReason::UserEdit);
    types[1]["description"] = "edited";
    // The file now holds "Theirs", yet the plan lacks it: with a write on its way the plan is
    // built from the window's list alone.
    LibraryWritePlan second =
        plan_construction_book_write(path, types, sync, LibraryWriteReason::UserEdit, true);
    EXPECT_EQ(names_of(*second.rows), (QStringList{"Shared", "Added here"}));
    EXPECT_EQ((*second.rows)[1]["description"], "edited");
    // Rows the first plan normalised are taken as they are, and the result is what normalising gives.
    EXPECT_EQ(*second.rows, normalize_construction_types(types));

    // Both writes fail (the worker never wrote them): the file is as the other window left it.
    construction_book_write_failed(sync);
    // Called once for each of the two planned writes that failed.
    construction_book_write_failed(sync);
    EXPECT_TRUE(sync.changed);
    // An autosave is enough for the retry because the failures set the changed flag again. The
    // file still holds "Deleted here", which stays out, while "Theirs" is new to this window and
    // comes in.
    LibraryWritePlan retry =
        plan_construction_book_write(path, types, sync, LibraryWriteReason::Autosave, false);
    ASSERT_TRUE(retry.write);
    EXPECT_EQ(names_of(*retry.rows), (QStringList{"Shared", "Added here", "Theirs"}));
    write_construction_book_rows(path, *retry.rows);
    // Reports the write done above. Without this call the sync would not know that the file now
    // holds the planned rows.
    construction_book_write_landed(path, sync, sync.file_keys, true);
    EXPECT_EQ(names_of(load_construction_book(path)), (QStringList{"Shared", "Added here", "Theirs"}));

    // Landed and stamped: the next plan does not read the file again, and an unchanged list plans
    // no write at an autosave.
    EXPECT_FALSE(plan_construction_book_write(path, types, sync, LibraryWriteReason::Autosave, false).write);
}

TEST(ConstructionBookFile, ProjectOpenMergesUserFirstAndWrites)
{
    TempHome home;
    const QString path = home.home_file("Documents/Morvalen/construction_types.json");
    write_construction_book(path, {named("Mine", R"({"description": "user"})")});
    ConstructionBookSync sync;
    const std::vector<Json> current = load_construction_book_synced(path, sync);
    // The changed flag is not set here, yet the merge writes because the project brings a new
    // template. "mine" matches "Mine", so the user's description stays and only "Theirs" is added.
    const ProjectLibraryMerge merged = merge_project_construction_book(
        path, {named("mine", R"({"description": "project"})"), named("Theirs")}, current, sync);
    EXPECT_TRUE(merged.outcome.written);
    EXPECT_EQ(names_of(merged.types), (QStringList{"Mine", "Theirs"}));
    EXPECT_EQ(merged.types[0]["description"], "user");
    EXPECT_EQ(names_of(load_construction_book(path)), (QStringList{"Mine", "Theirs"}));
}

} // namespace
} // namespace kelvoran
