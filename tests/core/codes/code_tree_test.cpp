/*
 * Covers how code lists become trees and how the ancestors of a code are found. Built-in text,
 * rows in memory and four CSV formats all end in a CodeTreePair: the tree starts from the roots,
 * the lookup finds a code directly, and both share the same nodes. The chain functions work on a
 * code's text, on a lookup or on both. The CSV part first checks delimiter detection and record
 * splitting, then reads whole files from a temporary home, where each format has its own rules for
 * missing parents, repeated codes and malformed input.
 */
#include "kelvoran/codes/code_tree.h"
#include "kelvoran/codes/evs.h"
#include "kelvoran/codes/uniformat.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>

#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace kelvoran;
using kelvoran::testing::TempHome;

namespace {

std::string joined(const QStringList& codes)
{
    return codes.join(u',').toStdString();
}

// Does not descend, so it serves for the roots of a tree, the children of one node or a whole
// lookup, in the order in which the map holds them.
std::string root_codes(const CodeMap& map)
{
    return joined(map.codes());
}

// Codes in display order, depth first; counts every node it reaches exactly once per path.
void walk(const CodeMap& map, const std::function<void(const CodeTreeNode&, int)>& visit, int depth = 0)
{
    // A node is visited before its children. Nothing here detects a cycle, so the walk relies on
    // the builders never linking a node below itself.
    for (const auto& [code, node] : map) {
        visit(*node, depth);
        walk(node->children, visit, depth + 1);
    }
}

// Returns the path to hand to a reader. Writing the same file name again replaces the content, so
// a test can reuse one home for several inputs.
QString write_standard(const TempHome& home, const QString& file, const QByteArray& bytes)
{
    return TempHome::write_text(QDir(home.app()).filePath(QStringLiteral("standards/") + file), bytes);
}

// Kept apart from the text it precedes. In a single literal a following hexadecimal letter, such
// as the C of Code, would be taken as part of the last escape.
const QByteArray BOM("\xEF\xBB\xBF");

} // namespace

// --- Built-in lists --------------------------------------------------------------------------

TEST(BuiltInCodeTrees, EvsListHasItsGroupsSubGroupsAndClassesInListOrder)
{
    const CodeTreePair evs = build_evs_tree();
    EXPECT_EQ(evs.lookup.size(), 319u);
    EXPECT_EQ(root_codes(evs.tree), "1,2,3,4,5,6,7,8,9");

    const std::vector<std::string> names = {"VÄLISRAJATISED",
                                            "ALUSED JA VUNDAMENDID",
                                            "KANDETARINDID",
                                            "FASSAADIELEMENDID JA KATUSED",
                                            "RUUMITARINDID JA PINNAKATTED",
                                            "SISUSTUS, INVENTAR, SEADMED",
                                            "TEHNOSÜSTEEMID",
                                            "EHITUSPLATSI KORRALDUSKULUD",
                                            "EHITUSPLATSI ÜLDKULUD"};
    std::size_t i = 0;
    for (const auto& [code, node] : evs.tree)
        EXPECT_EQ(node->name.toStdString(), names[i++]) << code.toStdString();

    // Every code is reached once from the roots, in the order of the list, at the depth its length
    // gives (7011 is the one code below a class); no name below the groups is made up.
    QStringList walked;
    std::map<int, int> per_depth;
    walk(evs.tree, [&](const CodeTreeNode& node, int depth) {
        walked.append(node.code);
        ++per_depth[depth];
        EXPECT_EQ(node.code.size(), depth + 1) << node.code.toStdString();
        if (depth > 0) {
            EXPECT_TRUE(node.name.isEmpty()) << node.code.toStdString();
        }
    });
    // The walk goes down before it goes sideways, so this equality holds only because the list
    // itself gives each code directly after its ancestors and their earlier descendants.
    EXPECT_EQ(walked, evs.lookup.codes());
    // 9 + 56 + 253 + 1 = 319, the size of the lookup, so no code is left outside the tree.
    EXPECT_EQ(per_depth, (std::map<int, int>{{0, 9}, {1, 56}, {2, 253}, {3, 1}}));
    EXPECT_EQ(root_codes(evs.lookup.find("701")->children), "7011");
    // The list goes from 66 to 68; the gap is expected and must not be filled by a made-up node.
    EXPECT_EQ(root_codes(evs.lookup.find("6")->children), "61,62,63,64,65,66,68");
}

