/*
 * Checks how selection entries become bid rows, from the cleaning of a single text up to an
 * ordered list with its group rows. Most tests run a table of inputs and expected results, and
 * lists of rows are flattened to one string of codes so that a complete order is compared at once.
 * Groups are worked out from the codes of the leaves first and the list is put in order
 * afterwards. The random test follows that same path and holds the result against a slow, plain
 * working out of the rules.
 */
#include "kelvoran/procurement/bid_rows.h"

#include "core/procurement/offer_fixtures.h"
#include "kelvoran/codes/code_system.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace kelvoran::procurement {
namespace {

Json leaf(const char* code, const char* description = "Row", double qty = 1.0, const char* unit = "m2")
{
    return kelvoran::testing::bid_leaf(code, description, qty, unit);
}

// Starts from a leaf with no quantity and no unit, then overwrites the type, so a group differs
// from a leaf in content as well as in row_type.
Json group(const char* code, const char* name = "")
{
    Json row = leaf(code, name, 0.0, "");
    row["row_type"] = "group";
    return row;
}

// A star marks a group: "11*,117" is group 11 followed by leaf 117. A row without a code still
// leaves its empty piece, so a list ending in such a row ends in a comma. Rows must be objects,
// since value() throws on anything else.
QString codes_of(const JsonRows& rows)
{
    QStringList out;
    for (const Json& row : rows)
        out << QString::fromStdString(row.value("code", std::string())) + (_is_group_row(row) ? "*" : "");
    return out.join(',');
}

QString joined(const QStringList& list)
{
    return list.join(',');
}

TEST(BidRows, TextKeyAndNumberRules)
{
    EXPECT_EQ(_clean_text(Json("  a \t b\n c ")), "a b c");
    EXPECT_EQ(_clean_text(Json(nullptr)), "");
    EXPECT_EQ(_clean_text(Json(1170000001)), "1170000001");
    EXPECT_EQ(_clean_text(Json(12.5)), "12.5");
    // Header keys drop case, accents and signs, so headings typed differently can meet: the slash
    // in "Kogus / Qty" leaves a single space and "(€)" leaves nothing.
    EXPECT_EQ(_header_key(QStringLiteral("Materjali ühikhind (€)")), "materjali uhikhind");
    EXPECT_EQ(_header_key(QStringLiteral("  Kogus / Qty  ")), "kogus qty");
    // Unit keys fold more than row keys do: "M ^2" and "m²" both end as "m2" here, while _row_key
    // below keeps the superscript.
    EXPECT_EQ(_norm_unit_key(QStringLiteral("M ^2")), "m2");
    EXPECT_EQ(_norm_unit_key(QStringLiteral("m²")), "m2");
    EXPECT_EQ(_norm_unit_key(QStringLiteral("m³")), "m3");
    EXPECT_EQ(_norm_email(QStringLiteral("  Bob@Example.COM ")), "bob@example.com");
    // The unit is part of the key as written: m² and m2 rows stay apart.
    EXPECT_EQ(_row_key(" 117 ", "Walls  A", "M²"), "117||walls a||m²");
    EXPECT_NE(_row_key("117", "Walls", "m²"), _row_key("117", "Walls", "m2"));

    struct NumCase
    {
        Json value;
        std::optional<double> expected;
    };
    // A comma is read as the decimal sign and outer blanks are dropped, but a blank inside the
    // digits makes the text no number. Values that are not finite give nothing, whether spelled
    // out, overflowing as 1e999 does, or already a NaN in the Json, so sums made from the results
    // are not poisoned.
    const std::vector<NumCase> numbers = {
        {Json(nullptr), std::nullopt},
        {Json(""), std::nullopt},
        {Json(3), 3.0},
        {Json("12,5"), 12.5},
        {Json(" 7.25 "), 7.25},
        {Json("1 234,5"), std::nullopt},
        {Json("abc"), std::nullopt},
        {Json("nan"), std::nullopt},
        {Json("inf"), std::nullopt},
        {Json("1e999"), std::nullopt},
        {Json(std::nan("")), std::nullopt},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(_num(c.value), c.expected) << c.value.dump();

    // Formatting is stricter about text than _num: "3" becomes "3.00", but "12,5", which _num
    // reads as 12.5, gives an empty text.
    EXPECT_EQ(_fmt(Json(1234.5)), "1234.50");
    EXPECT_EQ(_fmt(Json("3")), "3.00");
    EXPECT_EQ(_fmt(Json("12,5")), "");
    EXPECT_EQ(_fmt(Json(nullptr)), "");
}

// Texts cleaned where they stand (plain ASCII already clean) and those that go through
// QString::simplified give what simplified gives; row types are read the same way.
TEST(BidRows, CleanTextAndRowTypesFollowTheWhiteSpaceRule)
{
    // Two literals are split after \xa0 because a hex escape takes in every hex digit that
    // follows: written together with the next letter, a or b would become part of the escape.
    const std::vector<std::string> texts = {
        "",
        "a",
        "117",
        "117||walls a||m2",
        " a",
        "a ",
        "a  b",
        "a\tb",
        "a\nb",
        "a\vb",
        "a\fb",
        "a\rb",
        "\x1f a\x7f",
        "a \x01 b",
        "\xc2\xa0"
        "a",
        "a\xc2\xa0\xc2\xa0"
        "b",
        "\xe2\x80\x83x",
        "\xc3\xbc ",
        "  ",
        "\t\n",
        "a b c d e f g",
    };
    for (const std::string& text : texts) {
        // Qt itself supplies the expected text, so the table needs no second column. Control
        // characters such as \x01, \x1f and \x7f are not white space to Qt and stay in the text.
        const QString rule = QString::fromStdString(text).simplified();
        EXPECT_EQ(_clean_text(Json(text)), rule) << text;
        // True is expected exactly when simplified changes nothing and each byte is below 0x80, so
        // the empty text counts as clean. The cast matters where char is signed: a byte such as
        // 0xc3 would be negative there and pass for ASCII.
        EXPECT_EQ(is_clean_ascii(text),
                  QString::fromStdString(text) == rule &&
                      std::all_of(text.begin(), text.end(),
                                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            << text;
    }

    struct TypeCase
    {
        Json type;
        bool group;
        bool total;
    };
    // Case and outer white space, the no-break space included, do not matter. A blank inside the
    // word, a trailing control character or a value that is not text leaves the row neither group
    // nor total.
    const std::vector<TypeCase> types = {
        {Json("group"), true, false},
        {Json("Group"), true, false},
        {Json(" GROUP\t"), true, false},
        {Json("\xc2\xa0group"), true, false},
        {Json("gro up"), false, false},
        {Json("group\x1f"), false, false},
        {Json("groups"), false, false},
        {Json("TOTAL"), false, true},
        {Json("\xc3\xbcgroup"), false, false},
        {Json("leaf"), false, false},
        {Json(true), false, false},
        {Json(nullptr), false, false},
        {Json(7), false, false},
    };
    for (const auto& c : types) {
        Json row = leaf("117");
        row["row_type"] = c.type;
        EXPECT_EQ(_is_group_row(row), c.group) << c.type.dump();
        EXPECT_EQ(_is_total_row(row), c.total) << c.type.dump();
    }
    // A row with no type at all is not a group, and neither is a bare text that happens to say
    // "group".
    Json untyped = leaf("117");
    untyped.erase("row_type");
    EXPECT_FALSE(_is_group_row(untyped));
    EXPECT_FALSE(_is_group_row(Json("group")));
}

TEST(BidRows, StatusesOffersAndPackageSettings)
{
    // Texts that stand for no answer and texts that are not a known status, such as "maybe", share
    // the empty key, so a caller has one case to test for.
    for (const char* none : {"", "no response", "No_Response", "none", "unknown", "-", "maybe"})
        EXPECT_EQ(_recipient_status_key(Json(none)), "") << none;
    EXPECT_EQ(_recipient_status_key(Json(" Will_Bid ")), "will_bid");
    EXPECT_EQ(_recipient_status_key(Json(nullptr)), "");
    // An unknown status still calls for a reminder, while a refusal or a received offer ends the
    // asking, whatever the case it is written in.
    EXPECT_TRUE(_recipient_needs_reminder(Json("unknown")));
    EXPECT_FALSE(_recipient_needs_reminder(Json("will_not_bid")));
    EXPECT_FALSE(_recipient_needs_reminder(Json("OFFER_RECEIVED")));

    // The id wins over the supplier name, which stands in when there is no id. Both are cleaned
    // first, so "Acme  Ltd" with two blanks inside still gives "Acme Ltd".
    EXPECT_EQ(_offer_id(Json{{"id", " abc "}, {"supplier", "Acme"}}), "abc");
    EXPECT_EQ(_offer_id(Json{{"supplier", " Acme  Ltd "}}), "Acme Ltd");
    EXPECT_EQ(_offer_id(Json("not a map")), "");

    // Zero and unreadable text fall back to 100 here, and zero or a missing setting to 50 for the
    // outlier limit, so a zero cannot be used to switch either off.
    EXPECT_EQ(package_budget_default_percent(Json{{"budget_default_percent", 0}}), 100.0);
    EXPECT_EQ(package_budget_default_percent(Json{{"budget_default_percent", "x"}}), 100.0);
    EXPECT_EQ(package_budget_default_percent(Json{{"budget_default_percent", 90}}), 90.0);
    EXPECT_EQ(package_outlier_percent(Json{{"comparison_outlier_percent", 0}}), 50.0);
    EXPECT_EQ(package_outlier_percent(Json::object()), 50.0);
    EXPECT_EQ(package_display_name(Json{{"name", "  "}}), "Bid package");
}

TEST(BidRows, NaturalCodeOrder)
{
    // Digit runs compare as numbers, which puts 11 before 117 and 117 before 1120000001. Where the
    // values tie, the one with the leading zero comes first. Letters follow digits, and the empty
    // code goes last, where plain text order would put it first.
    const QStringList expected = {"1",     "11",         "0117",       "117", "117-1", "117.2",
                                  "117/3", "1120000001", "1170000001", "A1",  "a2",    ""};
    QStringList shuffled = expected;
    // Starting from the reverse makes ties visible: if code_order_less called two neighbours
    // equal, the stable sort would leave them the wrong way round and the comparison would fail.
    std::reverse(shuffled.begin(), shuffled.end());
    std::swap(shuffled[2], shuffled[7]);
    std::stable_sort(shuffled.begin(), shuffled.end(), code_order_less);
    EXPECT_EQ(shuffled, expected);
    // Digit runs far beyond 64 bits still compare by value.
    EXPECT_TRUE(code_order_less("99999999999999999999999", "100000000000000000000000"));
    // Asked both ways round, since a strict order must not answer true twice for one pair.
    EXPECT_TRUE(code_order_less("0117", "117"));
    EXPECT_FALSE(code_order_less("117", "0117"));
}

TEST(BidRows, ParentCodesByShapeAndByCodeTree)
{
    struct Case
    {
        const char* code;
        const char* parents;
    };
    // A ten-digit code gives its first one, two and three digits, and a short code its shorter
    // beginnings. A hyphen gives just the part before it. Dots, slashes and letters give no
    // parents by shape.
    const std::vector<Case> cases = {
        {"1170000001", "1,11,117"},
        {"117", "1,11"},
        {"117-2", "117"},
        {"117.2", ""},
        {"1", ""},
        {"A10", ""},
        {"", ""},
        {"11/2", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joined(_row_parent_codes(c.code)), c.parents) << c.code;

    testing::TempHome home;
    CodeSystemState codes;
    build_code_trees(codes);
    // With the code trees at hand, both spellings climb the full path: 117.2 gets 1, 11 and 117,
    // although its shape alone gives nothing.
    EXPECT_EQ(joined(_row_parent_codes_for_win(&codes, "117-2")), "1,11,117");
    EXPECT_EQ(joined(_row_parent_codes_for_win(&codes, "117.2")), "1,11,117");
    // Without a code system the shape answers.
    EXPECT_EQ(joined(_row_parent_codes_for_win(nullptr, "117.2")), "");

    const GroupNames names = group_names_for_rows(&codes, {leaf("1170000001"), group("9", "Nine")});
    EXPECT_EQ(names.name("1"), QStringLiteral("VÄLISRAJATISED"));
    // Parents of leaves are in the map even unnamed; group rows above them stay.
    EXPECT_TRUE(names.contains("117"));
    EXPECT_EQ(names.name("117"), "");
    // The row came in named "Nine", yet the map is expected to hold the name from the code tree.
    EXPECT_EQ(names.name("9"), evs_node_name(codes, "9"));
}

TEST(BidRows, GroupRowsFollowShapeAndNamedCodes)
{
    GroupNames names;
    names.set("117", "Walls");
    // An entry with an empty name counts as unnamed and makes no group. That is why 117.1 below
    // gets group 117 from these names but no group 1.
    names.set("1", "");
    {
        // A leaf's code is never made a group: 117 stands as a leaf under 11.
        const JsonRows rows =
            _hierarchical_procurement_rows(_with_group_rows({leaf("117"), leaf("1170000001")}, names));
        EXPECT_EQ(codes_of(rows), "1*,11*,117,1170000001");
    }
    {
        // 117-1 always gets its group 117; 1 and 11 only when named.
        const JsonRows rows = _with_group_rows({leaf("117-1")}, GroupNames{});
        EXPECT_EQ(codes_of(rows), "117*,117-1");
        EXPECT_EQ(rows[0]["description"], "");
        // The key joins code, description and unit with "||", so a group without a name or unit
        // ends in four bars.
        EXPECT_EQ(rows[0]["key"], "117||||");
        GroupNames named;
        named.set("1", "One");
        named.set("11", "Eleven");
        EXPECT_EQ(codes_of(_with_group_rows({leaf("117-1")}, named)), "1*,11*,117*,117-1");
    }
    {
        // A dotted code has no shape parents: named beginnings only.
        EXPECT_EQ(codes_of(_with_group_rows({leaf("117.1")}, names)), "117*,117.1");
        EXPECT_EQ(codes_of(_with_group_rows({leaf("117.1")}, GroupNames{})), "117.1");
    }
    {
        // The groups 1, 11 and 117 are put before the leaf in that order, so index 2 is group 117,
        // which takes its description from the names.
        const JsonRows rows = _with_group_rows({leaf("1170000001")}, names);
        EXPECT_EQ(rows[2]["description"], "Walls");
        EXPECT_EQ(rows[2]["row_type"], "group");
        EXPECT_EQ(rows[2]["qty"], 0.0);
    }
}

TEST(BidRows, HierarchicalOrder)
{
    const JsonRows rows = {leaf("1170000001"), group("117"),       leaf("1120000001"), group("1"),
                           group("112"),       leaf("1150000001"), group("11"),        Json("junk")};
    // Within one parent the groups come before the leaves: 1150000001 has no group of its own and
    // follows all of group 117, although its number is smaller. The entry that is not an object is
    // dropped.
    EXPECT_EQ(codes_of(_hierarchical_procurement_rows(rows)),
              "1*,11*,112*,1120000001,117*,1170000001,1150000001");

    // Leaves of one code by description; a later group of a code replaces the earlier; top leaves last.
    const JsonRows more = {leaf("A9", "top"), leaf("117", "b"),   group("11", "old"),
                           leaf("117", "a"),  group("11", "new"), leaf("", "no code")};
    const JsonRows ordered = _hierarchical_procurement_rows(more);
    // A9 and the row without a code fall under no group, so they close the list. The last comma is
    // the empty code.
    EXPECT_EQ(codes_of(ordered), "11*,117,117,A9,");
    EXPECT_EQ(ordered[0]["description"], "new");
    EXPECT_EQ(ordered[1]["description"], "a");
}

// Group rows and their order against the plain way, on row sets drawn at random: codes sharing long
// beginnings (as rows in code order do, and as rows in no order do not), named beginnings, groups
// already there, codes with a hyphen or a dot.
TEST(BidRows, GroupRowsAndOrderAreWhatThePlainWayGives)
{
    // The fixed seed gives the same draws on each run, so a failing trial can be found again by
    // its number. pick(n) gives 0 to n - 1 and needs n above zero, because it divides by n.
    std::mt19937 random(3051);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int trial = 0; trial < 80; ++trial) {
        QStringList codes;
        const int count = 1 + pick(60);
        for (int i = 0; i < count; ++i) {
            QString code;
            const int length = 1 + pick(9);
            // The first three digits are 1 or 2 and later ones 1 to 3. With so few choices many
            // codes begin alike, and parents and shared groups turn up often.
            for (int c = 0; c < length; ++c)
                code += QChar(u'1' + pick(c < 3 ? 2 : 3));
            if (pick(8) == 0)
                code += pick(2) == 0 ? QStringLiteral("-1") : QStringLiteral(".2");
            // Repeats are skipped, so each code has one row and the checks below can find a row by
            // its code alone. The first code is kept in any case, which leaves pick a list that is
            // not empty.
            if (!codes.contains(code))
                codes << code;
        }
        if (pick(2) == 0)
            std::sort(codes.begin(), codes.end());
        GroupNames names;
        for (int i = 0; i < 6; ++i) {
            const QString& code = codes[pick(static_cast<int>(codes.size()))];
            // Beginnings run from one character to the complete code. About a quarter get an empty
            // name, to show that being in the map is not enough to make a group.
            names.set(code.left(1 + pick(static_cast<int>(code.size()))), pick(4) == 0 ? QString() : "Named");
        }
        JsonRows rows;
        for (const QString& code : codes) {
            const std::string text = code.toStdString();
            rows.push_back(pick(7) == 0 ? group(text.c_str()) : leaf(text.c_str()));
        }

        // The groups made: each leaf's shape parents and named beginnings, in code order per leaf,
        // when no row and no earlier made group has the code.
        QStringList existing;
        for (const Json& row : rows)
            existing << _clean_text(row["code"]);
        QStringList made;
        for (const Json& row : rows) {
            if (_is_group_row(row))
                continue;
            const QString code = _clean_text(row["code"]);
            QStringList parents = _row_parent_codes(code);
            // Stops one short of the full length, because a code is not its own parent: for 112
            // the beginnings tried are 1 and 11.
            for (qsizetype n = 1; n < code.size(); ++n)
                if (names.named(code.left(n)) && !parents.contains(code.left(n)))
                    parents << code.left(n);
            // Named beginnings were added after the shape parents and may be shorter: 112-1 has
            // the shape parent 112, and a named 1 would stand behind it without this sort.
            std::stable_sort(parents.begin(), parents.end(), code_order_less);
            for (const QString& parent : parents)
                if (!existing.contains(parent) && !made.contains(parent))
                    made << parent;
        }
        const JsonRows with_groups = _with_group_rows(rows, names);
        // Must hold before the loop below, which takes the made groups to be the first made.size()
        // rows.
        ASSERT_EQ(with_groups.size(), made.size() + rows.size()) << trial;
        for (qsizetype i = 0; i < made.size(); ++i) {
            EXPECT_EQ(_clean_text(with_groups[static_cast<std::size_t>(i)]["code"]), made[i]) << trial;
            EXPECT_TRUE(_is_group_row(with_groups[static_cast<std::size_t>(i)]));
        }

        // In order: every row follows its parent (the longest group code its code begins with), and
        // everything between the two lies under that parent too.
        const JsonRows ordered = _hierarchical_procurement_rows(with_groups);
        ASSERT_EQ(ordered.size(), with_groups.size()) << trial;
        QStringList group_codes;
        for (const Json& row : ordered)
            if (_is_group_row(row))
                group_codes << _clean_text(row["code"]);
        for (std::size_t at = 0; at < ordered.size(); ++at) {
            const QString code = _clean_text(ordered[at]["code"]);
            QString parent;
            // Tries the longest beginning first, so the nearest group is taken: with groups 1 and
            // 11 present, 112 belongs to 11.
            for (qsizetype n = code.size() - 1; n >= 1 && parent.isEmpty(); --n)
                if (group_codes.contains(code.left(n)))
                    parent = code.left(n);
            if (parent.isEmpty())
                continue;
            // Walks back to the parent's row and checks each row passed on the way. In 11*, 112*,
            // 1121, 113 the walk from 113 passes 1121 and 112, which both begin with 11. Reaching
            // zero means the parent was not found above the row.
            std::size_t before = at;
            while (before > 0 && !(_is_group_row(ordered[before - 1]) &&
                                   _clean_text(ordered[before - 1]["code"]) == parent)) {
                EXPECT_TRUE(_clean_text(ordered[before - 1]["code"]).startsWith(parent))
                    << trial << " " << code.toStdString();
                --before;
            }
            EXPECT_GT(before, std::size_t(0))
                << trial << " " << code.toStdString() << " has no parent before it";
        }
        // The same rows in any order give the same order.
        JsonRows shuffled = with_groups;
        // Codes are unique here, so no row replaces another and no tie is left to the order of
        // input. With two groups of one code the result would depend on which came later.
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        EXPECT_EQ(_hierarchical_procurement_rows(shuffled), ordered) << trial;
    }
}

TEST(BidRows, PackageRowsFromSelectionEntries)
{
    // The first two entries differ in blanks and case but share one row key, so they become one
    // row with 10 + 2.5. Entries without a code, without a name, or that are not objects give no
    // row.
    const JsonRows entries = {
        Json{{"code", "1170000001"}, {"name", "Walls"}, {"quantity", 10.0}, {"unit", "m2"}},
        Json{{"code", " 1170000001 "}, {"name", "WALLS "}, {"quantity", "2,5"}, {"unit", "M2"}},
        Json{{"label", "11.2 Plaster work"}, {"quantity", 3}, {"unit", "m2"}},
        Json{{"code", "117"}, {"name", "117 - Walls"}, {"quantity", "abc"}, {"unit", "m"}},
        Json{{"label", "Paint coat"}, {"quantity", 1}},
        Json{{"code", "118"}},
        Json(42),
    };
    // Without a code field the code is read off the front of the label and the rest becomes the
    // name. A name that repeats its own code, as in "117 - Walls", loses that beginning, and an
    // unreadable quantity counts as 0.
    EXPECT_EQ(_entry_parts(entries[2]).code, "11.2");
    EXPECT_EQ(_entry_parts(entries[2]).name, "Plaster work");
    EXPECT_EQ(_entry_parts(entries[3]).name, "Walls");
    EXPECT_EQ(_entry_parts(entries[3]).quantity, 0.0);
    EXPECT_EQ(_entry_parts(entries[4]).code, "");
    EXPECT_EQ(_entry_parts(Json{{"code", "9"}, {"label", "label text"}}).name, "label text");

    const JsonRows rows = _package_rows_from_entries(entries, GroupNames{});
    // 11.2 and 117 are leaves under 11: 1170000001 has no group 117 above it.
    EXPECT_EQ(codes_of(rows), "1*,11*,11.2,117,1170000001");
    // Index 4 is the merged row. It keeps the spelling of the first entry, "Walls" and "m2", while
    // its key is in lower case.
    const Json& walls = rows[4];
    EXPECT_EQ(walls["description"], "Walls");
    EXPECT_EQ(walls["unit"], "m2");
    EXPECT_DOUBLE_EQ(walls["qty"].get<double>(), 12.5);
    EXPECT_EQ(walls["row_type"], "leaf");
    EXPECT_EQ(walls["key"], "1170000001||walls||m2");
}

TEST(BidRows, PackageRowQuantitiesAreRoundedAsShown)
{
    const JsonRows rows = _package_rows_from_entries(
        {Json{{"code", "1170000001"}, {"name", "Floor"}, {"quantity", 49.99999999999997}, {"unit", "m2"}},
         Json{{"code", "1170000001"}, {"name", "Floor"}, {"quantity", 50.0}, {"unit", "m2"}}},
        GroupNames{});
    ASSERT_FALSE(rows.empty());
    // The plain sum is 99.99999999999997, two steps of a double below 100. EXPECT_DOUBLE_EQ allows
    // four such steps and would let it pass, so the exact comparison is needed to see the
    // rounding.
    EXPECT_EQ(rows.back()["qty"].get<double>(), 100.0);
}

TEST(BidRows, ChildCodes)
{
    struct Case
    {
        const char* parent;
        const char* child;
        std::optional<std::int64_t> sequence;
    };
    // What follows the parent is read as a number, with or without a separator, so 117-003 gives 3
    // and 1171 gives 1. A trailing letter, an empty parent, the parent itself or a number too
    // large for 64 bits gives no sequence.
    const std::vector<Case> cases = {
        {"117", "117-003", 3},
        {"117", "1170000012", 12},
        {"117", "1171", 1},
        {"117", "117.2b", std::nullopt},
        {"117", "117", std::nullopt},
        {"", "117-1", std::nullopt},
        {"117", "118-1", std::nullopt},
        {"117", "117/4", 4},
        {"117", "117-99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_child_sequence_for_parent_code(c.parent, c.child), c.sequence) << c.child;

    // One child can be written in several ways, and the spelling passed in comes first. Without a
    // parent the code cannot be taken apart, so it stands alone.
    EXPECT_EQ(joined(_code_aliases("117", "117-3")), "117-3,1170000003,117.3,117/3,117-003");
    EXPECT_EQ(joined(_code_aliases("", "117-3")), "117-3");

    // Sequences count across spellings: 1170000001 gives 1 and 117-4 gives 4, so the next is 5 in
    // the style asked for. Group 1179 would give 9 but is passed over, as is the entry that is not
    // an object.
    Json package = Json::object();
    package["rows"] = Json::array({leaf("1170000001"), leaf("117-4"), group("1179", "not counted"), Json(1)});
    EXPECT_EQ(_next_child_code_for_package(package, "117", "hyphen"), "117-5");
    // With no rows the count starts at 1, and an empty style gives the ten-digit form. A blank
    // parent gives an empty code instead of a number without a parent.
    EXPECT_EQ(_next_child_code_for_package(Json::object(), "117", ""), "1170000001");
    EXPECT_EQ(_next_child_code_for_package(package, " ", "hyphen"), "");
}

} // namespace
} // namespace kelvoran::procurement
