// Construction tables read from the words of a drawing region: codes and their columns, lines,
// layers with their thicknesses and spacings, the template of a column, the review and the hand-over
// into the template library.
#include "kelvoran/auto/construction_import.h"
#include "kelvoran/base/json_io.h"
#include "kelvoran/codes/units.h"
#include "kelvoran/templates/construction_book.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelvoran {
namespace {

// Decoding as UTF-8 turns a precomposed letter such as "ä" into one QChar, and word() and
// centred() rely on that count for their box widths. A Latin-1 reading would give two characters
// for it and shift the boxes.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList lines_of(std::initializer_list<const char*> texts)
{
    QStringList lines;
    for (const char* text : texts)
        lines << u(text);
    return lines;
}

// A word of the given text whose box starts at (x, y), 6 points per character wide, 8 high.
PdfWord word(const char* text, double x, double y)
{
    // The width comes from the decoded text, not from its bytes: "Välissein" is 9 characters, so
    // its box is 54 points wide.
    const QString t = u(text);
    return PdfWord{x, y, x + 6.0 * static_cast<double>(t.size()), y + 8.0, t};
}

// A word centred on cx.
PdfWord centred(const char* text, double cx, double y)
{
    const QString t = u(text);
    // Half of 6 points per character, so the middle of the box falls on cx again: "VS-1" at cx 100
    // spans 88 to 112. The column tests compare centres exactly and depend on this.
    const double half = 3.0 * static_cast<double>(t.size());
    return PdfWord{cx - half, y, cx + half, y + 8.0, t};
}

// Expected units are taken from the same table that services() hands to the reader, so the tests
// check which item type a row was given and not how the unit label is spelled.
QString metric_unit(const QString& type)
{
    return default_unit_label_for_system(QStringLiteral("metric"), type);
}

// The unit a row should carry: "tk" as it is, else the metric unit of that item type.
QString expected_unit(const char* kind)
{
    // "tk" is the unit of a layer counted by its spacing and is no item type, so it must not go
    // through the unit table.
    const QString k = QString::fromUtf8(kind);
    return k == QLatin1String("tk") ? k : metric_unit(k);
}

// Only the unit lookup and the classification are filled in. code_meta_for_code stays unset, and a
// test that wants category and group data assigns it on its own copy.
AutoTemplateServices services(QString classification = QStringLiteral("EVS"))
{
    AutoTemplateServices s;
    s.default_unit_for_type = metric_unit;
    s.classification = std::move(classification);
    return s;
}

Json make(const char* code, const QStringList& lines, const AutoTemplateServices& s = services())
{
    const std::optional<Json> made = auto_construction_template_from_lines(u(code), lines, s);
    // A refused column comes back as a null Json, for which is_object() is false; tests assert on
    // that or on the layer count before they look at fields.
    if (!made)
        return Json();
    return *made;
}

std::optional<double> parameter(const Json& sub, const char* key)
{
    // Anything but a number under the key reads as no value, so a layer without a thickness can be
    // told from one whose thickness is 0.
    const Json& value = member(member(sub, "parameters"), key);
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

void expect_parameter(const Json& sub, const char* key, std::optional<double> expected, const char* where)
{
    // Presence is compared before the value, so *expected is read only when it exists. The ASSERT
    // leaves this helper alone: the calling test carries on with its next parameter. It also needs
    // the helper to return void.
    const auto got = parameter(sub, key);
    ASSERT_EQ(got.has_value(), expected.has_value()) << where << " " << key;
    if (got) {
        EXPECT_NEAR(*got, *expected, 1e-12) << where << " " << key;
    }
}

// ---- Spacings and thicknesses ---------------------------------------------------------------------

TEST(ConstructionTableSpacing, WholeWordsAndTheBareKBeforeItsNumber)
{
    struct Case
    {
        // Each text is matched against a spacing in metres. A number without a unit counts as
        // millimetres, so "samm 600" gives 600 / 1000 = 0.6, while "60 cm" gives 0.6 and "2.5 m"
        // stays 2.5. A comma works as the decimal mark. "samm 0" gives no spacing at all, which
        // matters because a layer's amount is worked out as length / step.
        const char* text;
        std::optional<double> metres;
    };
    const std::vector<Case> cases = {
        {"step: 2.5 m", 2.5},
        {"vahe max 60 cm", 0.6},
        {"samm 600", 0.6},
        {"c/c 600 mm", 0.6},
        {"Puitkarkass 50x150 c/c 600 mm", 0.6},
        {"k600", 0.6},
        {"Roov k400", 0.4},
        {"jaotus = 1,2 m", 1.2},
        {"cc 450", 0.45},
        {"Samm kuni 300 mm", 0.3},
        // The keyword inside a longer word, or a "k" that starts a word, is no spacing.
        {"Kipsplaat 12,5 mm", std::nullopt},
        {"Akna pale krohv", std::nullopt},
        {"Vahelagi 220 mm", std::nullopt},
        {"Vaheõhk 600 mm", std::nullopt},
        {"Lõk600", std::nullopt},
        {"k 600", std::nullopt},
        {"samm 0", std::nullopt},
        {"samm", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = extract_step_m_from_text(u(c.text));
        // The ASSERT ends the test at the first row where only one side has a value; without it
        // the comparison below could read an empty optional.
        ASSERT_EQ(got.has_value(), c.metres.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.metres, 1e-12) << c.text;
        }
    }
}

TEST(ConstructionTableSpacing, NumbersBeyondADoubleGiveNoSpacing)
{
    // 400 nines lie far beyond the largest double, about 1.8e308. The expected answer is no
    // spacing, not an infinite one.
    const QString huge = QStringLiteral("samm ") + QString(400, QLatin1Char('9'));
    EXPECT_FALSE(extract_step_m_from_text(huge).has_value());
    // Eleven digits don't fit a 32-bit integer but are no trouble for a double: the result is
    // about 1e8 metres. There is no upper limit on plausibility at this size, only the demand that
    // the value is finite.
    const auto large = extract_step_m_from_text(QStringLiteral("samm 99999999999"));
    ASSERT_TRUE(large.has_value());
    EXPECT_TRUE(std::isfinite(*large));
    // The spacing expression is what a thickness is never read from.
    EXPECT_EQ(text_without_step(QStringLiteral("Puitkarkass 50x150 c/c 600 mm")).simplified(),
              QStringLiteral("Puitkarkass 50x150"));
    // A text without a spacing comes back unchanged, which is why this comparison does without
    // simplified(); the one above needs it because cutting a spacing out may leave blanks behind.
    EXPECT_EQ(text_without_step(QStringLiteral("Mineraalvill 150 mm")),
              QStringLiteral("Mineraalvill 150 mm"));
}

// ---- Codes and columns ----------------------------------------------------------------------------

TEST(ConstructionTableCodes, CandidatesPreferredFirstThenGeneral)
{
    struct Case
    {
        // Codes come out in upper case with hyphens, underscores, blanks and brackets removed. The
        // general pattern counts only if no preferred code is found: X12 is dropped beside AK-10
        // but taken beside "12" and "Sein". ABCDEF1, with six letters, and the bare number 1234
        // are no codes under either pattern.
        std::vector<const char*> texts;
        std::vector<const char*> codes;
    };
    const std::vector<Case> cases = {
        {{"VS-1", "Välissein", "150"}, {"VS1"}},
        {{"AK-10", "X12"}, {"AK10"}},
        {{"X12", "12", "Sein"}, {"X12"}},
        {{"põ_3", "pv2a"}, {"PÕ3", "PV2A"}},
        {{"(KVS-4)", "kat 1"}, {"KVS4", "KAT1"}},
        {{"ABCDEF1", "1234", "mm"}, {}},
        {{"LAE12B", "B1A200"}, {"LAE12B", "B1A200"}},
    };
    for (const Case& c : cases) {
        std::vector<PdfWord> words;
        double x = 0.0;
        for (const char* text : c.texts) {
            words.push_back(word(text, x, 10.0));
            // A step of 100 points keeps the boxes apart, since the longest text here is 54 points
            // wide. With one common top, the expected codes are simply in the order of the texts.
            x += 100.0;
        }
        std::vector<QString> got;
        for (const CodeCandidate& candidate : auto_construction_code_candidates_from_words(words))
            got.push_back(candidate.code);
        std::vector<QString> expected;
        for (const char* code : c.codes)
            expected.push_back(u(code));
        // The first text labels a failure, so a row needs at least one text.
        EXPECT_EQ(got, expected) << c.texts.front();
    }
}

TEST(ConstructionTableCodes, DuplicatesByGapOrCodeAndColumnsSplitAtMidpoints)
{
    // 'VS-1' and 'VS1' under 16 points apart head one column.
    const auto near = dedupe_auto_construction_code_candidates(auto_construction_code_candidates_from_words(
        {centred("VS-1", 100.0, 0.0), centred("VS1", 110.0, 20.0)}));
    ASSERT_EQ(near.size(), 1u);
    EXPECT_EQ(near[0].code, QStringLiteral("VS1"));
    // The leftmost candidate is kept as it stands: the centre remains 100, not the mean of 100 and
    // 110.
    EXPECT_DOUBLE_EQ(near[0].center_x, 100.0);

    // The same code far away is still one column; sorted by x first.
    const auto same = dedupe_auto_construction_code_candidates(
        {{300.0, QStringLiteral("VS2")}, {100.0, QStringLiteral("VS1")}, {200.0, QStringLiteral("VS1")}});
    // Sorting comes before dropping, so of the two VS1 the one at 100 survives and the one at 200
    // goes, although they are 100 points apart and well past the gap limit.
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0], (CodeCandidate{100.0, QStringLiteral("VS1")}));
    EXPECT_EQ(same[1], (CodeCandidate{300.0, QStringLiteral("VS2")}));