TEST(BuiltInCodeTrees, UniformatListHasItsFourLevels)
{
    const CodeTreePair uniformat = build_uniformat_tree();
    EXPECT_EQ(uniformat.lookup.size(), 643u);
    EXPECT_EQ(root_codes(uniformat.tree), "A,B,C,D,E,F,G");
    const QStringList names = {"Substructure",
                               "Shell",
                               "Interiors",
                               "Services",
                               "Equipment and Furnishings",
                               "Special Construction and Demolition",
                               "Sitework"};
    qsizetype i = 0;
    for (const auto& [code, node] : uniformat.tree)
        EXPECT_EQ(node->name, names.at(i++));

    // The levels look like A, A10, A1010 and A1010.10, hence 1, 3, 5 and 8 characters. A deeper
    // node would make at() throw and fail the test.
    const std::map<int, qsizetype> length_of_depth = {{0, 1}, {1, 3}, {2, 5}, {3, 8}};
    std::map<int, int> per_depth;
    QStringList walked;
    walk(uniformat.tree, [&](const CodeTreeNode& node, int depth) {
        walked.append(node.code);
        ++per_depth[depth];
        EXPECT_EQ(node.code.size(), length_of_depth.at(depth)) << node.code.toStdString();
        if (depth > 0) {
            EXPECT_TRUE(node.name.isEmpty()) << node.code.toStdString();
        }
    });
    EXPECT_EQ(walked, uniformat.lookup.codes());
    // 7 + 29 + 114 + 493 = 643, again the whole lookup.
    EXPECT_EQ(per_depth, (std::map<int, int>{{0, 7}, {1, 29}, {2, 114}, {3, 493}}));
    EXPECT_EQ(root_codes(uniformat.lookup.find("A1010")->children), "A1010.10,A1010.30,A1010.90");
}

TEST(BuiltInCodeTrees, TextParsingRules)
{
    // A parent that only appears further down does not count; the longest code read above wins;
    // lines not starting with a digit are skipped; a repeated code replaces the earlier one.
    const CodeTreePair evs = build_evs_tree_from_text(
        "  332\tKandev sein  \n# note\n\n3 KANDETARINDID\n33\n3321 x y\n34\n3 Again\n31\n");
    // 332 is read before 3 and 33, so it becomes a root and stays one when they follow.
    EXPECT_EQ(root_codes(evs.tree), "332,3");
    EXPECT_EQ(evs.lookup.find("332")->name, "Kandev sein");
    // By the time 3321 is read, 3, 33 and 332 are all known; the longest of them takes it.
    EXPECT_EQ(root_codes(evs.lookup.find("332")->children), "3321");
    EXPECT_EQ(evs.lookup.find("3321")->name, "x y");
    // The second 3 keeps the place of the first in the lookup, and 33 and 34 remain listed as
    // well.
    EXPECT_EQ(root_codes(evs.lookup), "332,3,33,3321,34,31");
    const CodeNodePtr three = evs.lookup.find("3");
    EXPECT_EQ(three->name, "Again");
    EXPECT_EQ(evs.tree.find("3"), three);
    // The replacing node starts without children. 33 and 34 were attached to the earlier 3, so
    // only 31, read afterwards, hangs below the new one.
    EXPECT_EQ(root_codes(three->children), "31");

    const CodeTreePair uniformat =
        build_uniformat_tree_from_text("\nB1010\tFloor\nB\tShell\nB10\nB1010.10\n-x\n");
    // B1010 comes before B and B10 and therefore stays a root, as 332 does above. The line
    // starting with a dash yields no code.
    EXPECT_EQ(root_codes(uniformat.tree), "B1010,B");
    EXPECT_EQ(uniformat.lookup.find("B1010")->name, "Floor");
    EXPECT_EQ(root_codes(uniformat.lookup.find("B")->children), "B10");
    EXPECT_EQ(root_codes(uniformat.lookup.find("B1010")->children), "B1010.10");
}

