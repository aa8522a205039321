/*
 * Follows the code system from loading to switching. build_code_trees fills a tree and a lookup
 * for each standard, set_active_code_system chooses the pair and the parent rule that the evs_*
 * queries answer from, and set_current_custom_standard takes a stored custom standard into the
 * project. The loaded trees live in CodeSystemState and the project's choice in ProjectState, so a
 * switch is checked on both. Each test has its own temporary home, and the CSV files it needs are
 * written before build_code_trees runs.
 */
#include "kelvoran/codes/code_system.h"
#include "kelvoran/project/project_state.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>

#include <string>
#include <vector>

using namespace kelvoran;
using kelvoran::testing::TempHome;

namespace {

// An empty list and a list holding one empty code both give "", so an expected "" does not tell
// the two apart.
std::string joined(const QStringList& codes)
{
    return codes.join(u',').toStdString();
}

void write_standard(const TempHome& home, const char* file, const QByteArray& bytes)
{
    TempHome::write_text(QDir(home.app()).filePath(QStringLiteral("standards/") + QString::fromLatin1(file)),
                         bytes);
}

// Gives one root, K, with one child, K1. The arguments are stored as they come; a test that needs
// a key to be absent has to erase it from the result.
Json custom_standard(const char* unit_system, const char* currency, bool use_codes)
{
    return Json{
        {"name", "Site"},
        {"unit_system", unit_system},
        {"currency", currency},
        {"use_codes", use_codes},
        {"rows", Json::array({Json{{"code", "K"}, {"parent", ""}, {"name", "Kitchen"}, {"order", ""}},
                              Json{{"code", "K1"}, {"parent", "K"}, {"name", "Units"}, {"order", "1"}}})}};
}

} // namespace

TEST(CodeSystem, StartsOnEvsWithoutOptionalFiles)
{
    TempHome home;
    CodeSystemState codes;
    build_code_trees(codes);
    // These totals pin the built-in lists. A change to a list must be carried into the sizes here,
    // in the switch table below and in the tree tests.
    EXPECT_EQ(codes._evs_lookup.size(), 319u);
    EXPECT_EQ(codes._uniformat_lookup.size(), 643u);
    EXPECT_TRUE(codes._uniclass_lookup.empty());
    EXPECT_TRUE(codes._uniformat2_lookup.empty());
    EXPECT_TRUE(codes._talo_lookup.empty());
    EXPECT_TRUE(codes._icms_en_lookup.empty());
    EXPECT_TRUE(codes._custom_lookup.empty());
    EXPECT_EQ(codes._code_lookup.size(), 319u);
    EXPECT_FALSE(codes._code_rule.has_value());

    // Before any switch the EVS rules answer over the active lookup.
    EXPECT_EQ(evs_parent_code(codes, "332"), "33");
    // The code is not listed, so its chain is made of prefixes of up to four digits and does not
    // contain the code itself.
    EXPECT_EQ(joined(evs_chain_codes(codes, "1170000001")), "1,11,117,1170");
    EXPECT_EQ(evs_node_name(codes, "7"), "TEHNOSÜSTEEMID");
    EXPECT_EQ(evs_node_name(codes, "999"), "");
    EXPECT_EQ(evs_node_name(codes, ""), "");
}

TEST(CodeSystem, SwitchPicksTreeRuleAndKey)
{
    TempHome home;
    write_standard(home, TALO_CSV_FILE, "code,name\n1,Talo\n1.2,Rakennus\n");
    write_standard(home, ICMS_EN_CSV_FILE, "code;name;parent\nA;Capital;\nA.1;Works;A\n");
    CodeSystemState codes;
    build_code_trees(codes);
    ProjectState state;

    struct Case
    {
        const char* key;
        const char* stored;
        std::size_t lookup_size;
        const char* code;
        const char* parent;
        const char* chain;
    };
    // Keys are accepted in any letter case and stored in one spelling; uniformat is stored as
    // UNIFORMAT2. An unknown key stores an empty classification and shows EVS. For 332-1 the EVS
    // parent is the code less its last character, 332-, while the chain uses the leading digits,
    // 3,33,332, so a parent need not appear in the chain. Codes absent from a file, such as 1.2.3
    // under Talo, still get a chain from their text.
    const std::vector<Case> cases = {
        {"uniformat", "UNIFORMAT2", 643, "A1010.10", "A1010", "A,A10,A1010,A1010.10"},
        {"UniFormat2", "UNIFORMAT2", 643, "Z99", "", "Z99"},
        {"EVS", "EVS", 319, "7011", "701", "7,70,701,7011"},
        {"XYZ", "", 319, "332-1", "332-", "3,33,332"},
        {"", "", 319, "516", "51", "5,51,516"},
        // No Uniclass file: the EVS tree is shown, but the "_" rule still decides.
        {"uniclass", "UNICLASS", 319, "332", "", "332"},
        {"UNICLASS", "UNICLASS", 319, "Ss_20_10_30", "Ss_20_10", "Ss,Ss_20,Ss_20_10,Ss_20_10_30"},
        {"talo", "TALO", 2, "1.2.3", "1.2", "1,1.2,1.2.3"},
        {"ICMS3_EN", "ICMS3_EN", 2, "A.1", "A", "A,A.1"},
    };
    for (const Case& c : cases) {
        // Reset on each pass, so that the check below proves this switch turned the flag on. The
        // rest of the state carries over, which makes each case a switch away from the one before
        // it.
        state.standard_use_codes = false;
        set_active_code_system(state, codes, c.key);
        EXPECT_EQ(state.classification.toStdString(), c.stored) << c.key;
        EXPECT_TRUE(state.standard_use_codes) << c.key;
        EXPECT_EQ(codes._code_lookup.size(), c.lookup_size) << c.key;
        EXPECT_EQ(evs_parent_code(codes, c.code).toStdString(), c.parent) << c.key;
        EXPECT_EQ(joined(evs_chain_codes(codes, c.code)), c.chain) << c.key;
        EXPECT_EQ(evs_parent_code(codes, ""), "") << c.key;
        EXPECT_EQ(joined(evs_chain_codes(codes, "")), "") << c.key;
    }
    // The switch leaves units alone.
    EXPECT_EQ(state.unit_system, "metric");
    EXPECT_EQ(state.currency, "EUR");
}

