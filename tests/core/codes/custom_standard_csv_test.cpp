// Custom standard rows outside the editor: the CSV import with its header aliases and fallbacks,
// the export text, the round trip through a file, the row checks and commands, and the preview's
// shape.

#include "kelvoran/codes/custom_standard_csv.h"
#include "kelvoran/codes/custom_standard_rows.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <vector>

using namespace kelvoran;

namespace {

using Rows = std::vector<CustomStandardRow>;

// "code/parent/name/order" per row, joined by " ; ", so that a failure shows the whole list.
std::string text(const Rows& rows)
{
    // Empty cells leave nothing between the slashes, so "1//One/" means code 1, no parent, name
    // One and no order. Slashes inside a cell are not escaped, so a test row that contains one
    // would read ambiguously.
    QStringList parts;
    for (const CustomStandardRow& row : rows)
        parts.append(QStringList{row.code, row.parent, row.name, row.order}.join(u'/'));
    return parts.join(QStringLiteral(" ; ")).toStdString();
}

// A node without a parent prints as its bare code and a child as "A>A9", in the order of the node
// list. Only the direct parent is shown, so the order of the nodes is checked along with their
// links.
std::string preview_text(const CustomStandardPreview& preview)
{
    QStringList parts;
    for (const CustomStandardPreviewNode& node : preview.nodes)
        parts.append(node.parent.isEmpty() ? node.code : node.parent + u'>' + node.code);
    return parts.join(u',').toStdString();
}

} // namespace

// --- Import ----------------------------------------------------------------------------------

struct ImportCase
{
    // Becomes part of the generated test name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* label;
    // Text that is already decoded; reading bytes from a file is covered by the file tests further
    // down.
    QString csv;
    // The expected list in the form that text() gives.
    std::string rows;
};

// Holds no state of its own: the fixture only ties the parameter type to the test, and each case
// reaches the body through GetParam().
class CustomStandardCsvImport : public ::testing::TestWithParam<ImportCase>
{
};

TEST_P(CustomStandardCsvImport, ReadsFieldsByAliasOrPosition)
{
    EXPECT_EQ(text(parse_custom_standard_csv(GetParam().csv)), GetParam().rows);
}

// Columns are found by header, not by place: in the Estonian case the name stands second and the
// parent third, so "11;Pinnas;1;2" gives 11/1/Pinnas/2. A header without an order alias takes the
// order from its last column, which is why the quoted case repeats the name as the order. Short
// rows are filled with empty cells, and a row without a code is kept.
INSTANTIATE_TEST_SUITE_P(
    CustomStandardCsv, CustomStandardCsvImport,
    ::testing::Values(
        ImportCase{"estonian_semicolon",
                   QStringLiteral("Kood;Nimetus;Vanem;Jrk\n1;Maa, ja krunt;;1\n11;Pinnas;1;2\n"),
                   "1//Maa, ja krunt/1 ; 11/1/Pinnas/2"},
        // No alias at all: code, parent and name by position, order from the last column.
        ImportCase{"position_fallback", QStringLiteral("A,B,C\nx,y,z\n"), "x/y/z/z"},
        ImportCase{"tab_aliases_trimmed_and_any_case",
                   QStringLiteral(" ID \tParent_ID\tNIMI\tPos\r\n 7 \t\t Seven \t3\r\n"), "7//Seven/3"},
        // The first alias in the list wins over a later one that stands further left.
        ImportCase{"alias_priority", QStringLiteral("id,code,parent,jrk,order,name\n9,1,,8,2,One\n"),
                   "1//One/2"},
        ImportCase{"unicode_alias", QStringLiteral("code,JÄRJEKORD\n1,4\n"), "1/4//4"},
        // Too few columns for parent and name; order still from the last (the only) column.
        ImportCase{"one_column", QStringLiteral("code\n1\n2\n"), "1///1 ; 2///2"},
        ImportCase{"short_rows_and_empty_codes", QStringLiteral("code,parent,name,order\n1\n,,x,\n"),
                   "1/// ; //x/"},
        ImportCase{"quoted_cells",
                   QStringLiteral("code,parent,name\n\"1,5\",,\"Say \"\"hi\"\"\nnext line\"\n"),
                   "1,5//Say \"hi\"\nnext line/Say \"hi\"\nnext line"},
        ImportCase{"leading_bom_in_text", QStringLiteral("\uFEFFcode,parent,name,order\n1,,One,\n"),
                   "1//One/"},
        ImportCase{"bom_left_on_a_code", QStringLiteral("code,parent,name,order\n\uFEFF 11,,One,\n"),
                   "11//One/"},
        // Only the one apostrophe that guards a formula-like start goes; other apostrophes stay.
        ImportCase{"formula_guards",
                   QStringLiteral("code,parent,name,order\n'=1,'+2,'-x,'@y\n''=z,'a,' '=w,'\n"),
                   "=1/+2/-x/@y ; ''=z/'a/' '=w/'"}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.label); });

