// Quantity sets: the value rules, the categories and code order of the rows table, the generated
// budget rows and their replacement, and the templates file.

#include "kelvoran/phases/quantity_sets.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace kelvoran::quantity_sets {
namespace {

// The row's price is 10 + 5 = 15 per unit and its unit "tk" is a counted one, so the tests can
// follow both the rounding and the price sums. The driver value of 4 shows up in the generated
// comment but does not multiply the quantity.
Json stairs_set()
{
    return Json::parse(R"({"id":"set-stairs","name":"Stairs","driver_name":"Quantity","driver_value":4,
        "driver_unit":"korter","group":"","quantity_mode":"shared_quantity",
        "rows":[{"enabled":true,"code":"12-9","name":"Step","quantity_per_unit":2.3,"unit":"tk",
                 "material_unit":10,"labor_unit":5,"comment":"extra"}]})");
}

TEST(QuantitySetValues, NumberRule)
{
    const struct
    {
        Json in;
        double want;
    } cases[] = {
        {Json(), 0.0},
        {Json(""), 0.0},
        {Json("2,5"), 2.5},
        {Json(" 3.25 "), 3.25},
        {Json("abc"), 0.0},
        {Json("nan"), 0.0},
        {Json("inf"), 0.0},
        {Json("1e999"), 0.0},
        {Json(7), 7.0},
        {Json(-1.5), -1.5},
        {Json(std::numeric_limits<double>::quiet_NaN()), 0.0},
        {Json("1e308"), 1e308},
    };
    // Bad input must give 0, never NaN or infinity, since one such value would spoil every sum it
    // enters. "1e999" overflows a double and gives 0, while "1e308" still fits and is kept. NaN
    // compares equal to nothing, so one that slipped through would fail here.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(num(c.in), c.want) << c.in.dump();
}

TEST(QuantitySetValues, TableFormatYesNoAndCounts)
{
    // At most four decimals are shown, without trailing zeros: 1.23456 becomes "1.2346" and 2
    // stays "2". Text and null give an empty cell, not "0", so a missing number can be told from a
    // real zero.
    const struct
    {
        Json in;
        const char* want;
    } formats[] = {{Json(1.5), "1.5"},        {Json(2), "2"},  {Json(0), "0"},
                   {Json(1.23456), "1.2346"}, {Json("x"), ""}, {Json(), ""}};
    for (const auto& c : formats)
        EXPECT_EQ(fmt(c.in), QString::fromUtf8(c.want)) << c.in.dump();

    // Words are trimmed and compared without case, and a word that is not on the list of no-words
    // counts as yes, even "off". An empty text is no here, yet row_from_cells reads an empty
    // enabled cell as yes, so it has to treat that cell separately.
    for (const char* word : {"", "-", "0", "n", "ei", "no", "false", " NO "})
        EXPECT_FALSE(is_truthy(Json(word))) << word;
    for (const char* word : {"yes", "1", "off", "ja"})
        EXPECT_TRUE(is_truthy(Json(word))) << word;
    EXPECT_FALSE(is_truthy(Json(false)));
    EXPECT_FALSE(is_truthy(Json(0)));

    // Counted units round up to whole pieces, so 2.3 "tk" becomes 3, while measured units keep
    // their fraction. A tiny excess such as 2.0000000004 is taken as floating-point noise and must
    // not become 3. Negative quantities give 0.
    const struct
    {
        double q;
        const char* unit;
        double want;
    } counts[] = {{2.3, "tk", 3.0},          {2.3, " PCS ", 3.0}, {2.3, "ea", 3.0},  {2.3, "m2", 2.3},
                  {2.0000000004, "tk", 2.0}, {0.0, "tk", 0.0},    {-1.0, "m2", 0.0}, {3.3, "m\u00b2", 3.3}};
    for (const auto& c : counts)
        EXPECT_DOUBLE_EQ(scaled_quantity(c.q, QString::fromUtf8(c.unit)), c.want) << c.q << " " << c.unit;

    EXPECT_EQ(join_comment({" a ", "", "  ", "b"}), "a | b");
    EXPECT_EQ(general_number(4), "4");
    EXPECT_EQ(general_number(12.5), "12.5");
    // Numbers in notes are written with six significant digits, in the manner of %g, so a million
    // turns into exponent form.
    EXPECT_EQ(general_number(1000000), "1e+06");
}

