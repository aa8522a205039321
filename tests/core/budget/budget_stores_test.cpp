// The budget stores on a project state: the row map's lookups between shown rows and manual rows,
// price origins, typed prices, procurement links to packages that are gone, and store entries
// that follow renumbered codes.

#include "kelvoran/budget/budget_stores.h"

#include "kelvoran/codes/code_format.h"
#include "kelvoran/project/project_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvoran {
namespace {

// Builds a manual row with a fixed quantity of 1 and unit m2 and no identity of its own, so rows
// that share a code differ only in name.
Json manual_row(const char* code, const char* name)
{
    return Json{{"code", code}, {"name", name}, {"quantity", 1}, {"unit", "m2"}};
}

// Each shown row has a list of sources and one entry in the item map. Item indexes are zero or
// more, while manual row i is held as the marker -(i + 1), so -3 stands for manual index 2. The
// lookups give -1 when there is no answer.
TEST(BudgetRowMap, ManualIndexOfAShownRow)
{
    auto state = std::make_unique<ProjectState>();
    for (const char* name : {"A", "B", "C", "D"})
        state->_manual_budget_rows.edit().push_back(manual_row("9", name));
    // Rows recorded without identities, as an older row map holds them.
    state->_budget_row_sources = {{0}, {-3}, {5, -1}, {}, {-9}};
    // Runs parallel to the sources above. Row 2 has sources but no entry and row 3 has an entry
    // but no sources, which shows which of the two the lookup reads first.
    state->_budget_row_to_item = {0, -3, std::nullopt, -2, -9};

    // Item index 0 must not be taken for manual index 0, although a manual row with that index
    // exists.
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 0), -1); // item 0, manual rows exist
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 1), 2);  // marker -3
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 2), -1); // first source is an item
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 3), 1);  // no sources: the entry
    // Marker -9 means manual index 8, but the list holds four rows, so the lookup checks the
    // bounds before it answers.
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 4), -1); // outside the list
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 9), -1); // past the map
    EXPECT_EQ(_budget_table_row_for_manual_idx(*state, 2), 1);
    EXPECT_EQ(_budget_table_row_for_manual_idx(*state, 1), 3);
    // The marker of manual row 0 is -1, which occurs only as the second source of row 2. Only a
    // row's first source makes it the row of a manual entry, so nothing is found.
    EXPECT_EQ(_budget_table_row_for_manual_idx(*state, 0), -1);
    // By the marker arithmetic index -1 would turn into 0, the source of item 0 in row 0. A
    // negative index has to be refused instead of matching that row.
    EXPECT_EQ(_budget_table_row_for_manual_idx(*state, -1), -1);
}

// Between a deletion and the next rebuild the markers in the map are out of date. Rows appended
// through append_budget_row_map_entry are found by identity, so an edit cannot land on the
// neighbour that moved up.
TEST(BudgetRowMap, ADeletedManualRowIsGoneUntilTheNextRebuild)
{
    auto state = std::make_unique<ProjectState>();
    for (const char* name : {"A", "B", "C"})
        state->_manual_budget_rows.edit().push_back(manual_row("9", name));
    // Table row 0 is the item and rows 1 to 3 are A, B and C, so a table row is one higher than
    // its manual index until the deletion.
    append_budget_row_map_entry(*state, 0, {0}, QStringLiteral("21"));
    for (int i = 0; i < 3; ++i)
        append_budget_row_map_entry(*state, manual_marker(i), {manual_marker(i)}, QStringLiteral("9"));
    ASSERT_EQ(_budget_manual_idx_for_table_row(*state, 2), 1);

    // B is deleted; the table still shows its row until the next rebuild.
    state->_manual_budget_rows.edit().erase(state->_manual_budget_rows.begin() + 1);
    // The marker of this row still says manual index 1, where C now stands. Answering 1 would
    // write an edit of the deleted B into C.
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 2), -1);
    // The marker here says index 2, which is past the shortened list, yet C is found at its new
    // place 1.
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 3), 1);
    EXPECT_EQ(state->_manual_budget_rows[1]["name"], "C");
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 1), 0);
    EXPECT_EQ(_budget_table_row_for_manual_idx(*state, 1), 3);
    EXPECT_EQ(_budget_table_row_for_manual_idx(*state, 0), 1);
    // The three manual rows share code 9, and the code map keeps the one appended last.
    EXPECT_EQ(state->_budget_code_to_row.at(QStringLiteral("9")), 3);

    // An undo snapshot's copy keeps the identity, so a row brought back is found again.
    const Json copy = state->_manual_budget_rows[1];
    // The copy above is taken first because clearing destroys the stored rows. With the list
    // empty, the identity recorded for row 3 matches nothing.
    state->_manual_budget_rows.edit().clear();
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 3), -1);
    // The new row has the same code but no identity, and it stands first, so a match by code or by
    // position would give 0 instead of 1.
    state->_manual_budget_rows = JsonList{manual_row("9", "New"), copy};
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 3), 1);

    clear_budget_row_map(*state);
    EXPECT_TRUE(state->_budget_row_to_item.empty());
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 3), -1);
}