TEST(CustomStandardCsvImportFailures, RefusesRowsWiderThanTheHeaderAndTextsWithoutHeader)
{
    // Two header columns and three cells: the extra cell belongs to no column, so the whole import
    // is refused. A row with too few cells is accepted, as the short_rows case above shows.
    EXPECT_THROW(parse_custom_standard_csv(QStringLiteral("code,name\n1,One,extra\n")),
                 CustomStandardCsvError);
    // An empty text and one made only of line ends both count as having no header, which is an
    // error and not an empty list.
    EXPECT_THROW(parse_custom_standard_csv(QString()), CustomStandardCsvError);
    EXPECT_THROW(parse_custom_standard_csv(QStringLiteral("\n\r\n")), CustomStandardCsvError);
    // A header without data rows is a valid, empty list.
    EXPECT_TRUE(parse_custom_standard_csv(QStringLiteral("code,parent,name,order\r\n")).empty());
}

TEST(CustomStandardCsvImportFailures, FileMissingOrNotUtf8)
{
    // The folder and its files are removed when this object goes out of scope, so it has to
    // outlive each read below.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_THROW(read_custom_standard_csv(dir.filePath("missing.csv")), CustomStandardCsvError);
    // Byte E4 is "ä" in Latin-1, but in UTF-8 it opens a three-byte sequence. The "r" that follows
    // is no continuation byte, so the text cannot be decoded, and the reader must throw instead of
    // putting in replacement characters.
    const QString latin1 =
        kelvoran::testing::TempHome::write_text(dir.filePath("latin1.csv"), "code,name\n1,K\xE4rg\n");
    EXPECT_THROW(read_custom_standard_csv(latin1), CustomStandardCsvError);
}

TEST(CustomStandardCsvImportFile, SkipsTheByteOrderMarkOfAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The literal is split after the mark because a hex escape takes in every hex digit that
    // follows: "\xBFCode" would swallow the C.
    const QString path =
        kelvoran::testing::TempHome::write_text(dir.filePath("bom.csv"), "\xEF\xBB\xBF"
                                                                         "Code;Name;Parent\r\n1;\xC3\x9C"
                                                                         "ld;\r\n11;Osa;1\r\n");
    // No header names an order, so it comes from the last column, Parent. Row 11 therefore ends in
    // 1, its parent, and row 1 ends in an empty order.
    EXPECT_EQ(text(read_custom_standard_csv(path)), "1//Üld/ ; 11/1/Osa/1");
}

TEST(CustomStandardCsvDelimiter, DetectsCommaSemicolonAndTab)
{
    struct Case
    {
        const char* label;
        QString csv;
        QChar expected;
    };
    // In the second case the row "1;a, b, c" holds more commas than semicolons, yet the semicolon
    // must win. In the quoted case commas and semicolons are level at three each, and only leaving
    // out the quoted ones settles it. Texts that contain no delimiter fall back to the comma.
    const std::vector<Case> cases = {
        {"comma", QStringLiteral("code,parent,name\n1,,a\n"), u','},
        {"semicolon_with_commas_in_names", QStringLiteral("code;name\n1;a, b, c\n2;d\n"), u';'},
        {"tab", QStringLiteral("code\tname\n1\ta;b\n"), u'\t'},
        {"quoted_delimiters_do_not_count", QStringLiteral("code;name\n1;\"a,b\"\n2;\"c,d,e\"\n"), u';'},
        // Rows that leave out empty trailing cells: the header line decides.
        {"short_rows", QStringLiteral("code;parent;name;order\n1;;A\n11;1\n"), u';'},
        {"single_column", QStringLiteral("code\n1\n"), u','},
        {"empty", QString(), u','},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect_custom_standard_csv_delimiter(c.csv), c.expected) << c.label;
}

// --- Export and round trip -----------------------------------------------------------------

