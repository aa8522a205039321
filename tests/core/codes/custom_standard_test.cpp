/*
 * Checks how custom standards are kept in a JSON file and brought back, how the last used standard
 * is remembered, and which rows the code systems hand to the standard editor. The tests share a
 * pattern: build the code trees, put JSON text into a temporary home, call the loader or saver,
 * then compare the project state, the trees and the file. Loading touches both states, since the
 * current standard's rows go into the project state and also rebuild the custom code tree. Key
 * order is compared as well as content, because the files are written in a fixed order.
 */
#include "kelvoran/codes/custom_standard.h"

#include "kelvoran/codes/code_system.h"
#include "kelvoran/codes/evs.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/codes/uniformat.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

using namespace kelvoran;
using kelvoran::testing::TempHome;

namespace {

// Gives the keys in the order the object holds them, so comparing the result also checks the order
// in which they were stored or written.
std::vector<std::string> keys_of(const Json& object)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// Builds a row in the stored form, with its keys in the order the files use and the order as text,
// empty unless given.
Json row(const char* code, const char* parent, const char* name, const char* order = "")
{
    return Json{{"code", code}, {"name", name}, {"parent", parent}, {"order", order}};
}

// Parses what is really on disk, so a saver is checked by its file and not by the state it leaves
// in memory.
Json read_back(const QString& path)
{
    return parse_json(TempHome::read_all(path).toStdString());
}

// Gives each test its own home, trees and project state. The trees are built before the test body
// runs because loading a standards file also updates the custom tree in them.
class CustomStandardFileTest : public ::testing::Test
{
protected:
    void SetUp() override { build_code_trees(codes); }

    QString file() const { return home.home_file(QStringLiteral("Morvalen_custom_standard.json")); }
    void write(const std::string& text) const
    {
        TempHome::write_text(file(), QByteArray::fromStdString(text));
    }

    TempHome home;
    CodeSystemState codes;
    ProjectState state;
};

} // namespace

TEST_F(CustomStandardFileTest, ReadsTheCurrentAndTheOlderForm)
{
    struct Case
    {
        const char* what;
        const char* text;
        std::vector<std::string> names;
        // Checked against both the current name in the state and the name inside the profile,
        // which must agree.
        const char* current;
        const char* unit_system;
        const char* currency;
        // Expected size of the current standard's row list and also of the custom lookup; rows of
        // the other standards must not be counted.
        std::size_t rows;
    };
    // In the first case B has three entries, but the 7 is no object, so two rows remain. B states
    // no units and gets metric and EUR, not the values of its neighbour A. In the older form the
    // name " Site " is trimmed. A current name that matches no loaded standard, or that is
    // reserved, gives way to the first standard in the list.
    const std::vector<Case> cases = {
        {"current form, current named",
         R"({"current": "B", "standards": [
              {"name": "A", "unit_system": "imperial", "currency": "USD", "use_codes": true,
               "rows": [{"code": "1", "name": "One", "parent": "", "order": ""}]},
              {"name": "B", "rows": [{"code": "K", "name": "Kitchen", "parent": "", "order": ""},
                                     {"code": "K1", "name": "Units", "parent": "K", "order": 1}, 7]}]})",
         {"A", "B"},
         "B",
         "metric",
         "EUR",
         2},
        {"older form: one standard, also the current one",
         R"({"name": " Site ", "unit_system": "imperial", "currency": "GBP", "use_codes": true,
             "rows": [{"code": "S", "name": "Shell", "parent": "", "order": ""}]})",
         {"Site"},
         "Site",
         "imperial",
         "GBP",
         1},
        {"current not loaded: the first standard",
         R"({"current": "Z", "standards": [{"name": "A", "currency": "SEK"}, {"name": "B"}]})",
         {"A", "B"},
         "A",
         "metric",
         "SEK",
         0},
        {"current named in another case",
         R"({"current": "b", "standards": [{"name": "A"}, {"name": "B", "unit_system": "imperial"}]})",
         {"A", "B"},
         "B",
         "imperial",
         "EUR",
         0},
        {"reserved current counts as none",
         R"({"current": "custom_new", "standards": [{"name": "A"}]})",
         {"A"},
         "A",
         "metric",
         "EUR",
         0},
        {"unknown unit system reads as metric",
         R"({"current": "A", "standards": [{"name": "A", "unit_system": "furlong"}]})",
         {"A"},
         "A",
         "metric",
         "EUR",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh states for each case, so that standards or tree codes from one file cannot hide a
        // fault in reading the next.
        ProjectState fresh;
        CodeSystemState trees;
        build_code_trees(trees);
        write(c.text);
        load_custom_standards(fresh, trees, file());
        EXPECT_EQ(keys_of(fresh.custom_standards), c.names);
        EXPECT_EQ(fresh.custom_standard_name, QString::fromLatin1(c.current));
        EXPECT_EQ(fresh.custom_profile["unit_system"], c.unit_system);
        EXPECT_EQ(fresh.custom_profile["currency"], c.currency);
        EXPECT_EQ(fresh.custom_profile["name"], c.current);
        EXPECT_EQ(fresh.custom_standard_rows.size(), c.rows);
        // The load has also rebuilt the custom tree, from the current standard alone: in the first
        // case K and K1 are there, and code 1 of standard A is not.
        EXPECT_EQ(trees._custom_lookup.size(), c.rows);
        // Loading the file never changes the window's own units.
        EXPECT_EQ(fresh.unit_system, "metric");
        EXPECT_EQ(fresh.currency, "EUR");
        // A standard's own use_codes flag goes no further than its stored entry here: it is false
        // by default, yet the state's flag stays true.
        EXPECT_TRUE(fresh.standard_use_codes);
    }
}

