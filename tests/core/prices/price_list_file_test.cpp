// Price lists read from JSON, xlsx and CSV files, and price books exported as JSON and workbooks,
// read back through the same parser and, when LibreOffice is installed, converted by it to CSV.

#include "kelvoran/base/workbook.h"
#include "kelvoran/prices/price_list_file.h"
#include "kelvoran/prices/price_table.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <optional>

namespace kelvoran {
namespace {

using testing::TempHome;

// An empty value means the text must be refused as a price, which differs from reading it as 0.
struct NumberCase
{
    const char* text;
    std::optional<double> value;
};

// When both separators occur, the later one is the decimal mark: "1,234.50" and "1.234,50" both
// give 1234.5. A single comma is a decimal comma, and a separator repeated without another one, as
// in "1.2.3", is refused. Currency signs and codes may stand on either side, but other words make
// the text unreadable.
TEST(PriceListFile, PriceNumbersAsPeopleWriteThem)
{
    const std::vector<NumberCase> cases = {
        {"12.5", 12.5},
        {"12,50", 12.5},
        {" 7 ", 7.0},
        {"1 234,50", 1234.5},
        {"1\u00a0234,50", 1234.5},
        {"1,234.50", 1234.5},
        {"1.234,50", 1234.5},
        {"12,50 €", 12.5},
        {"€12.50", 12.5},
        {"$ 3", 3.0},
        {"12.50 EUR", 12.5},
        {"usd 4,5", 4.5},
        {"1e3", 1000.0},
        {"-2", -2.0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"EUR", std::nullopt},
        {"abc", std::nullopt},
        {"12 apples", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,2,3", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e999", std::nullopt},
        {"0x10", std::nullopt},
        {".", std::nullopt},
    };
    for (const NumberCase& c : cases) {
        // Decoded as UTF-8 because some cases hold a no-break space or a euro sign.
        const std::optional<double> got = read_price_list_number(QString::fromUtf8(c.text));
        // Asserted before the value is used, since reading an empty optional is undefined
        // behaviour. The text in the message tells which case stopped the test.
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_NEAR(*got, *c.value, 1e-9) << c.text;
        }
    }
    // A cell can carry a number and a text. A usable number wins over the text beside it, while a
    // NaN with no text gives no price.
    EXPECT_FALSE(read_price_list_number(PriceListValue{std::nan(""), QString()}));
    EXPECT_EQ(read_price_list_number(PriceListValue{3.25, QStringLiteral("ignored")}), 3.25);
}

// A title naming both kinds answers false to both questions, exactly like a title naming neither,
// which leaves the decision to the columns. The titles are given in lower case, so capitals are
// not covered here.
TEST(PriceListFile, SheetKinds)
{
    struct Kind
    {
        const char* title;
        bool labor;
        bool material;
    };
    for (const Kind& k : std::vector<Kind>{{"labor", true, false},
                                           {"labour rates", true, false},
                                           {"work", true, false},
                                           {"materials", false, true},
                                           {"material and labour", false, false},
                                           {"materials & work", false, false},
                                           {"sheet1", false, false},
                                           {"", false, false}}) {
        EXPECT_EQ(is_labor_sheet(QString::fromUtf8(k.title)), k.labor) << k.title;
        EXPECT_EQ(is_material_sheet(QString::fromUtf8(k.title)), k.material) << k.title;
    }
}

// Builds a record as a text-only source would give it: each cell has text and no number, so every
// price in it has to go through the number reader. The headers are given in lower case.
PriceListRecord record(const QString& kind, std::initializer_list<std::pair<const char*, const char*>> cells)
{
    PriceListRecord r;
    r.sheet_kind = kind;
    for (const auto& [header, text] : cells)
        r.cells.insert(QString::fromUtf8(header), PriceListValue{std::nullopt, QString::fromUtf8(text)});
    return r;
}

// One record can yield a material rule, a labour rule, both or none. The nine records give four
// material and five labour rules, and each list keeps the order of the records.
TEST(PriceListFile, RecordsGiveRulesByAliasAndSheetKind)
{
    const std::vector<PriceListRecord> records = {
        // Both kinds from one CSV row.
        record("", {{"name", "Brick"}, {"unit", "m2"}, {"material", "10"}, {"labor", "5"}, {"code", "B1"}}),
        // Estonian headers; "match" wins over "name".
        record("", {{"match", "Plaster"}, {"name", "ignored"}, {"töö", "3,5"}, {"material_match", "Gypsum"}}),
        // A labour sheet's general price is labour only.
        record("work", {{"name", "Tiling"}, {"price", "8"}}),
        // The British word marks a labour sheet too.
        record("labour", {{"name", "Painting"}, {"price", "4"}}),
        // A material sheet gives no labour rule even with a labour column.
        record("materials", {{"name", "Tile"}, {"price (eur)", "20"}, {"labor", "9"}, {"formula", "a*2"}}),
        // A sheet naming both kinds is read by its columns, as a CSV file is.
        record("material and labour", {{"name", "Board"}, {"price", "6"}, {"labor", "2"}}),
        // Another currency's export heading.
        record("materials", {{"name", "Steel"}, {"price (usd)", "1,234.50"}}),
        // Price 0 gives nothing and is no unreadable price.
        record("", {{"name", "Free"}, {"price", "0"}}),
        // An unreadable price is counted.
        record("", {{"name", "Odd"}, {"price", "twelve"}}),
    };
    // Comparing name and price pairs in order also shows which records gave no rule: Plaster has
    // only a labour price, so it is absent from the materials.
    const PriceListRules rules = price_rules_from_records(records);
    std::vector<std::pair<QString, double>> materials;
    for (const PriceRule& rule : rules.materials)
        materials.emplace_back(json_string(rule, "match"), rule["price"].get<double>());
    std::vector<std::pair<QString, double>> labor;
    for (const PriceRule& rule : rules.labor)
        labor.emplace_back(json_string(rule, "match"), rule["price"].get<double>());
    EXPECT_EQ(materials, (std::vector<std::pair<QString, double>>{
                             {"Brick", 10.0}, {"Tile", 20.0}, {"Board", 6.0}, {"Steel", 1234.5}}));
    EXPECT_EQ(labor,
              (std::vector<std::pair<QString, double>>{
                  {"Brick", 5.0}, {"Plaster", 3.5}, {"Tiling", 8.0}, {"Painting", 4.0}, {"Board", 2.0}}));
    // Only "twelve" is counted.
    EXPECT_EQ(rules.unreadable_prices, 1);
    // These indexes point into the filtered lists, not the records: materials[1] is Tile and
    // labor[1] is Plaster. A "formula" column is stored in the rule under "custom_formula".
    EXPECT_EQ(json_string(rules.materials[0], "code"), "B1");
    EXPECT_EQ(json_string(rules.materials[1], "custom_formula"), "a*2");
    EXPECT_EQ(json_string(rules.labor[1], "material_match"), "Gypsum");
}

// Each file goes through the whole path from bytes to rules, so delimiter, encoding and quoting
// are tested together with the number reader.
TEST(PriceListFile, CsvDelimitersQuotesAndEncodings)
{
    TempHome home;
    struct CsvCase
    {
        const char* name;
        QByteArray bytes;
        std::vector<std::pair<QString, double>> materials;
    };
    // In the semicolon file the comma is a decimal mark and must not be taken as the delimiter.
    // Files with only a header or no content give no rules and no error. An unclosed quote loses
    // its own row but keeps Brick before it. With a repeated header the later column wins, so the
    // price is 2.
    const std::vector<CsvCase> cases = {
        {"comma.csv", "name,unit,price\nBrick,m2,12.5\n", {{"Brick", 12.5}}},
        {"semicolon.csv",
         "\xEF\xBB\xBFName;Unit;Price\r\nBrick;m2;12,50\r\n\"Tile; white\";m2;\"1 234,50\"\r\n",
         {{"Brick", 12.5}, {"Tile; white", 1234.5}}},
        {"tab.csv", "name\tprice\nBrick\t3\n", {{"Brick", 3.0}}},
        {"quoted_break.csv", "name,price\n\"Two\nlines\",4\n", {{"Two\nlines", 4.0}}},
        // Windows-1257: õ is 0xF5, š is 0xF0.
        {"cp1257.csv", "name;price\nKivi\xF5\xF0;2\n", {{QString::fromUtf8("Kiviõš"), 2.0}}},
        {"header_only.csv", "name,price\n", {}},
        {"empty.csv", "", {}},
        {"unterminated.csv", "name,price\nBrick,5\n\"open,7\n", {{"Brick", 5.0}}},
        {"duplicate_headers.csv", "name,price,price\nBrick,1,2\n", {{"Brick", 2.0}}},
    };
    for (const CsvCase& c : cases) {
        const QString path = TempHome::write_text(home.home_file(c.name), c.bytes);
        const PriceListRules rules = parse_price_file(path);
        std::vector<std::pair<QString, double>> got;
        for (const PriceRule& rule : rules.materials)
            got.emplace_back(json_string(rule, "match"), rule["price"].get<double>());
        EXPECT_EQ(got, c.materials) << c.name;
        // A general price column outside a labour sheet gives material rules only.
        EXPECT_TRUE(rules.labor.empty()) << c.name;
    }
}

// A long list as a spreadsheet program saves it: every row's rules come back, in file order, with
// their fields, whatever the row's quoting, kind or price spelling.
TEST(PriceListFile, LargeCsvGivesEveryRowInOrder)
{
    TempHome home;
    // The rows are built with positional braces, so the field order here must match the pushes
    // below.
    struct Expected
    {
        QString category, code, match, unit, formula, material_match;
        double price;
    };
    // Filled in the same loop that writes the text, so index i in a list is the i-th rule the file
    // should give.
    std::vector<Expected> materials;
    std::vector<Expected> labor;
    int unreadable = 0;
    // A repeated "Code" column: the later one is the row's code.
    QByteArray text = "Category;Code;Name;Unit;Material;Töö;Formula;Material match;Code\r\n";
    const int rows = 6000;
    for (int i = 0; i < rows; ++i) {
        // The features repeat with different periods (3, 4, 5, 6, 7, 8 and 97), so quoting,
        // missing prices, formulas and odd spellings meet in many combinations.
        const QString category = QStringLiteral("Group %1").arg(i % 7);
        const QString code = QStringLiteral("C%1").arg(i);
        const QString name =
            i % 3 == 0 ? QStringLiteral("Kipsplaat; %1 \"õ\"").arg(i) : QStringLiteral("Board %1").arg(i);
        // Inside a quoted field the delimiter is plain text and each quote mark is doubled, so the
        // parser has to return the undoubled name.
        const QString quoted = i % 3 == 0 ? QStringLiteral("\"Kipsplaat; %1 \"\"õ\"\"\"").arg(i) : name;
        // Zero stands for no material price: the cell is left empty and no rule is expected. Row 1
        // has 1001.25.
        const double material = i % 4 == 3 ? 0.0 : 1000.0 + i + 0.25;
        // Rows divisible by five also carry a labour price, so many rows give two rules; row 5 has
        // 7.5, written as "7,5".
        const double work = i % 5 == 0 ? 2.5 + i : 0.0;
        const QString formula = i % 6 == 0 ? QStringLiteral("area*%1").arg(i % 9) : QString();
        // Material prices with a thousands separator and a decimal comma, now and then a currency
        // sign; a few that no one can read.
        QString material_text =
            material > 0 ? QString::number(material, 'f', 2).replace(u'.', u',') : QString();
        // The values run from 1000.25 to 6999.25, always four digits before the decimal mark, so
        // the space after the first digit is the thousands separator. Row 1 becomes "1 001,25" and
        // then gains a euro sign. A larger row count that reached 10000 would need another
        // position.
        if (material > 0)
            material_text.insert(1, u' ');
        // These rows always have a price, since a remainder of 1 by eight is never a remainder of
        // 3 by four, so the sign never stands alone in an empty cell.
        if (i % 8 == 1)
            material_text += QStringLiteral(" €");
        // This replaces whatever was there, so a row such as 147, which had no material price,
        // still counts as unreadable.
        if (i % 97 == 50) {
            material_text = QStringLiteral("ask");
            ++unreadable;
        }
        const QString work_text = work > 0 ? QString::number(work, 'f', 1).replace(u'.', u',') : QString();
        // The word "ignored" fills the first Code column and the real code goes into the last one.
        text += QStringLiteral("%1;ignored;%2;m2;%3;%4;%5;%6;%7\r\n")
                    .arg(category, quoted, material_text, work_text, formula,
                         work > 0 ? QStringLiteral("Board") : QString(), code)
                    .toUtf8();
        // Mirrors the two reasons for a missing material rule: an empty cell and a text that is no
        // number. An unreadable material price does not remove the row's labour rule.
        if (material > 0 && i % 97 != 50)
            materials.push_back({category, code, name, QStringLiteral("m2"), formula, QString(), material});
        if (work > 0)
            labor.push_back(
                {category, code, name, QStringLiteral("m2"), formula, QStringLiteral("Board"), work});
    }
    const PriceListRules rules = parse_price_file(TempHome::write_text(home.home_file("large.csv"), text));
    EXPECT_EQ(rules.unreadable_prices, unreadable);
    // The same checks run over both lists through pointers, which avoids copying thousands of
    // rules.
    for (const auto& [got, want, kind] :
         {std::tuple{&rules.materials, &materials, "material"}, std::tuple{&rules.labor, &labor, "labour"}}) {
        // The sizes must agree first, because the loop uses one index for both lists.
        ASSERT_EQ(got->size(), want->size()) << kind;
        for (std::size_t i = 0; i < want->size(); ++i) {
            const PriceRule& rule = (*got)[i];
            const Expected& e = (*want)[i];
            // A wrong name means the lists are out of step, so the test stops here instead of
            // reporting every following row.
            ASSERT_EQ(json_string(rule, "match"), e.match) << kind << " " << i;
            EXPECT_EQ(json_string(rule, "category"), e.category) << kind << " " << i;
            EXPECT_EQ(json_string(rule, "code"), e.code) << kind << " " << i;
            EXPECT_EQ(json_string(rule, "unit"), e.unit) << kind << " " << i;
            EXPECT_EQ(json_string(rule, "custom_formula"), e.formula) << kind << " " << i;
            EXPECT_NEAR(rule["price"].get<double>(), e.price, 1e-9) << kind << " " << i;
            // Rows with a labour price also fill the material match column, yet only their labour
            // rule may carry the field. Comparing with a std::string compares the characters, not
            // the pointers.
            EXPECT_EQ(rule.contains("material_match"), kind == std::string("labour")) << i;
            if (rule.contains("material_match")) {
                EXPECT_EQ(json_string(rule, "material_match"), e.material_match) << i;
            }
        }
    }
}

// A price given as a string is read like a number. The bare NaN is not standard JSON, but it must
// cost only its own rule and not the whole book; the rule with price 0 is dropped too.
TEST(PriceListFile, JsonBooks)
{
    TempHome home;
    const QString book = TempHome::write_text(
        home.home_file("book.json"),
        "\xEF\xBB\xBF{\"name\": \"X\", \"materials\": [{\"match\": \"Brick\", \"price\": \"12.5\"}, "
        "{\"match\": \"Nan\", \"price\": NaN}, {\"match\": \"Zero\", \"price\": 0}], "
        "\"labor\": [{\"match\": \"Laying\", \"price\": 4, \"material_match\": \"Brick\"}]}");
    const PriceListRules rules = parse_price_file(book);
    ASSERT_EQ(rules.materials.size(), 1u);
    EXPECT_EQ(json_string(rules.materials[0], "match"), "Brick");
    // The optional can be read directly here because rules without a usable price have already
    // been dropped.
    EXPECT_DOUBLE_EQ(*rule_price(rules.materials[0]), 12.5);
    ASSERT_EQ(rules.labor.size(), 1u);
    EXPECT_EQ(json_string(rules.labor[0], "material_match"), "Brick");

    // Valid JSON that holds no rules gives an empty result, while malformed text and a missing
    // file both throw.
    EXPECT_TRUE(parse_price_file(TempHome::write_text(home.home_file("list.json"), "[1, 2]")).empty());
    EXPECT_THROW(parse_price_file(TempHome::write_text(home.home_file("bad.json"), "{nope")), PriceListError);
    EXPECT_THROW(parse_price_file(home.home_file("missing.json")), PriceListError);
}

TEST(PriceListFile, WorkbooksThatCannotBeRead)
{
    TempHome home;
    // The explicit lengths give an eight-byte start followed by 512 zero bytes; a zero-filled
    // block cannot be written as a plain C string.
    const QString xls = TempHome::write_text(
        home.home_file("old.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0'));
    // Written out as try and catch because the message matters: it has to name the .xls format so
    // the user knows why the file was refused.
    try {
        parse_price_file(xls);
        FAIL() << "an old workbook must not read";
    } catch (const PriceListError& failure) {
        EXPECT_NE(QString::fromUtf8(failure.what()).indexOf("(.xls)"), -1) << failure.what();
    }
    // The extension chooses the workbook reader, and CSV text under that name is an error instead
    // of being read as CSV.
    EXPECT_THROW(parse_price_file(TempHome::write_text(home.home_file("text.xlsx"), "name,price\n")),
                 PriceListError);
}

// Formula cells count by the result stored beside the formula; the import does not calculate. The
// sheet title then decides whether a general price is for material or labour.
TEST(PriceListFile, WorkbookSheetsCachedValuesAndKinds)
{
    TempHome home;
    const QString path = home.home_file("list.xlsx");
    {
        WorkbookWriter writer(path);
        const int m = writer.add_sheet("Materials");
        writer.write_string(m, 0, 0, "Name");
        writer.write_string(m, 0, 1, "Price");
        writer.write_string(m, 1, 0, "Brick");
        // The stored result 12 is what the import must return as the price.
        writer.write_formula(m, 1, 1, "=5+7", {}, 12.0);
        writer.write_string(m, 2, 0, "NoCache");
        // No result is stored for this formula, so the row has no price and gives no rule.
        writer.write_formula(m, 2, 1, "=A1");
        const int l = writer.add_sheet("Labour");
        writer.write_string(l, 0, 0, "name");
        writer.write_string(l, 0, 1, "price");
        writer.write_string(l, 1, 0, "Laying");
        // A true number cell, where the other tests mostly pass prices as text.
        writer.write_number(l, 1, 1, 4.0);
        writer.close();
    }
    const PriceListRules rules = parse_price_file(path);
    ASSERT_EQ(rules.materials.size(), 1u);
    EXPECT_EQ(json_string(rules.materials[0], "match"), "Brick");
    EXPECT_DOUBLE_EQ(rules.materials[0]["price"].get<double>(), 12.0);
    ASSERT_EQ(rules.labor.size(), 1u) << "a sheet titled Labour is a labour sheet";
    EXPECT_EQ(json_string(rules.labor[0], "match"), "Laying");
}

// The first name looks like a formula and the second has a letter outside ASCII, the two things an
// export could easily damage. Only the first rule has a custom formula, so the optional column is
// tested both filled and empty.
PriceRules sample_materials()
{
    return {Json{{"category", "Walls"},
                 {"code", "W1"},
                 {"match", "=1+1"},
                 {"unit", "m2"},
                 {"price", 12.0},
                 {"custom_formula", "area*2"}},
            Json{{"category", "Walls"},
                 {"code", "W2"},
                 {"match", "Kipsplaat õ"},
                 {"unit", "m2"},
                 {"price", 7.25}}};
}

// The material match lists both sample material names in one string, and the rule has no code or
// unit, so empty cells are written as well.
PriceRules sample_labor()
{
    return {Json{{"category", "Walls"},
                 {"match", "Plastering"},
                 {"price", 5.5},
                 {"material_match", "=1+1; Kipsplaat õ"}}};
}

// The chosen currency must not stop the import from recognising the price column, so the full
// round trip runs once for each currency.
TEST(PriceListFile, ExportedWorkbooksReadBackUnderAnyCurrency)
{
    TempHome home;
    for (const char* currency : {"EUR", "USD"}) {
        // The name has no extension here, and the export path adds one.
        const QString path = price_book_export_path(home.home_file(QStringLiteral("book_") + currency));
        EXPECT_TRUE(path.endsWith(".xlsx"));
        write_price_book_workbook(path, sample_materials(), sample_labor(), currency);
        const Workbook workbook = read_workbook(path);
        ASSERT_EQ(workbook.sheets.size(), 2u);
        EXPECT_EQ(workbook.sheets[0].name, "Materials");
        EXPECT_EQ(workbook.sheets[1].name, "Labor");
        // Row 0 holds the headings, so row 1 is the first rule; column 2 is its name and column 4
        // its price.
        const CellValue name = workbook.sheets[0].value(1, 2);
        EXPECT_EQ(name.kind, CellValue::Kind::Text) << "a name that looks like a formula stays text";
        EXPECT_EQ(name.text, "=1+1");
        EXPECT_TRUE(name.formula.isEmpty());
        EXPECT_EQ(workbook.sheets[0].value(1, 4).kind, CellValue::Kind::Text) << "prices are written as text";

        const PriceListRules back = parse_price_file(path);
        ASSERT_EQ(back.materials.size(), 2u) << currency;
        // The sizes were asserted above, so both indexes exist.
        for (std::size_t i = 0; i < 2; ++i) {
            for (const char* key : {"match", "code", "unit", "category"})
                EXPECT_EQ(json_string(back.materials[i], key), json_string(sample_materials()[i], key))
                    << key;
            EXPECT_DOUBLE_EQ(back.materials[i]["price"].get<double>(),
                             sample_materials()[i]["price"].get<double>());
        }
        EXPECT_EQ(json_string(back.materials[0], "custom_formula"), "area*2");
        ASSERT_EQ(back.labor.size(), 1u) << currency;
        EXPECT_EQ(json_string(back.labor[0], "match"), "Plastering");
        EXPECT_DOUBLE_EQ(back.labor[0]["price"].get<double>(), 5.5);
        EXPECT_EQ(json_string(back.labor[0], "material_match"), "=1+1; Kipsplaat õ");
    }
}

// Unlike the workbook test, this compares whole rules, so a lost, renamed or added field fails it.
TEST(PriceListFile, JsonExportKeepsEveryRuleField)
{
    TempHome home;
    // Rules are normalised before the export so that they already have the form the import
    // returns; otherwise equality could fail on form alone.
    PriceRules materials = normalize_price_rules(json_array_of(sample_materials()));
    // Added after normalising: a field the workbook test does not cover, and below it a nested
    // object, which must survive unflattened.
    materials[0]["labor_match"] = "Plastering";
    materials[0]["parameters"] = Json{{"thickness", 0.1}};
    const PriceRules labor = normalize_price_rules(json_array_of(sample_labor()));
    // An existing extension is kept as typed, capitals included, and the parser must still
    // recognise it as JSON.
    const QString path = price_book_export_path(home.home_file("book.JSON"));
    EXPECT_TRUE(path.endsWith(".JSON"));
    write_price_book_json(path, "Mine", materials, labor);
    const PriceListRules back = parse_price_file(path);
    EXPECT_EQ(back.materials, materials);
    EXPECT_EQ(back.labor, labor);
}

// An independent program opens the workbook, which catches files that only this project's own
// reader would accept.
TEST(PriceListFile, LibreOfficeSeesTheExportedValues)
{
    // The program may be installed under either name, and without it the test is skipped, not
    // failed.
    QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        soffice = QStandardPaths::findExecutable("libreoffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: the conversion check is skipped";
    TempHome home;
    const QString path = home.home_file("book.xlsx");
    write_price_book_workbook(path, sample_materials(), sample_labor(), "EUR");
    const QString out_dir = home.home_file("converted");
    QDir().mkpath(out_dir);
    QProcess process;
    // A profile of its own, so that a running LibreOffice of the user's is neither used nor touched.
    process.start(soffice,
                  {"-env:UserInstallation=file://" + home.home_file("lo_profile"), "--headless",
                   "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", out_dir, path});
    // The limit is two minutes. Stopping here avoids reading output that may not exist yet.
    ASSERT_TRUE(process.waitForFinished(120000)) << "LibreOffice did not finish";
    // The converted file takes its base name from the workbook, so renaming book.xlsx means
    // renaming this too.
    const QByteArray csv = TempHome::read_all(QDir(out_dir).filePath("book.csv"));
    ASSERT_FALSE(csv.isEmpty()) << process.readAllStandardError().toStdString();
    // The converted bytes go straight to the CSV table reader, without a second file path. Only
    // the materials are compared.
    const PriceListRules back = price_rules_from_tables({price_list_csv_table(csv)});
    ASSERT_EQ(back.materials.size(), 2u) << csv.toStdString();
    EXPECT_EQ(json_string(back.materials[0], "match"), "=1+1") << "LibreOffice read the name as text";
    // The price was written as text, so this also shows that its spelling survived the conversion.
    EXPECT_DOUBLE_EQ(back.materials[0]["price"].get<double>(), 12.0);
    EXPECT_EQ(json_string(back.materials[1], "match"), QString::fromUtf8("Kipsplaat õ"));
    EXPECT_DOUBLE_EQ(back.materials[1]["price"].get<double>(), 7.25);
}

} // namespace
} // namespace kelvoran