    // 'VS-1' and 'VS-2' 20 points apart make two columns split at the midpoint of their centres.
    const auto two = dedupe_auto_construction_code_candidates(auto_construction_code_candidates_from_words(
        {centred("VS-1", 100.0, 0.0), centred("VS-2", 120.0, 0.0)}));
    ASSERT_EQ(two.size(), 2u);
    // The outer edges are those of the region, 50 and 400, and the inner one is (100 + 120) / 2 =
    // 110. The end of one column is the start of the next, with no gap between them.
    const auto bounds = auto_construction_column_bounds(50.0, 400.0, {two[0].center_x, two[1].center_x});
    ASSERT_EQ(bounds.size(), 2u);
    EXPECT_DOUBLE_EQ(bounds[0].first, 50.0);
    EXPECT_DOUBLE_EQ(bounds[0].second, 110.0);
    EXPECT_DOUBLE_EQ(bounds[1].first, 110.0);
    EXPECT_DOUBLE_EQ(bounds[1].second, 400.0);

    // The middle column touches neither region edge: it runs from (10 + 40) / 2 = 25 to (40 + 80)
    // / 2 = 60. Without centres there are no columns, not one column across the whole region.
    const auto three = auto_construction_column_bounds(0.0, 90.0, {10.0, 40.0, 80.0});
    ASSERT_EQ(three.size(), 3u);
    EXPECT_DOUBLE_EQ(three[1].first, 25.0);
    EXPECT_DOUBLE_EQ(three[1].second, 60.0);
    EXPECT_TRUE(auto_construction_column_bounds(0.0, 10.0, {}).empty());
}

