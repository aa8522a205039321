/*
 * Checks how usage counts and the opening maps travel between ProjectState and JSON files. A
 * typical test changes a map in the state, saves it, then looks at the raw file or loads it into
 * another ProjectState. CodeSystemState supplies the rule that splits a code into its chain of
 * parents. The application and documents folders decide where a file lands, so tests that block
 * them do so before the first save. The last test works on a bare Json store and needs no file.
 */
#include "kelvoran/codes/code_memory.h"

#include "kelvoran/base/app_paths.h"
#include "kelvoran/base/config.h"
#include "kelvoran/base/unreadable_file.h"
#include "kelvoran/codes/code_system.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

using namespace kelvoran;
using kelvoran::testing::TempHome;

namespace {

// Comparing text also pins the key order: the expected strings below list "332" before "1", in the
// order in which the codes were first counted.
std::string compact(const Json& value)
{
    return value.dump();
}

// A file that cannot be read becomes the string "missing", so a comparison fails with a visible
// value instead of dereferencing an empty optional.
Json file_json(const QString& path)
{
    const std::optional<Json> value = try_read_json_file(path);
    return value ? *value : Json("missing");
}

class CodeMemoryTest : public ::testing::Test
{
protected:
    // Runs before each test. The classification chosen here becomes the top-level key "EVS" in the
    // usage file.
    void SetUp() override
    {
        build_code_trees(codes);
        state.classification = QStringLiteral("EVS");
    }

    // Declared first, so it is constructed before codes and state and destroyed after them.
    TempHome home;
    CodeSystemState codes;
    ProjectState state;
};

} // namespace

TEST_F(CodeMemoryTest, UsageIsCountedAlongTheChainUnderTheStandardKey)
{
    // The code is trimmed, and one use adds 1 to each link of its chain: 3, 33 and 332. The file
    // is up to date as soon as the call returns, with no separate save.
    for (int i = 0; i < 3; ++i)
        remember_standard_code_usage(state, codes, QStringLiteral(" 332 "));
    EXPECT_EQ(compact(file_json(code_usage_file())), R"({"EVS":{"3":3,"33":3,"332":3}})");

    // An item code outside the list: its digit prefixes and the code itself are counted once each.
    remember_standard_code_usage(state, codes, QStringLiteral("1170000001"));
    // The prefixes stop at four digits: 1, 11, 117 and 1170 are counted, then the full code, but
    // not 11700 or the longer ones between.
    EXPECT_EQ(compact(file_json(code_usage_file())["EVS"]),
              R"({"3":3,"33":3,"332":3,"1":1,"11":1,"117":1,"1170":1,"1170000001":1})");

    // A custom standard is stored under "CUSTOM:" plus its name, so its counts stay apart from
    // those of EVS. The dot rule makes A the parent of A.1. A blank code adds nothing.
    state.classification = QStringLiteral("CUSTOM");
    state.custom_standard_name = QStringLiteral("Site");
    codes._code_rule = CodeRule::Dot;
    remember_standard_code_usage(state, codes, QStringLiteral("A.1"));
    remember_standard_code_usage(state, codes, QStringLiteral("   "));
    const Json written = file_json(code_usage_file());
    EXPECT_EQ(compact(written["CUSTOM:Site"]), R"({"A":1,"A.1":1})");
    EXPECT_EQ(written["EVS"]["332"], 3);

    // What was written reads back the same.
    ProjectState reread;
    load_standard_code_usage(reread);
    EXPECT_EQ(compact(reread._standard_code_usage), compact(written));
}