TEST_F(CustomStandardFileTest, StoredStandardsGetTheirDefaults)
{
    write(R"({"current": "", "standards": [{"name": "Bare"}]})");
    load_custom_standards(state, codes, file());
    // A missing entry would be created as null by this subscript, and the dump would then read
    // "null" and fail the comparison. The text fixes both the default values and the key order.
    EXPECT_EQ(dump_json(state.custom_standards["Bare"], -1),
              R"({"name":"Bare","unit_system":"metric","currency":"EUR","use_codes":false,"rows":[]})");
}

TEST_F(CustomStandardFileTest, SkipsReservedBlankAndCaseRepeatedNames)
{
    // Names are trimmed before they are judged, so "  custom_new standard" is reserved and " Yard
    // " is stored as "Yard". Blank names, an object without a name and an entry that is no object
    // are passed over, and the entries after them are still read.
    write(R"({"current": "site", "standards": [
        {"name": "Site", "rows": [{"code": "1", "name": "First", "parent": "", "order": ""}]},
        {"name": "site", "rows": [{"code": "2", "name": "Second", "parent": "", "order": ""}]},
        {"name": "CUSTOM_NEW"}, {"name": "  custom_new standard"}, {"name": "   "}, {"unit_system": "metric"},
        "text", {"name": " Yard "}]})");
    load_custom_standards(state, codes, file());
    EXPECT_EQ(keys_of(state.custom_standards), (std::vector<std::string>{"Site", "Yard"}));
    // The first of two names that differ only in case is the one kept, and the current one.
    EXPECT_EQ(state.custom_standard_name, "Site");
    EXPECT_EQ(state.custom_standard_rows.at(0)["name"], "First");
}

TEST_F(CustomStandardFileTest, MissingUnreadableOrMalformedFileChangesNothing)
{
    // A standard that is already in memory, to show that a failed load neither clears nor replaces
    // it.
    const Json kept = Json{{"Keep", Json{{"name", "Keep"}, {"rows", Json::array()}}}};
    // An empty file, broken JSON, a list at the top, "standards" given as an object instead of a
    // list, and a bare number. None of these has a shape the loader takes.
    for (const char* text : {"", "{not json", "[1, 2]", R"({"standards": {"name": "A"}})", "42"}) {
        SCOPED_TRACE(text);
        // Set again for each text, so that every case starts from the same state.
        state.custom_standards = kept;
        state.custom_standard_name = "Keep";
        write(text);
        load_custom_standards(state, codes, file());
        EXPECT_EQ(state.custom_standards, kept);
        EXPECT_EQ(state.custom_standard_name, "Keep");
    }
    // The last case: a file that is not there is treated like a malformed one.
    QFile::remove(file());
    load_custom_standards(state, codes, file());
    EXPECT_EQ(state.custom_standards, kept);
}

