// Room label text on the worked examples: cleaning, printed areas, area words, schedule codes, area
// spans split from their units, schedule tables and their codes on the plan, the nearest printed
// area, item names, room-name tests and the palette.

#include "kelvoran/auto/room_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvoran {
namespace {

// Corners come in the order left, top, right, bottom, then the text. y grows downwards, so the
// rows of the schedule further below have larger y values than its header. The fields are set by
// name, so the helper does not depend on their order in PdfWord.
PdfWord word(double x0, double y0, double x1, double y1, const QString& text)
{
    PdfWord w;
    w.x0 = x0;
    w.y0 = y0;
    w.x1 = x1;
    w.y1 = y1;
    w.text = text;
    return w;
}

// Cleaning works on the ends and on the spaces: punctuation goes from both edges, a run of blanks,
// tabs and line ends becomes one space, and a mark between letters stays, as in "a-b". A label of
// nothing but marks comes back empty.
TEST(RoomText, CleanLabel)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("Tuba:"), QStringLiteral("Tuba")},
        {QStringLiteral("- WC -"), QStringLiteral("WC")},
        {QStringLiteral("  Magamis \t\n tuba  "), QStringLiteral("Magamis tuba")},
        {QStringLiteral("._ Köök ,:"), QStringLiteral("Köök")},
        {QStringLiteral("::"), QString()},
        {QString(), QString()},
        {QStringLiteral("a-b"), QStringLiteral("a-b")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(clean_room_label(in), out) << in.toStdString();
}

// Both parsers read the same text, and in this table no text satisfies both: a number with its
// unit is a printed area, and a number standing alone is an area word. An area word is what later
// gets paired with a unit printed as a separate word.
TEST(RoomText, PrintedAreaAndAreaWords)
{
    struct Case
    {
        QString text;
        // What printed_area_from_text must give; an empty optional means that it must find
        // nothing.
        std::optional<double> area;
        // The same for number_from_area_word.
        std::optional<double> word;
    };
    // The edges to keep: "7 m 3 m2" gives 3, because a plain "m" is a length and not the unit.
    // 1500 m2 is accepted here, and the ceiling of 1000 shows only when spans are built from
    // words. An area word has at most three digits before the separator, so "1234" fails; three
    // decimals ("1,234") or none after the separator ("12.") fail too.
    const std::vector<Case> cases = {
        {QStringLiteral("12,5 m²"), 12.5, std::nullopt},
        {QStringLiteral("12.5m2"), 12.5, std::nullopt},
        {QStringLiteral("Tuba 12,5 M 2"), 12.5, std::nullopt},
        {QStringLiteral("m²"), std::nullopt, std::nullopt},
        {QStringLiteral("1500 m2"), 1500.0, std::nullopt},
        {QStringLiteral("7 m 3 m2"), 3.0, std::nullopt},
        {QStringLiteral("12,5"), std::nullopt, 12.5},
        {QStringLiteral(" 7 "), std::nullopt, 7.0},
        {QStringLiteral("999.99"), std::nullopt, 999.99},
        {QStringLiteral("1234"), std::nullopt, std::nullopt},
        {QStringLiteral("1,234"), std::nullopt, std::nullopt},
        {QStringLiteral("12."), std::nullopt, std::nullopt},
        {QStringLiteral("abc"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto area = printed_area_from_text(c.text);
        // Presence is compared first and ends the test on a mismatch, so the dereferences of both
        // optionals below always have a value.
        ASSERT_EQ(area.has_value(), c.area.has_value()) << c.text.toStdString();
        if (area) {
            EXPECT_DOUBLE_EQ(*area, *c.area) << c.text.toStdString();
        }
        const auto number = number_from_area_word(c.text);
        ASSERT_EQ(number.has_value(), c.word.has_value()) << c.text.toStdString();
        if (number) {
            EXPECT_DOUBLE_EQ(*number, *c.word) << c.text.toStdString();
        }
    }
}

// Digits alone need exactly three: "12" and "1012" are refused and "101" passes. Letters before
// the digits are limited as well, since "WC1" passes and "ABCDE1" does not, and "K-1012" shows
// that the digits after a dash are bounded too. " 101: " passes, so the edges are cleaned before
// the test.
TEST(RoomText, ScheduleCodes)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {QStringLiteral("101"), true},    {QStringLiteral("L12"), true},    {QStringLiteral("l1_12"), true},
        {QStringLiteral("2A-05"), true},  {QStringLiteral("WC1"), true},    {QStringLiteral("K-101"), true},
        {QStringLiteral("K1-12"), true},  {QStringLiteral("Õ-12"), true},   {QStringLiteral("1012"), false},
        {QStringLiteral("ABCDE1"), false}, {QStringLiteral("K-1012"), false}, {QStringLiteral("WC"), false},
        {QString(), false},               {QStringLiteral("12"), false},    {QStringLiteral(" 101: "), true},
    };
    for (const auto& [text, is_code] : cases)
        EXPECT_EQ(is_room_schedule_code(text), is_code) << text.toStdString();
}