TEST(QuantitySetRows, CategoriesAndCodeOrder)
{
    // A dash is looked for before a dot: "12.3-4" gives "12.3", but "12.34", having no dash, is
    // cut at the dot. Plain digits keep their first three, and a code that begins with the dash
    // has no category.
    const struct
    {
        const char* code;
        const char* category;
    } cats[] = {{"12.3-4", "12.3"}, {"12.34", "12"}, {"A/B", "A"}, {"12345", "123"}, {"123", "123"},
                {"-5", ""},         {"", ""},        {"A1", "A1"}, {" 12-9a ", "12"}};
    for (const auto& c : cats)
        EXPECT_EQ(row_category(QString::fromUtf8(c.code)), QString::fromUtf8(c.category)) << c.code;

    // Runs of digits compare as numbers, so 9 comes before 10, which plain text order would
    // reverse. Numbers come before letters, and an empty code goes last. The stable sort keeps
    // rows with equal codes in their stored order.
    QStringList codes{"12-A1", "12-10", "", "12-9a", "12-9"};
    std::stable_sort(codes.begin(), codes.end(), code_less);
    EXPECT_EQ(codes, (QStringList{"12-9", "12-9a", "12-10", "12-A1", ""}));
    QStringList cats2{"A1", "10", "9a", "9"};
    std::stable_sort(cats2.begin(), cats2.end(), code_less);
    EXPECT_EQ(cats2, (QStringList{"9", "9a", "10", "A1"}));
}

TEST(QuantitySetRows, DisplayRowsGroupUnderHeadersAndKeepPositions)
{
    Json set = Json::parse(R"({"rows":[{"code":"12-10","name":"b"},"not a row",{"code":"","name":"free"},
        {"code":"12-9","name":"a","enabled":"no","qty_per_unit":"2,5"},{"code":"9","name":"x"}]})");
    const auto rows = display_rows(set, [](const QString& c) { return "Cat " + c; });
    std::vector<std::pair<bool, QString>> shape;
    // The second cell holds the category in a header and the code in a row, so one pair is enough
    // to check both the grouping and the order.
    for (const auto& r : rows)
        shape.emplace_back(r.header, r.cells[1]);
    const std::vector<std::pair<bool, QString>> want{{true, "9"},     {false, "9"},     {true, "12"},
                                                     {false, "12-9"}, {false, "12-10"}, {false, ""}};
    EXPECT_EQ(shape, want);
    EXPECT_EQ(rows[0].cells[2], "Cat 9");
    // Positions count only the map entries of the stored rows.
    EXPECT_EQ(rows[3].index, 2);
    EXPECT_EQ(rows[3].cells[0], "no");
    EXPECT_EQ(rows[3].cells[3], ""); // a decimal comma is no number for the table format
    // The row without a code is second among the stored maps but last in the table, with no header
    // of its own. Index, not the place in the table, leads back to the stored row.
    EXPECT_EQ(rows[5].index, 1);
    EXPECT_EQ(rows[5].cells[0], "yes");
}

TEST(QuantitySetRows, CellsReadBack)
{
    // Prices and a note alone do not make a row; with code, name, quantity and unit all blank the
    // result is empty.
    EXPECT_FALSE(row_from_cells({"yes", "", "", "", "", "5", "5", "note"}).has_value());
    // An unreadable price becomes 0 instead of losing the row, and the code is trimmed.
    const Json row = *row_from_cells({"", " 12-9 ", "Step", "2,5", "tk", "x", "1.5", ""});
    EXPECT_EQ(row["enabled"], true);
    EXPECT_EQ(row["code"], "12-9");
    EXPECT_DOUBLE_EQ(row["quantity_per_unit"].get<double>(), 2.5);
    EXPECT_DOUBLE_EQ(row["material_unit"].get<double>(), 0.0);
    EXPECT_EQ((*row_from_cells({"ei", "1", "", "", "", "", "", ""}))["enabled"], false);
}