// --- Parent and chain rules ------------------------------------------------------------------

TEST(CodeChains, EvsRulesOverTheBuiltInList)
{
    const CodeTreePair evs = build_evs_tree();
    struct Case
    {
        const char* code;
        const char* chain;
    };
    // The digits end at the dash in 332-1, so its chain stops at 332 and leaves the code itself
    // out. X12 does not begin with a digit and has no chain at all.
    const std::vector<Case> cases = {
        {"7011", "7,70,701,7011"},
        {"1170000001", "1,11,117,1170"}, // not listed: prefixes up to four digits
        {"332-1", "3,33,332"},
        {"516", "5,51,516"},
        {"531", "5,53,531"},
        {"119", "1,11,119"},        // a class the list lacks still gets a chain
        {"59999", "5,59,599,5999"}, // neither sub-group nor class listed
        {"65", "6,65"},
        {"X12", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(evs_chain_codes(c.code, evs.lookup)), c.chain) << c.code;

    EXPECT_EQ(evs_parent_code("332"), "33");
    // Spaces around the code are dropped first; otherwise removing the last character would only
    // remove a space.
    EXPECT_EQ(evs_parent_code(" 332 "), "33");
    EXPECT_EQ(evs_parent_code("3"), "");
    EXPECT_EQ(evs_parent_code(""), "");
}

TEST(CodeChains, UniformatGenericAndCustomRules)
{
    const CodeTreePair uniformat = build_uniformat_tree();
    EXPECT_EQ(joined(uniformat_chain_codes("A1010.10", uniformat.lookup)), "A,A10,A1010,A1010.10");
    // A code that is not listed still closes its own chain, after the ancestors that are listed.
    // Z99 has none and stands alone.
    EXPECT_EQ(joined(uniformat_chain_codes("A1010.99", uniformat.lookup)), "A,A10,A1010,A1010.99");
    EXPECT_EQ(joined(uniformat_chain_codes("Z99", uniformat.lookup)), "Z99");
    EXPECT_EQ(joined(uniformat_chain_codes("", uniformat.lookup)), "");
    EXPECT_EQ(find_uniformat_parent("A10", uniformat.lookup), "A");
    // A listed prefix is not enough to make a parent: A is in the list, yet AB gets none.
    EXPECT_EQ(find_uniformat_parent("AB", uniformat.lookup), "");
    EXPECT_EQ(find_uniformat_parent("B2010.10", uniformat.lookup), "B2010");

    // Each cut at a separator gives one ancestor, from the shortest to the code itself. No list is
    // consulted, and a code without the separator is its own chain.
    EXPECT_EQ(joined(generic_chain_codes("Ss_20_10_30", u'_')), "Ss,Ss_20,Ss_20_10,Ss_20_10_30");
    EXPECT_EQ(joined(generic_chain_codes("1.2.3", u'.')), "1,1.2,1.2.3");
    EXPECT_EQ(joined(generic_chain_codes("332", u'_')), "332");
    // Nothing stands before the leading separator, so there is no parent to name.
    EXPECT_EQ(generic_parent_code("_x", u'_'), "");
    EXPECT_EQ(joined(generic_chain_codes("", u'.')), "");

    // A parent cycle ends the chain at the repeat instead of looping.
    const CodeTreePair custom = build_tree_from_rows(
        std::vector<CodeRow>{{"A", "a", "B", ""}, {"B", "b", "A", ""}, {"C", "c", "A", ""}});
    // From A the parent is B, and B's parent is A again, which has been seen, so the chain read
    // from the top is B,A. Starting at C adds one step below: C, A, B, then the repeat, giving
    // B,A,C.
    EXPECT_EQ(joined(custom_chain_codes("A", custom.lookup)), "B,A");
    EXPECT_EQ(joined(custom_chain_codes("C", custom.lookup)), "B,A,C");
    EXPECT_EQ(custom_parent_code("Q", custom.lookup), "");
    EXPECT_EQ(joined(custom_chain_codes("Q", custom.lookup)), "Q");
}

// --- Trees from rows -------------------------------------------------------------------------

TEST(TreeFromRows, SortsSiblingsByOrderThenNaturalCode)
{
    const CodeTreePair pair = build_tree_from_rows(std::vector<CodeRow>{
        {"P", "Parent", "", ""},
        {"B", "b", "P", "2"},
        {"A", "a", "P", ""},
        {"C", "c", "P", " 1 "},
        {"10", "ten", "", ""},
        {"9", "nine", "", "x"}, // not a number: no order
        {"", "skipped", "", ""},
        {" B ", "b again", " P ", "2.5"}, // replaces B, keeps its place in the lookup
    });
    // None of the three roots has an order, so natural code order decides and 9 comes before 10.
    EXPECT_EQ(root_codes(pair.tree), "9,10,P");
    // C has order 1 once its spaces are trimmed, B has 2.5 from the row that replaced it, and A
    // has none and goes last.
    EXPECT_EQ(root_codes(pair.lookup.find("P")->children), "C,B,A");
    // The lookup follows the order of the rows and is not sorted like the siblings. The row with
    // an empty code is dropped.
    EXPECT_EQ(root_codes(pair.lookup), "P,B,A,C,10,9");
    const CodeNodePtr b = pair.lookup.find("B");
    EXPECT_EQ(b->name, "b again");
    ASSERT_TRUE(b->order.has_value());
    EXPECT_DOUBLE_EQ(*b->order, 2.5);
    EXPECT_EQ(pair.lookup.find("P")->children.find("B"), b); // one node, reached both ways
}

TEST(TreeFromRows, MissingParentsAndCyclesStayOutOfTheTree)
{
    const CodeTreePair pair = build_tree_from_rows(std::vector<CodeRow>{
        {"R", "root", "", ""},
        {"R.1", "child", "R", ""},
        {"X.1", "orphan", "X", ""},
        {"A", "a", "B", ""},
        {"B", "b", "A", ""},
        {"S", "self", "S", ""},
        {"D", "hangs off the cycle", "A", ""},
    });
    // Only R has an empty parent. X.1 names a code that no row gives, A and B name each other and
    // S names itself, so neither they nor D below A can be reached from a root.
    EXPECT_EQ(root_codes(pair.tree), "R");
    EXPECT_EQ(pair.lookup.size(), 7u);
    // A link that would close a cycle is not made: S is not its own child, and A holds D but not
    // B.
    EXPECT_TRUE(pair.lookup.find("S")->children.empty());
    EXPECT_EQ(root_codes(pair.lookup.find("A")->children), "D");

    // Walking children from any node of the lookup ends.
    int visited = 0;
    // Starts below each of the seven nodes in turn, which also covers nodes that the tree leaves
    // out. Had A been linked under B, D would be met twice and the total would exceed 2.
    for (const auto& entry : pair.lookup)
        walk(entry.second->children, [&](const CodeTreeNode&, int depth) {
            ASSERT_LT(depth, 10);
            ++visited;
        });
    EXPECT_EQ(visited, 2); // R.1 under R, D under A
}

TEST(TreeFromRows, JsonRowsTakeTextOrNumberOrders)
{
    // An order may be the number 2 or the text "3"; null counts as no order and sorts last. A
    // missing parent makes a root, a missing name becomes empty, and an element that is not an
    // object is skipped.
    const std::vector<Json> rows = {
        Json{{"code", "1"}, {"name", "One"}},
        Json{{"code", "1.b"}, {"parent", "1"}, {"name", "B"}, {"order", 2}},
        Json{{"code", "1.a"}, {"parent", "1"}, {"name", "A"}, {"order", "3"}},
        Json{{"code", "1.c"}, {"parent", "1"}, {"order", nullptr}},
        Json("not a row"),
    };
    const CodeTreePair pair = build_tree_from_rows(rows);
    EXPECT_EQ(root_codes(pair.tree), "1");
    EXPECT_EQ(root_codes(pair.lookup.find("1")->children), "1.b,1.a,1.c");
    EXPECT_EQ(pair.lookup.find("1.c")->name, "");
}

// --- CSV text --------------------------------------------------------------------------------

TEST(CsvText, DelimiterDetection)
{
    struct Case
    {
        const char* text;
        char delimiter;
    };
    // A delimiter fits when it occurs and its count outside quotes is the same on each line. The
    // empty line in the third case is not held against the semicolon.
    const std::vector<Case> cases = {
        {"code,name\n1,a\n", ','},
        {"code;name\n1;a\n", ';'},
        {"code;name\r\n1;\"a, b, c\"\r\n\r\n2;d\r\n", ';'}, // commas inside quotes do not count
        {"code;name,x\n1;a,b\n", ','},                      // both fit: comma
        {"code\n1\n", ','},                                 // neither fits: comma
        {"code;name\n1;a;b\n", ','},                        // uneven counts: comma
        {"", ','},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect_csv_delimiter(QString::fromUtf8(c.text)), QChar(c.delimiter)) << c.text;

    // Only complete lines of the first 4,096 characters are looked at.
    QString long_text = QStringLiteral("code;name\n");
    while (long_text.size() < 4090)
        long_text += QStringLiteral("1;a\n");
    // The loop stops at 4,090 characters: 10 for the header and 1,020 lines of 4. This line of 12
    // ends at 4,102, past the limit of 4,096, so its uneven count is ignored. Shorter filler would
    // bring it inside and turn the answer into a comma.
    long_text += QStringLiteral("1;a;b;c;d;e\n");
    EXPECT_EQ(detect_csv_delimiter(long_text), QChar(u';'));
}

TEST(CsvText, RecordsWithQuotes)
{
    // The text mixes the three line endings, and each ends a record, except inside quotes, where
    // the line break is kept. The empty line gives no record, a doubled quote gives one, and the
    // last record needs no line ending.
    const auto records =
        read_csv_records(QStringLiteral("a,\"b,c\",\"say \"\"hi\"\"\"\r\n\n\"multi\nline\",,\rlast"), u',');
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (QStringList{"a", "b,c", "say \"hi\""}));
    EXPECT_EQ(records[1], (QStringList{"multi\nline", "", ""}));
    EXPECT_EQ(records[2], (QStringList{"last"}));
}