TEST(RoomText, AreaSpansFromWords)
{
    struct Case
    {
        const char* what;
        std::vector<PdfWord> words;
        // The expected areas in the order the spans come back; an empty list means that no span
        // may be made.
        std::vector<double> areas;
    };
    // A number joins the unit to its right on the same row. In "nearest of three" the unit starts
    // at 124: 15 ends at 110, a gap of 14, while 30 ends at 80, a gap of 44, and "x" is no number,
    // so 15 wins. In "too far" the gap is 104. For the repeated place, 12,5 and 12,52 lie 0.2
    // apart and count as one area, the first.
    const std::vector<Case> cases = {
        {"number 4 units before its unit",
         {word(100, 100, 120, 110, QStringLiteral("24,8")), word(124, 100, 136, 110, QStringLiteral("m²"))},
         {24.8}},
        {"0,2 is dropped", {word(100, 100, 120, 110, QStringLiteral("0,2")), word(124, 100, 136, 110, QStringLiteral("m²"))}, {}},
        {"four digits are no area word",
         {word(100, 100, 120, 110, QStringLiteral("1000")), word(124, 100, 136, 110, QStringLiteral("m2"))},
         {}},
        {"1000 in one word is kept", {word(100, 100, 130, 110, QStringLiteral("1000m2"))}, {1000.0}},
        {"above 1000 in one word is dropped", {word(100, 100, 130, 110, QStringLiteral("1000,5m2"))}, {}},
        {"too far before the unit",
         {word(10, 100, 20, 110, QStringLiteral("12")), word(124, 100, 136, 110, QStringLiteral("m²"))},
         {}},
        {"other row", {word(100, 130, 120, 140, QStringLiteral("12")), word(124, 100, 136, 110, QStringLiteral("m²"))}, {}},
        {"nearest of three before wins",
         {word(60, 100, 80, 110, QStringLiteral("30")), word(90, 100, 110, 110, QStringLiteral("15")),
          word(112, 100, 122, 110, QStringLiteral("x")), word(124, 100, 136, 110, QStringLiteral("m2"))},
         {15.0}},
        {"the unit's own number before neighbours",
         {word(100, 100, 122, 110, QStringLiteral("8")), word(122, 100, 140, 110, QStringLiteral("9,5m²"))},
         {9.5}},
        {"same place and value once",
         {word(100, 100, 120, 110, QStringLiteral("12,5")), word(124, 100, 136, 110, QStringLiteral("m²")),
          word(100.2, 100, 120, 110, QStringLiteral("12,52")), word(124, 100, 136, 110, QStringLiteral("m²"))},
         {12.5}},
        {"words out of order on the row",
         {word(124, 100, 136, 110, QStringLiteral("m²")), word(100, 100, 120, 110, QStringLiteral("6"))},
         {6.0}},
        {"non-finite boxes are skipped",
         {word(std::nan(""), 100, 120, 110, QStringLiteral("12")), word(124, 100, 136, 110, QStringLiteral("m²"))},
         {}},
    };
    for (const Case& c : cases) {
        const auto spans = room_area_spans_from_words(c.words);
        // Must stop the test when the counts differ, because the loop indexes both lists by the
        // size of one.
        ASSERT_EQ(spans.size(), c.areas.size()) << c.what;
        for (std::size_t i = 0; i < spans.size(); ++i)
            EXPECT_NEAR(spans[i].area, c.areas[i], 1e-9) << c.what;
    }
    // A pair of words gets a text built anew, "24,8" becoming "24.8 m²" with a point and one
    // space, and a box joining both words: x from 100, where the number starts, to 136, where the
    // unit ends.
    const auto spans = room_area_spans_from_words(cases[0].words);
    EXPECT_EQ(spans[0].text, QStringLiteral("24.8 m²"));
    EXPECT_EQ(spans[0].bbox, (PdfRect{100, 100, 136, 110}));
}