TEST(CustomStandardCsvExport, WritesUtf8WithCrLfMinimalQuotingAndFormulaGuards)
{
    // These rows mix the two treatments a cell can get: quotes for commas, quotes and line breaks,
    // and a leading apostrophe for a first character of =, +, - or @.
    const Rows rows = {
        {QStringLiteral("1"), QString(), QStringLiteral("Välis, rajatised"), QStringLiteral("1")},
        {QStringLiteral("11"), QStringLiteral("1"), QStringLiteral("Say \"hi\""), QString()},
        {QStringLiteral("=HYPERLINK(1)"), QStringLiteral("+1"), QStringLiteral("two\nlines"),
         QStringLiteral("-2")},
        {QStringLiteral("@x"), QStringLiteral("a=b"), QStringLiteral("-,-"), QStringLiteral("'")},
    };
    // Rows end in CR LF, while the line feed inside "two\nlines" stays as it is. The guard looks
    // only at the first character, so "a=b" is untouched. The cell "-,-" gets both treatments:
    // first the apostrophe, then quotes around the result because of its comma. A lone apostrophe
    // is written without a second one.
    const QByteArray expected = "code,parent,name,order\r\n"
                                "1,,\"V\xC3\xA4lis, rajatised\",1\r\n"
                                "11,1,\"Say \"\"hi\"\"\",\r\n"
                                "'=HYPERLINK(1),'+1,\"two\nlines\",'-2\r\n"
                                "'@x,a=b,\"'-,-\",'\r\n";
    EXPECT_EQ(custom_standard_csv_bytes(rows), expected);
    // An empty list still writes the header, and the import reads such a text back as a valid,
    // empty list.
    EXPECT_EQ(custom_standard_csv_bytes({}), QByteArray("code,parent,name,order\r\n"));
}

TEST(CustomStandardCsvExport, RoundTripThroughAFileKeepsEveryCell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each name tests a different part of the way out and back. "=SUM(A1:A9)" gains an apostrophe
    // when written and loses it when read, while "'plain apostrophe" must keep its own, as the
    // letter after it makes it no guard. The line break CR LF inside a cell must not end the row
    // or be shortened.
    const Rows rows = {
        {QStringLiteral("A"), QString(), QStringLiteral("=SUM(A1:A9)"), QStringLiteral("1")},
        {QStringLiteral("A.1"), QStringLiteral("A"), QStringLiteral("+49 \"quoted\", with comma"),
         QStringLiteral("-1")},
        {QStringLiteral("-A.2"), QStringLiteral("A"), QStringLiteral("@cmd\r\nnext"), QStringLiteral("2.5")},
        {QStringLiteral("Ü"), QStringLiteral("A"), QStringLiteral("'plain apostrophe"), QString()},
        {QString(), QString(), QStringLiteral("no code"), QString()},
    };
    const QString path = dir.filePath("rows.csv");
    write_custom_standard_csv(path, rows);
    EXPECT_EQ(text(read_custom_standard_csv(path)), text(rows));
    // A finished write must leave no ".tmp" file next to the target.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
}

TEST(CustomStandardCsvExport, FailureToWriteIsReported)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Rows rows = {{QStringLiteral("1"), QString(), QStringLiteral("One"), QString()}};
    // The folders on this path do not exist. The writer must not create them or return quietly;
    // the caller learns of the failure only through the exception.
    EXPECT_THROW(write_custom_standard_csv(dir.filePath("no/such/folder/rows.csv"), rows),
                 CustomStandardCsvError);
}

// --- Validation ----------------------------------------------------------------------------

TEST(CustomStandardRowChecks, FirstFailingCheckGivesItsMessage)
{
    // Name and order are fixed because these cases vary only the code and the parent.
    const auto row = [](const char* code, const char* parent) {
        return CustomStandardRow{QString::fromUtf8(code), QString::fromUtf8(parent), QStringLiteral("n"),
                                 QString()};
    };
    struct Case
    {
        const char* label;
        Rows rows;
        // Empty when the rows are valid, otherwise the exact message.
        std::optional<std::string> message;
    };
    // The checks run over the whole list one after another: empty codes, duplicates, missing
    // parents, cycles. So in the duplicate case the repeated 1 is reported although row 2 names an
    // absent parent 9, and the missing X is reported although the cycle of A and B stands above
    // it. Within one check, the first row in table order gives the message.
    const std::vector<Case> cases = {
        {"valid", {row("1", ""), row("11", "1"), row("111", "11"), row("2", "")}, std::nullopt},
        {"empty_list", {}, std::nullopt},
        // The empty code is reported even though a duplicate comes first.
        {"empty_code", {row("1", ""), row("1", ""), row("", "")}, "All codes must be filled."},
        {"duplicate", {row("1", ""), row("2", "9"), row("1", "")}, "Codes must be unique."},
        // Codes compare as written: "a" and "A" are different codes.
        {"case_differs", {row("a", ""), row("A", "a")}, std::nullopt},
        {"missing_parent_first_in_table_order",
         {row("1", ""), row("12", "deleted"), row("11", "deleted")},
         "Parent 'deleted' not found for code '12'."},
        {"missing_parent_before_cycle",
         {row("A", "B"), row("B", "A"), row("C", "X")},
         "Parent 'X' not found for code 'C'."},
        {"own_parent", {row("1", ""), row("5", "5")}, "Cycle detected involving code '5'."},
        {"two_cycle_names_first", {row("A", "B"), row("B", "A")}, "Cycle detected involving code 'A'."},
        // The walk that finds the cycle started at C, which leads into it.
        {"walk_into_cycle",
         {row("R", ""), row("C", "A"), row("A", "B"), row("B", "A")},
         "Cycle detected involving code 'C'."},
    };
    for (const Case& c : cases) {
        const std::optional<QString> message = validate_custom_standard_rows(c.rows);
        // This must stop the test on a mismatch: the comparison below dereferences the expected
        // message whenever the actual one is present.
        ASSERT_EQ(message.has_value(), c.message.has_value()) << c.label;
        if (message) {
            EXPECT_EQ(message->toStdString(), *c.message) << c.label;
        }
    }
}