TEST_F(CodeMemoryTest, UsageFileIsReadWithItsCountsCleaned)
{
    struct Case
    {
        const char* file; // nullptr: no file
        const char* expected;
    };
    // Entries are cleaned one by one: zero, negative and null counts and blank keys are dropped,
    // keys are trimmed, "4" becomes 4 and 2.9 is cut to 2. A standard whose value is a list
    // disappears, while an empty object stays. A leading UTF-8 byte order mark is accepted.
    const std::vector<Case> cases = {
        {nullptr, "{}"},
        {"not json", "{}"},
        {R"(["EVS"])", "{}"},
        {R"({"EVS":{"3":0,"33":-2,"332":"4"," 4 ":2,"  ":5,"5":null,"6":2.9},"UNICLASS":[1],"X":{}})",
         R"({"EVS":{"332":4,"4":2,"6":2},"X":{}})"},
        {"\xEF\xBB\xBF{\"EVS\":{\"1\":\" +7 \"}}", R"({"EVS":{"1":7}})"},
        // One count that is not a number spoils the whole file.
        {R"({"EVS":{"3":2},"TALO":{"1":"many"}})", "{}"},
        {R"({"EVS":{"3":[2]}})", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(missing)");
        QFile::remove(code_usage_file());
        if (c.file)
            TempHome::write_text(code_usage_file(), c.file);
        // The stale entry proves that loading replaces the map, even when there is no file to
        // read.
        state._standard_code_usage = Json{{"stale", Json{{"1", 1}}}};
        load_standard_code_usage(state);
        EXPECT_EQ(compact(state._standard_code_usage), c.expected);
    }

    // A list at the top is replaced by an object at the next use.
    TempHome::write_text(code_usage_file(), "[1, 2]");
    load_standard_code_usage(state);
    remember_standard_code_usage(state, codes, QStringLiteral("7"));
    EXPECT_EQ(compact(file_json(code_usage_file())), R"({"EVS":{"7":1}})");
}

TEST_F(CodeMemoryTest, OpeningFilesLoadKeepOrEmptyTheirMaps)
{
    // Bundles the functions and the map of one file, so that the same checks run over all three.
    struct FileCase
    {
        const char* name;
        QString (*read_path)();
        void (*load)(ProjectState&);
        bool (*save)(const ProjectState&);
        // A pointer to member. In state.*f.map the dot binds tighter than .*, so it reads as
        // state.*(f.map).
        Json ProjectState::*map;
    };
    const std::vector<FileCase> files = {
        {"overrides", &opening_layer_overrides_read_path, &load_opening_layer_overrides,
         &save_opening_layer_overrides, &ProjectState::_opening_layer_overrides},
        {"presets", &opening_sublayer_presets_file, &load_opening_sublayer_presets,
         &save_opening_sublayer_presets, &ProjectState::_opening_sublayer_presets},
        {"code map", &opening_code_map_read_path, &load_opening_code_map, &save_opening_code_map,
         &ProjectState::_opening_code_map},
    };
    const Json kept = Json{{"window", Json{{"pane", Json{{"evs_class", "42"}, {"name", "Klaas ä"}}}}}};
    for (const FileCase& f : files) {
        SCOPED_TRACE(f.name);
        // Taken before the file exists. The save must write to this same path, or the checks on
        // the raw bytes below would find nothing.
        const QString path = f.read_path();
        // Missing: the map stays as it is.
        state.*f.map = kept;
        // Differs from the usage counts, where a missing file empties the map.
        f.load(state);
        EXPECT_EQ(state.*f.map, kept);

        // Written whole (folders created), two-space indent, non-ASCII kept, and read back.
        ASSERT_TRUE(f.save(state));
        EXPECT_TRUE(TempHome::read_all(path).contains("\n  \"window\": {"));
        EXPECT_TRUE(TempHome::read_all(path).contains("Klaas \xC3\xA4"));
        state.*f.map = Json::object();
        f.load(state);
        EXPECT_EQ(state.*f.map, kept);

        // Broken or not an object: empty.
        for (const char* text : {"{broken", "[1, 2]"}) {
            // The first text does not parse, and the second is valid JSON of the wrong type. The
            // map is filled again before each load, so an empty result shows that the load cleared
            // it.
            TempHome::write_text(path, text);
            state.*f.map = kept;
            f.load(state);
            EXPECT_EQ(compact(state.*f.map), "{}") << text;
        }
    }
    // The presets live in the documents folder, while the overrides are read from the application
    // folder as long as it can be used.
    EXPECT_EQ(opening_sublayer_presets_file(), documents_path("opening_sublayer_presets.json"));
    EXPECT_EQ(opening_layer_overrides_read_path(), home.app_file("opening_layer_overrides.json"));
}

TEST_F(CodeMemoryTest, ReadOnlyApplicationFolderKeepsEditsPerUser)
{
    // A folder below a regular file cannot be created, even by root: an installed program's folder.
    TempHome::write_text(home.home_file("install"), "a file, not a folder");
    set_app_dir(home.home_file("install/app"));
    // Must hold before the saves, since a writable folder would take the files itself and the
    // per-user paths checked below would stay absent.
    ASSERT_FALSE(app_dir_writable());

    state._opening_layer_overrides = Json{{"door_exterior", Json{{"stain", Json{{"evs_class", "42"}}}}}};
    state._opening_code_map = Json{{"window", "4"}};
    ASSERT_TRUE(save_opening_layer_overrides(state));
    ASSERT_TRUE(save_opening_code_map(state));
    // The fallback is an "application" folder below the documents folder, with the file names
    // unchanged.
    EXPECT_TRUE(QFileInfo::exists(documents_path("application/opening_layer_overrides.json")));
    EXPECT_TRUE(QFileInfo::exists(documents_path("application/opening_code_map.json")));

    // The next run finds the edits again.
    ProjectState next_run;
    // Loading has to look in the fallback folder as well, or edits would seem lost after a
    // restart. Using the fallback counts as normal operation, so no error log may appear.
    load_code_memories(next_run);
    EXPECT_EQ(next_run._opening_layer_overrides, state._opening_layer_overrides);
    EXPECT_EQ(next_run._opening_code_map, state._opening_code_map);
    EXPECT_FALSE(QFileInfo::exists(error_log_file()));
}

TEST_F(CodeMemoryTest, WriteThatFailsEverywhereIsLoggedAndKeepsTheMap)
{
    TempHome::write_text(home.home_file("install"), "a file, not a folder");
    set_app_dir(home.home_file("install/app"));
    // Documents/Morvalen is a file too: neither the per-user folder nor the usage file can be written.
    TempHome::write_text(documents_dir(), "not a folder");

    state._opening_layer_overrides = Json{{"window", Json{{"pane", Json{{"name", "Glass"}}}}}};
    EXPECT_FALSE(save_opening_layer_overrides(state));
    // Counting comes before writing, so the count of 1 stays in memory although the file could not
    // be written.
    remember_standard_code_usage(state, codes, QStringLiteral("332"));
    EXPECT_EQ(state._standard_code_usage["EVS"]["332"], 1);
    EXPECT_EQ(state._opening_layer_overrides["window"]["pane"]["name"], "Glass");

    // The log can still be written with both folders blocked, so it must not depend on either.
    // Each entry starts with the name of the operation that failed.
    const QByteArray log = TempHome::read_all(error_log_file());
    EXPECT_TRUE(log.contains("_save_opening_layer_overrides: ")) << log.constData();
    EXPECT_TRUE(log.contains("_save_standard_code_usage: ")) << log.constData();
}

TEST_F(CodeMemoryTest, AnOverrideFileTheLoadCannotUseIsKeptAsideBeforeItIsWritten)
{
    const QString path = opening_layer_overrides_write_path();
    state._opening_layer_overrides = Json{{"window", Json{{"sill", Json{{"name", "Stone sill"}}}}}};
    // Three ways to be unusable: cut off in the middle, a list, and a bare string. The last two
    // are valid JSON, so a check for parse errors alone would not catch them.
    for (const char* text : {"{\"window\": {\"sill\": ", "[\"a list\"]", "\"text\""}) {
        SCOPED_TRACE(text);
        // Removes the copy from the previous round, so that the one compared below was made by
        // this save.
        QFile::remove(unreadable_backup_path(path));
        TempHome::write_text(path, text);
        ASSERT_TRUE(save_opening_layer_overrides(state));
        // The copy is compared byte for byte, as the old text has to be kept exactly and not
        // written out again as JSON.
        EXPECT_EQ(TempHome::read_all(unreadable_backup_path(path)), QByteArray(text));
        EXPECT_EQ(file_json(path), state._opening_layer_overrides);
    }
    // A sound file is written over without a copy.
    QFile::remove(unreadable_backup_path(path));
    // Relies on the loop above, whose last save left a valid object in the file.
    state._opening_layer_overrides["door"] = Json{{"leaf", Json{{"name", "Leaf"}}}};
    ASSERT_TRUE(save_opening_layer_overrides(state));
    EXPECT_FALSE(QFileInfo::exists(unreadable_backup_path(path)));
    EXPECT_EQ(file_json(path), state._opening_layer_overrides);
}

TEST_F(CodeMemoryTest, RememberedOverridesSayWhetherTheStoreChanged)
{
    // The returned flag tells whether the store differs afterwards. Of these rows only the first
    // leaves a trace, with its name trimmed. A row without a role, one with both values empty and
    // one that is not an object are passed over.
    Json store = Json::object();
    const Json rows = Json::array({
        Json{{"role", "sill"}, {"name", " Stone sill "}, {"evs_class", "421"}},
        Json{{"role", ""}, {"name", "No role"}, {"evs_class", "9"}},
        Json{{"role", "pane"}, {"name", ""}, {"evs_class", ""}},
        Json("not a row"),
    });
    EXPECT_TRUE(remember_opening_layer_overrides(store, QStringLiteral("window"), rows));
    EXPECT_EQ(store, (Json{{"window", Json{{"sill", Json{{"name", "Stone sill"}, {"evs_class", "421"}}}}}}));
    // The same rows again, or rows that give nothing: unchanged.
    EXPECT_FALSE(remember_opening_layer_overrides(store, QStringLiteral("window"), rows));
    // An object in place of the array of rows is treated as no rows, and the entries remembered
    // earlier stay.
    EXPECT_FALSE(remember_opening_layer_overrides(store, QStringLiteral("window"), Json::object()));
    EXPECT_FALSE(remember_opening_layer_overrides(store, QStringLiteral("window"), Json::array()));
    EXPECT_FALSE(
        set_opening_layer_override(store, QStringLiteral("window"), QString(), "name", QStringLiteral("x")));

    struct Case
    {
        const char* role;
        const char* key;
        const char* value;
        bool changed;
    };
    // The rows run in order on one store, so each expectation depends on those before it. Clearing
    // evs_class reports a change while it still holds "421", and none the second time.
    const Case cases[] = {
        {"sill", "name", "Stone sill", false}, {"sill", "name", "Oak sill", true},
        {"sill", "evs_class", "", true},       {"sill", "evs_class", "", false},
        {"lintel", "name", "Steel", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set_opening_layer_override(store, QStringLiteral("window"), QString::fromUtf8(c.role),
                                             c.key, QString::fromUtf8(c.value)),
                  c.changed)
            << c.role << " " << c.key << " " << c.value;
        // An empty value is stored as an empty string and does not remove the key.
        EXPECT_EQ(store["window"][c.role][c.key], c.value);
    }
    // A kind or role held as something else than a map is replaced.
    store["door"] = 5;
    EXPECT_TRUE(set_opening_layer_override(store, QStringLiteral("door"), QStringLiteral("leaf"), "name",
                                           QStringLiteral("Leaf")));
    EXPECT_EQ(store["door"], (Json{{"leaf", Json{{"name", "Leaf"}}}}));
}