// A schedule at the right of a plan, and its codes printed in the rooms.
std::vector<PdfWord> schedule_page()
{
    // Columns start near x = 400, 440 and 540, and rows are 20 apart under the header at y = 50.
    // Only 101 and 102 are to become entries: 103 is named Korter, a word the room-name test below
    // also refuses in "Korter 5", and 104 has no area. The tests change header words by index, so
    // the first three must keep their places.
    return {
        word(400, 50, 412, 60, QStringLiteral("Nr")),
        word(440, 50, 470, 60, QStringLiteral("Nimi")),
        word(540, 50, 580, 60, QStringLiteral("Pindala")),
        word(400, 70, 415, 80, QStringLiteral("101")),
        word(440, 70, 500, 80, QStringLiteral("Magamistuba")),
        word(545, 70, 565, 80, QStringLiteral("12,4")),
        word(400, 90, 415, 100, QStringLiteral("102")),
        word(440, 90, 455, 100, QStringLiteral("WC")),
        word(545, 90, 560, 100, QStringLiteral("2,1")),
        word(400, 110, 415, 120, QStringLiteral("103")),
        word(440, 110, 480, 120, QStringLiteral("Korter")),
        word(545, 110, 560, 120, QStringLiteral("40,0")),
        word(400, 130, 415, 140, QStringLiteral("104")),
        word(440, 130, 480, 140, QStringLiteral("Esik")),
        // On the plan: 101 twice at one place, 102 once, and a code the schedule lacks.
        word(100, 200, 115, 210, QStringLiteral("101")),
        word(100.2, 200, 115.2, 210, QStringLiteral("101")),
        word(200, 300, 215, 310, QStringLiteral("102")),
        word(250, 300, 265, 310, QStringLiteral("109")),
    };
}