TEST(CodeSystem, FileStandardsReplaceOrFallBackPerTreeAndLookup)
{
    TempHome home;
    write_standard(home, UNIFORMAT2_CSV_FILE, "code,name,parent\nA,Substructure,\nA10,Foundations,\n");
    // Every Uniclass row names a parent that the file lacks: a lookup without a tree.
    write_standard(home, UNICLASS_CSV_FILE, "Code,Title\nSs_20,Structural\nSs_30,Roofs\n");
    CodeSystemState codes;
    build_code_trees(codes);
    ProjectState state;

    set_active_code_system(state, codes, "UNIFORMAT");
    // The two rows of the file take the place of the 643 built-in codes under the same key.
    EXPECT_EQ(codes._code_lookup.size(), 2u);
    EXPECT_EQ(evs_node_name(codes, "A10"), "Foundations");
    // A1010 is not in the file; it is added after the ancestors that are, A and A10.
    EXPECT_EQ(joined(evs_chain_codes(codes, "A1010")), "A,A10,A1010");

    set_active_code_system(state, codes, "UNICLASS");
    // Tree and lookup fall back separately. The empty Uniclass tree is replaced by the EVS tree,
    // while the filled Uniclass lookup stays and supplies the names, so the codes shown and the
    // codes looked up differ here.
    EXPECT_EQ(codes._code_tree.codes(), codes._evs_tree.codes());
    EXPECT_EQ(codes._code_lookup.codes(), (QStringList{"Ss_20", "Ss_30"}));
    EXPECT_EQ(evs_node_name(codes, "Ss_30"), "Roofs");
}

TEST(CodeSystem, CustomWithoutStandardsShowsEvsAndChainsAreTheCodeAlone)
{
    TempHome home;
    CodeSystemState codes;
    build_code_trees(codes);
    ProjectState state;
    state.standard_use_codes = false;
    int loads = 0;
    // The custom lookup is still empty, so the loader is called. This one loads nothing, which
    // leaves no standard to make current and the use-codes flag as it was, unlike a switch to the
    // other systems.
    set_active_code_system(state, codes, "custom", [&loads]() { ++loads; });
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(state.classification, "CUSTOM");
    EXPECT_FALSE(state.standard_use_codes);
    EXPECT_EQ(codes._code_lookup.size(), 319u);
    // Names come from the EVS list being shown, but the custom rule finds no parent for 332 and
    // the chain shrinks to the code.
    EXPECT_EQ(evs_parent_code(codes, "332"), "");
    EXPECT_EQ(joined(evs_chain_codes(codes, "332")), "332");
    EXPECT_EQ(evs_node_name(codes, "1"), "VÄLISRAJATISED");
}

TEST(CodeSystem, CustomLoadsMakesCurrentAndUsesItsRows)
{
    TempHome home;
    CodeSystemState codes;
    build_code_trees(codes);
    ProjectState state;
    // Must be set before the switch, because it selects which of the loaded standards becomes
    // current.
    state.custom_standard_name = "Site";
    int loads = 0;
    // The loader writes into the same state that is being switched, so the standard can only be
    // looked up after the loader has returned.
    const auto load = [&]() {
        ++loads;
        state.custom_standards = Json{{"Site", custom_standard("imperial", "USD", true)}};
    };
    set_active_code_system(state, codes, "CUSTOM", load);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(state.classification, "CUSTOM");
    EXPECT_EQ(state.unit_system, "imperial");
    EXPECT_EQ(state.currency, "USD");
    EXPECT_TRUE(state.standard_use_codes);
    EXPECT_EQ(state.custom_standard_rows.size(), 2u);
    // The profile holds units, currency and name; the rows and the use-codes flag are kept outside
    // it. The comparison also fixes the order of the keys.
    EXPECT_EQ(dump_json(state.custom_profile, -1),
              R"({"unit_system":"imperial","currency":"USD","name":"Site"})");
    // Only roots are listed at this level; K1 sits below K and is reached through the lookup.
    EXPECT_EQ(codes._code_tree.codes(), QStringList{"K"});
    EXPECT_EQ(evs_node_name(codes, "K1"), "Units");
    EXPECT_EQ(evs_parent_code(codes, "K1"), "K");
    EXPECT_EQ(joined(evs_chain_codes(codes, "K1")), "K,K1");
    EXPECT_EQ(evs_parent_code(codes, "Z"), "");

    // Once the custom tree exists, switching back does not reload the file.
    set_active_code_system(state, codes, "EVS");
    set_active_code_system(state, codes, "CUSTOM", load);
    EXPECT_EQ(loads, 1);
}

