// The one normaliser of stored sub-component rows.
#include "kelvoran/base/json_io.h"
#include "kelvoran/templates/sublayer_payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvoran {
namespace {

// Checks how JSON entries become full sub-component rows: gaps take a default or the value of an
// older key, unknown keys survive, and entries that are no maps vanish. Tests of default values go
// through this helper, which wraps one entry in an array, expects one row back and returns it. The
// others call the normaliser directly to see the count, the order and the result of a second pass.
Json normalized_one(const std::string& entry_text)
{
    const auto rows = normalize_sublayers(Json::array({parse_json(entry_text)}));
    EXPECT_EQ(rows.size(), 1u) << entry_text;
    return rows.empty() ? Json() : rows.front();
}

TEST(NormalizeSublayers, LegacyLayerKeyGivesAFullRowAndStays)
{
    const Json row = normalized_one(R"({"layer": " Gypsum board "})");
    EXPECT_EQ(row.at("name"), "Gypsum board");
    EXPECT_EQ(row.at("unit"), "m2");
    EXPECT_EQ(row.at("calculation_method"), "area");
    EXPECT_EQ(row.at("custom_formula"), "");
    EXPECT_EQ(row.at("parameters"), Json::object());
    EXPECT_EQ(row.at("evs_class"), "");
    EXPECT_EQ(row.at("evs_code"), "");
    EXPECT_EQ(row.at("footprint_mode"), "all");
    EXPECT_EQ(row.at("include_in_package"), false);
    // The name is the trimmed text of the older key, yet that key itself keeps its blanks.
    EXPECT_EQ(row.at("layer"), " Gypsum board ");
}

TEST(NormalizeSublayers, FallbacksApplyOnlyToAbsentKeys)
{
    struct Case
    {
        const char* entry;
        const char* key;
        Json expected;
    };
    // A present name, code or formula counts even when empty, so an empty name beside the layer
    // "Board" stays empty. The method and footprint mode differ: empty falls back to area and all.
    // The unit default compares the method case-sensitively, hence count gives tk but Count gives
    // m2, and a unit of 0 is treated as missing.
    const std::vector<Case> cases = {
        {R"({"name": "", "layer": "Board"})", "name", ""},
        {R"({"description": "Screed"})", "name", "Screed"},
        {R"({"name": null, "layer": "Board"})", "name", ""},
        {R"({"calculation_method": "count"})", "unit", "tk"},
        {R"({"calculation_method": "Count"})", "unit", "m2"},
        {R"({"calc_method": "count"})", "unit", "tk"},
        {R"({"calc_method": "volume"})", "calculation_method", "volume"},
        {R"({"calculation_method": ""})", "calculation_method", "area"},
        {R"({"formula": "area*2"})", "custom_formula", "area*2"},
        {R"({"custom_formula": "", "formula": "area*2"})", "custom_formula", ""},
        {R"({"category": "311"})", "evs_class", "311"},
        {R"({"category": "311"})", "evs_code", "311"},
        {R"({"evs_code": "312"})", "evs_class", "312"},
        {R"({"evs_code": "312"})", "evs_code", "312"},
        {R"({"evs_class": "313", "evs_code": ""})", "evs_code", ""},
        {R"({"footprint_mode": ""})", "footprint_mode", "all"},
        {R"({"footprint_mode": null})", "footprint_mode", "all"},
        {R"({"footprint_mode": "Masonry walls"})", "footprint_mode", "Masonry walls"},
        {R"({"parameters": [1, 2]})", "parameters", Json::object()},
        {R"({"include_in_package": 1})", "include_in_package", true},
        {R"({"include_in_package": 0})", "include_in_package", false},
        {R"({"unit": 0, "calculation_method": "count"})", "unit", "tk"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalized_one(c.entry).at(c.key), c.expected) << c.entry << " " << c.key;
}

TEST(NormalizeSublayers, KeepsUnknownKeysAndIsStable)
{
    const Json entry = parse_json(
        R"({"display_name": "Board 1", "name": "Board", "parameters": {"thickness": 0.0125, "bundle_name": "Walls"},
            "bundle_parts": ["Board"], "role": "main_item"})");
    const auto once = normalize_sublayers(Json::array({entry}));
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].at("display_name"), "Board 1");
    EXPECT_EQ(once[0].at("role"), "main_item");
    EXPECT_EQ(once[0].at("parameters").at("bundle_name"), "Walls");
    // A second pass must give equal rows, so rows already normalised can go through again without
    // drifting.
    EXPECT_EQ(normalize_sublayers(once), once);
}

TEST(NormalizeSublayers, EntriesThatAreNoMapsAreDropped)
{
    EXPECT_TRUE(normalize_sublayers(parse_json(R"(["text", 4])")).empty());
    // A null or a bare map in place of the list gives no rows; the map is not taken as a single
    // row.
    EXPECT_TRUE(normalize_sublayers(Json()).empty());
    EXPECT_TRUE(normalize_sublayers(parse_json(R"({"name": "x"})")).empty());
    // The null and the empty array leave no gap, and the maps keep their order.
    const auto rows = normalize_sublayers(parse_json(R"([null, {"name": "a"}, [], {"name": "b"}])"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("name"), "a");
    EXPECT_EQ(rows[1].at("name"), "b");
}

} // namespace
} // namespace kelvoran
