/*
 * Reads the text under a rectangle out of a page's text layer, in several ways that can disagree:
 * by single characters in stored order, by whole spans, or by words regrouped into lines by
 * position. The word readings share one pass that yields runs of character indexes, so the page
 * must outlive those runs. The entry that starts from a document gathers up to three readings,
 * keeps the longest and folds its blanks. Block boxes, and in places line boxes, are tested first
 * to pass over what misses the rectangle. Nothing is kept between calls.
 */
#include "kelvoran/pdf/region_text.h"

#include "kelvoran/pdf/pdf_engine.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvoran {

namespace {

// Touching edges count: a box ending at x 10 meets one that starts at x 10. The test only rules
// areas out early, so it leans towards keeping.
bool meets(const PdfRect& a, const PdfRect& b)
{
    return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0;
}

// Inside up to a hair: glyph boxes run a fraction of a point past the text a user drags around.
bool inside(const PdfRect& box, const PdfRect& rect)
{
    // In points: with the rectangle's right edge at 100, a glyph ending at 100.005 is in and one
    // ending at 100.02 is out.
    constexpr double kSlack = 0.01;
    return box.x0 >= rect.x0 - kSlack && box.x1 <= rect.x1 + kSlack && box.y0 >= rect.y0 - kSlack &&
           box.y1 <= rect.y1 + kSlack;
}

void append_code(QString& text, char32_t code)
{
    // Codes above U+FFFF take two UTF-16 units, high one first: U+1F600 becomes D83D DE00.
    if (QChar::requiresSurrogates(code)) {
        text += QChar(QChar::highSurrogate(code));
        text += QChar(QChar::lowSurrogate(code));
    } else {
        text += QChar(static_cast<char16_t>(code));
    }
}

// Texts of a whole page run to thousands of characters: they are gathered in a plain buffer and
// become a QString once.
void append_code(std::u16string& text, char32_t code)
{
    if (QChar::requiresSurrogates(code)) {
        text += QChar::highSurrogate(code);
        text += QChar::lowSurrogate(code);
    } else {
        text += static_cast<char16_t>(code);
    }
}

QString to_qstring(const std::u16string& text)
{
    // The cast holds because a QChar is exactly one 16-bit unit; the QString copies the units, so
    // the buffer may go afterwards.
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The blanks that part words. The no-break, narrow no-break, thin and ideographic spaces count
// here as well as the plain blank and the tab.
bool is_space(char32_t code)
{
    return code == U' ' || code == U'\t' || code == 0x00A0 || code == 0x202F || code == 0x2009 ||
           code == 0x3000;
}

QString join_lines(const std::vector<QString>& lines)
{
    QString text;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        // The break goes in before a line, not after it, so "a", "" and "b" give "a\nb" with no
        // break at either end.
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += line;
    }
    return text;
}

struct Piece
{
    QString text;
    PdfRect box;
};

// One walk over a text: "\r\n" as one line break (and a lone "\r" as one too when asked), the
// no-break spaces as blanks when asked, every run of blanks and tabs one blank, and runs of line
// breaks cut to `max_breaks`.
QString fold_blanks(QStringView text, qsizetype max_breaks, bool lone_cr_breaks, bool nbsp_blanks)
{
    std::u16string out;
    // Each unit read adds at most one unit, so the result never outgrows this.
    out.reserve(static_cast<std::size_t>(text.size()));
    bool in_blanks = false;
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        // Only the "\r" is dropped; the "\n" is counted on the next round. This must come before
        // the lone "\r" test, or the pair would count as two breaks.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue;
        if (lone_cr_breaks && c == u'\r')
            c = u'\n';
        if (nbsp_blanks && (c == 0x00A0 || c == 0x202F))
            c = u' ';
        if (c == u' ' || c == u'\t') {
            if (!in_blanks)
                out += u' ';
            in_blanks = true;
            // A blank ends a run of breaks: with a limit of 1, "\n\n" becomes "\n" but "\n \n"
            // stays as it is.
            breaks = 0;
            continue;
        }
        in_blanks = false;
        if (c == u'\n') {
            if (breaks++ < max_breaks)
                out += c;
            continue;
        }
        breaks = 0;
        out += c;
    }
    return to_qstring(out);
}

} // namespace

