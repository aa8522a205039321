// The engine's form of a stored sub-component row and the thickness read from a layer name.
#include "kelvoran/auto/construction_import.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/quantities/sub_component.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// Parses JSON text and converts it through _dict_to_subcomponent, so the DictToSubComponent tests
// can state a stored row as a raw string and check the fields that come out. parse_json has to
// accept the bare NaN and Infinity tokens that some rows hold, which strict JSON does not allow.
SubComponent convert(const std::string& text)
{
    return _dict_to_subcomponent(parse_json(text));
}

TEST(ThicknessFromName, FirstMillimetreNumber)
{
    struct Case
    {
        const char* name;
        std::optional<double> expected;
    };
    // The result stays in millimetres, and the first number directly followed by the unit wins:
    // 150 is taken before 13. A decimal comma is not understood, so "12,5 mm" yields 5, the digits
    // after the comma. Centimetres, an empty name and a unit standing before its number give no
    // value.
    const std::vector<Case> cases = {
        {"Gypsum board 12.5 mm", 12.5}, {"Insulation 150mm, board 13 mm", 150.0}, {"Brick 120 MM", 120.0},
        {"Screed 12,5 mm", 5.0},        {"Plaster 2 cm", std::nullopt},           {"", std::nullopt},
        {"mm 40", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = extract_thickness_from_name(QString::fromUtf8(c.name));
        // Presence is asserted first, so a missing value ends the test here instead of reaching
        // the dereference below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.expected) << c.name;
        }
    }
}

// The calculator names its keys in code; the answer must be the stored row's however many
// parameters it holds.
TEST(SubComponentParameters, NamedKeysReadAsTextKeys)
{
    // The sizes change which pN keys exist: p2 is present with 3 or 20 extras, p19 only with 20.
    // Both key types have to agree on hits and misses at each size.
    for (const int extra : {0, 3, 20}) {
        SubComponent sub;
        sub.parameters = {{QStringLiteral("thickness"), 0.2},
                          {QStringLiteral("step"), 0.0},
                          {QStringLiteral("Height"), 2.5}};
        for (int i = 0; i < extra; ++i)
            sub.parameters[QStringLiteral("p%1").arg(i)] = i + 1.0;
        for (const char* key : {"thickness", "step", "Height", "height", "width", "p2", "p19", ""}) {
            const QString text = QString::fromLatin1(key);
            EXPECT_EQ(sub.parameter(QLatin1StringView(key)), sub.parameter(text)) << key << " " << extra;
            EXPECT_EQ(sub.parameter_or(QLatin1StringView(key), -1.0), sub.parameter_or(text, -1.0))
                << key << " " << extra;
        }
        EXPECT_EQ(sub.parameter(QLatin1StringView("thickness")), std::optional<double>(0.2));
        // parameter_or treats a stored 0 like a missing key: step is 0.0 here, yet the fallback
        // 0.6 comes back. Code that must tell 0 from absent has to call parameter instead.
        EXPECT_EQ(sub.parameter_or(QLatin1StringView("step"), 0.6), 0.6);
        // Keys are case-sensitive. The row stores "Height", so "height" finds nothing.
        EXPECT_FALSE(sub.parameter(QLatin1StringView("height")));
        EXPECT_EQ(sub.parameter(QLatin1StringView("p19")).has_value(), extra == 20);
    }
}

TEST(DictToSubComponent, Thickness)
{
    struct Case
    {
        const char* row;
        std::optional<double> thickness;
    };
    // The order of sources is the row's own thickness, then parameters.thickness, then the
    // millimetres in the name divided by 1000. A null, a text that is no number or a NaN counts as
    // absent and lets the next source answer: "thin" falls through to "Board 12 mm" and gives
    // 0.012.
    const std::vector<Case> cases = {
        {R"({"name": "Mineral wool 150 mm"})", 0.15},
        {R"({"name": "Mineral wool 150 mm", "parameters": {"thickness": 0.2}})", 0.2},
        {R"({"name": "Mineral wool 150 mm", "thickness": 0.1, "parameters": {"thickness": 0.2}})", 0.1},
        {R"({"name": "Mineral wool 150 mm", "thickness": null, "parameters": {"thickness": 0.2}})", 0.2},
        {R"({"name": "Board", "thickness": "0.025"})", 0.025},
        {R"({"name": "Board 12 mm", "thickness": "thin"})", 0.012},
        {R"({"name": "Board"})", std::nullopt},
        {R"({"name": "Board 40 mm", "parameters": {"thickness": NaN}})", 0.04},
    };
    for (const Case& c : cases) {
        const SubComponent sub = convert(c.row);
        const auto got = sub.parameter(QStringLiteral("thickness"));
        ASSERT_EQ(got.has_value(), c.thickness.has_value()) << c.row;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.thickness) << c.row;
        }
    }
}

TEST(DictToSubComponent, ParametersKeepOnlyFiniteNumbers)
{
    // Numeric text is converted after trimming, so " 50 " becomes 50, and true becomes 1. Dropped
    // without an error are the decimal comma in "0,5", other text, arrays, Infinity and the text
    // "nan".
    const SubComponent sub = convert(
        R"({"name": "Stud", "parameters": {"step": "0.6", "width": "0,5", "layers": true, "height": 2,
            "bundle_name": "Walls", "segments": [1, 2], "offset": Infinity, "extra": "nan", "percent": " 50 "}})");
    const SubComponentParameters expected = {
        {QStringLiteral("step"), 0.6},
        {QStringLiteral("layers"), 1.0},
        {QStringLiteral("height"), 2.0},
        {QStringLiteral("percent"), 50.0},
    };
    // Comparing the whole map also catches a surplus key. The name holds no millimetres, so no
    // thickness entry is added.
    EXPECT_EQ(sub.parameters, expected);
}

