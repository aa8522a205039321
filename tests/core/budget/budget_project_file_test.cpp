// The budget stores through the project writer and reader: keys with "||" in their parts, column
// cells under their numbers, item overrides that stay on their item when the open re-sorts the
// items, the row map that no file holds, and stores of any shape or size in a file.

#include "kelvoran/budget/budget_stores.h"
#include "kelvoran/prices/price_book.h"
#include "kelvoran/project/budget_number.h"
#include "kelvoran/project/project_io.h"
#include "kelvoran/project/project_reader.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/project/store_keys.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace kelvoran {
namespace {

// Sends budget stores through a whole save and open, from project data to file text to parsed JSON
// to a fresh ProjectState, and compares what arrives with what was put in. quiet_options opens
// without a lock, a price book write or PDF opening, reopened runs the round trip, and item makes
// a bare area item. The key test looks at the text form of the store keys alone; the others fill
// or feed a state and read its stores after an open. Each of those makes its TempHome first, so
// that it outlives the states.
OpenOptions quiet_options()
{
    OpenOptions options;
    options.take_lock = false;
    options.write_price_book = false;
    options.open_pdf_documents = false;
    options.error_log_path = QStringLiteral("/dev/null");
    return options;
}

// The state as the next session finds it: written to file text and read back.
std::unique_ptr<ProjectState> reopened(ProjectState& state)
{
    // The trip goes through text, so keys and numbers have to survive being printed and parsed; an
    // override under index 0 comes back from the text key "0".
    const std::string text = project_file_text(collect_project_data(state));
    auto out = std::make_unique<ProjectState>();
    restore_project_payload(*out, parse_json(text), quiet_options());
    return out;
}

Item item(const char* name, const char* unit)
{
    Item it;
    it.name = QString::fromUtf8(name);
    it.typ = QStringLiteral("Area");
    it.unit = QString::fromUtf8(unit);
    return it;
}

TEST(BudgetStoreKeys, KeysWithSeparatorsInTheirPartsReadBackUnchanged)
{
    // A plain join with || cannot carry several of these: 21, a| and |b would become 21||a||||b,
    // which splits into the four parts 21, a, an empty one and b. The bracketed parts look like
    // the JSON form, and the empty and single-part keys check that the number of parts is kept.
    const std::vector<QStringList> keys = {
        {"21", "Wall", "m2"},
        {"2||1", "Wall", "m2"},
        {"21", "a|", "|b"},
        {"[1]", "x", ""},
        {"", "", ""},
        {"desc||x", "pcs"},
        {"|", "||", "|||"},
        {"only"},
        {"[\"a\",\"b\",\"c\"]", "", "m"},
    };
    for (const QStringList& key : keys)
        EXPECT_EQ(split_store_key(join_store_key(key)), key) << key.join(QStringLiteral(" / ")).toStdString();
    // Keys as every older file has them.
    EXPECT_EQ(join_store_key({"21", "Wall", "m2"}), QStringLiteral("21||Wall||m2"));
    EXPECT_EQ(split_store_key(QStringLiteral("21||Wall||m2")), (QStringList{"21", "Wall", "m2"}));
    // A leading bracket alone does not make a key JSON: this text does not parse, so it is split
    // at || into three parts.
    EXPECT_EQ(split_store_key(QStringLiteral("[not json||x||y")), (QStringList{"[not json", "x", "y"}));
    // The other form is one line of JSON text.
    EXPECT_EQ(join_store_key({"2||1", "Wall", "m2"}), QStringLiteral(R"(["2||1","Wall","m2"])"));
}

TEST(BudgetProjectFile, StoresComeBackThroughSaveAndReopen)
{
    testing::TempHome home;
    auto state = std::make_unique<ProjectState>();
    // Out of order: the open sorts Alpha before Zeta, and Zeta's override has to follow it.
    state->items = {item("Zeta", "m²"), item("Alpha", "m²")};
    Json zeta =
        Json{{"_key", {"21", "Zeta", "m²"}}, {"_key_norm", {"21", "zeta", "m2"}}, {"manual_price", true}};
    set_override_cell(zeta, BUDGET_MATERIAL_UNIT_COL, 12.5);
    set_override_cell(zeta, BUDGET_USER_COMMENT_COL, "typed");
    state->_budget_overrides.edit()[0] = zeta;
    // Joined plainly this key would read 2||1||Wall | inner||m2| and split into four parts, so it
    // needs the JSON form to come back as three.
    const std::tuple<QString, QString, QString> odd_key{"2||1", "Wall | inner", "m2|"};
    state->_budget_unmapped_overrides.edit()[odd_key] = Json{{"material_unit", 3.0}};
    state->_budget_unmapped_overrides.edit()[{"21", "Plain", "m2"}] = Json{{"material_unit", 4.0}};
    // One store holds keys of three parts and of two, so the reader must keep the number of parts
    // as it is.
    state->_budget_manual_values.edit()[{"a||b", "desc", "m2"}] = Json{{"labor_unit", 2.0}};
    state->_budget_manual_values.edit()[{"desc", "pcs"}] = Json{{"labor_unit", 1.0}};
    state->_budget_code_overrides.edit()[QStringLiteral("21")] = Json{{"manual_price", true}};
    state->_budget_manual_units_by_code.edit()[QStringLiteral("21")] = Json{{"material_unit", 2.0}};
    state->_manual_budget_rows =
        JsonList{Json{{"code", "9"}, {"name", "Site"}, {"quantity", 2}, {"own_key", "kept"}}};
    // The row map and its identities are this session's only.
    append_budget_row_map_entry(*state, manual_marker(0), {manual_marker(0)}, QStringLiteral("9"));
    state->_last_budget_evs_rows = {{"9", "Site"}};
    // The row was made without an identity, so finding one here proves that the map entry stamped
    // it; without this, the search of the file text below could pass for no reason.
    ASSERT_TRUE(state->_manual_budget_rows[0].contains(std::string(MANUAL_ROW_IDENTITY_KEY)));

    const std::string text = project_file_text(collect_project_data(*state));
    EXPECT_EQ(text.find(std::string(MANUAL_ROW_IDENTITY_KEY)), std::string::npos);
    EXPECT_NE(text.find("\"21||Plain||m2\""), std::string::npos);

    auto back = reopened(*state);
    ASSERT_EQ(back->items.size(), 2u);
    // Alpha now has index 0 and Zeta 1, so the override stored under 0 must be found under 1.
    ASSERT_EQ(back->items[1].name, QStringLiteral("Zeta"));
    ASSERT_EQ(back->_budget_overrides.size(), 1u);
    const Json& moved = back->_budget_overrides.at(1);
    ASSERT_NE(override_cell(moved, BUDGET_MATERIAL_UNIT_COL), nullptr);
    EXPECT_EQ(*override_cell(moved, BUDGET_MATERIAL_UNIT_COL), 12.5);
    EXPECT_EQ(*override_cell(moved, BUDGET_USER_COMMENT_COL), "typed");
    EXPECT_EQ(moved["_key"], (Json{"21", "Zeta", "m²"}));
    EXPECT_EQ(back->_budget_unmapped_overrides, state->_budget_unmapped_overrides);
    EXPECT_EQ(back->_budget_manual_values, state->_budget_manual_values);
    EXPECT_EQ(back->_budget_code_overrides, state->_budget_code_overrides);
    EXPECT_EQ(back->_budget_manual_units_by_code, state->_budget_manual_units_by_code);
    EXPECT_EQ(back->_manual_budget_rows,
              (JsonList{Json{{"code", "9"}, {"name", "Site"}, {"quantity", 2}, {"own_key", "kept"}}}));
    EXPECT_TRUE(back->_budget_row_to_item.empty());
    EXPECT_TRUE(back->_budget_code_to_row.empty());
    EXPECT_TRUE(back->_last_budget_evs_rows.empty());

    // A new project empties the row map and the last rows too.
    reset_to_empty_project(*state);
    // Checked on the first state and not on the reopened one, since only there were the maps and
    // the last rows filled before the reset.
    EXPECT_TRUE(state->_budget_row_to_item.empty());
    EXPECT_TRUE(state->_budget_row_manual_ids.empty());
    EXPECT_TRUE(state->_last_budget_evs_rows.empty());
    EXPECT_TRUE(state->_manual_budget_rows.empty());
}

// Every number the budget would read from the stores of a state: none may be NaN.
void expect_finite_reads(const ProjectState& state)
{
    // Skips rows that are not objects, since the row list may hold a bare number or null, and puts
    // each value of the others through _num, texts included.
    auto check = [](const Json& data) {
        if (!data.is_object())
            return;
        for (const auto& [key, value] : data.items())
            EXPECT_TRUE(std::isfinite(_num(value))) << key;
    };
    for (const auto& [index, data] : state._budget_overrides)
        check(data);
    for (const Json& row : state._manual_budget_rows)
        check(row);
}

TEST(BudgetProjectFile, StoresOfAnyShapeOpen)
{
    testing::TempHome home;
    Json payload = Json::object();
    payload["items"] = Json::array({Json{{"name", "Floor"}, {"typ", "Area"}, {"unit", "m2"}}});
    // One item exists, so an override can belong to index 0 only. The keys 2.5, -1 and abc name no
    // item, 7 is past the end and holds no map, and the entry under 0 stays although its cells are
    // odd.
    payload["budget_overrides"] =
        Json{{"2.5", {{"material_unit", 1}}},
             {"-1", {{"material_unit", 2}}},
             {"abc", {{"material_unit", 3}}},
             {"7", "not a map"},
             {"0", {{"material_unit", "NaN"}, {"4", 1e308}, {"_key", "not three"}}}};
    // An entry needs a key of exactly three parts and a map as its value. Two and four parts fail,
    // x||y||z fails by its value 5, and of the two JSON keys only p, q, r has three parts.
    payload["budget_unmapped_overrides"] = Json{{"a||b", {{"x", 1}}},
                                                {"a||b||c||d", {{"x", 2}}},
                                                {"x||y||z", 5},
                                                {"[\"p\",\"q\",\"r\"]", {{"x", 3}}},
                                                {"[\"too\",\"few\"]", {{"x", 4}}}};
    payload["budget_code_overrides"] = Json::array({1, 2});
    payload["budget_manual_values"] = "not a map";
    payload["budget_manual_units_by_code"] = Json{{"21", 3}, {"22", {{"material_unit", "1,5"}}}};
    payload["manual_budget_rows"] = Json::array({Json{{"quantity", "x"}, {"_budget_row_id", 1}}, 7, nullptr});

    auto state = std::make_unique<ProjectState>();
    restore_project_payload(*state, payload, quiet_options());
    ASSERT_EQ(state->_budget_overrides.size(), 1u);
    EXPECT_EQ(state->_budget_overrides.count(0), 1u);
    ASSERT_EQ(state->_budget_unmapped_overrides.size(), 1u);
    EXPECT_EQ(state->_budget_unmapped_overrides.begin()->first,
              (std::tuple<QString, QString, QString>{"p", "q", "r"}));
    EXPECT_TRUE(state->_budget_code_overrides.empty());
    EXPECT_TRUE(state->_budget_manual_values.empty());
    EXPECT_EQ(state->_budget_manual_units_by_code.size(), 1u);
    // The 7 and the null keep their places, because the row map points at manual rows by index and
    // dropping one would shift the rest.
    ASSERT_EQ(state->_manual_budget_rows.size(), 3u);
    EXPECT_FALSE(state->_manual_budget_rows[0].contains("_budget_row_id"));
    expect_finite_reads(*state);
    // A row map over such rows gives no index that is not there.
    append_budget_row_map_entry(*state, manual_marker(1), {manual_marker(1)}, {});
    append_budget_row_map_entry(*state, manual_marker(5), {manual_marker(5)}, {});
    // Table row 0 was appended for manual row 1, which exists. Table row 1 was appended for manual
    // row 5 of three, so it gives -1 and not an index past the end.
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 0), 1);
    EXPECT_EQ(_budget_manual_idx_for_table_row(*state, 1), -1);
    EXPECT_NO_THROW(reopened(*state));
}