// --- CSV formats -----------------------------------------------------------------------------

TEST(CsvStandards, UniclassDerivesParentsAndOrdersFromSegments)
{
    TempHome home;
    const QString path = write_standard(home, UNICLASS_CSV_FILE,
                                        BOM + "Code;Group;Title\n"
                                              "Ss;;Systems\n"
                                              "Ss_20;;Structural\n"
                                              "Ss_20_10_30;x;Beams\n"
                                              "Ss_20_10;;Frames\n"
                                              "Ss_20_05;;\n"         // no name: skipped
                                              "Ss_20;;Structure\n"   // the later row wins
                                              "Pr_60_10;;Orphan\n"); // parent Pr_60 is not listed
    const CodeTreePair pair = read_uniclass_csv(path);
    // Nine lines leave five codes: the header and the row without a title drop out, and the two
    // Ss_20 rows give one node.
    ASSERT_EQ(pair.lookup.size(), 5u);
    EXPECT_EQ(root_codes(pair.tree), "Ss");
    const CodeNodePtr beams = pair.lookup.find("Ss_20_10_30");
    // The parent is the text before the last separator, so the row for Ss_20_10 may come later in
    // the file.
    EXPECT_EQ(beams->parent, "Ss_20_10");
    ASSERT_TRUE(beams->order.has_value());
    // The order is the last segment read as a number, 30 here.
    EXPECT_DOUBLE_EQ(*beams->order, 30.0);
    EXPECT_EQ(pair.lookup.find("Ss_20")->name, "Structure");
    EXPECT_EQ(root_codes(pair.lookup.find("Ss_20")->children), "Ss_20_10");
    EXPECT_EQ(pair.lookup.find("Pr_60_10")->parent, "Pr_60");
    // The missing parent is remembered on the node but not created, so Pr_60_10 is found in the
    // lookup and not in the tree. The UniFormat and Talo readers add such parents instead.
    EXPECT_FALSE(pair.lookup.contains("Pr_60"));

    // Lower-case column names and dotted codes.
    const QString dotted = write_standard(home, UNICLASS_CSV_FILE, "code,Name\n1,One\n1.2,Two\n");
    const CodeTreePair pair2 = read_uniclass_csv(dotted);
    EXPECT_EQ(pair2.lookup.find("1.2")->parent, "1");
}