// One set of stored price data and the origin text expected for it. With with_state false the
// function gets a null state and so has no packages to check against.
struct OriginCase
{
    const char* name;
    Json data;
    QString fallback;
    bool with_state;
    QString expected;
};

// The order of the sources matters: a stored origin goes before the automatic text for typed
// prices and before the fallback, but a link to a package that is gone empties the result whatever
// origin is stored.
TEST(BudgetPriceOrigin, FromStoredData)
{
    auto state = std::make_unique<ProjectState>();
    // The second package has an empty id and is known by its package_id once the blanks are
    // trimmed. The third is not a map and must be passed over without an error.
    state->procurement_packages = {Json{{"id", "P1"}}, Json{{"id", ""}, {"package_id", " P2 "}}, Json("x")};
    state->_budget_auto_comment = QStringLiteral(" From the site visit ");

    // A percent is written with two decimals and may be stored as text with a decimal comma, so
    // "102,5" gives 102.50%. Text that is no number leaves the percent out, and a missing supplier
    // reads as "selected offer". An origin starting with "procurement:" in any case counts as
    // procurement, so without a package it is dropped.
    const std::vector<OriginCase> cases = {
        {"not a map", Json(3), QStringLiteral(" Book "), true, QStringLiteral("Book")},
        {"typed with its origin",
         Json{{"manual_price", true}, {"price_origin", " Quote 7 "}},
         {},
         true,
         QStringLiteral("Quote 7")},
        {"typed without origin takes the auto comment",
         Json{{"manual_price", true}},
         {},
         true,
         QStringLiteral("From the site visit")},
        {"plain origin", Json{{"price_origin", "Price book"}}, QStringLiteral("Other"), true,
         QStringLiteral("Price book")},
        {"fallback", Json::object(), QStringLiteral(" Other "), true, QStringLiteral("Other")},
        {"procurement of an existing package",
         Json{{"procurement_package_id", "P1"},
              {"procurement_supplier", "Supplier A"},
              {"procurement_percent", 95}},
         {},
         true,
         QStringLiteral("Procurement: Supplier A x 95.00%")},
        {"package found by package_id, percent as text",
         Json{{"procurement_package_id", "P2"}, {"procurement_percent", "102,5"}},
         {},
         true,
         QStringLiteral("Procurement: selected offer x 102.50%")},
        {"no percent",
         Json{{"procurement_package_id", "P1"}, {"procurement_percent", "lots"}},
         {},
         true,
         QStringLiteral("Procurement: selected offer")},
        {"procurement origin of a package that is gone",
         Json{{"price_origin", "Procurement: Supplier B x 90.00%"}, {"procurement_package_id", "GONE"}},
         {},
         true,
         QString()},
        {"any origin of a package that is gone",
         Json{{"price_origin", "Book"}, {"procurement_package_id", "GONE"}},
         {},
         true,
         QString()},
        {"procurement origin without a package",
         Json{{"price_origin", "procurement: old"}},
         {},
         true,
         QString()},
        {"without a state nothing is checked",
         Json{{"price_origin", "procurement: old"}},
         {},
         false,
         QStringLiteral("procurement: old")},
    };
    for (const OriginCase& c : cases) {
        EXPECT_EQ(_budget_price_origin_from_data(c.data, c.fallback, c.with_state ? state.get() : nullptr),
                  c.expected)
            << c.name;
    }
    // The automatic comment is still set, so this also shows that the automatic origin goes before
    // it.
    state->_budget_auto_price_origin = QStringLiteral("Typed");
    EXPECT_EQ(_budget_price_origin_from_data(Json{{"manual_price", true}}, {}, state.get()),
              QStringLiteral("Typed"));
    // Without a state there is no automatic text to take, and the result is empty.
    EXPECT_EQ(_manual_price_origin_text(nullptr), QString());
}