TEST(QuantitySetBudget, StairsExample)
{
    const JsonList rows = generated_rows(stairs_set());
    ASSERT_EQ(rows.size(), 1u);
    const Json& g = rows[0];
    // 2.3 pieces round up to 3, and the prices use the rounded count: total 3 x 15 = 45, material
    // 3 x 10 = 30. The unrounded 2.3 stays in recurring_base_quantity.
    EXPECT_DOUBLE_EQ(g["quantity"].get<double>(), 3.0);
    EXPECT_DOUBLE_EQ(g["recurring_base_quantity"].get<double>(), 2.3);
    EXPECT_EQ(g["comment"], "Quantity set: Stairs; Quantity: 4 korter; Row quantity: 2.3 tk | extra");
    EXPECT_EQ(g["price_origin"], "Recurring quantity");
    EXPECT_EQ(g["recurring_set_id"], "set-stairs");
    EXPECT_DOUBLE_EQ(g["total"].get<double>(), 45.0);
    EXPECT_DOUBLE_EQ(g["material"].get<double>(), 30.0);
    // The source row keeps its own comment, without the generated note that the budget row puts in
    // front of it.
    EXPECT_EQ(g["recurring_source_row"]["comment"], "extra");
    std::vector<std::string> keys;
    for (auto it = g.begin(); it != g.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys.front(), "code");
    EXPECT_EQ(keys.back(), "recurring_source_row");
}

TEST(QuantitySetBudget, RowsSkippedAndQuantityKeys)
{
    // Only two rows come out. The disabled row and the zero quantity are skipped. An empty
    // quantity_per_unit still takes precedence over quantity, so the 9 is ignored and that row
    // counts as 0. 1e308 x 1e308 overflows, so that row is left out, and 7 is no map. The other
    // two use quantity and qty_per_unit as fallbacks, "1,5" being read as 1.5.
    Json set = Json::parse(R"({"id":"s","rows":[{"enabled":"no","quantity_per_unit":5,"unit":"m2"},
        {"quantity_per_unit":0,"unit":"m2"},{"quantity_per_unit":"","quantity":9,"unit":"m2"},
        {"quantity":4,"unit":"m2"},{"qty_per_unit":"1,5","unit":"m"},
        {"quantity_per_unit":1e308,"material_unit":1e308,"unit":"m2"},7]})");
    const JsonList rows = generated_rows(set);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0]["quantity"].get<double>(), 4.0);
    EXPECT_DOUBLE_EQ(rows[1]["quantity"].get<double>(), 1.5);
    // Without a driver_name key the note names the driver "Quantity".
    EXPECT_EQ(rows[0]["comment"], "Quantity set: ; Quantity: 0 ; Row quantity: 4 m2");
}

TEST(QuantitySetBudget, ApplyTwiceRemoveAndApplyAll)
{
    Json other = stairs_set();
    other["id"] = "set-other";
    JsonList manual{Json::parse(R"({"code":"1","name":"hand"})"),
                    Json::parse(R"({"code":"2","recurring_set_id":null})")};
    EXPECT_EQ(apply_set(manual, stairs_set()), 1);
    EXPECT_EQ(apply_set(manual, other), 1);
    // Applying a set again removes its old rows and appends new ones at the end. The stairs row
    // therefore moves behind the one of set-other, and the list stays at four rows.
    EXPECT_EQ(apply_set(manual, stairs_set()), 1);
    ASSERT_EQ(manual.size(), 4u);
    EXPECT_EQ(manual[0]["name"], "hand");
    EXPECT_EQ(manual[2]["recurring_set_id"], "set-other");
    EXPECT_EQ(manual[3]["recurring_set_id"], "set-stairs");

    EXPECT_EQ(remove_generated_rows(manual, "set-stairs"), 1);
    // An empty set id matches nothing. Otherwise it could take away the hand-written rows, which
    // have no set id or a null one.
    EXPECT_EQ(remove_generated_rows(manual, ""), 0);
    ASSERT_EQ(manual.size(), 3u);

    // After an undo brought back rows of a set that is gone, applying all drops them.
    manual.push_back(generated_rows(stairs_set())[0]);
    // Rows of both sets are removed first and then only those of the given sets are made again, so
    // the stairs row disappears. The entry that is no map adds nothing, and the two hand-written
    // rows stay in front.
    const int last = apply_all_sets(manual, {other, Json("junk")});
    EXPECT_EQ(last, 1);
    ASSERT_EQ(manual.size(), 3u);
    EXPECT_EQ(manual[2]["recurring_set_id"], "set-other");
    EXPECT_EQ(manual[1]["code"], "2");
}