QString rect_clipped_text(const PdfPageText& page, const PdfRect& rect)
{
    // Each line trimmed as QString::trimmed would, empty lines left out.
    const auto space = [](char16_t c) { return QChar::isSpace(c); };
    std::u16string text;
    for (const PdfTextBlock& block : page.blocks) {
        if (!meets(block.box, rect))
            continue;
        for (const PdfTextLine& line : block.lines) {
            if (!meets(line.box, rect))
                continue;
            const bool after_line = !text.empty();
            if (after_line)
                text += u'\n';
            // What follows trims only from here on, so the break just added and the lines before
            // it stay untouched.
            const std::size_t start = text.size();
            for (const PdfTextChar& ch : line.chars) {
                if (inside(ch.box, rect))
                    append_code(text, ch.code);
            }
            while (text.size() > start && space(text.back()))
                text.pop_back();
            std::size_t first = start;
            while (first < text.size() && space(text[first]))
                ++first;
            text.erase(start, first - start);
            // Nothing of this line was left, so its break is taken back. The first line added
            // none, and pop_back on an empty string would be undefined.
            if (text.size() == start && after_line)
                text.pop_back();
        }
    }
    return to_qstring(text);
}

// A span that merely meets the rectangle is taken whole, so the text may reach past the
// rectangle's edges, unlike the character and word readings.
QString rect_span_text(const PdfPageText& page, const PdfRect& rect)
{
    std::vector<Piece> spans;
    for (const PdfTextBlock& block : page.blocks) {
        if (!meets(block.box, rect))
            continue;
        for (const PdfTextLine& line : block.lines) {
            for (const PdfTextSpan& span : line.spans) {
                if (!meets(span.box, rect))
                    continue;
                Piece piece{QString(), span.box};
                // A span's range must lie within its own line's characters; the index is not
                // checked.
                for (int i = span.first; i < span.first + span.count; ++i)
                    append_code(piece.text, line.chars[static_cast<std::size_t>(i)].code);
                spans.push_back(std::move(piece));
            }
        }
    }
    std::stable_sort(spans.begin(), spans.end(), [](const Piece& a, const Piece& b) {
        return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
    });
    std::vector<QString> lines;
    QString current;
    double top = 0.0;
    bool open = false;
    for (const Piece& span : spans) {
        // Compared with the top of the line's first span, not the previous one, so a slow drift
        // cannot chain lines together: tops 100, 102 and 104 give one line of the first two and a
        // new one at 104.
        if (open && std::abs(span.box.y0 - top) > 2.5) {
            lines.push_back(current.trimmed());
            current.clear();
            open = false;
        }
        if (!open) {
            top = span.box.y0;
            open = true;
        } else {
            current += QLatin1Char(' ');
        }
        current += span.text;
    }
    if (open)
        lines.push_back(current.trimmed());
    return join_lines(lines);
}

namespace {

// A word as a run of one line's characters and its box.
struct WordRun
{
    // Points into the page given to word_runs, so a run is good only while that page lives
    // unchanged.
    const PdfTextLine* line = nullptr;
    std::size_t first = 0;
    std::size_t count = 0;
    PdfRect box;
    int block = 0;
    int line_index = 0;
    // Counts only the words kept from this line: the first one inside the rectangle is 0, whatever
    // stands to its left outside.
    int word = 0;
};

// The words wholly inside the rectangle: a line's characters split at blanks and at the rectangle's
// edge, blocks and lines that miss the rectangle passed over.
std::vector<WordRun> word_runs(const PdfPageText& page, const PdfRect& rect)
{
    std::vector<WordRun> words;
    for (std::size_t b = 0; b < page.blocks.size(); ++b) {
        const PdfTextBlock& block = page.blocks[b];
        if (!meets(block.box, rect))
            continue;
        for (std::size_t l = 0; l < block.lines.size(); ++l) {
            const PdfTextLine& line = block.lines[l];
            int in_line = 0;
            WordRun word;
            auto close = [&] {
                // Several blanks in a row, or characters outside, close nothing and use up no word
                // number.
                if (word.count > 0) {
                    word.line = &line;
                    word.block = static_cast<int>(b);
                    word.line_index = static_cast<int>(l);
                    word.word = in_line++;
                    words.push_back(word);
                }
                word = WordRun();
            };
            for (std::size_t c = 0; c < line.chars.size(); ++c) {
                const PdfTextChar& ch = line.chars[c];
                // A character outside ends the word just as a blank does, so a word across the
                // edge is kept in part: "plan" with its "p" outside gives "lan".
                if (is_space(ch.code) || !inside(ch.box, rect)) {
                    close();
                    continue;
                }
                if (word.count == 0) {
                    word.first = c;
                    word.box = ch.box;
                } else {
                    word.box.x0 = std::min(word.box.x0, ch.box.x0);
                    word.box.y0 = std::min(word.box.y0, ch.box.y0);
                    word.box.x1 = std::max(word.box.x1, ch.box.x1);
                    word.box.y1 = std::max(word.box.y1, ch.box.y1);
                }
                ++word.count;
            }
            // The last word of a line has no blank after it to close it.
            close();
        }
    }
    return words;
}

template <typename Text> void append_run(Text& text, const WordRun& word)
{
    for (std::size_t c = word.first; c < word.first + word.count; ++c)
        append_code(text, word.line->chars[c].code);
}

} // namespace

