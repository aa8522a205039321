// Feeds arbitrary bytes to every room label text function: as free text, as page words and as the
// spans of a page's text blocks. None may crash or hang; areas read from words lie in (0.2, 1000],
// the area search returns only areas of its spans, schedule entries carry their code's own key.
//
// Input: lines separated by "\n". Each line starts with 16 bytes read as four 32-bit floats (the
// box, so NaN and infinities come as often as plain numbers) followed by the text in UTF-8 (invalid
// sequences, control characters and unpaired surrogates included).

#include "kelvoran/auto/room_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kelvoran;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Line
{
    PdfRect box;
    QString text;
};

std::vector<Line> lines_of(const std::uint8_t* data, std::size_t size)
{
    std::vector<Line> out;
    std::size_t at = 0;
    while (at < size && out.size() < 4000) {
        std::size_t end = at;
        while (end < size && data[end] != '\n')
            ++end;
        Line line;
        float v[4] = {0, 0, 0, 0};
        const std::size_t head = std::min<std::size_t>(16, end - at);
        std::memcpy(v, data + at, head);
        line.box = {v[0], v[1], v[2], v[3]};
        if (end > at + head)
            line.text = QString::fromUtf8(reinterpret_cast<const char*>(data + at + head),
                                          static_cast<qsizetype>(end - at - head));
        out.push_back(std::move(line));
        at = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString whole = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)clean_room_label(whole);
    (void)printed_area_from_text(whole);
    (void)number_from_area_word(whole);
    (void)is_room_schedule_code(whole);
    (void)room_area_item_name_from_label(whole);
    (void)is_probable_room_label(whole);
    (void)best_room_label_from_text(whole);
    (void)auto_room_color(static_cast<long long>(size) - 6);

    const std::vector<Line> lines = lines_of(data, size);
    std::vector<PdfWord> words;
    PdfPageText page;
    PdfTextBlock block;
    for (const Line& l : lines) {
        PdfWord w;
        w.x0 = l.box.x0;
        w.y0 = l.box.y0;
        w.x1 = l.box.x1;
        w.y1 = l.box.y1;
        w.text = l.text;
        words.push_back(w);
        PdfTextLine line;
        for (const char32_t c : l.text.toStdU32String())
            line.chars.push_back({c, l.box});
        // Spans that run past their line and start before it as often as proper ones.
        const int count = static_cast<int>(line.chars.size());
        line.spans.push_back({0, count, l.box, l.text.left(3), std::fabs(l.box.x0)});
        line.spans.push_back({count / 2, count + 3, l.box});
        line.spans.push_back({-1, 2, l.box});
        block.lines.push_back(std::move(line));
    }
    page.blocks.push_back(std::move(block));

    const std::vector<AreaSpan> areas = room_area_spans_from_words(words);
    for (const AreaSpan& a : areas)
        check(a.area > 0.2 && a.area <= 1000.0);
    const RoomSchedule schedule = room_schedule_entries_from_words(words);
    for (const auto& [code, entries] : schedule.entries)
        for (const RoomScheduleEntry& e : entries)
            check(e.code == code && e.area >= 0.2 && e.area <= 1000.0);
    (void)room_schedule_label_candidates_from_words(words);
    const RoomTextSpans spans = room_text_spans_from_blocks(page);
    const AreaSpanIndex index(spans.areas);
    for (const Line& l : lines) {
        const auto plain = nearest_printed_area_for_room_label(l.box, spans.areas);
        const auto indexed = index.nearest(l.box);
        check(plain.has_value() == indexed.has_value());
        if (plain)
            check(*plain > 0.0 && *plain == *indexed);
    }
    return 0;
}