TEST(CsvStandards, UniformatFileRules)
{
    TempHome home;
    const QString path = write_standard(home, UNIFORMAT2_CSV_FILE,
                                        " \"Code\" ;NAME;Parent;ORDER\n"
                                        "B;Shell;;\n"
                                        "B1010;Floor Construction;;\n" // parent by length: B10
                                        "B10;Superstructure;;\n"
                                        "B1010.10;Floor Structural Frame;;5\n"
                                        "B;Shell again;;\n" // the first row wins
                                        "C1010;Partitions;C10;\n"
                                        "X 1.2;Odd;Grp 1.1;\n");
    const CodeTreePair pair = read_uniformat2_csv(path);
    // Finding the rows at all shows that the header matches in spite of its spaces, quotes and
    // capitals.
    EXPECT_EQ(pair.lookup.find("B")->name, "Shell");
    EXPECT_EQ(pair.lookup.find("B1010")->parent, "B10");
    // With the order column empty, the last two digits of B1010 supply 10. B1010.10 gives its own
    // order, 5, and that one is used.
    EXPECT_DOUBLE_EQ(pair.lookup.find("B1010")->order.value_or(-1), 10.0);
    EXPECT_DOUBLE_EQ(pair.lookup.find("B1010.10")->order.value_or(-1), 5.0);
    // Dotted codes are eight characters long: no parent from the length rule.
    EXPECT_EQ(pair.lookup.find("B1010.10")->parent, "");
    // Parents the file lacks come first, named after themselves.
    EXPECT_EQ(pair.lookup.codes().mid(0, 2), (QStringList{"C10", "Grp 1.1"}));
    EXPECT_EQ(pair.lookup.find("C10")->name, "C10");
    // An added parent gets nothing from the length rule, which would have named C. A dotted one
    // does get the text before its last dot, as Grp 1.1 shows.
    EXPECT_EQ(pair.lookup.find("C10")->parent, "");
    EXPECT_EQ(pair.lookup.find("Grp 1.1")->parent, "Grp 1");
    EXPECT_TRUE(pair.tree.contains("C10"));
    EXPECT_EQ(root_codes(pair.lookup.find("B10")->children), "B1010");

    // A data row longer than the header, or bytes that are not UTF-8, leave the standard empty.
    EXPECT_TRUE(
        read_uniformat2_csv(write_standard(home, UNIFORMAT2_CSV_FILE, "code,name\nA,Sub,extra\n")).empty());
    // In UTF-8 the byte E9 must be followed by two continuation bytes, and a line end is not one.
    // The whole file is refused, where the ICMS reader below falls back to Latin-1.
    EXPECT_TRUE(
        read_uniformat2_csv(write_standard(home, UNIFORMAT2_CSV_FILE, "code,name\nA,Sub\xE9\n")).empty());
    EXPECT_TRUE(read_uniformat2_csv(home.app_file("standards/none.csv")).empty());
}

