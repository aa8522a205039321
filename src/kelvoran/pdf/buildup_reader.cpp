/*
 * Reads the text inside a page rectangle in several ways and turns it into sub-component rows. The
 * rect_ functions walk the same page structure but differ in what they let in and how they form
 * lines. extract_text_from_rect returns the longest of its candidates, while
 * extract_layers_from_page parses its own in turn and stops at the first that gives rows, with OCR
 * as the last resort. Pasted and extracted text both become rows in build_from_text. Each
 * extraction refills last_text_attempts, which also serves to skip repeated texts.
 */
#include "kelvoran/pdf/buildup_reader.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kelvoran {

namespace {

bool meets(const PdfRect& a, const PdfRect& b)
{
    return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0;
}

// Inside up to a hair: glyph boxes run a fraction of a point past the text a user drags around.
bool inside(const PdfRect& box, const PdfRect& rect)
{
    constexpr double kSlack = 0.01;
    return box.x0 >= rect.x0 - kSlack && box.x1 <= rect.x1 + kSlack && box.y0 >= rect.y0 - kSlack &&
           box.y1 <= rect.y1 + kSlack;
}

// QString holds UTF-16, so a code above U+FFFF needs two units: U+1D400 becomes D835 DC00. The
// plain cast would cut off its high bits.
void append_code(QString& text, char32_t code)
{
    if (QChar::requiresSurrogates(code)) {
        text += QChar(QChar::highSurrogate(code));
        text += QChar(QChar::lowSurrogate(code));
    } else {
        text += QChar(static_cast<char16_t>(code));
    }
}

bool is_space(char32_t code)
{
    return code == U' ' || code == U'\t' || code == 0x00A0 || code == 0x202F || code == 0x2009 ||
           code == 0x3000;
}

// Empty entries add no line, so callers may push them freely: "", "a", "", "b" give "a" and "b"
// with one line break between them.
QString join_lines(const std::vector<QString>& lines)
{
    QString text;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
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

} // namespace

QString rect_clipped_text(const PdfPageText& page, const PdfRect& rect)
{
    std::vector<QString> lines;
    for (const PdfTextBlock& block : page.blocks) {
        if (!meets(block.box, rect))
            continue;
        for (const PdfTextLine& line : block.lines) {
            if (!meets(line.box, rect))
                continue;
            QString text;
            for (const PdfTextChar& ch : line.chars) {
                if (inside(ch.box, rect))
                    append_code(text, ch.code);
            }
            // A line that meets the rectangle without a whole character inside gives an empty
            // string here, which join_lines drops.
            lines.push_back(text.trimmed());
        }
    }
    return join_lines(lines);
}

// Takes a span whole as soon as it touches the rectangle, so the text may reach past the edges,
// where rect_clipped_text would cut it.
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
                for (int i = span.first; i < span.first + span.count; ++i)
                    append_code(piece.text, line.chars[static_cast<std::size_t>(i)].code);
                spans.push_back(std::move(piece));
            }
        }
    }
    // Tops are compared exactly because a tolerance inside the comparator would not give the
    // consistent ordering std::stable_sort requires; the tolerance comes in the gathering below.
    std::stable_sort(spans.begin(), spans.end(), [](const Piece& a, const Piece& b) {
        return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
    });
    std::vector<QString> lines;
    QString current;
    double top = 0.0;
    bool open = false;
    for (const Piece& span : spans) {
        // top stays that of the line's first span, so a line cannot drift downwards: tops 100, 102
        // and 104 give one line of the first two and a new one at 104, which is 4 points from 100.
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

std::vector<PdfWord> rect_words(const PdfPageText& page, const PdfRect& rect)
{
    std::vector<PdfWord> words;
    for (std::size_t b = 0; b < page.blocks.size(); ++b) {
        const PdfTextBlock& block = page.blocks[b];
        if (!meets(block.box, rect))
            continue;
        for (std::size_t l = 0; l < block.lines.size(); ++l) {
            const PdfTextLine& line = block.lines[l];
            int in_line = 0;
            PdfWord word;
            // Stores the word under way, if it has text, and starts afresh. Runs of blanks call it
            // repeatedly without storing empty words or leaving gaps in the numbering.
            auto close = [&] {
                if (!word.text.isEmpty()) {
                    word.block = static_cast<int>(b);
                    word.line = static_cast<int>(l);
                    word.word = in_line++;
                    words.push_back(std::move(word));
                }
                word = PdfWord();
            };
            for (const PdfTextChar& ch : line.chars) {
                // A character outside the rectangle parts words just as a blank does, so a word
                // cut by the edge keeps only its inner part.
                if (is_space(ch.code) || !inside(ch.box, rect)) {
                    close();
                    continue;
                }
                if (word.text.isEmpty()) {
                    word.x0 = ch.box.x0;
                    word.y0 = ch.box.y0;
                    word.x1 = ch.box.x1;
                    word.y1 = ch.box.y1;
                } else {
                    word.x0 = std::min(word.x0, ch.box.x0);
                    word.y0 = std::min(word.y0, ch.box.y0);
                    word.x1 = std::max(word.x1, ch.box.x1);
                    word.y1 = std::max(word.y1, ch.box.y1);
                }
                append_code(word.text, ch.code);
            }
            close();
        }
    }
    return words;
}

QString rect_word_text(const PdfPageText& page, const PdfRect& rect)
{
    std::vector<Piece> words;
    for (PdfWord& word : rect_words(page, rect))
        words.push_back(Piece{std::move(word.text), PdfRect{word.x0, word.y0, word.x1, word.y1}});
    std::stable_sort(words.begin(), words.end(), [](const Piece& a, const Piece& b) {
        return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
    });
    std::vector<QString> lines;
    // Holds pointers into words, which must not grow or be reordered from here on.
    std::vector<const Piece*> line;
    double reference = 0.0;
    // Words arrive ordered by their tops, so one at x 90 with top 99.6 comes before one at x 50
    // with top 100; the sort by x puts them back in left-to-right order within the line.
    auto flush = [&] {
        std::stable_sort(line.begin(), line.end(),
                         [](const Piece* a, const Piece* b) { return a->box.x0 < b->box.x0; });
        QStringList texts;
        for (const Piece* piece : line)
            texts.push_back(piece->text);
        lines.push_back(texts.join(QLatin1Char(' ')));
        line.clear();
    };
    for (const Piece& word : words) {
        const double centre = (word.box.y0 + word.box.y1) / 2.0;
        // reference is the centre of the line's first word and does not move as words join. After
        // a flush, the word that caused it sets the next reference.
        if (!line.empty() && std::abs(centre - reference) > 3.0)
            flush();
        if (line.empty())
            reference = centre;
        line.push_back(&word);
    }
    if (!line.empty())
        flush();
    return join_lines(lines).trimmed();
}

QString extract_text_from_rect(const PdfDocument& doc, int page_index, const PdfRect& rect)
{
    if (rect.is_empty())
        return {};
    QStringList candidates;
    // One try covers all the readers: if text_in_rect throws, the page's structured text is not
    // asked for either, and the result is empty.
    try {
        const QString box = doc.text_in_rect(page_index, rect).trimmed();
        if (!box.isEmpty())
            candidates.push_back(box);
        const auto page = doc.page_text(page_index);
        const QString clipped = rect_clipped_text(*page, rect).trimmed();
        if (!clipped.isEmpty())
            candidates.push_back(clipped);
        const QString words = rect_word_text(*page, rect).trimmed();
        if (!words.isEmpty())
            candidates.push_back(words);
    } catch (const PdfError&) {
        // A page without a readable text layer has no text to give; what was read still counts.
    }
    QString best;
    for (const QString& candidate : candidates) {
        // Strictly longer, so on a tie the earlier reader wins. Lengths are compared before blanks
        // are folded.
        if (candidate.size() > best.size())
            best = candidate;
    }
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    static const QRegularExpression breaks(QStringLiteral("\\n{3,}"));
    // Line ends come first, since a carriage return between the breaks would hide a run of three
    // from the pattern. Three CR LF pairs in a row end as two line feeds.
    best.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    best.replace(blanks, QStringLiteral(" "));
    best.replace(breaks, QStringLiteral("\n\n"));
    return best.trimmed();
}

// Texts that differ only in kinds of blanks or line ends should come out identical, since
// extract_layers_from_page compares the results to skip repeats.
QString normalize_attempt_text(const QString& text)
{
    QString out = text;
    // No-break spaces turn plain before blanks are folded, so one beside an ordinary space ends as
    // a single blank.
    out.replace(QChar(0x00A0), QLatin1Char(' '));
    out.replace(QChar(0x202F), QLatin1Char(' '));
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    static const QRegularExpression breaks(QStringLiteral("\\n{2,}"));
    out.replace(blanks, QStringLiteral(" "));
    out.replace(breaks, QStringLiteral("\n"));
    return out.trimmed();
}

PdfWallLayerService::PdfWallLayerService(WallLayerParser parser, SubComponentBuilder builder)
    : parser_(std::move(parser))
    , builder_(std::move(builder))
{
}

std::vector<SubComponent> PdfWallLayerService::build_from_text(const QString& text) const
{
    if (text.isEmpty())
        return {};
    QStringList kept;
    bool heading = true;
    for (const QStringView piece : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView line = piece.trimmed();
        if (line.isEmpty())
            continue;
        // Once a line with a digit 0 to 9 is found, later lines stay even without one: "Outer
        // wall", "Gypsum 13", "Vapour barrier" keeps the last two.
        if (heading) {
            const bool has_digit = std::any_of(line.begin(), line.end(), [](QChar c) {
                return c >= QLatin1Char('0') && c <= QLatin1Char('9');
            });
            if (!has_digit)
                continue;
            heading = false;
        }
        kept.push_back(line.toString());
    }
    const QString body = kept.join(QLatin1Char('\n')).trimmed();
    if (body.isEmpty())
        return {};
    return builder_.build(parser_.parse_layers(body));
}

std::vector<SubComponent> PdfWallLayerService::extract_layers_from_page(const PdfDocument& doc,
                                                                        int page_index, const PdfRect& rect,
                                                                        std::optional<double> dpi,
                                                                        int rotation)
{
    last_text_attempts.clear();
    QStringList candidates;
    auto take = [&candidates](const QString& text) {
        if (!text.trimmed().isEmpty())
            candidates.push_back(text);
    };
    // Each reader on its own: one that fails leaves the others their chance.
    try {
        take(doc.text_in_rect(page_index, rect));
    } catch (const PdfError&) {
    }
    std::shared_ptr<const PdfPageText> page;
    try {
        page = doc.page_text(page_index);
    } catch (const PdfError&) {
    }
    if (page) {
        take(rect_clipped_text(*page, rect));
        take(rect_span_text(*page, rect));
    }
    for (const QString& candidate : candidates) {
        const QString normalised = normalize_attempt_text(candidate);
        // A text already in the list gave no rows, or the loop would have returned, so it is not
        // parsed again.
        if (last_text_attempts.contains(normalised))
            continue;
        last_text_attempts.push_back(normalised);
        std::vector<SubComponent> rows = build_from_text(normalised);
        if (!rows.empty())
            return rows;
    }
    // Reached when no candidate gave rows, even if the text layer did hold text.
    const OcrResult ocr_result = ocr.read_region(doc, page_index, rect, dpi.value_or(220.0), rotation);
    if (!ocr_result.ok()) {
        last_text_attempts.push_back(ocr_result.note);
        return {};
    }
    const QString normalised = normalize_attempt_text(ocr_result.text);
    // The prefix and the placeholder are for the list only; the parser gets the bare text, and an
    // empty one gives no rows.
    last_text_attempts.push_back(QStringLiteral("OCR: ") +
                                 (normalised.isEmpty() ? QStringLiteral("<empty-ocr>") : normalised));
    return build_from_text(normalised);
}

} // namespace kelvoran
