/*
 * Checks how free text describing a wall or road build-up becomes layers and then quantity rows.
 * WallLayerParser splits the text into segments at line ends and plus signs and reads material,
 * thickness, layer count and spacing from each; PdfWallLayerService turns a text into rows with a
 * unit, a calculation method and parameters. Layer fields are in millimetres while row parameters
 * are in metres, so 600 in the text is 600 in a layer and 0.6 in a row. The remaining tests feed
 * the parser alone with awkward spellings, bad numbers and very large texts.
 */
#include "kelvoran/templates/buildup_reader.h"
#include "kelvoran/templates/layer_text_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace kelvoran {
namespace {

// One expected row. A row is checked for at most one parameter.
struct ExpectedRow
{
    const char* name;
    const char* unit;
    const char* method;
    // Parameter checked (empty: the row has none), its value, and the class.
    const char* parameter;
    // Read only when a parameter is named; otherwise it is a filler 0.
    double value;
    // An empty text means that the row must carry no class.
    const char* klass;
};

// A text and the rows it must give; an empty list states that the text gives none.
struct BuildCase
{
    const char* label;
    const char* text;
    std::vector<ExpectedRow> rows;
};

// The label and the row number are put in the trace, since all cases fail at the same source
// lines.
void expect_rows(const BuildCase& c, const std::vector<SubComponent>& rows)
{
    SCOPED_TRACE(c.label);
    // A wrong count ends the check of this case only, and the loop over the cases continues.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const ExpectedRow& want = c.rows[i];
        EXPECT_EQ(rows[i].name, QString::fromUtf8(want.name));
        EXPECT_EQ(rows[i].unit, QString::fromUtf8(want.unit));
        EXPECT_EQ(rows[i].calculation_method, QString::fromUtf8(want.method));
        EXPECT_EQ(rows[i].evs_class, QString::fromUtf8(want.klass));
        // Does not vary with the material, so it is fixed here and not listed per row.
        EXPECT_EQ(rows[i].footprint_mode, QStringLiteral("all"));
        if (want.parameter[0] == '\0') {
            EXPECT_TRUE(rows[i].parameters.empty());
        } else {
            const auto value = rows[i].parameter(QString::fromUtf8(want.parameter));
            // Has to stop here when the parameter is missing, because the next line dereferences
            // the optional.
            ASSERT_TRUE(value.has_value()) << want.parameter;
            EXPECT_NEAR(*value, want.value, 1e-9);
        }
    }
}