// Typing a price cuts its tie to a bid: the procurement keys and the old origin go, while the
// prices and the user's comment stay.
TEST(BudgetPriceOrigin, MarkingTypedPricesAndStoringThemByCode)
{
    auto state = std::make_unique<ProjectState>();
    // The procurement origin is held twice, under "10" and under "price_origin". Both must go, or
    // the old text would still be found under the other key.
    Json data = Json{{"material_unit", 12.5},          {"procurement_percent", 95},
                     {"procurement_offer_id", "O1"},   {"procurement_supplier", "A"},
                     {"procurement_package_id", "P1"}, {"10", "Procurement: A x 95.00%"},
                     {"user_comment", "keep"},         {"price_origin", "Procurement: A x 95.00%"}};
    // Neither automatic text is set yet, so the returned origin is empty and no price_origin key
    // is written.
    EXPECT_EQ(_mark_manual_price_source(state.get(), data), QString());
    EXPECT_EQ(data, (Json{{"material_unit", 12.5}, {"user_comment", "keep"}, {"manual_price", true}}));

    state->_budget_auto_price_origin = QStringLiteral("Site quote");
    EXPECT_EQ(_mark_manual_price_source(state.get(), data), QStringLiteral("Site quote"));
    EXPECT_EQ(data["price_origin"], "Site quote");
    // Data that is not a map is left as it is, without a manual_price mark.
    Json not_a_map = Json::array();
    EXPECT_EQ(_mark_manual_price_source(state.get(), not_a_map), QString());
    EXPECT_EQ(not_a_map, Json::array());

    // The code is trimmed and stored under its own spelling and in lower case. The blank code and
    // the value that is not a map store nothing, so two entries remain.
    _store_budget_manual_units_by_code(*state, QStringLiteral(" Ss_20-1 "), data);
    _store_budget_manual_units_by_code(*state, QStringLiteral("  "), data);
    _store_budget_manual_units_by_code(*state, QStringLiteral("X"), Json(1));
    ASSERT_EQ(state->_budget_manual_units_by_code.size(), 2u);
    state->_budget_manual_units_by_code.edit().at(QStringLiteral("Ss_20-1"))["material_unit"] = 1.0;
    // Independent copies.
    EXPECT_EQ(state->_budget_manual_units_by_code.at(QStringLiteral("ss_20-1"))["material_unit"], 12.5);
}

// The clean-up goes through the five override and price stores, the manual rows and the price
// rules. Only links to missing packages are dropped; the amounts stay, since they are still the
// project's prices.
TEST(BudgetPriceOrigin, StaleProcurementLinksLoseTheLinkButKeepThePrices)
{
    auto state = std::make_unique<ProjectState>();
    state->procurement_packages = {Json{{"id", "LIVE"}}};
    const Json stale = Json{{"material_unit", 4.0},
                            {"labor_unit", 2.0},
                            {"price_origin", "Procurement: Supplier A x 95.00%"},
                            {"procurement_package_id", "GONE"},
                            {"procurement_supplier", "Supplier A"},
                            {"procurement_percent", 95},
                            {"procurement_offer_id", "O"}};
    const Json cleaned = Json{{"material_unit", 4.0}, {"labor_unit", 2.0}};
    const Json live = Json{{"price_origin", "Procurement: B"}, {"procurement_package_id", "LIVE"}};
    // No package is named here, so the procurement text alone, under "10", makes the entry stale.
    const Json origin_only = Json{{"10", "procurement: old"}, {"material_unit", 1.0}};
    state->_budget_code_overrides.edit()[QStringLiteral("21")] = stale;
    state->_budget_code_overrides.edit()[QStringLiteral("22")] = live;
    state->_budget_unmapped_overrides
        .edit()[{QStringLiteral("21"), QStringLiteral("W"), QStringLiteral("m2")}] = stale;
    state->_budget_overrides.edit()[0] = origin_only;
    state->_budget_manual_values.edit()[{QStringLiteral("w"), QStringLiteral("m2")}] = stale;
    state->_budget_manual_units_by_code.edit()[QStringLiteral("21")] = stale;
    // The second row is not a map, and the clean-up has to get past it.
    state->_manual_budget_rows = JsonList{stale, Json("not a map")};
    state->material_price_rules = {stale};
    state->labor_price_rules = {live};

    EXPECT_EQ(_budget_price_origin_from_data(stale, {}, state.get()), QString());
    // The count is of changed entries: one each in the code, unmapped and item overrides, the
    // manual values, the units by code, the manual rows and the material rules. The two live
    // entries are not counted.
    EXPECT_EQ(_clear_stale_procurement_price_data(*state), 7);
    EXPECT_EQ(state->_budget_code_overrides.at(QStringLiteral("21")), cleaned);
    EXPECT_EQ(state->_budget_code_overrides.at(QStringLiteral("22")), live);
    EXPECT_EQ(state->_budget_overrides.at(0), (Json{{"material_unit", 1.0}}));
    EXPECT_EQ(state->_manual_budget_rows[0], cleaned);
    EXPECT_EQ(state->material_price_rules[0], cleaned);
    EXPECT_EQ(state->labor_price_rules[0], live);
    // A second run finds nothing to change, so the clean-up can be repeated without further edits.
    EXPECT_EQ(_clear_stale_procurement_price_data(*state), 0);
}