TEST(RoomText, ScheduleEntriesAndCandidates)
{
    const RoomSchedule schedule = room_schedule_entries_from_words(schedule_page());
    ASSERT_EQ(schedule.entries.size(), 2u);
    ASSERT_EQ(schedule.entries.at(QStringLiteral("101")).size(), 1u);
    const RoomScheduleEntry& e = schedule.entries.at(QStringLiteral("101"))[0];
    EXPECT_EQ(e.name, QStringLiteral("Magamistuba"));
    EXPECT_DOUBLE_EQ(e.area, 12.4);
    // The entry's box joins its code, name and area: left edge from "101" at 400, right edge from
    // "12,4" at 565.
    EXPECT_EQ(e.bbox, (PdfRect{400, 70, 565, 80}));
    ASSERT_TRUE(schedule.box);
    // The table's box spans the accepted rows only. It starts at 70, below the header, and ends at
    // 100 with row 102, leaving out 103 and 104.
    EXPECT_EQ(*schedule.box, (PdfRect{400, 70, 565, 100}));

    // Codes inside the table are not labels, or 101 and 102 at x = 400 would be returned as well.
    // The two prints of 101 on the plan, 0.2 apart, give one label, and 109 gives none because no
    // entry has that code.
    const auto labels = room_schedule_label_candidates_from_words(schedule_page());
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].text, QStringLiteral("101"));
    EXPECT_EQ(labels[0].name, QStringLiteral("101 Magamistuba"));
    // The box is that of the code on the plan, not of its schedule row, while the name and area
    // come from the schedule.
    EXPECT_EQ(labels[0].pdf_bbox, (PdfRect{100, 200, 115, 210}));
    EXPECT_DOUBLE_EQ(labels[0].printed_area_m2.value_or(0), 12.4);
    EXPECT_EQ(labels[1].name, QStringLiteral("102 WC"));

    // Without the area header there is no table at all.
    auto no_header = schedule_page();
    // Index 2 is "Pindala", the header of the area column.
    no_header[2].text = QStringLiteral("Area");
    EXPECT_TRUE(room_schedule_entries_from_words(no_header).entries.empty());
    EXPECT_FALSE(room_schedule_entries_from_words(no_header).box);
    EXPECT_TRUE(room_schedule_label_candidates_from_words(no_header).empty());
    // Headers out of column order make no table either.
    auto swapped = schedule_page();
    // Moves "Nimi" from 440 to 600, to the right of "Pindala" at 540.
    swapped[1].x0 = 600;
    swapped[1].x1 = 630;
    EXPECT_TRUE(room_schedule_entries_from_words(swapped).entries.empty());
}