TEST_F(CustomStandardFileTest, SaveWritesTheCurrentFormAndOneStandardPerNameWithoutRegardToCase)
{
    // An older single-standard file is read, and the next save writes the current form.
    write(R"({"name": "Site", "use_codes": true, "rows": []})");
    load_custom_standards(state, codes, file());
    // Set after the load, and different from metric and EUR, so that Yard's values below can only
    // come from the window and not from the defaults.
    state.unit_system = "imperial";
    state.currency = "USD";

    // The two empty optionals stand for the unit system and the currency, while the flag is given
    // as false.
    ASSERT_TRUE(save_custom_standard(state, "Yard", {row("Y", "", "Yard")}, std::nullopt, std::nullopt, false,
                                     file()));
    // "site" is the stored Site: it takes Site's place under the new spelling, and keeps Site's flag.
    ASSERT_TRUE(save_custom_standard(state, " site ", {row("S", "", "Shell"), row("S1", "S", "Roof", "2")},
                                     QStringLiteral("metric"), QStringLiteral("GBP"), std::nullopt, file()));

    const Json written = read_back(file());
    EXPECT_EQ(keys_of(written), (std::vector<std::string>{"current", "standards"}));
    EXPECT_EQ(written["current"], "site");
    // Saving "site" must not add a third entry beside Site and Yard.
    ASSERT_EQ(written["standards"].size(), 2u);
    // The entry keeps Site's first place although it was saved after Yard; only the spelling of
    // the name has changed.
    const Json& site = written["standards"][0];
    EXPECT_EQ(keys_of(site),
              (std::vector<std::string>{"name", "unit_system", "currency", "use_codes", "rows"}));
    EXPECT_EQ(site["name"], "site");
    EXPECT_EQ(site["unit_system"], "metric");
    EXPECT_EQ(site["currency"], "GBP");
    // The last save gave no flag, so this true goes back to the older file read at the start.
    EXPECT_EQ(site["use_codes"], true);
    // The order stays the string "2" in the file.
    EXPECT_EQ(site["rows"][1], row("S1", "S", "Roof", "2"));
    // Unit system and currency not given are the window's.
    const Json& yard = written["standards"][1];
    EXPECT_EQ(yard["name"], "Yard");
    EXPECT_EQ(yard["unit_system"], "imperial");
    EXPECT_EQ(yard["currency"], "USD");
    EXPECT_EQ(yard["use_codes"], false);

    // What was written reads back as it was saved.
    ProjectState reread;
    CodeSystemState trees;
    build_code_trees(trees);
    load_custom_standards(reread, trees, file());
    // Compares all standards at once, so a save that changed the file but not the state, or the
    // other way round, would show here.
    EXPECT_EQ(reread.custom_standards, state.custom_standards);
    EXPECT_EQ(reread.custom_standard_name, "site");
    // S and S1, the rows of the current standard; Yard's single code is not among them.
    EXPECT_EQ(trees._custom_lookup.size(), 2u);
}