TEST(CodeSystem, SetCurrentCustomStandard)
{
    TempHome home;
    CodeSystemState codes;
    build_code_trees(codes);
    ProjectState state;
    Json site = custom_standard("", "GBP", false);
    // With the key gone the default has to apply. The project starts on imperial so that the
    // change to metric can be seen.
    site.erase("unit_system");
    state.custom_standards = Json{{"Site", site}, {"Bare", Json::object()}};
    state.unit_system = "imperial";

    // Unknown and empty names change nothing.
    for (const QString& name : {QString(), QStringLiteral("site"), QStringLiteral("Other")}) {
        // Lower-case "site" must fail: names of standards are matched exactly, while the keys of
        // code systems are not.
        set_current_custom_standard(state, codes, name);
        EXPECT_EQ(state.custom_standard_name, "Custom");
        EXPECT_TRUE(state.custom_standard_rows.empty());
        EXPECT_EQ(state.unit_system, "imperial");
        EXPECT_TRUE(state.standard_use_codes);
        EXPECT_TRUE(codes._custom_lookup.empty());
    }

    set_current_custom_standard(state, codes, "Site");
    EXPECT_EQ(state.custom_standard_name, "Site");
    EXPECT_EQ(state.unit_system, "metric"); // the profile's default
    EXPECT_EQ(state.currency, "GBP");
    EXPECT_FALSE(state.standard_use_codes);
    EXPECT_EQ(codes._custom_lookup.codes(), (QStringList{"K", "K1"}));
    // The active tree stays until the next switch.
    EXPECT_EQ(codes._code_lookup.size(), 319u);

    // Set again so that the next call is seen to clear it: a standard without use_codes counts as
    // not using codes.
    state.standard_use_codes = true;
    set_current_custom_standard(state, codes, "Bare");
    EXPECT_EQ(dump_json(state.custom_profile, -1),
              R"({"unit_system":"metric","currency":"EUR","name":"Bare"})");
    EXPECT_FALSE(state.standard_use_codes);
    EXPECT_TRUE(state.custom_standard_rows.empty());
    // A standard without rows empties the lookup, so K and K1 from Site do not linger.
    EXPECT_TRUE(codes._custom_lookup.empty());
}

TEST(CodeSystem, MissingStandardFileNoticeNamesTheFileAndTheStandIn)
{
    TempHome home;
    // Talo is read; Uniclass is there but has no usable row (every row lacks a title); UniFormat II
    // and ICMS 3 are missing.
    write_standard(home, TALO_CSV_FILE, "code,name\n1,Talo\n");
    write_standard(home, UNICLASS_CSV_FILE, "Code,Title\nSs_20,\n");
    CodeSystemState codes;
    build_code_trees(codes);
    const QString folder = QDir::toNativeSeparators(standards_dir());

    struct Case
    {
        const char* key;
        const char* expected;
    };
    // %1 is the standards folder, filled in at the check because the temporary path differs
    // between runs. An empty text means that no notice may be given.
    const std::vector<Case> cases = {
        {"uniformat",
         "UniFormat II: the code list %1/uniformat2.csv was not found; the built-in UniFormat II list is "
         "used instead."},
        {"UNICLASS",
         "Uniclass 2015: the code list %1/Uniclass2015.csv could not be read or holds no codes; the EVS "
         "codes are used instead."},
        {"icms3_en", "ICMS 3: the code list %1/icms3_eng.csv was not found; the EVS codes are used instead."},
        {"TALO", ""},
        {"EVS", ""},
        {"", ""},
        {"CUSTOM", ""},
    };
    for (const Case& c : cases) {
        const std::optional<QString> notice = missing_standard_file_notice(codes, c.key);
        const QString expected = QString::fromLatin1(c.expected);
        if (expected.isEmpty()) {
            EXPECT_FALSE(notice.has_value()) << c.key;
            continue;
        }
        // Stops the test here, since the next line reads the optional's value.
        ASSERT_TRUE(notice.has_value()) << c.key;
        EXPECT_EQ(notice->toStdString(), expected.arg(folder).toStdString()) << c.key;
    }
}