// An override keeps a cell under its column number written as text, so column 4 is the key "4".
// Other keys in the same map are left alone when cells are set or erased.
TEST(BudgetOverrides, ColumnCellsByNumberAndUnknownKeysKept)
{
    Json data = Json{{"legacy_flag", "kept"}};
    set_override_cell(data, BUDGET_MATERIAL_UNIT_COL, 12.5);
    set_override_cell(data, BUDGET_USER_COMMENT_COL, "note");
    ASSERT_NE(override_cell(data, 4), nullptr);
    EXPECT_EQ(*override_cell(data, 4), 12.5);
    EXPECT_EQ(data["4"], 12.5);
    // A column that was never set gives a null pointer, so callers must check before they read.
    EXPECT_EQ(override_cell(data, 5), nullptr);
    // The result tells whether there was a cell to erase, hence true once and then false.
    EXPECT_TRUE(erase_override_cell(data, BUDGET_USER_COMMENT_COL));
    EXPECT_FALSE(erase_override_cell(data, BUDGET_USER_COMMENT_COL));
    EXPECT_EQ(data["legacy_flag"], "kept");

    const Json row = Json{{"code", "9.1"}, {"name", "Site"}, {"quantity", "2,5"},    {"unit", "m2"},
                          {"total", 30},   {"comment", "c"}, {"price_origin", "po"}, {"own_field", 1}};
    // A manual row always fills twelve cells, in column order. The quantity text "2,5" is read as
    // 2.5, the total lands in cell 8 and the origin in cell 11, and cell 9 is empty text because
    // the row has nothing for it.
    const BudgetRow cells = manual_row_cells(row);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells[0].text(), QStringLiteral("9.1"));
    EXPECT_DOUBLE_EQ(cells[2].number(), 2.5);
    EXPECT_DOUBLE_EQ(cells[8].number(), 30.0);
    EXPECT_EQ(cells[9].text(), QString());
    EXPECT_EQ(cells[11].text(), QStringLiteral("po"));
}

// Type and unit are the same for each item, so class, code and position decide the numbering in
// the test below.
Item coded_item(const char* name, const char* cls, const char* code)
{
    Item item;
    item.name = QString::fromUtf8(name);
    item.typ = QStringLiteral("Area");
    item.unit = QStringLiteral("m²");
    item.evs_class = QString::fromUtf8(cls);
    item.evs_code = QString::fromUtf8(code);
    return item;
}

