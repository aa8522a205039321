// Price books from the budget: the rules a budget gives, the categories and short codes of its rows,
// the dates in book names and the order they give, the overlay of all books, and the store fields
// each refresh drops.

#include "kelvoran/budget/budget_pricebooks.h"
#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/project/project_state.h"

#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <vector>

namespace kelvoran {
namespace {

// Lays out the twelve cells of a budget row by position: code, description, quantity, unit,
// material, labour, two blanks, total, three blanks. The order matters because rows are read by
// index. Material and labour are prices per unit, while total is for the whole quantity. Cells
// left out hold an empty string, not zero.
BudgetRow row(const QString& code, const QString& description, const BudgetCell& quantity,
              const QString& unit, const BudgetCell& material = BudgetCell(QString()),
              const BudgetCell& labor = BudgetCell(QString()),
              const BudgetCell& total = BudgetCell(QString()))
{
    return {BudgetCell(code),
            BudgetCell(description),
            quantity,
            BudgetCell(unit),
            material,
            labor,
            BudgetCell(QString()),
            BudgetCell(QString()),
            total,
            BudgetCell(QString()),
            BudgetCell(QString()),
            BudgetCell(QString())};
}

QString text(const Json& rule, const char* key)
{
    return json_string(rule, key);
}

// Rows without a quantity name the groups, and a priced row takes its category from them through
// its code. The first row with a description wins for material and for labour, so the later
// "PLASTER" at 9.0 changes neither price.
TEST(BudgetPricebookRules, OneRuleOfEachKindPerDescriptionWithCategoriesFromGroupRows)
{
    const std::vector<BudgetRow> rows = {
        row("1", "Structure", BudgetCell(QString()), ""),
        row("117", "Walls", BudgetCell(0.0), ""),
        row("1170000001", "Plaster", BudgetCell(QStringLiteral("12,5")), "m2",
            BudgetCell(QStringLiteral("4,5")), BudgetCell(6.0)),
        // The same description in another case and unit gives no second rule of either kind.
        row("1170000002", "PLASTER", BudgetCell(3.0), "m", BudgetCell(9.0), BudgetCell(9.0)),
        // Only a total: material = total / quantity, no labour rule.
        row("1170000003", "Fence", BudgetCell(10.0), "m", BudgetCell(QString()), BudgetCell(QString()),
            BudgetCell(QStringLiteral("250"))),
        // No quantity, or no unit: no rule.
        row("1170000004", "Empty", BudgetCell(0.0), "m2", BudgetCell(5.0)),
        row("1170000005", "No unit", BudgetCell(2.0), "", BudgetCell(5.0)),
        // A short code finds the longest prefix with a name.
        row("12", "Door", BudgetCell(2.0), "tk", BudgetCell(QString()), BudgetCell(QStringLiteral("30.5"))),
    };
    const PriceBook book = budget_rows_to_pricebook(rows);
    // Plaster and Fence give material rules. Door has no material price and no total to derive one
    // from, so it appears under labour only.
    ASSERT_EQ(book.materials.size(), 2u);
    ASSERT_EQ(book.labor.size(), 2u);

    const Json& plaster = book.materials[0];
    EXPECT_EQ(text(plaster, "category"), "Walls");
    EXPECT_EQ(text(plaster, "code"), "117");
    EXPECT_EQ(text(plaster, "match"), "Plaster");
    EXPECT_EQ(text(plaster, "unit"), "m2");
    // The cell's 4,5 is already a unit price and is not divided by the quantity of 12,5.
    EXPECT_DOUBLE_EQ(plaster["price"].get<double>(), 4.5);
    // The rule's keys in the book's order.
    std::vector<std::string> keys;
    for (auto it = plaster.begin(); it != plaster.end(); ++it)
        keys.push_back(it.key());
    // This order is not alphabetical, so it holds only while the Json type keeps keys as they were
    // inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"category", "code", "match", "unit", "price"}));

    EXPECT_EQ(text(book.materials[1], "match"), "Fence");
    // 250 / 10 = 25.0: the whole total counts as material when neither unit price is given.
    EXPECT_DOUBLE_EQ(book.materials[1]["price"].get<double>(), 25.0);

    EXPECT_EQ(text(book.labor[0], "match"), "Plaster");
    // A labour rule also carries the description as the material it belongs to.
    EXPECT_EQ(text(book.labor[0], "material_match"), "Plaster");
    EXPECT_DOUBLE_EQ(book.labor[0]["price"].get<double>(), 6.0);
    EXPECT_EQ(text(book.labor[1], "match"), "Door");
    // No group is named "12", so the search shortens the code to "1" and finds Structure. The
    // row's own text, Door, does not serve as its category.
    EXPECT_EQ(text(book.labor[1], "category"), "Structure");
    EXPECT_EQ(text(book.labor[1], "code"), "1");
    EXPECT_DOUBLE_EQ(book.labor[1]["price"].get<double>(), 30.5);
}

// A ten-digit code is looked up by its first three digits alone: 118 has no name, so the category
// is empty and does not fall back to "1", though the short code is still given. A short code is
// cut down until a name fits, and keeps itself when none does, as "34" shows.
TEST(BudgetPricebookRules, CategoryAndShortCodeOfARow)
{
    const std::map<QString, QString> names = {{"1", "Structure"}, {"117", "Walls"}, {"2", "Site"}};
    struct Case
    {
        QString code;
        QString category;
        QString short_code;
    };
    const std::vector<Case> cases = {
        {"", "", ""},
        {"1170000001", "Walls", "117"},
        {"1180000001", "", "118"},
        {"12", "Structure", "1"},
        {"2", "Site", "2"},
        {"34", "", "34"},
    };
    for (const Case& c : cases) {
        const auto [category, short_code] =
            _budget_pricebook_category_for_row(row(c.code, "x", BudgetCell(1.0), "m"), names);
        EXPECT_EQ(category, c.category) << c.code.toStdString();
        EXPECT_EQ(short_code, c.short_code) << c.code.toStdString();
    }
}

TEST(BudgetPricebookDates, DatesAndQuartersInNames)
{
    // An invalid QDate in a row means that the name must give no date at all.
    struct Case
    {
        QString name;
        QDate date;
    };
    // A full date may use a dash, underscore, dot or space between its parts. A quarter stands for
    // its first day, month (q - 1) x 3 + 1, so Q3 is 1 July and Q4 is 1 October. The Q must not
    // follow a letter, as "PriceQ3" shows, and the year 1899 is not taken.
    const std::vector<Case> cases = {
        {"Prices 2024-05-01", QDate(2024, 5, 1)},
        {"book_2024_05_01_final", QDate(2024, 5, 1)},
        {"x2023.11.30", QDate(2023, 11, 30)},
        {"2022 02 03 offer", QDate(2022, 2, 3)},
        {"Supplier 20240501", QDate(2024, 5, 1)},
        {"Q3 2024", QDate(2024, 7, 1)},
        {"q1-2023 list", QDate(2023, 1, 1)},
        {"list 2025Q4", QDate(2025, 10, 1)},
        {"2025 _q2", QDate(2025, 4, 1)},
        // Day 00 is no date: the next form (none here) is tried.
        {"Prices 2024-05-00", QDate()},
        // Eight digits right after a letter stand in no word of their own.
        {"v20240501", QDate()},
        {"Default", QDate()},
        {"PriceQ3 2024", QDate()},
        {"1899-01-01", QDate()},
    };
    for (const Case& c : cases) {
        const std::optional<QDate> found = _pricebook_sort_date_from_name(c.name);
        if (c.date.isValid()) {
            // ASSERT comes before the value is read, because dereferencing an empty optional is
            // undefined.
            ASSERT_TRUE(found.has_value()) << c.name.toStdString();
            EXPECT_EQ(*found, c.date) << c.name.toStdString();
        } else {
            EXPECT_FALSE(found.has_value()) << c.name.toStdString();
        }
    }
    // A day 00 with separators falls through to the eight-digit form when one stands elsewhere.
    EXPECT_EQ(_pricebook_sort_date_from_name("2024-05-00 copy of 20230102"), QDate(2023, 1, 2));
}

// A date in the name and a file time both become seconds since the epoch, so dated and undated
// books sort in one list. Books are then laid over each other from oldest to newest, and a later
// usable price replaces an earlier one.
TEST(BudgetPricebookDates, BooksOrderByDateOrFileTimeOnOneLine)
{
    // The expected times are local midnight, computed here and not written as fixed numbers, so
    // the test holds in any time zone.
    const std::int64_t july_2024 =
        QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    const std::int64_t may_2024 = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();
    // The date in the name wins over the file time of 5; the undated name takes that file time.
    EXPECT_EQ(_pricebook_sort_key("Q3 2024", [] { return std::int64_t(5); }), july_2024);
    EXPECT_EQ(_pricebook_sort_key("Default", [] { return std::int64_t(5); }), 5);
    // With no function to ask for the file time, the key is 0, which puts an undated book before
    // any dated after 1970.
    EXPECT_EQ(_pricebook_sort_key("Default", {}), 0);

    // Makes a book with one material rule; the labour and odd rules are added by hand below.
    auto book = [](const QString& name, std::int64_t time, const QString& match, double material) {
        NamedPriceBook b;
        b.name = name;
        b.sort_time = time;
        b.book.materials.push_back(Json{{"match", to_utf8(match)}, {"price", material}});
        return b;
    };
    // The undated book's file time falls between May and July: it lands between them.
    std::vector<NamedPriceBook> books = {
        book("Q3 2024", july_2024, "Plaster", 30.0),
        book("Default", may_2024 + 100, "Plaster", 20.0),
        book("Prices 2024-05-01", may_2024, "Plaster", 10.0),
    };
    // This is the only readable Paint price, so it has to outlast the newer book, whose entry
    // can't be read.
    books[1].book.labor.push_back(Json{{"match", "Paint"}, {"price", "2,5"}});
    // Unreadable and zero prices are skipped; a name without a key is skipped.
    books[0].book.labor.push_back(Json{{"match", "Paint"}, {"price", "n/a"}});
    // A zero price must not create an entry, or the material count below would be 2.
    books[0].book.materials.push_back(Json{{"match", "Brick"}, {"price", 0.0}});
    books[0].book.materials.push_back(Json{{"match", "  "}, {"price", 3.0}});
    const PricebookOverlay overlay = build_all_pricebook_overlay(books);
    // The input order is July, Default, May; the result runs oldest first, with the file time of
    // Default 100 seconds after May.
    EXPECT_EQ(overlay.names, (QStringList{"Prices 2024-05-01", "Default", "Q3 2024"}));
    // The count is of names in the overlay, not of prices read: three books price Plaster, yet it
    // counts once.
    EXPECT_EQ(overlay.materials, 1);
    EXPECT_EQ(overlay.labor, 1);
    // Entries are stored under the normalised name, so the test has to look them up through the
    // same function.
    const Json& plaster = overlay.overlay["materials"][to_utf8(_norm_budget_name("Plaster"))];
    // Plaster is set to 10, then 20, then 30, and the origin names the book that wrote last.
    EXPECT_DOUBLE_EQ(plaster["price"].get<double>(), 30.0);
    EXPECT_EQ(json_string(plaster, "origin"), "Pricebook: Q3 2024");
    const Json& paint = overlay.overlay["labor"][to_utf8(_norm_budget_name("Paint"))];
    EXPECT_DOUBLE_EQ(paint["price"].get<double>(), 2.5);
    EXPECT_EQ(json_string(paint, "origin"), "Pricebook: Default");

    // Equal times order by the case-folded name.
    std::vector<NamedPriceBook> tied = {book("beta", 7, "A", 2.0), book("Alpha", 7, "A", 1.0)};
    // The input has "beta" first, so merely keeping the input order would fail here.
    EXPECT_EQ(build_all_pricebook_overlay(tied).names, (QStringList{"Alpha", "beta"}));
}

// A lookup that knows Plaster (material 10, labour 4) and Paint (labour only 2).
BudgetBookPrices lookup(const QString& name)
{
    BudgetBookPrices prices;
    // Case and outer spaces are ignored, so "Plaster" from an item and "plaster" from a normalised
    // key find the same prices.
    const QString key = name.trimmed().toLower();
    if (key == "plaster") {
        prices.material = 10.0;
        prices.labor = 4.0;
        prices.origin = "Pricebook: Default";
    } else if (key == "paint") {
        prices.labor = 2.0;
        prices.origin = "Pricebook: Default";
    }
    // An unknown name returns the untouched default, which the refresh must take as nothing found.
    return prices;
}

// Fills a record with every price field the refresh may drop, once under column numbers and once
// under names, so a test can see which remain. Without a name, the refresh has to find one
// elsewhere: in the item, the description column or the key.
Json priced_record(const char* name)
{
    Json record = Json::object();
    if (name != nullptr)
        record["name"] = name;
    for (const char* key : {"4", "5", "6", "7", "8", "9", "10"})
        record[key] = 1.0;
    for (const char* key : {"material_unit", "labor_unit", "material", "labor", "total"})
        record[key] = 1.0;
    record["manual_price"] = true;
    record["price_origin"] = "Typed";
    // An unrelated field, there to show that only price fields are dropped.
    record["keep"] = "kept";
    return record;
}

// Returns a sorted set, so the comparisons don't depend on the order in which fields were written.
std::set<std::string> keys_of(const Json& record)
{
    std::set<std::string> keys;
    for (auto it = record.begin(); it != record.end(); ++it)
        keys.insert(it.key());
    return keys;
}

// A found price removes the typed fields it replaces, so the book's price can take effect. Finding
// labour alone drops "5", "7" and the labour names, but also the totals, the manual mark and the
// origin, since a total with an old labour share would no longer fit. The material fields "4" and
// "6" stay.
TEST(BudgetPricebookRefresh, DropsTheFieldsEachFoundPriceReplaces)
{
    ProjectState state;
    Item plain;
    plain.name = "Plaster";
    state.items.push_back(plain);
    Item unknown;
    unknown.name = "Unknown";
    state.items.push_back(unknown);

    state._budget_overrides.edit()[0] = priced_record(nullptr); // falls back to the item's name
    // The name in the record goes before the item's: item 1 is called Unknown, yet Paint is looked
    // up.
    state._budget_overrides.edit()[1] = priced_record("Paint"); // labour only
    state._budget_overrides.edit()[2] = priced_record(nullptr); // no item, no name: untouched
    state._budget_overrides.edit()[2]["_key"] = Json::array({"1", "Nothing", "m2"});
    state._budget_overrides.edit()[3] = priced_record(nullptr);
    state._budget_overrides.edit()[3]["1"] = "Unknown"; // first candidate finds nothing,
    state._budget_overrides.edit()[3]["_key_norm"] = Json::array({"1", "plaster", "m2"}); // the next does
    // The key itself supplies the name here, from its middle part.
    state._budget_unmapped_overrides.edit()[{"1", "Plaster", "m2"}] = priced_record(nullptr);
    state._budget_code_overrides.edit()["1"] = priced_record("Plaster");

    const BudgetPricebookRefresh done = apply_budget_pricebook_refresh(state, lookup);
    // Records 0, 1 and 3 count; record 2 finds no price and is left out.
    EXPECT_EQ(done.overrides, 3);
    EXPECT_EQ(done.unmapped, 1);

    // Takes out the fields that only identify the record, so the sets below show price fields and
    // "keep" alone.
    auto left = [&](const Json& record) {
        std::set<std::string> keys = keys_of(record);
        for (const char* extra : {"name", "1", "_key", "_key_norm"})
            keys.erase(extra);
        return keys;
    };
    EXPECT_EQ(left(state._budget_overrides.edit()[0]), (std::set<std::string>{"keep"}));
    EXPECT_EQ(left(state._budget_overrides.edit()[3]), (std::set<std::string>{"keep"}));
    EXPECT_EQ(left(state._budget_unmapped_overrides.edit()[{"1", "Plaster", "m2"}]),
              (std::set<std::string>{"keep"}));
    // Labour found: the material fields stay.
    EXPECT_EQ(left(state._budget_overrides.edit()[1]),
              (std::set<std::string>{"keep", "4", "6", "material_unit", "material"}));
    // Rebuilds record 2 with "_key" added last, as above, because key order can matter when two
    // ordered Json objects are compared.
    Json untouched = priced_record(nullptr);
    untouched["_key"] = Json::array({"1", "Nothing", "m2"});
    EXPECT_EQ(state._budget_overrides.edit()[2], untouched);
    // The store of typed prices by code is not the refresh's to change.
    EXPECT_EQ(state._budget_code_overrides.edit()["1"], priced_record("Plaster"));
}

// Manual rows get new prices written in, whereas stored manual values only lose fields. In a row,
// a kind of price that isn't found keeps its old numbers, and the total is formed anew from both.
TEST(BudgetPricebookRefresh, ManualRowsArePricedInPlaceAndEmptyManualValuesGo)
{
    ProjectState state;
    state._manual_budget_rows.edit().push_back(
        Json{{"name", "Plaster"}, {"quantity", "2,5"}, {"material", 1.0}, {"labor", 1.0}, {"total", 2.0}});
    state._manual_budget_rows.edit().push_back(Json{
        {"name", "Paint"}, {"quantity", 3.0}, {"material_unit", 5.0}, {"material", 15.0}, {"total", 15.0}});
    state._manual_budget_rows.edit().push_back(Json{{"name", "Other"}, {"quantity", 3.0}, {"total", 7.0}});
    // (code, name, unit) and (name, unit) keys are read alike.
    state._budget_manual_values.edit()[{"1", "Plaster", "m2"}] = priced_record(nullptr);
    state._budget_manual_values.edit()[{"Plaster", "m2"}] = priced_record(nullptr);
    state._budget_manual_values.edit()[QStringList{"Paint", "m2"}] = priced_record(nullptr);
    state._budget_manual_values.edit()[QStringList{"Other", "m2"}] = priced_record(nullptr);

    const BudgetPricebookRefresh done = apply_budget_pricebook_refresh(state, lookup);
    EXPECT_EQ(done.manual_rows, 2);
    // The three changed records include the two that are then removed, so the counts overlap.
    EXPECT_EQ(done.manual_values, 3);
    // Both Plaster records go although each still held "keep": an unrelated field alone does not
    // save a record.
    EXPECT_EQ(done.manual_values_removed, 2);

    const Json& plaster = state._manual_budget_rows[0];
    EXPECT_DOUBLE_EQ(plaster["material_unit"].get<double>(), 10.0);
    // The quantity "2,5" is read with its comma: 10 x 2.5 = 25 for material, 4 x 2.5 = 10 for
    // labour, 35 in all.
    EXPECT_DOUBLE_EQ(plaster["material"].get<double>(), 25.0);
    EXPECT_DOUBLE_EQ(plaster["labor_unit"].get<double>(), 4.0);
    EXPECT_DOUBLE_EQ(plaster["labor"].get<double>(), 10.0);
    EXPECT_DOUBLE_EQ(plaster["total"].get<double>(), 35.0);
    EXPECT_EQ(json_string(plaster, "price_origin"), "Pricebook: Default");
    const Json& paint = state._manual_budget_rows[1];
    // Only labour was found, so the typed 15.0 stays and the total becomes 15 + 2 x 3 = 21.
    EXPECT_DOUBLE_EQ(paint["material"].get<double>(), 15.0);
    EXPECT_DOUBLE_EQ(paint["labor"].get<double>(), 6.0);
    EXPECT_DOUBLE_EQ(paint["total"].get<double>(), 21.0);
    // A row whose name finds no price gets no new fields, not even zeros, and keeps its total of
    // 7.0.
    EXPECT_EQ(state._manual_budget_rows[2], (Json{{"name", "Other"}, {"quantity", 3.0}, {"total", 7.0}}));

    EXPECT_FALSE(state._budget_manual_values.count(QStringList{"1", "Plaster", "m2"}));
    EXPECT_FALSE(state._budget_manual_values.count(QStringList{"Plaster", "m2"}));
    // Indexing a map creates an absent entry, so this is called only after the count check has
    // shown that the record is there.
    auto paint_values = [&state]() -> Json& {
        return state._budget_manual_values.edit()[QStringList{"Paint", "m2"}];
    };
    // Labour found: the material unit price keeps the record.
    ASSERT_TRUE(state._budget_manual_values.count(QStringList{"Paint", "m2"}));
    EXPECT_TRUE(paint_values().contains("material_unit"));
    EXPECT_FALSE(paint_values().contains("labor_unit"));
    const Json other = state._budget_manual_values.edit()[QStringList{"Other", "m2"}];
    EXPECT_EQ(other, priced_record(nullptr));
}

} // namespace
} // namespace kelvoran