TEST(DictToSubComponent, FieldsAndDefaults)
{
    const SubComponent plain = convert("{}");
    EXPECT_EQ(plain.name, "");
    EXPECT_EQ(plain.unit, "m2");
    EXPECT_EQ(plain.calculation_method, "area");
    EXPECT_EQ(plain.evs_code, "");
    EXPECT_EQ(plain.footprint_mode, "all");
    EXPECT_EQ(plain.custom_formula, "");
    EXPECT_FALSE(plain.use_net_area);
    EXPECT_EQ(plain.facade_area_mode, "item");
    // A row that is not an object gives the same defaults as an empty one instead of throwing.
    EXPECT_EQ(_dict_to_subcomponent(parse_json("[1, 2]")), plain);

    struct Case
    {
        const char* row;
        const char* footprint;
        const char* formula;
        bool use_net;
        const char* facade;
    };
    // footprint_mode is lower-cased and kept only if it is a known mode; anything else becomes
    // "all". The older-style keys formula and use_net count only when custom_formula or
    // use_net_area is missing altogether: a null or empty custom_formula still blocks formula, and
    // a false use_net_area still blocks use_net. An empty facade_area_mode becomes "item".
    const std::vector<Case> cases = {
        {R"({"footprint_mode": "Masonry"})", "masonry", "", false, "item"},
        {R"({"footprint_mode": "Masonry walls only"})", "all", "", false, "item"},
        {R"({"footprint_mode": "Deduct Stripping + Excavation"})", "deduct stripping + excavation", "", false,
         "item"},
        {R"({"footprint_mode": ""})", "all", "", false, "item"},
        {R"({"formula": "area*2"})", "all", "area*2", false, "item"},
        {R"({"custom_formula": "", "formula": "area*2"})", "all", "", false, "item"},
        {R"({"custom_formula": null, "formula": "area*2"})", "all", "", false, "item"},
        {R"({"use_net_area": true, "facade_area_mode": "gross"})", "all", "", true, "gross"},
        {R"({"use_net": 1})", "all", "", true, "item"},
        {R"({"use_net_area": false, "use_net": 1, "facade_area_mode": ""})", "all", "", false, "item"},
    };
    for (const Case& c : cases) {
        const SubComponent sub = convert(c.row);
        EXPECT_EQ(sub.footprint_mode, c.footprint) << c.row;
        EXPECT_EQ(sub.custom_formula, c.formula) << c.row;
        EXPECT_EQ(sub.use_net_area, c.use_net) << c.row;
        EXPECT_EQ(sub.facade_area_mode, c.facade) << c.row;
    }
}

TEST(DictToSubComponent, ClassFromTheRowElseFromTheNamesKeywords)
{
    // A class given in the row wins over the name. The keyword search ignores letter case and also
    // runs when the stored class is blank, as with " " below; a name without a known keyword
    // leaves the class empty.
    const SubComponent coded =
        convert(R"({"name": "Concrete slab", "evs_class": "211", "evs_code": "211.1"})");
    EXPECT_EQ(coded.evs_class, "211");
    EXPECT_EQ(coded.evs_code, "211.1");
    EXPECT_EQ(convert(R"({"name": "Tamme PARKETT 14 mm"})").evs_class, "566");
    EXPECT_EQ(convert(R"({"name": "Tamme parkett", "evs_class": " "})").evs_class, "566");
    EXPECT_EQ(convert(R"({"name": "Something else"})").evs_class, "");
}

TEST(SubComponent, ToDictHoldsTheEightFields)
{
    const SubComponent sub = convert(
        R"({"name": "Board 13 mm", "unit": "m2", "calculation_method": "area * layers", "parameters": {"layers": 2},
            "evs_class": "452", "evs_code": "452", "footprint_mode": "none", "custom_formula": "",
            "use_net_area": true, "role": "x"})");
    const Json dict = sub.to_dict();
    std::vector<std::string> keys;
    for (auto it = dict.begin(); it != dict.end(); ++it)
        keys.push_back(it.key());
    // The comparison fixes the order of the keys as well as their names. The unknown key "role"
    // and use_net_area are not written.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "unit", "calculation_method", "parameters", "evs_class",
                                              "evs_code", "footprint_mode", "custom_formula"}));
    EXPECT_EQ(dict.at("parameters").at("layers"), 2.0);
    // The thickness was not in the row's parameters: the conversion took it from "Board 13 mm" and
    // stored it there, so it is written out too.
    EXPECT_DOUBLE_EQ(dict.at("parameters").at("thickness").get<double>(), 0.013);
    SubComponent back = _dict_to_subcomponent(dict);
    // to_dict leaves use_net_area out, so reading back yields the default false. It is copied over
    // before the comparison, which then covers the other fields.
    back.use_net_area = sub.use_net_area;
    EXPECT_EQ(back, sub);
}

} // namespace
} // namespace kelvoran