TEST(QuantitySetSets, MakeSetTakesOnlyTheSetKeys)
{
    const Json payload = Json::parse(R"({"id":"old","name":"  ","driver_value":"2,5","driver_unit":"",
        "group":" Walls ","extra":1,"rows":{"a":1},"template_name":"T"})");
    const Json set = make_set(payload, "new-id");
    EXPECT_EQ(set["id"], "new-id");
    EXPECT_EQ(set["name"], "New quantity set");
    EXPECT_EQ(set["driver_name"], "Quantity");
    EXPECT_DOUBLE_EQ(set["driver_value"].get<double>(), 2.5);
    EXPECT_EQ(set["driver_unit"], "tk");
    EXPECT_EQ(set["group"], "Walls");
    EXPECT_TRUE(set["rows"].empty());
    // Eight is the number of keys that stairs_set also has, so neither extra nor template_name was
    // carried over. The rows value was a map, not a list, and became an empty list.
    EXPECT_EQ(set.size(), 8u);
    EXPECT_EQ(set_label(set), "New quantity set\nQuantity: 2.5 tk - 0 rows");
    EXPECT_NE(new_set_id(), new_set_id());
    // 36 characters is the length of a UUID written with hyphens and without braces.
    EXPECT_EQ(new_set_id().size(), 36);
}

// ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper, not the
// calling test. The QFile closes on return, so the bytes are on disk before they are read back.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(QuantitySetTemplates, FileForms)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("quantity_set_templates.json");
    // Unreadable means that the bytes are no JSON text. Valid JSON without a list of templates is
    // merely empty, and a bare list is accepted too. save_template depends on this difference when
    // it decides to keep a copy of the old file.
    const struct
    {
        const char* text;
        std::size_t count;
        bool unreadable;
    } forms[] = {
        {R"({"quantity_set_templates":[{"name":"A"},3,{"name":"B"}]})", 2, false},
        {R"([{"name":"A"}])", 1, false},
        {R"({"other":[{"name":"A"}]})", 0, false},
        {R"({"quantity_set_templates":{"name":"A"}})", 0, false},
        {"{not json", 0, true},
        {"\xff\xfe", 0, true},
    };
    for (const auto& f : forms) {
        write_bytes(path, f.text);
        const TemplateFile read = read_templates(path);
        EXPECT_EQ(read.templates.size(), f.count) << f.text;
        EXPECT_EQ(read.unreadable, f.unreadable) << f.text;
    }
    EXPECT_TRUE(read_templates(dir.filePath("missing.json")).templates.empty());
    EXPECT_EQ(template_label(Json::parse(R"({"template_name":"","name":"N"})")), "N");
    EXPECT_EQ(template_label(Json::object()), "Template");
}

TEST(QuantitySetTemplates, SaveReplacesSameNameAndKeepsUnreadableFile)
{
    QTemporaryDir dir;
    // The sub folder does not exist yet, so the first save has to create it.
    const QString path = dir.filePath("sub/quantity_set_templates.json");
    save_template(path, stairs_set(), "Stairs");
    Json second = stairs_set();
    second["name"] = "Other";
    save_template(path, second, "Other");
    // Names are trimmed and matched without case, so this save replaces "Stairs". The new entry
    // goes to the end and keeps its own spelling, which puts "Other" first.
    save_template(path, stairs_set(), "  sTAIRS ");
    TemplateFile read = read_templates(path);
    ASSERT_EQ(read.templates.size(), 2u);
    EXPECT_EQ(read.templates[0]["name"], "Other");
    EXPECT_EQ(read.templates[1]["template_name"], "sTAIRS");
    // A template carries no set id; make_set takes the id for a new set as an argument.
    EXPECT_FALSE(read.templates[1].contains("id"));
    EXPECT_EQ(read.templates[1]["rows"].size(), 1u);

    // A file that cannot be parsed is kept aside before the new template takes its place.
    write_bytes(path, "{broken");
    save_template(path, stairs_set(), "Stairs");
    QFile backup(path + ".unreadable.bak");
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), QByteArray("{broken"));
    EXPECT_EQ(read_templates(path).templates.size(), 1u);
}

} // namespace
} // namespace kelvoran::quantity_sets