TEST(ConstructionTableCodes, WordsWithoutAPositionHeadNoColumn)
{
    // A NaN compares false with everything, so one such centre would break the ordering that
    // sorting by x needs. Infinite centres would spoil the midpoints in the same way.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<PdfWord> words = {centred("VS-1", 100.0, 0.0),
                                  {nan, 0.0, nan, 8.0, QStringLiteral("VS-2")},
                                  {inf, 0.0, inf, 8.0, QStringLiteral("VS-3")},
                                  centred("VS-4", 300.0, 0.0)};
    const auto found = auto_construction_code_candidates_from_words(words);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].code, QStringLiteral("VS1"));
    EXPECT_EQ(found[1].code, QStringLiteral("VS4"));
    // The duplicate filter is called with a hand-made list, so it has to drop non-finite centres
    // itself and can't lean on the candidate search having done it.
    const auto kept = dedupe_auto_construction_code_candidates(
        {{nan, QStringLiteral("VS2")}, {200.0, QStringLiteral("VS5")}, {-inf, QStringLiteral("VS6")}});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].code, QStringLiteral("VS5"));
}

TEST(ConstructionTableLines, WordsGroupedByRoundedTopsLeftToRight)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Tops 6 and 10 both round to key 2 (1.5 and 2.5 to even); 2 rounds to 0, with the word whose
    // top is no number; 14 is key 4 (3.5 to even).
    const std::vector<PdfWord> words = {
        word("world", 60.0, 10.0),
        word("hello", 0.0, 6.0),
        word("  ", 30.0, 6.0),
        word("top", 50.0, 2.0),
        {5.0, nan, 20.0, 8.0, QStringLiteral("first")},
        word("next  line", 0.0, 14.0),
    };
    // The words are listed out of order on purpose. "hello" and "world" have tops 4 points apart
    // yet share a key, and x then puts "hello" first; "first" at x 5 precedes "top" at x 50. The
    // blank word adds nothing, and the double blank inside "next  line" shrinks to one.
    EXPECT_EQ(auto_construction_lines_from_words(words), lines_of({"first top", "hello world", "next line"}));
    // A region with only blank words gives no line, not one empty line.
    EXPECT_TRUE(auto_construction_lines_from_words({word(" ", 0.0, 0.0)}).isEmpty());
}