// Shows the unit conversions and the one line that gives two rows. "2x12,5 mm" gives 2 layers, and
// "100-150 mm" takes the middle, 125 mm, as 0.125. A stud line gives the studs by "length / step"
// and also the top and bottom plates by "length*2". Headings and unnumbered board or wool names
// without a figure give nothing, while asphalt and sand fall back to 0.05 and 0.1.
TEST(LayerTextParser, BuildUpsInEstonianAndEnglishGiveTheirRows)
{
    const std::vector<BuildCase> cases = {
        {"Estonian wall with heading",
         "Välissein\n1. Kipsplaat 2x12,5 mm\n2. Mineraalvill 150 mm\n3. CW150 samm 600",
         {{"Kipsplaat 2x12,5 mm", "m2", "area * layers", "layers", 2, ""},
          {"Mineraalvill 150 mm", "m2", "area", "", 0, ""},
          {"3. CW150 samm 600", "m", "length / step", "step", 0.6, ""},
          {"3. CW150 samm 600 top/bottom plates", "m", "length*2", "", 0, ""}}},
        {"a thickness line joins the line before",
         "Killustik fr 16/32\n200 mm",
         {{"Killustik fr 16/32 200 mm", "m3", "area*thickness", "thickness", 0.2, "172"}}},
        {"ranges and centimetres",
         "Liiv 100-150 mm\nAsfalt 5 cm",
         {{"Liiv 100-150 mm", "m3", "area*thickness", "thickness", 0.125, "172"},
          {"Asfalt 5 cm", "m3", "area*thickness", "thickness", 0.05, "173"}}},
        {"layers without a thickness take the defaults",
         "1. Aluskiht\nAsfalt\nLiiv",
         {{"Aluskiht", "m3", "area*thickness", "thickness", 0.1, "172"},
          {"Asfalt", "m3", "area*thickness", "thickness", 0.05, "173"},
          {"Liiv", "m3", "area*thickness", "thickness", 0.1, "172"}}},
        {"plus splits a line",
         "Kips + vill 50 mm",
         {{"Kips", "m2", "area * layers", "layers", 1, ""}, {"vill 50 mm", "m2", "area", "", 0, ""}}},
        {"bracketed notes are skipped, plaat is a board",
         "Tuuletõkkeplaat 9 mm\n(nt 2 kihti)",
         {{"Tuuletõkkeplaat 9 mm", "m2", "area", "", 0, ""}}},
        {"a leading decimal is no item number; a numbered one loses only its number",
         "12.5 mm kipsplaat\n2. 12,5 mm kipsplaat\n3 - 9 mm tuuletõkkeplaat",
         {{"12.5 mm kipsplaat", "m2", "area * layers", "layers", 1, ""},
          {"12,5 mm kipsplaat", "m2", "area * layers", "layers", 1, ""},
          {"9 mm tuuletõkkeplaat", "m2", "area", "", 0, ""}}},
        {"English wall",
         "Exterior wall\n1 - 12.5 mm gypsum board\n2 - 100 mm mineral wool insulation\n"
         "3 - steel stud C100 @ 600\n4 - 0.2 mm vapor barrier",
         {{"12.5 mm gypsum board", "m2", "area * layers", "layers", 1, ""},
          {"100 mm mineral wool insulation", "m2", "area", "", 0, ""},
          {"3 - steel stud C100 @ 600", "m", "length / step", "step", 0.6, ""},
          {"3 - steel stud C100 @ 600 top/bottom plates", "m", "length*2", "", 0, ""},
          {"4 - 0.2 mm vapor barrier", "m2", "area", "", 0, ""}}},
        {"road build-up: betoon shadows asphalt, geotextile and pavers have classes",
         "Asfaltbetoon AC 16 50 mm\nKillustik fr 16/32 250 mm\nGeotekstiil\nSillutuskivi 60 mm\nKasvumuld "
         "150 mm",
         {{"Asfaltbetoon AC 16 50 mm", "m2", "area", "", 0, ""},
          {"Killustik fr 16/32 250 mm", "m3", "area*thickness", "thickness", 0.25, "172"},
          {"Geotekstiil", "m2", "area", "", 0, "172"},
          {"Sillutuskivi 60 mm", "m2", "area", "", 0, "174"},
          {"Kasvumuld 150 mm", "m3", "area*thickness", "thickness", 0.15, "172"}}},
        {"English road",
         "Road\n40 mm asphalt\n200 mm crushed stone subbase\nsand bedding 30 mm",
         {{"40 mm asphalt", "m3", "area*thickness", "thickness", 0.04, "173"},
          {"200 mm crushed stone subbase", "m3", "area*thickness", "thickness", 0.2, "172"},
          {"sand bedding 30 mm", "m3", "area*thickness", "thickness", 0.03, "172"}}},
        {"CRLF line ends",
         "1. Kipsplaat 12,5 mm\r\n2. Vill 100 mm\r\n",
         {{"Kipsplaat 12,5 mm", "m2", "area * layers", "layers", 1, ""},
          {"Vill 100 mm", "m2", "area", "", 0, ""}}},
        {"words only", "Välissein\nKipsplaat\nMineraalvill", {}},
        {"empty", "", {}},
    };
    const PdfWallLayerService service;
    // The texts are UTF-8 and hold Estonian letters, so they are decoded explicitly.
    for (const BuildCase& c : cases)
        expect_rows(c, service.build_from_text(QString::fromUtf8(c.text)));
}