TEST_F(CustomStandardFileTest, ReservedAndBlankNames)
{
    // Puts a reserved entry straight into memory, which the loader would have skipped, so that the
    // save has something to drop.
    state.custom_standards =
        Json{{"Site", Json{{"name", "Site"}}}, {"custom_new x", Json{{"name", "custom_new x"}}}};
    // A reserved name is never stored; it empties "current" and drops reserved entries already held.
    ASSERT_TRUE(
        save_custom_standard(state, "Custom_New 2", {}, std::nullopt, std::nullopt, std::nullopt, file()));
    EXPECT_EQ(keys_of(state.custom_standards), std::vector<std::string>{"Site"});
    Json written = read_back(file());
    // With a reserved name no standard is current, which the file shows as an empty string and not
    // as a missing key.
    EXPECT_EQ(written["current"], "");
    ASSERT_EQ(written["standards"].size(), 1u);
    EXPECT_EQ(written["standards"][0]["name"], "Site");

    // A blank name is saved as "Custom".
    ASSERT_TRUE(save_custom_standard(state, "   ", {}, std::nullopt, std::nullopt, std::nullopt, file()));
    written = read_back(file());
    EXPECT_EQ(written["current"], "Custom");
    // The new standard is added at the end, after those already held.
    EXPECT_EQ(keys_of(state.custom_standards), (std::vector<std::string>{"Site", "Custom"}));

    // The rule is a prefix test on the trimmed name without regard to case, which is why
    // "CUSTOM_NEWER" is reserved as well.
    for (const char* name : {"CUSTOM_NEW", "custom_new", "  Custom_New standard", "CUSTOM_NEWER"})
        EXPECT_TRUE(is_reserved_custom_standard_name(QString::fromLatin1(name))) << name;
    // The prefix must stand at the start and include the underscore. An empty name is not
    // reserved: saving treats it separately and stores it as "Custom".
    for (const char* name : {"Custom", "My CUSTOM_NEW", "CUSTOM NEW", ""})
        EXPECT_FALSE(is_reserved_custom_standard_name(QString::fromLatin1(name))) << name;
}

TEST(LastStandard, IsWrittenInItsKeyOrderIntoTheApplicationFolder)
{
    TempHome home;
    // The path must lie inside the temporary home, or the writes below would land in the real
    // application folder.
    EXPECT_EQ(last_standard_write_path(), home.app_file(QStringLiteral("last_standard.json")));

    ProjectState state;
    state.classification = "CUSTOM";
    state.custom_standard_name = "Site";
    state.unit_system = "imperial";
    state.currency = "USD";
    state.standard_use_codes = false;
    ASSERT_TRUE(remember_last_standard(state, last_standard_write_path()));
    Json written = read_back(last_standard_write_path());
    EXPECT_EQ(
        dump_json(written, -1),
        R"({"classification":"CUSTOM","custom_name":"Site","unit_system":"imperial","currency":"USD","use_codes":false})");

    // The custom name is written only under the custom standard.
    state.classification = "EVS";
    // The state still holds the name "Site" at this point, so the empty custom_name expected below
    // comes from the classification and not from an empty state.
    state.standard_use_codes = true;
    ASSERT_TRUE(remember_last_standard(state, last_standard_write_path()));
    written = read_back(last_standard_write_path());
    EXPECT_EQ(
        dump_json(written, -1),
        R"({"classification":"EVS","custom_name":"","unit_system":"imperial","currency":"USD","use_codes":true})");
}