TEST(CustomStandardRowChecks, FollowsLongChainsAndFindsLongCycles)
{
    // A 20,000-deep chain listed leaf first, then closed into one cycle through its root.
    Rows rows;
    // A walk that called itself once per level would need 20,000 nested calls here, and one that
    // restarted from each row without remembering checked codes would take about 200 million
    // steps.
    const int depth = 20000;
    // Code i has the parent i - 1 and code 1 has none. Counting down puts each child before its
    // parent and leaves the root as the last row.
    for (int i = depth; i >= 1; --i)
        rows.push_back(
            {QString::number(i), i == 1 ? QString() : QString::number(i - 1), QString(), QString()});
    EXPECT_FALSE(validate_custom_standard_rows(rows).has_value());
    // The last row is code 1, the root. With 20000 as its parent the chain runs 20000, 19999 and
    // so on to 1 and back to 20000. The message names 20000 because that is the first row of the
    // table.
    rows.back().parent = QString::number(depth);
    EXPECT_EQ(validate_custom_standard_rows(rows).value_or(QString()).toStdString(),
              "Cycle detected involving code '20000'.");
}

// --- Sort and renumber -----------------------------------------------------------------------

TEST(CustomStandardRowCommands, SortPutsRootsFirstThenChildrenByParentAndCode)
{
    Rows rows = {
        {QStringLiteral("10.2"), QStringLiteral("10"), QStringLiteral("b"), QString()},
        {QStringLiteral("10"), QString(), QStringLiteral("ten"), QStringLiteral("1")},
        {QStringLiteral("2.10"), QStringLiteral("2"), QStringLiteral("c"), QString()},
        {QStringLiteral("2.9"), QStringLiteral("2"), QStringLiteral("d"), QString()},
        {QStringLiteral("2"), QString(), QStringLiteral("two"), QStringLiteral("2")},
    };
    sort_custom_standard_rows(rows);
    // Digits compare as numbers: 2 before 10, and 2.9 before 2.10. Children follow their parent's
    // rank, so those of 2 precede the child of 10. The order column plays no part: code 10 has
    // order 1 and still comes after code 2 with order 2.
    EXPECT_EQ(text(rows), "2//two/2 ; 10//ten/1 ; 2.9/2/d/ ; 2.10/2/c/ ; 10.2/10/b/");
}

TEST(CustomStandardRowCommands, RenumberNumbersEachParentsChildrenInCodeOrderInPlace)
{
    Rows rows = {
        {QStringLiteral("10"), QStringLiteral("P"), QString(), QStringLiteral("7")},
        {QStringLiteral("X"), QString(), QString(), QString()},
        {QStringLiteral("2"), QStringLiteral("P"), QString(), QString()},
        {QStringLiteral("1"), QStringLiteral("P"), QString(), QStringLiteral("x")},
        {QStringLiteral("P"), QString(), QString(), QString()},
        // Parents compare as exact text, so "p" is a group of its own.
        {QStringLiteral("5"), QStringLiteral("p"), QString(), QString()},
    };
    renumber_custom_standard_children(rows);
    // The rows keep their places and only the order cells change. Under P the codes 1, 2 and 10
    // get 1, 2 and 3, and the old values 7 and x are overwritten. Rows without a parent form a
    // group too, where P gets 1 and X gets 2.
    EXPECT_EQ(text(rows), "10/P//3 ; X///2 ; 2/P//2 ; 1/P//1 ; P///1 ; 5/p//1");
}