// The material table is searched row by row, and the first row with a keyword in the text wins.
// Moving a row can therefore rename layers: "Vill ja KIPS" is Gypsum Board although the wool is
// named first.
TEST(LayerTextParser, MaterialTableOrderAndUnicodeCase)
{
    struct Case
    {
        const char* segment;
        const char* material;
    };
    // A material equal to its segment marks text that must give no layer. "5 Parkett 14 mm" has no
    // keyword either, but its item number keeps it, under its own text without number and
    // thickness.
    const std::vector<Case> cases = {
        {"1. concrete wall 200 mm",
         "Existing Substrate"},               // "concrete" of an earlier row shadows "concrete wall"
        {"kõnniteeplaat 80 mm", "OSB Board"}, // through "plaat"
        {"PUITLAASTPLAAT 12 mm", "OSB Board"},
        {"Puitsõrestik 50x100", "Wood Framing"},
        {"ÕHUVAHE 25 mm", "Vent Strip"},
        {"AUROTÕKE 0,2 mm", "AUROTÕKE 0,2 mm"}, // no keyword: a letter-led segment is skipped
        {"2 EPS 100 mm", "Mineral Wool"},
        {"3 CW75 samm 400", "Metal Framing CW75"},
        {"4) uw50 profile", "Metal Framing UW50"},
        {"5 Parkett 14 mm", "Parkett"},
        // The row decides, not where in the text its keyword stands.
        {"6. Vill ja KIPS 50 mm", "Gypsum Board"},
        {"7. mineraalVILL 50 mm", "Mineral Wool"},
        {"8 Soojustus, ÕHUVAHE 25 mm", "Mineral Wool"},
    };
    const WallLayerParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        const std::vector<LayerInfo> layers = parser.parse_layers(QString::fromUtf8(c.segment));
        // The string_view makes this compare the characters; two plain pointers would compare
        // addresses.
        if (std::string_view(c.material) == c.segment) {
            EXPECT_TRUE(layers.empty());
            continue;
        }
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].name, QString::fromUtf8(c.material));
        // The raw text keeps the item number that the name leaves out.
        EXPECT_EQ(layers[0].raw_text, QString::fromUtf8(c.segment));
    }
}

// Covers the capital "X" as a multiplier, the decimal comma, a spacing without a unit and a range
// with an en dash. Four lines give three layers because the last is joined to the one before.
TEST(LayerTextParser, LayerFieldsFromThePatterns)
{
    const WallLayerParser parser;
    const std::vector<LayerInfo> layers = parser.parse_layers(
        QStringLiteral("1. Kipsplaat 2X12,5 mm\n2. CW100 c/c 625\n3. Liiv 10 – 15 cm\n4. 18 mm"));
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0].layers, 2);
    EXPECT_DOUBLE_EQ(*layers[0].thickness_mm, 12.5);
    EXPECT_FALSE(layers[0].step_mm.has_value());
    EXPECT_EQ(layers[1].name, QStringLiteral("Metal Framing CW100"));
    EXPECT_DOUBLE_EQ(*layers[1].step_mm, 625.0);
    // The 625 belongs to the spacing and must not show up as a thickness as well.
    EXPECT_FALSE(layers[1].thickness_mm.has_value());
    // "4. 18 mm" is made only of digits, points, blanks and "m": a thickness line of the one before,
    // whose own centimetre range still comes first.
    EXPECT_EQ(layers[2].raw_text, QStringLiteral("3. Liiv 10 – 15 cm 4. 18 mm"));
    // The middle of 10 and 15 cm is 12.5 cm, so 125 mm; the joined 18 mm does not replace it.
    EXPECT_DOUBLE_EQ(*layers[2].thickness_mm, 125.0);
}

// A number taken as a spacing must not be read again as a thickness, even with "mm" behind it. A
// bare "k" counts only when it touches its number: "k600" is a spacing, but "K 600 mm" is a
// thickness of 600. The word "samm" may touch its number, but not stand inside "sammas" or
// "isamm".
TEST(LayerTextParser, SpacingsAreWordsOfTheirOwnAndNeverAThickness)
{
    struct Case
    {
        const char* segment;
        std::optional<double> thickness_mm;
        std::optional<double> step_mm;
    };
    const std::vector<Case> cases = {
        // The "K" of a word is no spacing keyword.
        {"1. Kipsplaat 12,5 mm", 12.5, std::nullopt},
        {"2. KIPS 2x12,5 mm", 12.5, std::nullopt},
        // A spacing with its unit stays a spacing; the figure before it is no thickness either.
        {"2. Puitkarkass 50x150 c/c 600 mm", std::nullopt, 600.0},
        {"3. steel stud C100 @600 mm", std::nullopt, 600.0},
        {"4. Puitkarkass 45x145 samm 600 mm + 150 mm vill", std::nullopt, 600.0},
        // The bare "k" right before its number.
        {"5. Puitkarkass 50x150 k600", std::nullopt, 600.0},
        {"6. Puitkarkass 50x150 K 600 mm", 600.0, std::nullopt},
        // Keywords inside longer words.
        {"7. CW100 sammas 50 mm", 50.0, std::nullopt},
        {"8. CW100 isamm 400", std::nullopt, std::nullopt},
        {"9. CW100 tk600", std::nullopt, std::nullopt},
        {"10. CW50 samm600", std::nullopt, 600.0},
        // Caseless as Unicode has it, where the long s is an "s".
        {"11. CW50 \u017Famm 600", std::nullopt, 600.0},
        {"12. CW50 K600", std::nullopt, 600.0},
    };
    const WallLayerParser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segment);
        const std::vector<LayerInfo> layers = parser.parse_layers(QString::fromUtf8(c.segment));
        // Does not ask for exactly one layer, because the case with a plus sign gives two; only
        // the first is compared here.
        ASSERT_FALSE(layers.empty());
        // Compares the optionals as a whole, so a value where none is expected fails too.
        EXPECT_EQ(layers[0].thickness_mm, c.thickness_mm);
        EXPECT_EQ(layers[0].step_mm, c.step_mm);
    }
    // The wool after the "+" keeps its own thickness.
    const std::vector<LayerInfo> two =
        parser.parse_layers(QStringLiteral("4. Puitkarkass 45x145 samm 600 mm + 150 mm vill"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].thickness_mm, std::optional<double>(150.0));
}