TEST(LastStandard, AppliesTheStoredValuesWithTheirDefaults)
{
    struct Case
    {
        const char* text;
        // The expected return value: false when the text is not a JSON object, and then the state
        // must be untouched.
        bool applied;
        const char* classification;
        const char* custom_name;
        const char* unit_system;
        const char* currency;
        bool use_codes;
    };
    // The state starts as "UNICLASS", "Old", imperial, GBP, codes on.
    const std::vector<Case> cases = {
        {R"({"classification": "CUSTOM", "custom_name": "Site", "unit_system": "metric", "currency": "USD",
             "use_codes": false})",
         true, "CUSTOM", "Site", "metric", "USD", false},
        {R"({"classification": "custom", "custom_name": "Yard"})", true, "custom", "Yard", "imperial", "GBP",
         false},
        {R"({"classification": "EVS", "custom_name": "Ignored"})", true, "EVS", "Old", "imperial", "GBP",
         false},
        {R"({"classification": ""})", true, "", "Old", "imperial", "GBP", true},
        {R"({})", true, "", "Old", "imperial", "GBP", true},
        {R"({"classification": "TALO", "unit_system": "furlong", "use_codes": 1})", true, "TALO", "Old",
         "metric", "GBP", true},
        {R"({"classification": "CUSTOM", "custom_name": ""})", true, "CUSTOM", "Old", "imperial", "GBP",
         false},
        {"not json", false, "UNICLASS", "Old", "imperial", "GBP", true},
        {R"(["EVS"])", false, "UNICLASS", "Old", "imperial", "GBP", true},
    };
    TempHome home;
    const QString path = home.app_file(QStringLiteral("last_standard.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each case from the same values, all unlike the plain defaults, so that a kept
        // value can be told from a reset one.
        ProjectState state;
        state.classification = "UNICLASS";
        state.custom_standard_name = "Old";
        state.unit_system = "imperial";
        state.currency = "GBP";
        TempHome::write_text(path, c.text);
        EXPECT_EQ(apply_last_standard(state, path), c.applied);
        EXPECT_EQ(state.classification, QString::fromLatin1(c.classification));
        EXPECT_EQ(state.custom_standard_name, QString::fromLatin1(c.custom_name));
        EXPECT_EQ(state.unit_system, QString::fromLatin1(c.unit_system));
        EXPECT_EQ(state.currency, QString::fromLatin1(c.currency));
        EXPECT_EQ(state.standard_use_codes, c.use_codes);
    }
    // Without a file the call returns false and a new state keeps its empty classification.
    QFile::remove(path);
    ProjectState state;
    EXPECT_FALSE(apply_last_standard(state, path));
    EXPECT_EQ(state.classification, "");
}

TEST(StandardRows, EvsGivesItsCodesWithEvsParentsAndGeneralGivesNone)
{
    CodeSystemState codes;
    build_code_trees(codes);
    // The key is given in lower case on purpose: the lookup of the code system does not depend on
    // case.
    const JsonList rows = export_standard_rows(codes, "evs");
    ASSERT_EQ(rows.size(), 319u);
    const QStringList lookup_codes = codes._evs_lookup.codes();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Json& r = rows[i];
        const QString code = json_string(r, "code");
        // Rows come in the lookup's own order. Stopping here on a mismatch also ensures that the
        // code is in the lookup before its entry is dereferenced below.
        ASSERT_EQ(code, lookup_codes.at(static_cast<qsizetype>(i)));
        EXPECT_EQ(keys_of(r), (std::vector<std::string>{"code", "name", "parent", "order"}));
        EXPECT_EQ(json_string(r, "parent"), evs_parent_code(code)) << code.toStdString();
        EXPECT_EQ(json_string(r, "name"), codes._evs_lookup.find(code)->name);
    }
    // The rows rebuild the same standard in the editor's tree.
    const CodeTreePair rebuilt = build_tree_from_rows(rows);
    EXPECT_EQ(rebuilt.lookup.size(), 319u);
    // Compares the lists of codes, so the rebuilt tree must also have the same order as the one it
    // was exported from.
    EXPECT_EQ(rebuilt.tree.codes(), codes._evs_tree.codes());

    // Unknown keys give an empty list and no error. "CUSTOM" belongs here only because this test
    // has built no custom tree; the next test shows it with rows.
    for (const char* key : {"", "XYZ", "CUSTOM_NEW", "UNICLASS", "CUSTOM"})
        EXPECT_TRUE(export_standard_rows(codes, QString::fromLatin1(key)).empty()) << key;
}