TEST(CsvStandards, TaloReadsShortRowsAndAddsMissingParentsAsRoots)
{
    TempHome home;
    const QString path = write_standard(home, TALO_CSV_FILE,
                                        BOM + "\"Code\",Name,Parent\n"
                                              "1,Talo\n"
                                              "1.2,Rakennus,,\n"
                                              "1.2.3,Osa\n"
                                              "1.2.4;x,semicolon is no delimiter\n"
                                              "9.1,Lost\n"
                                              "1.2,Again\n"
                                              "7,Custom parent,5.5\n");
    // Rows may be shorter than the header or, like the one for 1.2 with four fields, longer; the
    // UniFormat reader gives up on a longer row.
    const CodeTreePair pair = read_talo_csv(path);
    // The first row for a code wins, so Again is ignored.
    EXPECT_EQ(pair.lookup.find("1.2")->name, "Rakennus");
    EXPECT_EQ(pair.lookup.find("1.2.3")->parent, "1.2");
    EXPECT_DOUBLE_EQ(pair.lookup.find("1.2.3")->order.value_or(-1), 3.0);
    // The last segment is "4;x", which is not a number. A code without a dot, like 1, has no order
    // either.
    EXPECT_FALSE(pair.lookup.find("1.2.4;x")->order.has_value());
    EXPECT_FALSE(pair.lookup.find("1")->order.has_value());
    // 9 and 5.5 are added as roots named after themselves.
    EXPECT_EQ(pair.lookup.find("9")->name, "9");
    EXPECT_EQ(pair.lookup.find("5.5")->parent, "");
    // 7 is not a root, because its row names 5.5 as parent. 5.5 itself gets no parent from its
    // dot, since an added parent is always a root here.
    EXPECT_EQ(root_codes(pair.tree), "1,5.5,9");
    EXPECT_EQ(root_codes(pair.lookup.find("1.2")->children), "1.2.3,1.2.4;x");
}