// A thickness may be missing after bad input, but when present it must be finite and not negative.
// Zero is allowed.
TEST(LayerTextParser, BadInputNeverGivesANegativeOrEndlessThickness)
{
    const WallLayerParser parser;
    // 400 nines go beyond the largest double, about 1.8e308, so a plain conversion would end in
    // infinity.
    const QString huge = QString(400, QLatin1Char('9')) + QStringLiteral(" mm");
    // The escape \x01 ends at the "p" because that is no hex digit; a letter from a to f in its
    // place would become part of the escape.
    const QString controls = QStringLiteral("1. Kips\x01plaat 12 mm\x07");
    for (const QString& text :
         {QStringLiteral("-20 mm"), QStringLiteral("1e400 mm"), huge, controls, QStringLiteral("• 5 - 7 mm"),
          QStringLiteral("3 cm"), QStringLiteral("0 mm")}) {
        // Cut to 40 characters so that the long number does not flood the failure message.
        SCOPED_TRACE(text.left(40).toStdString());
        const std::vector<LayerInfo> layers = parser.parse_layers(text);
        // With no line before it to join, a lone thickness line still becomes a layer of its own.
        ASSERT_EQ(layers.size(), 1u);
        if (layers[0].thickness_mm) {
            EXPECT_TRUE(std::isfinite(*layers[0].thickness_mm));
            EXPECT_GE(*layers[0].thickness_mm, 0.0);
        }
    }
    // The minus is read as a dash and not as a sign.
    EXPECT_DOUBLE_EQ(*parser.parse_layers(QStringLiteral("-20 mm"))[0].thickness_mm, 20.0);
    // There is no exponent form: the digits right before the unit count, so "1e400" gives 400.
    EXPECT_DOUBLE_EQ(*parser.parse_layers(QStringLiteral("1e400 mm"))[0].thickness_mm, 400.0);
    EXPECT_DOUBLE_EQ(*parser.parse_layers(QStringLiteral("• 5 - 7 mm"))[0].thickness_mm, 6.0);
}

// No time is measured; the sizes are chosen so that work growing with the square of the input
// would show as a very slow run.
TEST(LayerTextParser, LargeTextsStayLinear)
{
    const WallLayerParser parser;
    QString lines;
    for (int i = 0; i < 100000; ++i)
        lines += QStringLiteral("%1. Kipsplaat 12,5 mm\n").arg(i + 1);
    EXPECT_EQ(parser.parse_layers(lines).size(), 100000u);

    // A hundred thousand thickness lines all join the first; a megabyte of digits is one segment.
    QString joined = QStringLiteral("Liiv\n");
    for (int i = 0; i < 100000; ++i)
        joined += QStringLiteral("20 mm\n");
    const auto sand = parser.parse_layers(joined);
    ASSERT_EQ(sand.size(), 1u);
    // The first thickness counts, and the many joined ones are neither added up nor allowed to
    // replace it.
    EXPECT_DOUBLE_EQ(*sand[0].thickness_mm, 20.0);
    const QString digits = QString(1000000, QLatin1Char('7'));
    EXPECT_EQ(parser.parse_layers(digits).size(), 1u);
}

} // namespace
} // namespace kelvoran