TEST(StandardRows, UniformatAndCustomParentsAndOrders)
{
    CodeSystemState codes;
    build_code_trees(codes);
    // Without the CSV file the built-in UniFormat II list answers, parents by the nearest ancestor.
    const JsonList uniformat = export_standard_rows(codes, "UNIFORMAT2");
    ASSERT_EQ(uniformat.size(), codes._uniformat_lookup.size());
    for (const Json& r : uniformat) {
        const QString code = json_string(r, "code");
        // Each parent must be the one the helper finds in the same lookup, so the exported rows
        // and the parent search cannot drift apart.
        EXPECT_EQ(json_string(r, "parent"), find_uniformat_parent(code, codes._uniformat_lookup))
            << code.toStdString();
    }
    // The shorter key in lower case must reach the same list.
    EXPECT_EQ(export_standard_rows(codes, "uniformat").size(), uniformat.size());

    // Replaces the custom tree with three rows, which the export below must return in the order
    // given.
    rebuild_custom_tree(
        codes, {row("K", "", "Kitchen", "2"), row("K1", "K", "Units"), row("K2", "K", "Tops", "1.5")});
    const JsonList custom = export_standard_rows(codes, "CUSTOM");
    ASSERT_EQ(custom.size(), 3u);
    // An order that reads as a number is exported as a JSON number, so "2" gives 2 and "1.5" gives
    // 1.5, while an empty order stays an empty string.
    EXPECT_EQ(dump_json(custom[0], -1), R"({"code":"K","name":"Kitchen","parent":"","order":2})");
    EXPECT_EQ(dump_json(custom[1], -1), R"({"code":"K1","name":"Units","parent":"K","order":""})");
    EXPECT_EQ(dump_json(custom[2], -1), R"({"code":"K2","name":"Tops","parent":"K","order":1.5})");
}

TEST(CustomStandardEditorStart, FollowsTheSource)
{
    CodeSystemState codes;
    build_code_trees(codes);
    ProjectState state;
    // The window's units differ from those of the stored standard and from the fixed ones of EVS
    // and UniFormat II, so each expected value below shows where it came from.
    state.unit_system = "imperial";
    state.currency = "CHF";
    state.custom_standard_name = "Site";
    state.custom_standards = Json{{"Site", Json{{"name", "Site"},
                                                {"unit_system", "metric"},
                                                {"currency", "SEK"},
                                                {"use_codes", true},
                                                {"rows", Json::array({row("S", "", "Shell")})}}}};
    struct Case
    {
        const char* what;
        const char* key;
        const char* name;
        bool create_new;
        // Whether the source must resolve to a stored custom standard; built-in systems and a new
        // standard have none.
        bool known;
        const char* editor_name;
        std::size_t rows;
        const char* unit_system;
        const char* currency;
        bool use_codes;
    };
    // EVS and UniFormat II bring their own units whatever the window shows, a stored standard
    // brings those saved with it, and only a new one takes the window's imperial and CHF. A known
    // standard is found without regard to case, but the draft keeps the spelling asked for, here
    // "site". An empty name under "CUSTOM" means the current standard.
    const std::vector<Case> cases = {
        {"General", "", "", false, false, "Custom", 0, "metric", "EUR", true},
        {"EVS", "EVS", "", false, false, "EVS", 319, "metric", "EUR", false},
        {"UniFormat II", "uniformat2", "", false, false, "UNIFORMAT2", 643, "imperial", "USD", false},
        {"a known custom standard, another case", "CUSTOM", "site", false, true, "site", 1, "metric", "SEK",
         true},
        {"the current custom standard", "CUSTOM", "", false, true, "Site", 1, "metric", "SEK", true},
        {"create new", "CUSTOM_NEW", "", true, false, "Custom", 0, "imperial", "CHF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two steps: the key and name are first resolved to a source, then the editor's draft is
        // built from that source. The draft is returned by value for the editor to work on.
        const CustomStandardSource source = custom_standard_source(state, c.key, c.name);
        EXPECT_EQ(source.known_key.has_value(), c.known);
        const CustomStandardDraft draft = custom_standard_editor_start(state, codes, source, c.create_new);
        EXPECT_EQ(draft.name, QString::fromLatin1(c.editor_name));
        EXPECT_EQ(draft.rows.size(), c.rows);
        EXPECT_EQ(draft.unit_system, QString::fromLatin1(c.unit_system));
        EXPECT_EQ(draft.currency, QString::fromLatin1(c.currency));
        EXPECT_EQ(draft.use_codes, c.use_codes);
    }
}