TEST(BudgetProjectFile, ManyManualRowsAndAHugeOverride)
{
    testing::TempHome home;
    auto state = std::make_unique<ProjectState>();
    state->items = {item("Floor", "m²")};
    state->_manual_budget_rows.edit().reserve(100000);
    for (int i = 0; i < 100000; ++i)
        state->_manual_budget_rows.edit().push_back(Json{{"code", "9"}, {"name", i}, {"quantity", i}});
    state->_budget_overrides.edit()[0] = Json{{"10", std::string(10 * 1024 * 1024, 'x')}, {"4", "2,5"}};

    auto back = reopened(*state);
    ASSERT_EQ(back->_manual_budget_rows.size(), 100000u);
    EXPECT_EQ(back->_manual_budget_rows[99999]["quantity"], 99999);
    ASSERT_EQ(back->_budget_overrides.size(), 1u);
    EXPECT_EQ(back->_budget_overrides.at(0)["10"].get_ref<const std::string&>().size(), 10u * 1024 * 1024);
    EXPECT_DOUBLE_EQ(_num(*override_cell(back->_budget_overrides.at(0), 4)), 2.5);
    // The lookups stay in step over that many rows.
    for (int i : {0, 50000, 99999})
        append_budget_row_map_entry(*back, manual_marker(i), {manual_marker(i)}, QStringLiteral("9"));
    // Three entries were appended, so manual rows 0, 50000 and 99999 sit in table rows 0, 1 and 2.
    EXPECT_EQ(_budget_table_row_for_manual_idx(*back, 99999), 2);
    EXPECT_EQ(_budget_manual_idx_for_table_row(*back, 1), 50000);
}

} // namespace
} // namespace kelvoran