TEST(BudgetCodes, RenumberedCodesTakeTheirStoreEntriesInOnePass)
{
    // A new item sorted before an old one of its class takes the old one's number.
    std::vector<Item> items = {coded_item("Brick", "Ss_20", ""), coded_item("Alpha", "Ss_20", "Ss_20-1"),
                               coded_item("Beta", "Ss_20", "Ss_20-2")};
    // A subcomponent's code is renumbered too. It is the only one of class Pr_30, so 7 becomes 1.
    items[0].subcomponents = {Json{{"evs_class", "Pr_30"}, {"evs_code", "Pr_30-7"}}};
    const NonEvsRenumbering renumbering = normalize_non_evs_codes(items, QStringLiteral("Uniclass"));
    // Brick takes Ss_20-1 but had no code before, so it is not among the renames. Alpha goes from
    // 1 to 2 and Beta from 2 to 3, so one rename's target is the next one's source.
    EXPECT_EQ(renumbering.renamed,
              (CodeRenames{{"Ss_20-1", "Ss_20-2"}, {"Ss_20-2", "Ss_20-3"}, {"Pr_30-7", "Pr_30-1"}}));

    auto state = std::make_unique<ProjectState>();
    state->_budget_code_overrides.edit()[QStringLiteral("Ss_20-1")] =
        Json{{"material_unit", 1}, {"code", "Ss_20-1"}};
    state->_budget_code_overrides.edit()[QStringLiteral("Ss_20-2")] =
        Json{{"material_unit", 2}, {"code", "Ss_20-2"}};
    // Alpha has both spellings of its code here and Beta only the lower-case one, so the move must
    // handle each spelling by itself and not add the missing one.
    state->_budget_manual_units_by_code.edit()[QStringLiteral("Ss_20-1")] = Json{{"material_unit", 1}};
    state->_budget_manual_units_by_code.edit()[QStringLiteral("ss_20-1")] = Json{{"material_unit", 1}};
    state->_budget_manual_units_by_code.edit()[QStringLiteral("ss_20-2")] = Json{{"material_unit", 2}};
    state->_budget_unmapped_overrides
        .edit()[{QStringLiteral("Ss_20-1"), QStringLiteral("Alpha"), QStringLiteral("m²")}] =
        Json{{"material_unit", 1}};
    // This store is keyed by item index, so the entry stays at 2 and only the codes written inside
    // it change, including the lower-case one in _key_norm.
    state->_budget_overrides.edit()[2] = Json{
        {"code", "Ss_20-2"}, {"_key", {"Ss_20-2", "Beta", "m²"}}, {"_key_norm", {"ss_20-2", "beta", "m2"}}};
    state->_budget_code_overrides.edit()[QStringLiteral("Other-1")] = Json{{"material_unit", 9}};

    // Moving the entries one rename after another would carry Alpha's price from 1 to 2 and then
    // on to 3, over Beta's. All targets must be worked out from the old codes.
    move_budget_codes(*state, renumbering.renamed);
    EXPECT_EQ(state->_budget_code_overrides.at(QStringLiteral("Ss_20-2")),
              (Json{{"material_unit", 1}, {"code", "Ss_20-2"}}));
    EXPECT_EQ(state->_budget_code_overrides.at(QStringLiteral("Ss_20-3")),
              (Json{{"material_unit", 2}, {"code", "Ss_20-3"}}));
    // Nothing may stay under the freed code, or Brick, which now has it, would take over Alpha's
    // price.
    EXPECT_EQ(state->_budget_code_overrides.count(QStringLiteral("Ss_20-1")), 0u);
    EXPECT_EQ(state->_budget_code_overrides.at(QStringLiteral("Other-1"))["material_unit"], 9);
    EXPECT_EQ(state->_budget_manual_units_by_code.at(QStringLiteral("Ss_20-2"))["material_unit"], 1);
    EXPECT_EQ(state->_budget_manual_units_by_code.at(QStringLiteral("ss_20-2"))["material_unit"], 1);
    EXPECT_EQ(state->_budget_manual_units_by_code.at(QStringLiteral("ss_20-3"))["material_unit"], 2);
    EXPECT_EQ(state->_budget_manual_units_by_code.size(), 3u);
    // Only the code part of the key changes; name and unit stay as they were.
    EXPECT_EQ(state->_budget_unmapped_overrides.count(
                  {QStringLiteral("Ss_20-2"), QStringLiteral("Alpha"), QStringLiteral("m²")}),
              1u);
    const Json& moved = state->_budget_overrides.at(2);
    EXPECT_EQ(moved["code"], "Ss_20-3");
    EXPECT_EQ(moved["_key"], (Json{"Ss_20-3", "Beta", "m²"}));
    EXPECT_EQ(moved["_key_norm"], (Json{"ss_20-3", "beta", "m2"}));

    // Running the renumbering again moves nothing.
    EXPECT_TRUE(normalize_non_evs_codes(items, QStringLiteral("Uniclass")).renamed.empty());
}