std::vector<PdfWord> rect_words(const PdfPageText& page, const PdfRect& rect)
{
    std::vector<PdfWord> words;
    for (const WordRun& run : word_runs(page, rect)) {
        PdfWord word;
        word.x0 = run.box.x0;
        word.y0 = run.box.y0;
        word.x1 = run.box.x1;
        word.y1 = run.box.y1;
        append_run(word.text, run);
        word.block = run.block;
        word.line = run.line_index;
        word.word = run.word;
        words.push_back(std::move(word));
    }
    return words;
}

namespace {

// The length of the word lines before trimming: every character and one separator between words.
std::size_t word_text_bound(const std::vector<WordRun>& words)
{
    // The empty case is apart because size() - 1 would wrap round to a huge unsigned number. "ab"
    // and "c" give 1 + 2 + 1 = 4, the length of "ab c"; a line break between them counts the same.
    std::size_t length = words.empty() ? 0 : words.size() - 1;
    for (const WordRun& word : words) {
        for (std::size_t c = word.first; c < word.first + word.count; ++c)
            length += QChar::requiresSurrogates(word.line->chars[c].code) ? 2 : 1;
    }
    return length;
}

// Sorts its own copy of the runs, then cuts them into lines by the height of their centres. The
// line being gathered holds pointers into that copy, which must not change once sorted.
QString word_text(std::vector<WordRun> words)
{
    std::stable_sort(words.begin(), words.end(), [](const WordRun& a, const WordRun& b) {
        return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
    });
    std::u16string text;
    std::vector<const WordRun*> line;
    double reference = 0.0;
    auto flush = [&] {
        // The first sort puts the higher word first even within a line: one at y 100.0, x 80 comes
        // before one at y 100.4, x 20. Sorting by x restores left to right.
        std::stable_sort(line.begin(), line.end(),
                         [](const WordRun* a, const WordRun* b) { return a->box.x0 < b->box.x0; });
        if (!text.empty())
            text += u'\n';
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i > 0)
                text += u' ';
            append_run(text, *line[i]);
        }
        line.clear();
    };
    for (const WordRun& word : words) {
        const double centre = (word.box.y0 + word.box.y1) / 2.0;
        // The reference stays the centre of the line's first word: centres 50, 52 and 54 break
        // before 54.
        if (!line.empty() && std::abs(centre - reference) > 3.0)
            flush();
        if (line.empty())
            reference = centre;
        line.push_back(&word);
    }
    if (!line.empty())
        flush();
    return to_qstring(text).trimmed();
}

} // namespace

QString rect_word_text(const PdfPageText& page, const PdfRect& rect)
{
    return word_text(word_runs(page, rect));
}

QString extract_text_from_rect(const PdfDocument& doc, int page_index, const PdfRect& rect)
{
    // Also turns away a rectangle with swapped corners or a coordinate that is not a number,
    // before the document is touched.
    if (rect.is_empty())
        return {};
    QStringList candidates;
    try {
        const QString box = doc.text_in_rect(page_index, rect).trimmed();
        if (!box.isEmpty())
            candidates.push_back(box);
        const auto page = doc.page_text(page_index);
        const QString clipped = rect_clipped_text(*page, rect).trimmed();
        if (!clipped.isEmpty())
            candidates.push_back(clipped);
        // The word lines only where they could be the longest reading: on a page of thousands of
        // words they are the dearest to gather.
        std::vector<WordRun> runs = word_runs(*page, rect);
        // The bound is never below the length of the word lines, and only a strictly longer
        // candidate wins below. With readings of 40 and 42 units and a bound of 42, the words
        // could not win and are not put together.
        if (word_text_bound(runs) > static_cast<std::size_t>(std::max(box.size(), clipped.size()))) {
            const QString words = word_text(std::move(runs)).trimmed();
            if (!words.isEmpty())
                candidates.push_back(words);
        }
    } catch (const PdfError&) {
        // A page without a readable text layer has no text to give; what was read still counts.
    }
    QString best;
    for (const QString& candidate : candidates) {
        // On a tie the earlier candidate stays: the document's own reading, then the clipped
        // characters, then the words.
        if (candidate.size() > best.size())
            best = candidate;
    }
    // Two breaks in a row may stay, which keeps one empty line between paragraphs; no-break spaces
    // are left alone.
    return fold_blanks(best, 2, false, false).trimmed();
}

// Stricter than the folding of extracted text: no empty lines stay, a lone "\r" is a break and
// no-break spaces are blanks, so "a\r\r\nb  c" becomes "a\nb c".
QString normalize_attempt_text(const QString& text)
{
    return fold_blanks(text, 1, true, true).trimmed();
}

} // namespace kelvoran