// --- Preview ---------------------------------------------------------------------------------

TEST(CustomStandardPreviewShape, HangsCodesUnderTheirParentsInCodeOrderAndHidesCycles)
{
    const Rows rows = {
        {QStringLiteral("B"), QString(), QStringLiteral("b"), QStringLiteral("1")},
        {QStringLiteral("A10"), QStringLiteral("A"), QStringLiteral("a10"), QStringLiteral("1")},
        {QStringLiteral("A9"), QStringLiteral("A"), QStringLiteral("a9"), QStringLiteral("2")},
        {QStringLiteral("A"), QString(), QStringLiteral("first a"), QString()},
        {QStringLiteral("Z"), QStringLiteral("gone"), QStringLiteral("orphan"), QString()},
        {QStringLiteral("C1"), QStringLiteral("C2"), QString(), QString()},
        {QStringLiteral("C2"), QStringLiteral("C1"), QString(), QString()},
        {QStringLiteral("C3"), QStringLiteral("C1"), QStringLiteral("below a cycle"), QString()},
        {QStringLiteral("S"), QStringLiteral("S"), QString(), QString()},
        {QString(), QString(), QStringLiteral("no code"), QString()},
        {QStringLiteral("A"), QString(), QStringLiteral("second a"), QString()},
    };
    // Z names a parent that has no row and is shown as a root. C1 and C2 point at each other, C3
    // hangs below them and S is its own parent, so no root leads to these four and they are left
    // out.
    const CustomStandardPreview preview = custom_standard_preview(rows);
    // The order column is not used: A9 before A10 by code.
    EXPECT_EQ(preview_text(preview), "A,A>A9,A>A10,B,Z");
    // Counts distinct codes that are not empty, including the four hidden ones: B, A10, A9, A, Z,
    // C1, C2, C3 and S. The count can therefore be larger than the number of nodes, which is five
    // here.
    EXPECT_EQ(preview.code_count, 9u);
    EXPECT_TRUE(preview.expand_all);
    ASSERT_FALSE(preview.nodes.empty());
    // Code A occurs twice and gives one node, named by the later row.
    EXPECT_EQ(preview.nodes.front().name.toStdString(), "second a");
}

TEST(CustomStandardPreviewShape, ExpandsFullyUpToSixHundredCodes)
{
    Rows rows;
    for (int i = 1; i <= 600; ++i)
        rows.push_back({QString::number(i), QString(), QString(), QString()});
    EXPECT_TRUE(custom_standard_preview(rows).expand_all);
    // Now there are 601 rows but still 600 distinct codes, so the limit is not passed until 601 is
    // added below.
    rows.push_back(rows.back());
    EXPECT_TRUE(custom_standard_preview(rows).expand_all) << "a repeated code is not a new one";
    rows.push_back({QStringLiteral("601"), QString(), QString(), QString()});
    EXPECT_FALSE(custom_standard_preview(rows).expand_all);
}

// --- JSON rows -------------------------------------------------------------------------------

TEST(CustomStandardRowJson, ReadsAnyValueAsTextAndWritesFourStrings)
{
    // Numbers become text, a null or absent name becomes empty, the unknown key "extra" is
    // ignored, and the entry that is no object is dropped without an error.
    const Json stored = parse_json(R"([{"code": "1", "parent": "", "name": "Üks", "order": 3},
                                       {"code": 11, "parent": "1", "order": 2.5, "extra": true},
                                       {"code": "12", "name": null}, "not a row"])");
    const Rows rows = custom_standard_rows_from_json(stored.get<std::vector<Json>>());
    EXPECT_EQ(text(rows), "1//Üks/3 ; 11/1//2.5 ; 12///");

    const std::vector<Json> written = custom_standard_rows_to_json(rows);
    ASSERT_EQ(written.size(), 3u);
    // The key order on output is code, name, parent, order, unlike the CSV columns. The order that
    // was read as the number 3 is now the string "3".
    EXPECT_EQ(dump_json(written[0], -1), R"({"code":"1","name":"Üks","parent":"","order":"3"})");
    // Once read, the rows survive further writing and reading unchanged, since each value is
    // already text.
    EXPECT_EQ(custom_standard_rows_from_json(written), rows);
    // nlohmann's conversions go through the same helpers.
    const Json converted = rows[1];
    EXPECT_EQ(converted.get<CustomStandardRow>(), rows[1]);
}
