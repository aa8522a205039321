/*
 * Checks how measurements and prices are converted and written in metric or imperial units, and
 * how loosely typed texts for units, currencies and calculation methods are folded to fixed names.
 * Most tests run a table of inputs and expected results through free functions, so a new case is
 * usually a new row. Nothing is shared between the tests but two constant system names, and they
 * can run in any order. Underneath lies one convention: stored values are metric, quantities are
 * multiplied by a factor for display, and unit prices are divided by the same factor.
 */
#include "kelvoran/codes/units.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <vector>

namespace kelvoran {
namespace {

const QString kMetric = QStringLiteral("metric");
const QString kImperial = QStringLiteral("imperial");

// Selects which of the three format functions the loop below calls for a row.
enum class Quantity { Length, Area, Volume };

struct FormatCase
{
    Quantity quantity;
    double value;
    const char* system;
    int precision;
    const char* expected; // UTF-8
};

TEST(UnitsFormat, WritesFixedDecimalsAndTheSystemsLabel)
{
    // The number is converted first and rounded afterwards: 12.5 m² is 134.549 ft² and prints as
    // 134.55. The system name is matched with its letter case, so "Imperial" falls back to metric
    // just like an empty or unknown name. A small negative value keeps its sign and prints as
    // -0.00.
    const std::vector<FormatCase> cases = {
        {Quantity::Length, 1.0, "metric", 2, "1.00 m"},
        {Quantity::Length, 1.0, "imperial", 2, "3.28 ft"},
        {Quantity::Length, 0.3048, "imperial", 2, "1.00 ft"},
        {Quantity::Length, -0.001, "metric", 2, "-0.00 m"},
        // Ties follow printf: 0.125 and 2.5 are exact in binary and round to even.
        {Quantity::Length, 0.125, "metric", 2, "0.12 m"},
        {Quantity::Length, 2.5, "metric", 0, "2 m"},
        {Quantity::Length, 1234567.891, "metric", 1, "1234567.9 m"},
        {Quantity::Area, 1.0, "", 2, "1.00 m²"},
        {Quantity::Area, 12.5, "metric", 2, "12.50 m²"},
        {Quantity::Area, 12.5, "imperial", 2, "134.55 ft²"},
        {Quantity::Area, 3.0, "Imperial", 2, "3.00 m²"},
        {Quantity::Volume, 2.0, "metric", 1, "2.0 m³"},
        {Quantity::Volume, 2.0, "imperial", 1, "70.6 ft³"},
        {Quantity::Volume, 1.0, "bogus", 3, "1.000 m³"},
    };
    for (const FormatCase& c : cases) {
        const QString system = QString::fromUtf8(c.system);
        // Stays empty if a quantity has no branch in the switch, and the comparison then fails
        // instead of passing unnoticed.
        QString text;
        switch (c.quantity) {
        case Quantity::Length:
            text = format_length(c.value, system, c.precision);
            break;
        case Quantity::Area:
            text = format_area(c.value, system, c.precision);
            break;
        case Quantity::Volume:
            text = format_volume(c.value, system, c.precision);
            break;
        }
        EXPECT_EQ(text, QString::fromUtf8(c.expected)) << c.value << " " << c.system;
    }
    EXPECT_EQ(format_length(1.0, kImperial), QStringLiteral("3.28 ft")) << "default precision is 2";
}

TEST(UnitsFactors, ImperialFactorsArePowersOfTheFootAndUnknownSystemsAreMetric)
{
    // Area and volume follow from the length: 3.28084 squared is 10.7639, and its cube is 35.3147.
    EXPECT_DOUBLE_EQ(length_factor(kImperial), 3.280839895013123);
    EXPECT_NEAR(area_factor(kImperial), 10.76391041670972, 1e-12);
    EXPECT_NEAR(volume_factor(kImperial), 35.31466672148858, 1e-11);
    // These are compared exactly, because metric values must pass through without any rounding.
    for (const QString& system : {kMetric, QString(), QStringLiteral("feet")}) {
        EXPECT_EQ(length_factor(system), 1.0);
        EXPECT_EQ(area_factor(system), 1.0);
        EXPECT_EQ(volume_factor(system), 1.0);
        EXPECT_EQ(length_unit_label(system), QStringLiteral("m"));
    }
    EXPECT_EQ(area_unit_label(kImperial), QString::fromUtf16(u"ft\u00B2"));
    EXPECT_EQ(volume_unit_label(kImperial), QString::fromUtf16(u"ft\u00B3"));
}

TEST(UnitsConversion, DisplayAndPriceConversionsRoundTripAndKeepTheCostEqual)
{
    // An empty system name runs with the two real ones, so the fallback to metric has to
    // round-trip as well.
    const std::vector<QString> systems = {kMetric, kImperial, QString()};
    const std::vector<QString> types = {QStringLiteral("Linear"), QStringLiteral("Wall"),
                                        QStringLiteral("Volume"), QStringLiteral("Count"),
                                        QStringLiteral("Level")};
    // Zero, a negative and a large value are included. The price used below is v + 3, so -7.5 also
    // gives a negative price of -4.5.
    const std::vector<double> values = {0.0, 1.2345, -7.5, 98765.4321};
    for (const QString& system : systems) {
        for (double v : values) {
            // The tolerance grows with the value but never drops below 1e-12, otherwise the zero
            // case would demand an exact match.
            EXPECT_NEAR(length_from_display(length_to_display(v, system), system), v,
                        1e-12 * std::max(1.0, std::abs(v)));
            for (const QString& typ : types) {
                const double price = 3.0 + v;
                EXPECT_NEAR(price_to_display(price_to_base(price, typ, system), typ, system), price,
                            1e-12 * std::max(1.0, std::abs(price)));
                // What the user sees multiplied out equals what is stored multiplied out.
                const double shown_cost =
                    convert_value_for_display(typ, v, system) * price_to_display(price, typ, system);
                // The factor cancels out: 1.2345 m² at 4.2345 shows as 13.288 ft² at 0.3934, and
                // both products are 5.2275. This breaks if the quantity and the price of a type
                // ever use different categories.
                EXPECT_NEAR(shown_cost, v * price, 1e-9 * std::max(1.0, std::abs(v * price)))
                    << typ.toStdString() << " " << system.toStdString();
            }
        }
    }
}

TEST(UnitsConversion, ConvertsByTheCategoryOfTheType)
{
    // A price per ft² grows when it is stated per m², since a square metre holds 10.7639 of them.
    // The display conversion of a quantity further down uses the same factor, also as a
    // multiplication, because it runs from stored to shown.
    EXPECT_NEAR(price_to_base(1.0, QStringLiteral("Area"), kImperial), 10.76391041670972, 1e-12);
    EXPECT_NEAR(price_to_base(1.0, QStringLiteral("Linear"), kImperial), 3.280839895013123, 1e-12);
    EXPECT_NEAR(price_to_base(1.0, QStringLiteral("Volume"), kImperial), 35.31466672148858, 1e-11);
    EXPECT_EQ(price_factor_for_type(QStringLiteral("Count"), kImperial), 1.0);
    EXPECT_NEAR(convert_value_for_display(QStringLiteral("Roof"), 1.0, kImperial), 10.76391041670972, 1e-12);
    EXPECT_NEAR(convert_value_for_display(QStringLiteral("Linear"), 0.3048, kImperial), 1.0, 1e-12);
    // Pieces have the factor 1 in either system, so the value must come back exactly.
    EXPECT_EQ(convert_value_for_display(QStringLiteral("Count"), 5.0, kImperial), 5.0);
    EXPECT_EQ(convert_value_for_display(QStringLiteral("Volume"), 7.25, kMetric), 7.25);
}

TEST(UnitsLabels, CategoryAndDefaultUnitLabelOfEachType)
{
    struct Case
    {
        const char* typ;
        const char* category;
        const char* metric_label;
        const char* imperial_label;
    };
    // Type names are matched with their letter case: "linear" is not Linear and lands in area, as
    // does an empty type. Level is an area here too. Count has the label pcs in both systems.
    const std::vector<Case> cases = {
        {"Linear", "length", "m", "ft"}, {"Wall", "area", "m²", "ft²"},     {"Facade", "area", "m²", "ft²"},
        {"Cutout", "area", "m²", "ft²"}, {"Volume", "volume", "m³", "ft³"}, {"Count", "count", "pcs", "pcs"},
        {"Level", "area", "m²", "ft²"},  {"", "area", "m²", "ft²"},         {"linear", "area", "m²", "ft²"},
    };
    for (const Case& c : cases) {
        const QString typ = QString::fromUtf8(c.typ);
        EXPECT_EQ(measurement_category(typ), QString::fromUtf8(c.category)) << c.typ;
        EXPECT_EQ(default_unit_label_for_system(kMetric, typ), QString::fromUtf8(c.metric_label)) << c.typ;
        EXPECT_EQ(default_unit_label_for_system(kImperial, typ), QString::fromUtf8(c.imperial_label))
            << c.typ;
    }
}

TEST(UnitsCurrency, SymbolOfACodeInAnyCase)
{
    // The code is put in upper case first. A code without a symbol of its own is shown as that
    // upper-case code, so abc gives ABC, and an empty code gives €. Several currencies share kr,
    // so a symbol cannot be turned back into a code.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "€"},      {"EUR", "€"},  {"usd", "$"},  {"gbp", "£"},   {"ABC", "ABC"},
        {"abc", "ABC"}, {"SEK", "kr"}, {"NOK", "kr"}, {"DKK", "kr"},  {"isk", "kr"},
        {"pln", "zł"},  {"CZK", "Kč"}, {"BGN", "лв"}, {"chf", "CHF"},
    };
    for (const auto& [code, symbol] : cases)
        EXPECT_EQ(currency_display(QString::fromUtf8(code)), QString::fromUtf8(symbol)) << code;
}

TEST(UnitsMeasurementType, FoldsFreeUnitTexts)
{
    struct Case
    {
        const char* unit;
        const char* expected;
    };
    // "Fallback" stands for whatever the caller passes when the text is not a unit.
    const std::vector<Case> cases = {
        {"M²", "Area"},      {"sq m", "Area"},   {"Sq. Ft", "Area"},    {"ft^2", "Area"},
        {"SQ.M", "Area"},    {"m³", "Volume"},   {"ft³", "Volume"},     {"m^3", "Volume"},
        {"CU.FT", "Volume"}, {"cbm", "Volume"},  {" FT ", "Linear"},    {"Feet", "Linear"},
        {"Tk", "Count"},     {"PCS", "Count"},   {"cu m", "Fallback"},  {"m ^ 3", "Fallback"},
        {"", "Fallback"},    {"kg", "Fallback"}, {"m2 m2", "Fallback"},
    };
    const QString fallback = QStringLiteral("Fallback");
    for (const Case& c : cases)
        EXPECT_EQ(unit_measurement_type(QString::fromUtf8(c.unit), fallback), QString::fromUtf8(c.expected))
            << c.unit;
    // Without a second argument the fallback is Area, and this covers an empty text as well as one
    // that is not recognised.
    EXPECT_EQ(unit_measurement_type(QString()), QStringLiteral("Area"));
    EXPECT_EQ(unit_measurement_type(QStringLiteral("cu m")), QStringLiteral("Area"));
}

TEST(UnitsCalcMethod, CanonicalNameOfLooselyTypedMethods)
{
    // Case, outer spaces and underscores do not matter, and aliases lead to one fixed name, for
    // example Window Sill to opening sill. Anything unknown becomes area. That includes "wall
    // length*2", although "length x2" is a known alias of wall_length*2.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Opening Jamb", "opening reveal"},
        {"Length / Step", "length / step"},
        {"Leaf", "door leaf"},
        {"  AREA*LAYER(S) ", "area * layers"},
        {"Length_Per_Step", "length / step"},
        {"Window Sill", "opening sill"},
        {"length x2", "wall_length*2"},
        {"Opening Flashing", "opening width"},
        {"wall length*2", "area"},
        {"", "area"},
        {"something else", "area"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(norm_calc_method(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;

    // Each fixed name must map to itself, so that normalising a name a second time changes
    // nothing. A new name missing from the function would show up here as area.
    const std::vector<const char*> canonical = {
        "length / step", "wall_length*2", "area*thickness", "area * layers",     "volume",
        "length",        "perimeter",     "opening reveal", "opening sill",      "opening lintel",
        "opening width", "opening stain", "opening pane",   "opening perimeter", "door leaf",
        "opening count", "custom",        "area",
    };
    for (const char* name : canonical)
        EXPECT_EQ(norm_calc_method(QString::fromUtf8(name)), QString::fromUtf8(name));
}

} // namespace
} // namespace kelvoran