TEST(CsvStandards, IcmsFallsBackToLatin1AndKeepsGivenParentsOnly)
{
    TempHome home;
    const QString path = write_standard(home, ICMS_EN_CSV_FILE,
                                        "code;name;parent;order\n"
                                        "1;Capital Costs;;\n"
                                        "1.01;Demolition caf\xE9;1;2\n" // Latin-1 byte
                                        "1.02;Site;;1\n"
                                        "2.01;Other;2;\n"
                                        "1.01;Repeat;;\n");
    // The byte E9 is not valid UTF-8 in this position, so the file is read again as Latin-1, where
    // it stands for é.
    const CodeTreePair pair = read_icms_csv(path);
    EXPECT_EQ(pair.lookup.find("1.01")->name, QString::fromUtf8("Demolition café"));
    // The parent column alone counts: the dot in 1.02 does not place it below 1.
    EXPECT_EQ(pair.lookup.find("1.02")->parent, "");
    // 1.02 has order 1 and so precedes 1 and 2, which have none. 2 has no row of its own and is
    // added because 2.01 names it.
    EXPECT_EQ(root_codes(pair.tree), "1.02,1,2");
    EXPECT_EQ(root_codes(pair.lookup.find("2")->children), "2.01");

    EXPECT_TRUE(read_icms_csv(write_standard(home, ICMS_EN_CSV_FILE, "code,name\n1,a,b\n")).empty());
    EXPECT_TRUE(read_icms_csv(write_standard(home, ICMS_EN_CSV_FILE, "code;name\n;nameless\n")).empty());
}

TEST(CsvStandards, EveryFormatSkipsAByteOrderMark)
{
    TempHome home;
    struct Case
    {
        const char* file;
        // The four readers share one signature, so a plain function pointer lets the table pair
        // each with its file name.
        CodeTreePair (*read)(const QString&);
        const char* text;
    };
    const std::vector<Case> cases = {
        {UNICLASS_CSV_FILE, read_uniclass_csv, "Code,Title\nEF,Elements\n"},
        {UNIFORMAT2_CSV_FILE, read_uniformat2_csv, "code,name\nA,Substructure\n"},
        {TALO_CSV_FILE, read_talo_csv, "code,name\n1,Talo\n"},
        {ICMS_EN_CSV_FILE, read_icms_csv, "code,name\n1,Capital\n"},
    };
    for (const Case& c : cases) {
        const CodeTreePair plain = c.read(write_standard(home, c.file, c.text));
        const CodeTreePair marked = c.read(write_standard(home, c.file, BOM + c.text));
        // Guards the comparisons below, which would also pass if both reads came back empty. A
        // mark left in place would become part of the first column name, the code column would not
        // be found, and the marked result would differ.
        EXPECT_EQ(plain.lookup.size(), 1u) << c.file;
        EXPECT_EQ(root_codes(marked.tree), root_codes(plain.tree)) << c.file;
        EXPECT_EQ(marked.lookup.codes(), plain.lookup.codes()) << c.file;
    }
}
