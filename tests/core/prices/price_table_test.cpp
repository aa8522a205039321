/*
 * Exercises the way price rules become table cells and come back, and then the price book files on
 * disk. The column headers tell collect_price_row what each cell means; it lays the typed cells
 * over the stored rule and reports an outcome, so that what no column shows survives an edit. The
 * file tests run in a temporary home and cover reading a book, keeping a copy of an unreadable
 * one, removing the file a rename replaced, numbering backups and deciding whether a write is due.
 */
#include "kelvoran/prices/price_table.h"

#include "kelvoran/project/project_reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace kelvoran {
namespace {

using testing::TempHome;
using Outcome = CollectedPriceRow::Outcome;

// One currency is given in capitals and one in small letters; both have to give the header "Price
// (EUR)", since the header text is what later ties a cell to the price.
const QStringList kMaterialHeaders = pricebook_columns("materials", "EUR");
const QStringList kLaborHeaders = pricebook_columns("labor", "eur");

TEST(PriceTable, ColumnsAndCellTexts)
{
    EXPECT_EQ(kMaterialHeaders, QStringList({"Category", "Code", "Name", "Unit", "Price (EUR)", "Formula"}));
    EXPECT_EQ(kLaborHeaders, QStringList({"Category", "Name", "Price (EUR)", "Material match"}));
    // An empty currency falls back to EUR, and a given one is trimmed and put in capitals.
    EXPECT_EQ(price_column_header(""), "Price (EUR)");
    EXPECT_EQ(price_column_header(" usd"), "Price (USD)");
    const Json rule{{"match", "Tile"}, {"price", 12.0}, {"calculation_method", "area"}, {"formula", "a*2"}};
    EXPECT_EQ(rule_cell_text(rule, "Price (EUR)"), "12.0");
    EXPECT_EQ(rule_cell_text(rule, "Formula"), "a*2") << "formula before calculation_method";
    EXPECT_EQ(rule_cell_text(rule, "Material match"), "Tile") << "no link: its own name";
    // A rule without a price shows an empty cell, not a zero.
    EXPECT_EQ(rule_cell_text(Json{{"match", "x"}}, "Price (EUR)"), "");
}

TEST(PriceTable, CollectionKeepsEveryStoredKeyTheTableDoesNotShow)
{
    // A labour rule read from a file with a code, a unit and keys no column shows.
    const Json stored{{"match", "Plastering"},
                      {"unit", "m2"},
                      {"price", 5.0},
                      {"category", "Walls"},
                      {"code", "45.1"},
                      {"labor_match", "x"},
                      {"material_match", "Plaster"},
                      {"parameters", {{"step", 0.6}}},
                      {"custom_formula", "q*2"}};
    // Cells belong to headers by position, and the stored rule supplies whatever has no column
    // here. The comma in "6,5" is a decimal mark, giving 6.5, and the link text with its semicolon
    // is kept whole.
    const CollectedPriceRow row =
        collect_price_row(kLaborHeaders, {"Walls", "Plastering", "6,5", "Plaster; lime"}, stored, "EUR");
    ASSERT_EQ(row.outcome, Outcome::Rule);
    EXPECT_EQ(row.rule["code"], "45.1");
    EXPECT_EQ(row.rule["unit"], "m2");
    EXPECT_EQ(row.rule["labor_match"], "x");
    EXPECT_EQ(row.rule["parameters"]["step"], 0.6);
    EXPECT_EQ(row.rule["custom_formula"], "q*2");
    EXPECT_DOUBLE_EQ(row.rule["price"].get<double>(), 6.5);
    EXPECT_EQ(row.rule["material_match"], "Plaster; lime");

    // A cleared link cell links the row's own name.
    EXPECT_EQ(
        collect_price_row(kLaborHeaders, {"", "Plastering", "5", ""}, stored, "EUR").rule["material_match"],
        "Plastering");
}

// The table shows a price as money, to the cent: a row collected again after another of its cells
// changed keeps the stored price the cell still shows, and a price typed over it counts as typed.
TEST(PriceTable, AShownPriceKeepsTheStoredPriceBehindIt)
{
    // 0.335 is shown as 0.34. The cell "0,34" therefore still shows the stored price, and 0.335 is
    // kept although the name changed; writing back what the cell says would move the price by half
    // a cent on each edit.
    const Json stored{{"match", "Plastering"}, {"price", 0.335}, {"material_match", "Plaster"}};
    const CollectedPriceRow renamed =
        collect_price_row(kLaborHeaders, {"", "Plastering wall", "0,34", "Plaster"}, stored, "EUR");
    ASSERT_EQ(renamed.outcome, Outcome::Rule);
    EXPECT_DOUBLE_EQ(renamed.rule["price"].get<double>(), 0.335);
    EXPECT_EQ(renamed.rule["match"], "Plastering wall");
    // Here the stored 0.5 doesn't show as 0.34, so the cell counts as typed and its value is
    // taken, with either decimal mark.
    for (const char* typed : {"0,34", "0.34"}) {
        const Json earlier{{"match", "Plastering"}, {"price", 0.5}};
        EXPECT_DOUBLE_EQ(collect_price_row(kLaborHeaders, {"", "Plastering", typed, ""}, earlier, "EUR")
                             .rule["price"]
                             .get<double>(),
                         0.34)
            << typed;
    }
}

TEST(PriceTable, AFormulaCellTheUserChangedWins)
{
    const Json stored{
        {"match", "Screed"}, {"price", 3.0}, {"calculation_method", "area"}, {"custom_formula", "a"}};
    // The cell holds the formula already stored, so both custom_formula and calculation_method
    // stay as they were. Only a differing text, as in the next row, replaces the formula and turns
    // the method into "custom".
    const CollectedPriceRow same =
        collect_price_row(kMaterialHeaders, {"", "", "Screed", "m2", "3", "a"}, stored, "EUR");
    EXPECT_EQ(same.rule["custom_formula"], "a");
    EXPECT_EQ(same.rule["calculation_method"], "area") << "an unchanged cell changes nothing";
    const CollectedPriceRow changed =
        collect_price_row(kMaterialHeaders, {"", "", "Screed", "m2", "3", "a * 1.1"}, stored, "EUR");
    EXPECT_EQ(changed.rule["custom_formula"], "a * 1.1");
    EXPECT_EQ(changed.rule["calculation_method"], "custom");
    // An empty object stands for a row with no stored rule. The material table has no link column,
    // yet the new rule gets its own name as material_match.
    const CollectedPriceRow fresh =
        collect_price_row(kMaterialHeaders, {"", "", "New", "", "1", "q"}, Json::object(), "EUR");
    EXPECT_EQ(fresh.rule["custom_formula"], "q");
    EXPECT_EQ(fresh.rule["material_match"], "New");
}

TEST(PriceTable, PricesThatAreNoPricesAreToldApart)
{
    struct Case
    {
        QString name, price;
        Outcome outcome;
        // Left out for outcomes other than Rule, where it becomes 0.0 and is not read.
        double value;
    };
    // Zero, negative and non-finite numbers are refused, and so is a number with a grouping space
    // or a currency behind it, rather than being read in part. An empty price is Unpriced beside a
    // name and Empty without one, while a price without a name still makes a rule.
    const std::vector<Case> cases = {
        {"a", "12,5", Outcome::Rule, 12.5},   {"a", " 12.5 ", Outcome::Rule, 12.5},
        {"a", "1 234,50", Outcome::BadPrice}, {"a", "12 EUR", Outcome::BadPrice},
        {"a", "0", Outcome::BadPrice},        {"a", "-3", Outcome::BadPrice},
        {"a", "nan", Outcome::BadPrice},      {"a", "inf", Outcome::BadPrice},
        {"a", "", Outcome::Unpriced},         {"", "", Outcome::Empty},
        {"", "4", Outcome::Rule, 4.0},
    };
    for (const Case& c : cases) {
        const CollectedPriceRow row =
            collect_price_row(kLaborHeaders, {"", c.name, c.price, ""}, Json::object(), "EUR");
        EXPECT_EQ(row.outcome, c.outcome) << c.price.toStdString();
        // A refused or missing price comes back in price_text as it was typed, only trimmed.
        if (c.outcome == Outcome::Rule)
            EXPECT_DOUBLE_EQ(row.rule["price"].get<double>(), c.value) << c.price.toStdString();
        else
            EXPECT_EQ(row.price_text, c.price.trimmed());
    }
    // Another currency's price column still counts when the current one is empty.
    const QStringList headers = {"Category", "Name", "Price (USD)", "Material match"};
    EXPECT_EQ(collect_price_row(headers, {"", "a", "2", ""}, Json::object(), "EUR").outcome, Outcome::Rule);
}

// ---- Files of the active book --------------------------------------------------------------------

TEST(PriceBookFiles, MissingReadableAndUnreadableAreToldApart)
{
    TempHome home;
    const QString dir = home.home_file("Documents/Morvalen");
    const QString missing = dir + "/pricing_config_X.json";
    EXPECT_EQ(read_price_book(missing).state, PriceBookFileState::Missing);
    // Broken syntax, valid JSON that is not an object, and an empty file all count as unreadable;
    // only an absent file is Missing.
    for (const QByteArray& text : {QByteArray("not json {"), QByteArray("[1, 2]"), QByteArray("")}) {
        const QString path = TempHome::write_text(dir + "/bad.json", text);
        EXPECT_EQ(read_price_book(path).state, PriceBookFileState::Unreadable) << text.toStdString();
        // The first write keeps the bytes; the same bytes again are not kept twice.
        const QString kept = keep_unreadable_price_book(path);
        EXPECT_EQ(kept, path + ".unreadable.bak");
        EXPECT_EQ(TempHome::read_all(kept), text);
        EXPECT_EQ(keep_unreadable_price_book(path), kept);
        // Frees the plain backup name for the next round. With the copy left in place, the next,
        // different bytes would go to ".unreadable.bak1", as the end of this test shows.
        QFile::remove(kept);
    }
    const QString good =
        TempHome::write_text(dir + "/good.json", R"({"materials": [{"match": "a", "price": "2"}]})");
    // A price stored as text doesn't make the book unreadable.
    const PriceBookRead read = read_price_book(good);
    EXPECT_EQ(read.state, PriceBookFileState::Read);
    ASSERT_EQ(read.book.materials.size(), 1u);

    // A second unreadable content under the same name goes beside the first copy.
    const QString path = TempHome::write_text(dir + "/twice.json", "one {");
    keep_unreadable_price_book(path);
    TempHome::write_text(path, "two {");
    // The bytes differ from those of the first copy, so that copy is left alone and the next
    // number is used.
    EXPECT_EQ(keep_unreadable_price_book(path), path + ".unreadable.bak1");
    EXPECT_EQ(TempHome::read_all(path + ".unreadable.bak"), QByteArray("one {"));
}

TEST(PriceBookFiles, RenameRemovesOnlyAnotherFile)
{
    TempHome home;
    const QString dir = home.home_file("Documents/Morvalen");
    const QString written = TempHome::write_text(dir + "/pricing_config_K__supplier.json", "{}");
    // The same file under a second name, as "Supplier" is on a case-insensitive file system.
    const QString same = dir + "/pricing_config_K__Supplier.json";
    // A hard link gives one file two paths, so comparing path texts would take them for two files
    // and delete the book just written. The link can only be made once the first file exists.
    std::filesystem::create_hard_link(written.toStdString(), same.toStdString());
    EXPECT_FALSE(remove_replaced_price_book(same, written));
    EXPECT_TRUE(QFileInfo::exists(same));
    const QString other = TempHome::write_text(dir + "/pricing_config_K__Old.json", "{}");
    EXPECT_TRUE(remove_replaced_price_book(other, written));
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(written));
    // Nothing to remove is reported as false, like a refusal.
    EXPECT_FALSE(remove_replaced_price_book(dir + "/none.json", written));
}

