// Feeds arbitrary input to the readers of opening schedules, as a PDF's text layer can hand it over:
// lines of any text to the table reading, and words with any boxes (not finite, huge, overlapping,
// in any order), block and line numbers and texts to the positioned reading. Whatever arrives, each
// row must be one the import can take: a cleaned opening code, a kind that follows from its code
// and description, a quantity of at least 1, sizes of 250 to 5000 whole millimetres, the default
// name and the page's source; and the number readers must keep to their ranges.
//
// Two targets share this harness: opening_schedule_lines_fuzz (OPENING_SCHEDULE_LINES) runs the
// table reading alone, opening_schedule_words_fuzz the positioned one, so each run stays on one.
//
// Input layout: the text up to the first NUL byte is the page's lines (also placed as words, one per
// line); after it, records of 16 bytes (four 32-bit numbers: x0, y0, width, height), one byte of
// block and one of line number, each followed by a text up to the next NUL.

#include "kelvoran/openings/opening_schedule.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace kelvoran;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool whole_mm(double metres)
{
    const double mm = metres * 1000.0;
    return std::abs(mm - std::round(mm)) < 1e-6 && mm >= 250.0 - 1e-6 && mm <= 5000.0 + 1e-6;
}

void check_rows(const std::vector<OpeningSpecRow>& rows, int page_index)
{
    const QString source = QStringLiteral("f.pdf p.") + QString::number(page_index + 1);
    for (const OpeningSpecRow& row : rows) {
        check(is_opening_code(row.code) && row.code == _clean_text(row.code));
        check(row.description == _clean_text(row.description));
        check(row.kind == _infer_kind(row.code, row.description));
        check(row.qty >= 1);
        check(whole_mm(row.width_m) && whole_mm(row.height_m));
        check(row.name == _default_name(row));
        check(row.source == source);
        check(!row.template_payload);
    }
}

#ifdef OPENING_SCHEDULE_LINES
void check_numbers(const QString& text)
{
    for (int n : _numbers_mm(text))
        check(n >= 0 && n <= 9999);
    if (const auto mm = _parse_mm_number(text))
        check(*mm >= 250 && *mm <= 5000);
    for (const auto& [w, h] : _dimension_pairs(text))
        check(w >= 250 && w <= 5000 && h >= 250 && h <= 5000);
    if (const auto dims = _dims_from_linear_numbers(_numbers_mm(text)))
        check(dims->first >= 250 && dims->first <= 5000 && dims->second >= 250 && dims->second <= 5000);
}

#else
float read_float(const std::uint8_t* at)
{
    float value = 0.0F;
    std::memcpy(&value, at, sizeof value);
    return value;
}

#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::size_t text_end = std::find(bytes, bytes + size, '\0') - bytes;
    const QString text = QString::fromUtf8(bytes, static_cast<qsizetype>(text_end));

    // The table reading takes the page's lines cleaned, empty ones dropped.
    QStringList lines;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = _clean_text(raw);
        if (!line.isEmpty())
            lines.push_back(line);
    }
#ifdef OPENING_SCHEDULE_LINES
    for (const QString& raw : text.split(QLatin1Char('\n')))
        check_numbers(raw);
    const std::vector<OpeningSpecRow> linear = _parse_linear_text_page(lines, QStringLiteral("/in/f.pdf"), 0);
    check_rows(linear, 0);
    const auto codes =
        std::count_if(lines.begin(), lines.end(), [](const QString& l) { return is_opening_code(l); });
    check(static_cast<qsizetype>(linear.size()) <= codes);
#else

    ScheduleWordsPage page;
    page.bounds = {0.0, 0.0, 1600.0, 1200.0};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const double x = static_cast<double>((i * 53) % 700);
        const double y = static_cast<double>(i) * 9.0;
        page.words.push_back({x, y, x + 5.0 * static_cast<double>(lines[i].size()), y + 8.0, lines[i], 0,
                              static_cast<int>(i), 0});
    }
    std::size_t at = text_end + 1;
    while (at + 18 <= size) {
        const double x0 = read_float(data + at);
        const double y0 = read_float(data + at + 4);
        const double w = read_float(data + at + 8);
        const double h = read_float(data + at + 12);
        const int block = data[at + 16];
        const int line = data[at + 17];
        at += 18;
        const std::size_t end = std::find(bytes + at, bytes + size, '\0') - bytes;
        page.words.push_back({x0, y0, x0 + w, y0 + h,
                              QString::fromUtf8(bytes + at, static_cast<qsizetype>(end - at)), block, line,
                              static_cast<int>(page.words.size())});
        at = end + 1;
    }
    const std::vector<OpeningSpecRow> positioned = _parse_positioned_page(page, QStringLiteral("f.pdf"), 3);
    check_rows(positioned, 3);
    const auto code_words = std::count_if(page.words.begin(), page.words.end(), [](const PdfWord& w) {
        return is_opening_code(_clean_text(w.text));
    });
    check(static_cast<std::ptrdiff_t>(positioned.size()) <= code_words);
#endif
    (void)size;
    return 0;
}