// An edit of an unmapped row takes its own override: the exact key first, then one of the same
// name and unit only when that one has no code or the row's code. "Plaster, m²" under 21 never
// takes the override typed for "Plaster, m²" under 52.
TEST(BudgetUnmappedOverrides, AnEditTakesOnlyItsOwnRowsOverride)
{
    struct Case
    {
        const char* name;
        // Overrides to store, as code, name and unit. Their order counts, because each gets its
        // position from 1 as its price, and that price shows which one was taken.
        std::vector<std::tuple<const char*, const char*, const char*>> stored;
        std::tuple<const char*, const char*, const char*> row;
        // The stored key whose override the edit takes, or none for a new one.
        std::optional<std::tuple<const char*, const char*, const char*>> taken;
    };
    // In the second case the uncoded entry is stored first, so taking the first loose match would
    // give price 1 instead of 2. In the case with blanks the key that disappears is the stored
    // one, not the row's untrimmed texts.
    const std::vector<Case> cases{
        {"another code keeps its own", {{"52", "Plaster", "m²"}}, {"21", "Plaster", "m²"}, std::nullopt},
        {"the exact key before a loose one",
         {{"", "Plaster", "m²"}, {"21", "Plaster", "m²"}},
         {"21", "Plaster", "m²"},
         std::tuple{"21", "Plaster", "m²"}},
        {"an uncoded entry of the name and unit",
         {{"", "Plaster", "m²"}, {"52", "Plaster", "m²"}},
         {"21", "Plaster", "m²"},
         std::tuple{"", "Plaster", "m²"}},
        {"other unit", {{"21", "Plaster", "m"}}, {"21", "Plaster", "m²"}, std::nullopt},
        {"blanks around the row's texts",
         {{"21", "Plaster", "m²"}},
         {" 21 ", " Plaster ", "m² "},
         std::tuple{"21", "Plaster", "m²"}},
        {"an empty row code takes the uncoded entry",
         {{"52", "Plaster", "m²"}, {"", "Plaster", "m²"}},
         {"", "Plaster", "m²"},
         std::tuple{"", "Plaster", "m²"}},
    };
    for (const Case& c : cases) {
        BudgetSection budget;
        int n = 0;
        for (const auto& [code, name, unit] : c.stored)
            budget._budget_unmapped_overrides
                .edit()[{QString::fromUtf8(code), QString::fromUtf8(name), QString::fromUtf8(unit)}] =
                Json{{"material_unit", ++n}};
        const auto& [code, name, unit] = c.row;
        // Taking removes the override from the store and returns it, so the caller holds the only
        // copy and has to store it again to keep it.
        const Json taken = _take_unmapped_budget_override(budget, QString::fromUtf8(code),
                                                          QString::fromUtf8(name), QString::fromUtf8(unit));
        // Without a match the edit starts from an empty map, and the unchanged size shows that no
        // other row's override was used up.
        if (!c.taken) {
            EXPECT_EQ(taken, Json::object()) << c.name;
            EXPECT_EQ(budget._budget_unmapped_overrides.size(), c.stored.size()) << c.name;
            continue;
        }
        const auto& [tc, tn, tu] = *c.taken;
        const std::tuple<QString, QString, QString> key{QString::fromUtf8(tc), QString::fromUtf8(tn),
                                                        QString::fromUtf8(tu)};
        EXPECT_EQ(budget._budget_unmapped_overrides.count(key), 0u) << c.name;
        // Exactly one entry is gone, so a loose match does not also remove others of the same name
        // and unit.
        EXPECT_EQ(budget._budget_unmapped_overrides.size(), c.stored.size() - 1) << c.name;
        int expected = 0;
        // Finds the price given to the taken key. Code and unit are enough to tell the entries
        // apart, since the name is the same throughout. For the empty row code the uncoded entry
        // is second, so 2 is expected.
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            if (std::string(std::get<0>(c.stored[i])) == tc && std::string(std::get<2>(c.stored[i])) == tu)
                expected = static_cast<int>(i) + 1;
        }
        EXPECT_EQ(taken, (Json{{"material_unit", expected}})) << c.name;
    }
}

} // namespace
} // namespace kelvoran