TEST(PriceBookFiles, ProjectOpensKeepNumberedBackupsOfTheUsersBook)
{
    TempHome home;
    const QString path = TempHome::write_text(home.home_file("Documents/Morvalen/pricing_config_G.json"),
                                              R"({"materials": [{"match": "mine", "price": 1.0}]})");
    // Read before the first write, which replaces the file; comparing bytes later shows that the
    // backup is an exact copy and not the book written out anew.
    const QByteArray users_own = TempHome::read_all(path);
    // Json::array is spelled out because the JSON library decides by content whether plain braces
    // mean an object or an array.
    const Json first{{"materials", Json::array({{{"match", "p1"}, {"price", 1.0}}})},
                     {"labor", Json::array()}};
    const Json second{{"materials", Json::array({{{"match", "p2"}, {"price", 2.0}}})},
                      {"labor", Json::array()}};
    EXPECT_EQ(write_price_book_with_backup(path, first), path + ".bak");
    // The newest copy always takes ".bak". The first write put "mine" there; this one moves it on
    // to ".bak1", puts p1 into ".bak" and leaves p2 in the book itself.
    EXPECT_EQ(write_price_book_with_backup(path, second), path + ".bak");
    // After two opens the user's own book is still there, one step older.
    EXPECT_EQ(TempHome::read_all(path + ".bak1"), users_own);
    EXPECT_EQ(parse_json(TempHome::read_all(path + ".bak").toStdString())["materials"][0]["match"], "p1");
    // An empty path says that no copy was made, so writing the same book repeatedly doesn't push
    // the user's own one further back.
    EXPECT_TRUE(write_price_book_with_backup(path, second).isEmpty()) << "the same book needs no backup";
}

TEST(PriceBookFiles, SyncTellsWhatThisWindowLastReadOrWrote)
{
    // The record ties both rule lists to one path: a write is due when the path or a list differs
    // from what was recorded, and again after forget, which brings back the starting state.
    PriceBookSync sync;
    const PriceRules rules = {Json{{"match", "a"}, {"price", 1.0}}};
    const PriceRules none;
    EXPECT_TRUE(sync.write_due("p", rules, none)) << "nothing known: write";
    sync.record("p", rules, none);
    EXPECT_FALSE(sync.write_due("p", rules, none));
    EXPECT_TRUE(sync.write_due("q", rules, none));
    EXPECT_TRUE(sync.write_due("p", none, none));
    sync.forget();
    EXPECT_TRUE(sync.write_due("p", rules, none));
}

} // namespace
} // namespace kelvoran