TEST(RoomText, NearestPrintedArea)
{
    // A label box 40 x 10; spans are 10 x 10 boxes centred at x = 120.
    const PdfRect label{100, 100, 140, 110};
    auto span_at = [](double cx, double cy, double area) {
        return AreaSpan{QStringLiteral("a"), PdfRect{cx - 5, cy - 5, cx + 5, cy + 5}, area};
    };
    struct Case
    {
        const char* what;
        std::vector<AreaSpan> spans;
        std::optional<double> area;
    };
    // Distances count in label heights, here 10, between centres. The label's centre is at y =
    // 105, so a span at 135 is 30 away and scores 3.0, and one at 195 is nine heights away. The
    // span at (220, 180) is already 7.5 heights down, and its 100 units sideways take it over the
    // limit. Spans at x = 110 and 130 lie equally far from 120, so the order in the list decides.
    const std::vector<Case> cases = {
        {"three heights below scores 3.0", {span_at(120, 135, 12.5)}, 12.5},
        {"nine heights below is outside the window", {span_at(120, 195, 12.5)}, std::nullopt},
        {"nearest wins", {span_at(120, 165, 9.0), span_at(120, 125, 10.0)}, 10.0},
        {"equal scores keep the first", {span_at(130, 125, 3.0), span_at(110, 125, 4.0)}, 3.0},
        {"zero areas are not offered", {span_at(120, 125, 0.0)}, std::nullopt},
        {"inside the window but scoring over 7.5", {span_at(220, 180, 5.0)}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = nearest_printed_area_for_room_label(label, c.spans);
        EXPECT_EQ(got, c.area) << c.what;
        // Each case goes through the plain search and the index, which must give the same answer,
        // including none.
        EXPECT_EQ(AreaSpanIndex(c.spans).nearest(label), c.area) << c.what;
    }
    // A box upside down and as wide as a continent finds nothing, and at once.
    const PdfRect inverted{100, 1.4656e13, 1.466e13, 0.0};
    // The box is about 1.5e13 units wide, so an index that stepped across it at a fixed stride
    // would seem to hang here.
    EXPECT_EQ(AreaSpanIndex({span_at(120, 125, 2.0)}).nearest(inverted), std::nullopt);
    EXPECT_EQ(nearest_printed_area_for_room_label(inverted, {span_at(120, 125, 2.0)}), std::nullopt);
    // The index answers as the plain search over a field of spans, for names all over it.
    std::vector<AreaSpan> field;
    // Every span has its own area, 1 + i, so choosing a different span shows up as a different
    // number even where two spans are close together.
    for (int i = 0; i < 400; ++i)
        field.push_back(span_at(7.0 * (i % 37), 11.0 * (i / 13), 1.0 + i));
    const AreaSpanIndex index(field);
    // Boxes vary in width from 20 to 140 and run to x = 597, well past the field's last spans near
    // 257, so answers of none are compared too. For i = 7 the box is (21, 35) to (101, 43).
    for (int i = 0; i < 200; ++i) {
        const PdfRect box{3.0 * i, 5.0 * (i % 41), 3.0 * i + 20.0 + (i % 5) * 30.0, 5.0 * (i % 41) + 8.0};
        EXPECT_EQ(index.nearest(box), nearest_printed_area_for_room_label(box, field)) << i;
    }
}

TEST(RoomText, ItemNamesAndRoomNames)
{
    // A trailing number is dropped as a counter, but not after a single letter ("A 12") and not
    // when it has four digits ("Tuba 1234").
    const std::vector<std::pair<QString, QString>> names = {
        {QStringLiteral("Tuba 2"), QStringLiteral("Tuba")},
        {QStringLiteral("WC 1"), QStringLiteral("WC")},
        {QStringLiteral("A 12"), QStringLiteral("A 12")},
        {QStringLiteral("Tuba 1234"), QStringLiteral("Tuba 1234")},
        {QStringLiteral(" Magamistuba 2: "), QStringLiteral("Magamistuba")},
        {QStringLiteral("Köök"), QStringLiteral("Köök")},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(room_area_item_name_from_label(in), out) << in.toStdString();

    // The length limit lies between 42 and 43 characters. "Ruum nro" must pass beside the refused
    // "Ruum nr 5", so matching the bare letters "nr" inside a longer word would be wrong. "K1"
    // fails where "Tuba 1" passes, and "Esik 4m2" fails although "Esik" is a room name elsewhere
    // in these tests.
    const std::vector<std::pair<QString, bool>> rooms = {
        {QStringLiteral("HV"), false},        {QStringLiteral("Korter 5"), false}, {QStringLiteral("2-toaline"), false},
        {QStringLiteral("3 toaline"), false}, {QStringLiteral("120 mm"), false},   {QStringLiteral("Rõdu"), false},
        {QStringLiteral("Tuba!"), false},     {QStringLiteral("Köök"), true},      {QStringLiteral("WC"), true},
        {QStringLiteral("Tuba 1"), true},     {QStringLiteral("K1"), false},       {QStringLiteral("B2"), false},
        {QStringLiteral("Ruum nr 5"), false}, {QStringLiteral("Ruum nro"), true},  {QStringLiteral("Kapp"), true},
        {QStringLiteral("12 x 40"), false},   {QStringLiteral("A"), false},        {QStringLiteral("A1 B"), false},
        {QString(43, QLatin1Char('a')), false}, {QString(42, QLatin1Char('a')), true},
        {QStringLiteral("Esik 4m2"), false},  {QStringLiteral("Ühe"), true},       {QStringLiteral("Üle"), false},
    };
    for (const auto& [text, is_room] : rooms)
        EXPECT_EQ(is_probable_room_label(text), is_room) << text.toStdString();
}

TEST(RoomText, BestLabelOfText)
{
    // Among lines that can be room names the longest is expected, and of two equally long, as
    // "Saun" and "Kamb", the first. Areas and notes do not compete, and both kinds of line end
    // split the text.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("Tuba\n12,5 m²"), QStringLiteral("Tuba")},
        {QStringLiteral("WC\r\nMagamistuba\nKöök"), QStringLiteral("Magamistuba")},
        {QStringLiteral("Saun\nKamb"), QStringLiteral("Saun")},
        {QStringLiteral("HV\n120 mm"), QString()},
        {QString(), QString()},
    };
    for (const auto& [text, best] : cases)
        EXPECT_EQ(best_room_label_from_text(text), best) << text.toStdString();
}

TEST(RoomText, SpansFromBlocks)
{
    // The characters get empty boxes, since the checks below read only the boxes of the spans.
    auto line_of = [](const std::u32string& text, std::vector<PdfTextSpan> spans) {
        PdfTextLine line;
        for (char32_t c : text)
            line.chars.push_back({c, PdfRect{}});
        line.spans = std::move(spans);
        return line;
    };
    PdfPageText page;
    PdfTextBlock block;
    PdfTextSpan name{0, 4, PdfRect{10, 10, 40, 20}, QStringLiteral("Helvetica"), 9.0};
    // The first two numbers are the start and the length, not the end: "Tuba " takes five
    // characters, and the seven from index 5 are "12,5 m²".
    PdfTextSpan area{5, 7, PdfRect{10, 22, 50, 32}, QStringLiteral("Helvetica"), 7.0};
    block.lines.push_back(line_of(U"Tuba 12,5 m²", {name, area}));
    // A blank span, a span running past its line and one with a NaN box.
    PdfTextSpan blank{0, 2, PdfRect{0, 0, 5, 5}};
    // Its line has four characters, so the span is cut to those from index 1 on, " WC", and
    // cleaned to "WC".
    PdfTextSpan past{1, 99, PdfRect{0, 40, 5, 45}};
    PdfTextSpan nan_box{0, 2, PdfRect{std::nan(""), 0, 1, 1}};
    block.lines.push_back(line_of(U"  WC", {blank, past, nan_box}));
    page.blocks.push_back(block);

    const RoomTextSpans out = room_text_spans_from_blocks(page);
    // Of five spans three remain: the blank one and the one with the NaN box are dropped, while
    // the one past its line is kept.
    ASSERT_EQ(out.spans.size(), 3u);
    EXPECT_EQ(out.spans[0].text, QStringLiteral("Tuba"));
    EXPECT_EQ(out.spans[0].font, QStringLiteral("Helvetica"));
    EXPECT_DOUBLE_EQ(out.spans[0].size, 9.0);
    EXPECT_FALSE(out.spans[0].area);
    EXPECT_EQ(out.spans[1].text, QStringLiteral("12,5 m²"));
    EXPECT_DOUBLE_EQ(out.spans[1].area.value_or(0), 12.5);
    EXPECT_EQ(out.spans[2].text, QStringLiteral("WC"));
    ASSERT_EQ(out.areas.size(), 1u);
    // Unlike an area joined from words, one from a text span keeps its printed form, comma
    // included.
    EXPECT_EQ(out.areas[0].text, QStringLiteral("12,5 m²"));
    EXPECT_EQ(out.areas[0].bbox, area.box);
}

TEST(RoomText, PaletteAndNoteWords)
{
    EXPECT_EQ(auto_room_color(0), (Rgb{70, 190, 130}));
    EXPECT_EQ(auto_room_color(12), auto_room_color(0));
    EXPECT_EQ(auto_room_color(-1), (Rgb{90, 185, 160}));
    EXPECT_EQ(auto_room_color(5), (Rgb{60, 190, 205}));
    // The index wraps in steps of 12, negatives too. The lowest long long leaves a remainder of
    // -8, and -8 + 12 = 4. Negating the index first would overflow on this value.
    EXPECT_EQ(auto_room_color(std::numeric_limits<long long>::min()), auto_room_color(4));
    for (const char* note : ROOM_NOTE_WORDS) {
        // A null slot in the list would otherwise turn into an empty word and be tested as the
        // bare "Ab ".
        ASSERT_NE(note, nullptr);
        const QString text = QStringLiteral("Ab ") + QString::fromUtf8(note);
        EXPECT_FALSE(is_probable_room_label(text)) << note;
    }
}

} // namespace
} // namespace kelvoran