// ---- Layers ---------------------------------------------------------------------------------------

TEST(ConstructionTableLayers, WrappedLinesJoinedUnderTheirMarker)
{
    struct Case
    {
        // A line opens a new layer only when its number or letter mark is followed by a blank:
        // "b)Liim" is joined to the layer before it, and so is "c/c 600 mm". A first line without
        // a mark still opens a layer, as nothing precedes it. Blank lines are skipped.
        std::vector<const char*> lines;
        std::vector<const char*> layers;
    };
    const std::vector<Case> cases = {
        {{"1. Kipsplaat 12,5 mm", "2. Puitkarkass 50x150", "c/c 600 mm", "3. Mineraalvill 150 mm"},
         {"1. Kipsplaat 12,5 mm", "2. Puitkarkass 50x150 c/c 600 mm", "3. Mineraalvill 150 mm"}},
        {{"continued  first", "a) Krohv", "Ä) Värv", "b)Liim"},
         {"continued first", "a) Krohv", "Ä) Värv b)Liim"}},
        {{"12.5 mm kipsplaat", "  ", "1) Teine"}, {"12.5 mm kipsplaat", "1) Teine"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QStringList lines;
        for (const char* line : c.lines)
            lines << u(line);
        QStringList expected;
        for (const char* layer : c.layers)
            expected << u(layer);
        EXPECT_EQ(merge_auto_construction_layer_lines(lines), expected);
    }
}

// The table's own example: a spacing word is a whole word, "k" counts only right before its number,
// and a spacing is no thickness.
TEST(ConstructionTableTemplate, WallColumnWithThreeLayers)
{
    const Json t = make("vs-1", lines_of({"VS-1 Välissein", "1. Kipsplaat 12,5 mm", "2. Puitkarkass 50x150",
                                          "c/c 600 mm", "k600", "3. Mineraalvill 150 mm"}));
    ASSERT_TRUE(t.is_object());
    EXPECT_EQ(json_string(t, "name"), u("VS-1 Välissein"));
    EXPECT_EQ(json_string(t, "type"), QStringLiteral("Wall"));
    EXPECT_EQ(json_string(t, "unit"), metric_unit(QStringLiteral("Wall")));
    // The code is put in upper case but keeps its hyphen here, unlike the candidates found in
    // words, which lose it: "vs-1" is stored as "VS-1". All three fields carry the same text.
    for (const char* key : {"standard_code", "evs_class", "evs_code"})
        EXPECT_EQ(json_string(t, key), QStringLiteral("VS-1")) << key;
    const Json& subs = t["subcomponents"];
    ASSERT_EQ(subs.size(), 3u);

    struct Layer
    {
        // Three layers show the main choices. "12,5 mm" is 0.0125 m, and a thickness without a
        // spacing gives a volume. In the frame layer "50x150" has no unit directly behind a
        // thickness and "600 mm" belongs to the spacing, so it has a step of 0.6, no thickness,
        // and is counted in "tk".
        const char* name;
        const char* method;
        const char* unit;
        std::optional<double> thickness;
        std::optional<double> step;
    };
    const std::vector<Layer> layers = {
        {"Kipsplaat 12,5 mm", "area*thickness", "Volume", 0.0125, std::nullopt},
        {"Puitkarkass 50x150 c/c 600 mm", "length / step", "tk", std::nullopt, 0.6},
        {"Mineraalvill 150 mm", "area*thickness", "Volume", 0.15, std::nullopt},
    };
    // The size was asserted to be three above, so subs[i] stays within the array for each expected
    // layer.
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& want = layers[i];
        const Json& sub = subs[i];
        EXPECT_EQ(json_string(sub, "name"), u(want.name)) << i;
        EXPECT_EQ(json_string(sub, "calculation_method"), u(want.method)) << i;
        EXPECT_EQ(json_string(sub, "unit"), expected_unit(want.unit)) << i;
        EXPECT_EQ(json_string(sub, "footprint_mode"), QStringLiteral("all")) << i;
        EXPECT_EQ(member(sub, "include_in_package"), Json(false)) << i;
        expect_parameter(sub, "thickness", want.thickness, want.name);
        expect_parameter(sub, "step", want.step, want.name);
    }
}

// Name, tool and layer count are checked together, because all three depend on where the code line
// is found among the lines of the column.
TEST(ConstructionTableTemplate, NamesCodeLinesAndTools)
{
    struct Case
    {
        const char* code;
        std::vector<const char*> lines;
        const char* name;
        const char* tool;
        // Zero is a valid count: a column with a code but no layers still gives a template, with
        // an empty list of subcomponents.
        int layers;
    };
    // The length limit can be seen in two rows: "Lühike" has six characters and becomes the name,
    // while "Katus" has five and is passed over, so the code KL1 stands in. In the X9 row "Pikk
    // nimi" is long enough, but it is the fifth line and is not reached.
    const std::vector<Case> cases = {
        // Header lines and lines of five characters or fewer are no name.
        {"VS1", {"NIMETUS", "Välissein tüüp 1", "VS-1", "1. Krohv 10 mm"}, "Välissein tüüp 1", "Wall", 1},
        {"PO2", {"TÄHIS", "Lühike", "PO-2", "1. Parkett 14 mm"}, "Lühike", "Area", 1},
        {"PO2", {"Tahis PO-2", "1. Parkett 14 mm"}, "PO2", "Area", 1},
        // The code line is found with its blanks and marks dropped.
        {"AK10", {"AK 10 Aknad", "1. Aknalaud 300 mm", "2. Sillus"}, "AK 10 Aknad", "Area", 2},
        // Without a code line the first four lines are searched for a name and every line for layers.
        {"X12",
         {"Lagi", "Vahelagi", "1. Betoon 200 mm", "2. Tasandus 30 mm", "3. Plaat 10 mm"},
         "Vahelagi",
         "Area",
         3},
        {"KL1", {"ab", "cd", "ef", "gh", "Katus", "kl-1"}, "KL1", "Area", 0},
        {"X9", {"ab", "cd", "ef", "gh", "Pikk nimi"}, "X9", "Area", 0},
        // "sein", "vs", "kvs" or "wall" anywhere in the name or code makes a wall.
        {"PV3", {"Tuletõkkesein", "PV-3", "1. Plaat 15 mm"}, "Tuletõkkesein", "Wall", 1},
        {"X7", {"Partition WALL", "X7"}, "Partition WALL", "Wall", 0},
        {"KVS2", {"Kelder", "KVS-2", "1. Betoon 200 mm"}, "Kelder", "Wall", 1},
        // The layer lines come after the code line; without any, every line with a millimetre figure.
        {"UK1", {"Uks 900 mm", "UK-1", "Värv"}, "Uks 900 mm", "Area", 1},
        {"LA1",
         {"Lagi", "LA-1", "Konstruktsioon vt. joonis", "Viimistlus: värv", "muu tekst"},
         "LA1",
         "Area",
         1},
    };
    for (const Case& c : cases) {
        QStringList lines;
        for (const char* line : c.lines)
            lines << u(line);
        const Json t = make(c.code, lines);
        ASSERT_TRUE(t.is_object()) << c.code;
        EXPECT_EQ(json_string(t, "name"), u(c.name)) << c.code;
        EXPECT_EQ(json_string(t, "type"), u(c.tool)) << c.code;
        EXPECT_EQ(json_string(t, "unit"), metric_unit(u(c.tool))) << c.code;
        EXPECT_EQ(static_cast<int>(t["subcomponents"].size()), c.layers) << c.code;
    }
    // A code of blanks only gives no template, even though the lines themselves hold a code.
    EXPECT_FALSE(auto_construction_template_from_lines(QStringLiteral("  "), lines_of({"VS-1"}), services()));
}

TEST(ConstructionTableTemplate, LayerMethodsByKeyword)
{
    struct Case
    {
        // Opening words are decided first: "Reveal board 12 mm" stays a reveal in the Linear unit
        // though it has a thickness, and the lintel with "samm 600" isn't turned into a count.
        // Next comes the spacing: "Roov 25 mm k400" is length / step and still records 0.025. Then
        // a thickness gives a volume, and what remains is an area. "0 mm" counts as no thickness.
        const char* line;
        const char* name;
        const char* method;
        const char* unit;
        std::optional<double> thickness;
    };
    const std::vector<Case> cases = {
        {"1. Akna pale krohv", "Akna pale krohv", "opening reveal", "Linear", std::nullopt},
        {"2. Reveal board 12 mm", "Reveal board 12 mm", "opening reveal", "Linear", 0.012},
        {"3. Sillus 150 mm", "Sillus 150 mm", "opening lintel", "Linear", 0.15},
        {"4. Steel lintel samm 600", "Steel lintel samm 600", "opening lintel", "Linear", std::nullopt},
        {"5. Aknalaud", "Aknalaud", "opening sill", "Linear", std::nullopt},
        {"6. Krohv", "Krohv", "area", "Area", std::nullopt},
        {"7. Plaat 0 mm", "Plaat 0 mm", "area", "Area", std::nullopt},
        {"8. - Liim; ", "Liim", "area", "Area", std::nullopt},
        // The item number's separator is never followed by a digit.
        {"12.5 mm kipsplaat", "12.5 mm kipsplaat", "area*thickness", "Volume", 0.0125},
        {"1. 12.5 mm kipsplaat", "12.5 mm kipsplaat", "area*thickness", "Volume", 0.0125},
        {"b) Roov 25 mm k400", "Roov 25 mm k400", "length / step", "tk", 0.025},
    };
    for (const Case& c : cases) {
        // The first line supplies the code and the name, so the line under test is the only one
        // left that can become a layer.
        const Json t = make("VS1", QStringList{QStringLiteral("VS1 Sein"), u(c.line)});
        ASSERT_EQ(t["subcomponents"].size(), 1u) << c.line;
        const Json& sub = t["subcomponents"][0];
        EXPECT_EQ(json_string(sub, "name"), u(c.name)) << c.line;
        EXPECT_EQ(json_string(sub, "calculation_method"), u(c.method)) << c.line;
        EXPECT_EQ(json_string(sub, "unit"), expected_unit(c.unit)) << c.line;
        expect_parameter(sub, "thickness", c.thickness, c.line);
    }
}

// Layers are compared after their marks are removed; otherwise "1.", "2." and "4." would keep the
// three plaster lines apart. The spelling met first is kept. "3. -" has nothing left once the mark
// and the dash are gone, so it gives no layer.
TEST(ConstructionTableTemplate, LayersDifferingInCaseAreOneAndEmptyOnesDropped)
{
    const Json t =
        make("VS1", lines_of({"VS1 Sein", "1. Krohv 10 mm", "2. KROHV 10 MM", "3. -", "4. krohv 10 mm"}));
    ASSERT_EQ(t["subcomponents"].size(), 1u);
    EXPECT_EQ(json_string(t["subcomponents"][0], "name"), QStringLiteral("Krohv 10 mm"));
}

TEST(ConstructionTableTemplate, RecordKeysCodePlaceAndMarks)
{
    // This lookup fills category and group but leaves the family fields empty, to show how a
    // partly answered lookup is completed.
    AutoTemplateServices s = services(QStringLiteral("EVS"));
    s.code_meta_for_code = [](const QString& code) {
        CodeMeta meta;
        meta.category_code = QStringLiteral("2");
        meta.group_code = QStringLiteral("24");
        meta.category = QStringLiteral("2 - Hoone");
        meta.group = QStringLiteral("24 - Seinad");
        meta.standard_code = code;
        return meta;
    };
    const Json t = make("vs1", lines_of({"VS1 Sein", "1. Krohv 10 mm"}), s);
    // The keys are gathered in the order in which the record stores them, so the test fixes their
    // order as well as their presence. A key added to the template must be added to this list at
    // the same place.
    std::vector<std::string> keys;
    for (auto it = t.begin(); it != t.end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> order = {
        "category", "group",         "family",     "user_group",  "auto_generated", "source",
        "standard", "category_code", "group_code", "family_code", "standard_code",  "evs_class",
        "evs_code", "name",          "type",       "unit",        "description",    "subcomponents"};
    EXPECT_EQ(keys, order);
    EXPECT_EQ(json_string(t, "category"), QStringLiteral("2 - Hoone"));
    EXPECT_EQ(json_string(t, "group"), QStringLiteral("24 - Seinad"));
    // The family level is missing: the code stands in.
    EXPECT_EQ(json_string(t, "family"), QStringLiteral("VS1"));
    EXPECT_EQ(json_string(t, "category_code"), QStringLiteral("2"));
    // Only the family label gets the code as a substitute; family_code stays empty, so it doesn't
    // claim a place in the classification.
    EXPECT_EQ(json_string(t, "family_code"), QString());
    EXPECT_EQ(json_string(t, "user_group"), QStringLiteral("Auto"));
    EXPECT_EQ(t["auto_generated"], Json(true));
    EXPECT_EQ(json_string(t, "source"), QStringLiteral("auto"));
    EXPECT_EQ(json_string(t, "standard"), QStringLiteral("EVS"));
    EXPECT_EQ(json_string(t, "description"), QStringLiteral("Auto-generated from PDF construction table"));
    EXPECT_TRUE(_is_auto_generated_type(t));

    // A failing lookup counts as an empty answer.
    s.code_meta_for_code = [](const QString&) -> CodeMeta { throw std::runtime_error("no tree"); };
    // The exception must not leave the reader: a template is still made, with "Auto" and "Auto
    // generated" for category and group and the code for the family. The earlier template t was
    // finished before the lookup was replaced.
    const Json fallback = make("X12", lines_of({"Põrand", "X12"}), s);
    EXPECT_EQ(json_string(fallback, "category"), QStringLiteral("Auto"));
    EXPECT_EQ(json_string(fallback, "group"), QStringLiteral("Auto generated"));
    EXPECT_EQ(json_string(fallback, "family"), QStringLiteral("X12"));
}

// ---- The whole reader -----------------------------------------------------------------------------

TEST(ConstructionTableReader, TwoColumnsOfATable)
{
    // Two columns side by side; "Plaat" sits exactly on the midpoint (x centre 200) and belongs to
    // both.
    std::vector<PdfWord> words = {
        centred("VS-1", 100.0, 100.0),
        centred("Välissein", 100.0, 90.0),
        centred("1.", 70.0, 122.0),
        word("Krohv", 80.0, 122.0),
        word("10", 112.0, 122.0),
        word("mm", 126.0, 122.0),
        centred("VS-2", 300.0, 100.0),
        centred("Siesein", 300.0, 90.0),
        centred("1.", 270.0, 122.0),
        word("Betoon", 280.0, 122.0),
        word("200", 318.0, 122.0),
        word("mm", 338.0, 122.0),
        centred("2. Plaat 9 mm", 200.0, 140.0),
    };
    // The builder notes what it is given before it makes the template, so a failure shows whether
    // the words were split wrongly or the lines were misread afterwards.
    std::vector<std::pair<QString, QStringList>> seen;
    const auto templates = auto_construction_templates_from_words(
        words, 40.0, 400.0, [&seen](const QString& code, const QStringList& lines) -> std::optional<Json> {
            seen.emplace_back(code, lines);
            return auto_construction_template_from_lines(code, lines, services());
        });
    // The builder runs once for each column, from left to right. The codes meet at (100 + 300) / 2
    // = 200, so the columns span 40 to 200 and 200 to 400. Lines follow their tops, not the order
    // of the words: "Välissein" at 90 comes before "VS-1" at 100.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, QStringLiteral("VS1"));
    EXPECT_EQ(seen[0].second, lines_of({"Välissein", "VS-1", "1. Krohv 10 mm", "2. Plaat 9 mm"}));
    EXPECT_EQ(seen[1].first, QStringLiteral("VS2"));
    EXPECT_EQ(seen[1].second, lines_of({"Siesein", "VS-2", "1. Betoon 200 mm", "2. Plaat 9 mm"}));
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_EQ(json_string(templates[0], "name"), u("Välissein"));
    EXPECT_EQ(json_string(templates[1], "name"), u("Siesein"));
    // The shared "Plaat" line is a full layer in this column too, next to the concrete one.
    EXPECT_EQ(templates[1]["subcomponents"].size(), 2u);

    // A builder that gives nothing for a column leaves it out; no codes, no columns.
    const auto none = auto_construction_templates_from_words(
        words, 40.0, 400.0, [](const QString& code, const QStringList&) -> std::optional<Json> {
            // The builder sees the code without its hyphen, as "VS1", although the drawing has
            // "VS-1".
            if (code == QLatin1String("VS1"))
                return std::nullopt;
            return Json{{"name", "second"}};
        });
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(json_string(none[0], "name"), QStringLiteral("second"));
    // This builder would give a template for whatever column it gets, so the empty result proves
    // that no column was formed.
    EXPECT_TRUE(auto_construction_templates_from_words({word("Plain", 0, 0), word("text", 40, 0)}, 0.0, 100.0,
                                                       [](const QString&, const QStringList&) {
                                                           return std::optional<Json>(Json{{"name", "x"}});
                                                       })
                    .empty());
}

// ---- Review and hand-over -------------------------------------------------------------------------

TEST(ConstructionTableReview, EditsOfCodeNameAndToolAndRefusedTools)
{
    const Json t = make("VS1", lines_of({"VS1 Välissein", "1. Krohv 10 mm", "2. Plaat 12 mm"}));
    // A new row starts out selected and shows the template's own values. Its sublayers field is
    // the number of subcomponents.
    const AutoConstructionReviewRow shown = auto_construction_review_row(t);
    EXPECT_TRUE(shown.use);
    EXPECT_EQ(shown.code, QStringLiteral("VS1"));
    EXPECT_EQ(shown.name, u("VS1 Välissein"));
    EXPECT_EQ(shown.tool, QStringLiteral("Wall"));
    EXPECT_EQ(shown.sublayers, 2);

    AutoConstructionReviewRow edit = shown;
    edit.code = QStringLiteral("  PO-1 ");
    edit.name = QStringLiteral(" Floor ");
    edit.tool = QStringLiteral(" area");
    // The layer count in a row is for display. Setting it to 9 changes nothing: the reviewed
    // template still has its 2 subcomponents.
    edit.sublayers = 9;
    const auto reviewed = reviewed_auto_construction_template(t, edit, metric_unit);
    ASSERT_TRUE(reviewed);
    for (const char* key : {"standard_code", "evs_class", "evs_code"})
        EXPECT_EQ(json_string(*reviewed, key), QStringLiteral("PO-1")) << key;
    EXPECT_EQ(json_string(*reviewed, "name"), QStringLiteral("Floor"));
    EXPECT_EQ(json_string(*reviewed, "type"), QStringLiteral("Area"));
    EXPECT_EQ(json_string(*reviewed, "unit"), metric_unit(QStringLiteral("Area")));
    EXPECT_EQ((*reviewed)["subcomponents"].size(), 2u);
    // Changing the code to PO-1 rewrites the three code fields but not the family, which keeps its
    // value from the original template.
    EXPECT_EQ(json_string(*reviewed, "family"), json_string(t, "family"));

    // A tool must match a whole name, though case doesn't matter, and the answer is the display
    // spelling: "finish layer" gives "Finish Layer". "Wal" is refused, so the start of a name is
    // not enough.
    struct ToolCase
    {
        const char* text;
        std::optional<const char*> tool;
    };
    const std::vector<ToolCase> tools = {{"Linear", "Linear"},
                                         {"finish layer", "Finish Layer"},
                                         {"BUDGET QUANTITY", "Budget Quantity"},
                                         {"Hammer", std::nullopt},
                                         {"", std::nullopt},
                                         {"Wal", std::nullopt}};
    for (const ToolCase& c : tools) {
        const auto got = review_display_tool(u(c.text));
        ASSERT_EQ(got.has_value(), c.tool.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(*got, u(*c.tool));
        }
        // An unknown tool refuses the whole row: the result is empty, and the template doesn't
        // quietly fall back to its former type.
        AutoConstructionReviewRow row = shown;
        row.tool = u(c.text);
        EXPECT_EQ(reviewed_auto_construction_template(t, row, metric_unit).has_value(), c.tool.has_value())
            << c.text;
    }
    {
        // The unit has to follow the chosen tool; keeping the one from the Wall template would
        // leave type and unit in disagreement.
        AutoConstructionReviewRow linear = shown;
        linear.tool = QStringLiteral("Linear");
        EXPECT_EQ(json_string(*reviewed_auto_construction_template(t, linear, metric_unit), "unit"),
                  metric_unit(QStringLiteral("Linear")));
    }
}

TEST(ConstructionTableReview, HandOverAppendsCountsKeptRowsAndKeepsDuplicates)
{
    std::vector<Json> library = default_construction_types();
    const Json a = make("VS1", lines_of({"VS1 Välissein", "1. Krohv 10 mm"}));
    Json nameless = make("VS2", lines_of({"VS2 Sein"}));
    // The name is emptied by hand because the reader falls back to the code when it finds no name,
    // so make() wouldn't produce this case.
    nameless["name"] = "";
    // The return value counts the templates added, not those offered: of the two, the nameless one
    // is left out.
    EXPECT_EQ(append_auto_construction_templates(library, {a, nameless}), 1);
    // The default library holds four types, so the first appended template sits at index 4, after
    // them.
    ASSERT_EQ(library.size(), 5u);
    EXPECT_EQ(json_string(library[4], "name"), u("VS1 Välissein"));
    EXPECT_TRUE(_is_auto_generated_type(library[4]));
    EXPECT_EQ(library[4]["subcomponents"].size(), 1u);
    // The same table twice is there twice.
    EXPECT_EQ(append_auto_construction_templates(library, {a}), 1);
    ASSERT_EQ(library.size(), 6u);
    // Equal keys show that appending doesn't look for an existing entry; code that looks types up
    // by this key has to expect more than one match.
    EXPECT_EQ(construction_type_key(library[4]), construction_type_key(library[5]));
    EXPECT_EQ(append_auto_construction_templates(library, {}), 0);
    EXPECT_EQ(library.size(), 6u);
}

} // namespace
} // namespace kelvoran
