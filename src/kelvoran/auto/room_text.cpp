/*
 * Tells room names, printed areas and room-schedule rows apart in a page's text and ties them
 * together. Texts first pass through clean_room_label, so the tests and codes below see the same
 * trimmed form. Words are grouped into horizontal bands, from which come either areas (a number
 * beside its m² unit) or the rows of a schedule table; the schedule's codes are then looked up
 * among the words outside the table to make labels. An area is matched to a name by a score over a
 * window around the name's box, either over a plain list or through a grid that gives the same
 * answer. The functions keep no state between calls apart from constant tables and patterns built
 * on first use.
 */
#include "kelvoran/auto/room_text.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace kelvoran {

// Looked for as substrings of lower-cased text, so entries must be lower case, and a short one
// refuses each name that contains it: "vent" also refuses "Ventilatsioon". The count in the type
// must equal the length of the list, since a larger one leaves null pointers that turn into empty
// strings, which every text contains.
const std::array<const char*, 54> ROOM_NOTE_WORDS = {
    "avanemine",
    "lõige",
    "loige",
    "korrustel",
    "korrusel",
    "korrus",
    "kilbi",
    "sideni",
    "sideniss",
    "sideniš",
    "šaht",
    "saht",
    "vendi",
    "versioon",
    "alternatiiv",
    "section",
    "ilma",
    "saareta",
    "siia",
    "kohvik",
    "kvs",
    "tõusutoru",
    "tousutoru",
    "katusele",
    "katuseluuk",
    "pääsemiseks",
    "paasemiseks",
    "eemaldamiseks",
    "suitsu",
    "kips",
    "üle",
    "ule",
    "seina otsa",
    "kivi",
    "pindala",
    "ruumide",
    "eksplikatsioon",
    "el. kilp",
    "kollektor",
    "vent",
    "seade",
    "npm",
    "külm",
    "kulm",
    "rõdu",
    "rodu",
    "terrass",
    "pm",
    "ss0",
    "ss1",
    "su0",
    "sü0",
    "elastne",
    "vuuk",
};

// Indexed by auto_room_color modulo its length, so adding, removing or reordering entries changes
// the colour that an index gets.
const std::array<Rgb, 12> AUTO_ROOM_PALETTE = {{
    {70, 190, 130},
    {80, 160, 245},
    {235, 145, 55},
    {170, 115, 235},
    {235, 95, 125},
    {60, 190, 205},
    {215, 185, 65},
    {120, 205, 95},
    {245, 120, 80},
    {110, 135, 235},
    {215, 100, 200},
    {90, 185, 160},
}};

namespace {

// The inside of a regex character class, put between brackets by the helpers below. A letter
// outside these ranges does not count as a room letter.
const QString kRoomLetters = QStringLiteral("A-Za-zÄÖÜÕŠŽäöüõšž");

// Unanchored and caseless: group 1 holds the number without its unit, as "12,5" from "Köök 12,5
// M2".
const QRegularExpression& printed_area_re()
{
    static const QRegularExpression re(QStringLiteral("([0-9]+(?:[.,][0-9]+)?)\\s*m\\s*[²2]"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Checks the numbers only; a box whose corners are swapped still passes.
bool finite_box(const PdfRect& r)
{
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

PdfRect word_box(const PdfWord& w)
{
    return {w.x0, w.y0, w.x1, w.y1};
}

PdfRect union_box(const PdfRect& a, const PdfRect& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The nearest whole number, halves to the even one; none for values no integer key can hold.
std::optional<long long> nearest_key(double v)
{
    // Up to 9.0e15 a double still holds each whole number exactly, and the cast below stays well
    // inside long long; NaN and infinity are refused before it.
    if (!std::isfinite(v) || std::fabs(v) > 9.0e15)
        return std::nullopt;
    return static_cast<long long>(std::nearbyint(v));
}

// Edges count as inside, and a NaN coordinate is outside because its comparisons fail.
bool center_in(const PdfRect& box, double x, double y)
{
    return x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
}

PdfRect grown(const PdfRect& box, double d)
{
    return {box.x0 - d, box.y0 - d, box.x1 + d, box.y1 + d};
}

std::optional<double> read_number(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The one spelling under which schedule codes are stored and later looked up: "l_12." is cleaned
// to "l_12" and becomes "L-12". Both sides must go through here or equal codes no longer meet.
QString code_form(const QString& text)
{
    QString code = clean_room_label(text).toUpper();
    code.replace(QLatin1Char('_'), QLatin1Char('-'));
    return code;
}

// A word of the input with its cleaned text, kept only when its box is four finite numbers.
struct Word
{
    PdfRect box;
    QString text;
    std::size_t order = 0;
    // Rows, table scopes and keep-out tests go by this centre, while column tests go by the left
    // edge.
    double cx() const { return (box.x0 + box.x1) / 2.0; }
    double cy() const { return (box.y0 + box.y1) / 2.0; }
};

// Drops words with a non-finite box and those that clean to nothing, such as a lone "-", so the
// sorting and distance tests that follow never compare NaN.
std::vector<Word> usable_words(const std::vector<PdfWord>& words)
{
    std::vector<Word> out;
    out.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        const PdfRect box = word_box(words[i]);
        if (!finite_box(box))
            continue;
        QString text = clean_room_label(words[i].text);
        if (text.isEmpty())
            continue;
        out.push_back({box, std::move(text), i});
    }
    return out;
}

// Bands of 3 points by the word centre, in the order their first word comes.
std::vector<std::vector<Word>> word_rows(const std::vector<Word>& words, bool sorted)
{
    std::vector<std::vector<Word>> rows;
    std::map<long long, std::size_t> index;
    for (const Word& w : words) {
        // Bands are fixed, not grown around words: a centre at 100 gives 33.3 and so band 33,
        // which holds centres between 97.5 and 100.5.
        const auto key = nearest_key(w.cy() / 3.0);
        if (!key)
            continue;
        // The row number offered is the slot the next emplace_back fills; for a known band emplace
        // keeps the old slot and adds nothing.
        auto [it, fresh] = index.emplace(*key, rows.size());
        if (fresh)
            rows.emplace_back();
        rows[it->second].push_back(w);
    }
    // Needed wherever neighbours are reached by position in the row; the stable sort keeps input
    // order for words with the same left edge.
    if (sorted) {
        for (auto& row : rows)
            std::stable_sort(row.begin(), row.end(),
                             [](const Word& a, const Word& b) { return a.box.x0 < b.box.x0; });
    }
    return rows;
}

bool has_room_letter(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("[%1]").arg(kRoomLetters));
    return re.match(text).hasMatch();
}

int room_letter_count(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("[%1]").arg(kRoomLetters));
    int count = 0;
    auto it = re.globalMatch(text);
    // The caller only asks for two letters or more, so counting ends at three at the latest.
    while (it.hasNext() && count < 3) {
        it.next();
        ++count;
    }
    return count;
}

// Only two patterns exist: a length up to 2 tests for two adjacent letters, a larger one for
// three.
bool has_room_letter_run(const QString& text, int length)
{
    static const QRegularExpression two(QStringLiteral("[%1]{2}").arg(kRoomLetters));
    static const QRegularExpression three(QStringLiteral("[%1]{3}").arg(kRoomLetters));
    return (length <= 2 ? two : three).match(text).hasMatch();
}

const QStringList& note_words()
{
    // Converted from UTF-8 once, on the first call, since the list is walked for each text that
    // gets as far as the note test.
    static const QStringList words = [] {
        QStringList out;
        for (const char* word : ROOM_NOTE_WORDS)
            out << QString::fromUtf8(word);
        return out;
    }();
    return words;
}

// Six significant digits without trailing zeros: 12.50 gives "12.5".
QString shortest_number_text(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

Rgb auto_room_color(long long index)
{
    // Signed on purpose: with the unsigned size the remainder of a negative index would be taken
    // after a wrap. As it is, 13 gives entry 1, and -1 leaves remainder -1 and is lifted to the
    // last entry.
    const long long n = static_cast<long long>(AUTO_ROOM_PALETTE.size());
    long long at = index % n;
    if (at < 0)
        at += n;
    return AUTO_ROOM_PALETTE[static_cast<std::size_t>(at)];
}

QString clean_room_label(const QString& text)
{
    static const QString strip = QStringLiteral(":-_.,;");
    // Takes off only the listed marks, so it stops at a blank; the caller trims between two passes
    // for that reason.
    auto strip_ends = [](const QString& s) {
        qsizetype from = 0;
        qsizetype to = s.size();
        while (from < to && strip.contains(s.at(from)))
            ++from;
        while (to > from && strip.contains(s.at(to - 1)))
            --to;
        return s.mid(from, to - from);
    };
    // Runs of white space, line breaks included, become one blank first. Then ": -Köök" loses the
    // colon, the blank and in the second pass the dash, leaving "Köök".
    QString out = text.simplified();
    out = strip_ends(out).trimmed();
    return strip_ends(out);
}

// Reads the first area in the text and ignores later ones. The value may be 0, as from "0 m²", so
// callers test the range themselves.
std::optional<double> printed_area_from_text(const QString& text)
{
    const QRegularExpressionMatch m = printed_area_re().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return read_number(m.captured(1));
}

// The whole word has to be a number of one to three digits with at most two decimals: "12,5" gives
// 12.5, while "1200", "12.345" and "-5" give none. No unit is accepted here.
std::optional<double> number_from_area_word(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,3}(?:\\.[0-9]{1,2})?$"));
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    t = t.trimmed();
    if (!re.match(t).hasMatch())
        return std::nullopt;
    return read_number(t);
}

// Tests the code_form spelling, so lower case and underscores pass too: "101", "L2-14", "12a-3"
// and "wc_1" all read as codes. A bare three-digit number could as well be an area, which is why
// the schedule reader also checks the column it stands in.
bool is_room_schedule_code(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(?:[0-9]{3}"
                                                      "|L[0-9]+"
                                                      "|L[0-9]+-[0-9]+"
                                                      "|[0-9]+[A-Z]?-[0-9]+"
                                                      "|[A-ZÕÄÖÜŠŽ]{1,4}-?[0-9]{1,3}"
                                                      "|[A-ZÕÄÖÜŠŽ]{1,4}[0-9]+-[0-9]+)$"));
    const QString code = code_form(text);
    return !code.isEmpty() && re.match(code).hasMatch();
}

// Starts from each word that holds a unit and looks for its number in the word itself, then among
// up to three words to its left in the same band; the smallest gap wins.
std::vector<AreaSpan> room_area_spans_from_words(const std::vector<PdfWord>& words)
{
    std::vector<AreaSpan> out;
    std::set<std::tuple<long long, long long, long long>> seen;
    for (const auto& row : word_rows(usable_words(words), true)) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const Word& unit = row[i];
            const QString lower = unit.text.toLower();
            if (!lower.contains(QStringLiteral("m²")) && !lower.contains(QStringLiteral("m2")))
                continue;
            struct Candidate
            {
                double distance;
                const Word* number;
                double value;
            };
            std::optional<Candidate> best;
            // Only a strictly smaller distance replaces the best, so a number inside the unit's
            // own word, offered first at distance 0, cannot be displaced.
            auto offer = [&](const Candidate& c) {
                if (!best || c.distance < best->distance)
                    best = c;
            };
            if (const auto own = printed_area_from_text(unit.text))
                offer({0.0, &unit, *own});
            const double height = unit.box.y1 - unit.box.y0;
            // The reach grows with the text: a unit 10 high accepts gaps up to 40, while one 5
            // high gets the floor of 28 rather than 20.
            const double max_gap = std::max(28.0, 4.0 * height);
            // Goes from the farthest of the three to the nearest. For the first word of a row the
            // count starts at 0 and the loop does not run, so the unsigned index never wraps.
            for (std::size_t back = std::min<std::size_t>(3, i); back >= 1; --back) {
                const Word& w = row[i - back];
                const double gap = unit.box.x0 - w.box.x1;
                // An overlap of up to 2 is let through, as boxes of adjoining words can touch or
                // cross slightly.
                if (gap < -2.0 || gap > max_gap)
                    continue;
                if (const auto value = number_from_area_word(w.text))
                    offer({std::fabs(gap), &w, *value});
            }
            if (!best || best->value <= 0.2 || best->value > 1000.0)
                continue;
            const PdfRect box = union_box(best->number->box, unit.box);
            const auto kx = nearest_key(box.x0);
            const auto ky = nearest_key(box.y0);
            const auto kv = nearest_key(10.0 * best->value);
            // Text drawn twice at one place gives equal rounded corners and tenths of area and is
            // kept once. The set is touched last, after all three keys are known to exist.
            if (!kx || !ky || !kv || !seen.emplace(*kx, *ky, *kv).second)
                continue;
            // The text is rebuilt from the value, not copied from the page: "12,50" and "m²"
            // become "12.5 m²".
            out.push_back({shortest_number_text(best->value) + QStringLiteral(" m²"), box, best->value});
        }
    }
    return out;
}

// Works in two passes: it first finds header rows that name the number, name and area columns and
// makes a scope from each, then reads the rows inside each scope by the header's column positions.
RoomSchedule room_schedule_entries_from_words(const std::vector<PdfWord>& words)
{
    struct Scope
    {
        // The region has left, right and top bounds but no bottom, so a table may run on to the
        // end of the page. The column positions are the left edges of the header words.
        double x0, x1, y0;
        double code_x, name_x, area_x;
    };
    const std::vector<Word> usable = usable_words(words);
    // Input order is enough for the headers, whose words are picked by distance; the cells below
    // need the sorted rows. The word pointers collected here point into these rows, which
    // therefore must stay unchanged while scopes are built.
    const auto rows = word_rows(usable, false);
    std::vector<Scope> scopes;
    for (const auto& row : rows) {
        std::vector<const Word*> numbers, names, areas;
        for (const Word& w : row) {
            const QString lower = w.text.toLower();
            if (lower == QLatin1String("nr") || lower == QLatin1String("number"))
                numbers.push_back(&w);
            if (lower == QLatin1String("nimi"))
                names.push_back(&w);
            if (lower.contains(QLatin1String("pindala")))
                areas.push_back(&w);
        }
        // All three headings have to fall in the same band for a row to count as a header.
        if (numbers.empty() || names.empty() || areas.empty())
            continue;
        // One scope per number heading, so tables side by side with headers in one band are each
        // read.
        for (const Word* number : numbers) {
            const Word* name = nullptr;
            for (const Word* n : names) {
                if (!name || std::fabs(n->box.x0 - number->box.x1) < std::fabs(name->box.x0 - number->box.x1))
                    name = n;
            }
            const Word* area = nullptr;
            // Prefers the closest area heading to the right of the name, so that a neighbouring
            // table's heading on the left is not taken.
            for (const Word* a : areas) {
                if (a->box.x0 > name->box.x0 &&
                    (!area || a->box.x0 - name->box.x0 < area->box.x0 - name->box.x0))
                    area = a;
            }
            // Makes sure that area is set, since the list is not empty and the order test below
            // dereferences it.
            if (!area) {
                for (const Word* a : areas) {
                    if (!area || std::fabs(a->box.x0 - name->box.x0) < std::fabs(area->box.x0 - name->box.x0))
                        area = a;
                }
            }
            // Columns must run number, name, area from left to right; the distances above ignore
            // the side a name lies on, so a wrong pairing is dropped here.
            if (!(number->box.x0 <= name->box.x0 && name->box.x0 <= area->box.x0))
                continue;
            // Cells can start a little left of their headings and area values can reach past
            // theirs, hence the margins; 95 on the right is the widest.
            scopes.push_back({std::min({number->box.x0, name->box.x0, area->box.x0}) - 18.0,
                              std::max({number->box.x1, name->box.x1, area->box.x1}) + 95.0,
                              std::min({number->box.y0, name->box.y0, area->box.y0}) - 5.0, number->box.x0,
                              name->box.x0, area->box.x0});
        }
    }
    RoomSchedule schedule;
    if (scopes.empty())
        return schedule;
    const auto sorted_rows = word_rows(usable, true);
    for (const Scope& scope : scopes) {
        // How far a code may start from its heading: with headings at 50 and 150 it is 75, and
        // with headings 40 apart it is 42 rather than 30.
        const double code_reach = std::max(42.0, 0.75 * std::fabs(scope.name_x - scope.code_x));
        for (const auto& row : sorted_rows) {
            std::vector<const Word*> scoped;
            for (const Word& w : row) {
                if (w.cx() >= scope.x0 && w.cx() <= scope.x1 && w.cy() >= scope.y0)
                    scoped.push_back(&w);
            }
            for (std::size_t i = 0; i < scoped.size(); ++i) {
                const Word& code = *scoped[i];
                if (!is_room_schedule_code(code.text) || std::fabs(code.box.x0 - scope.code_x) > code_reach)
                    continue;
                const Word* area_cell = nullptr;
                double area = 0.0;
                // The area is the first word right of the code that starts no more than 16 left of
                // the area heading and reads as a number from 0.2 to 1000; digits within the name
                // column are passed over.
                for (std::size_t j = i + 1; j < scoped.size() && !area_cell; ++j) {
                    if (scoped[j]->box.x0 < scope.area_x - 16.0)
                        continue;
                    const auto value = number_from_area_word(scoped[j]->text);
                    if (value && *value >= 0.2 && *value <= 1000.0) {
                        area_cell = scoped[j];
                        area = *value;
                    }
                }
                if (!area_cell)
                    continue;
                QStringList parts;
                for (std::size_t k = i + 1; k < scoped.size(); ++k) {
                    const Word& w = *scoped[k];
                    // The name is joined from words between the name heading, less 8, and the area
                    // cell found above. Words without a room letter are left out, so a stray
                    // number does not enter the name.
                    if (w.box.x0 >= scope.name_x - 8.0 && w.box.x0 < area_cell->box.x0 - 1.0 &&
                        has_room_letter(w.text))
                        parts << w.text;
                }
                const QString name = clean_room_label(parts.join(QLatin1Char(' ')));
                if (name.isEmpty() || !is_probable_room_label(name))
                    continue;
                RoomScheduleEntry entry{code_form(code.text), name, area,
                                        union_box(code.box, area_cell->box)};
                // The box grows over the entries of all scopes, and the label search uses it to
                // keep out of the tables. A code may hold several entries, so each is appended and
                // none replaced.
                schedule.box = schedule.box ? union_box(*schedule.box, entry.bbox) : entry.bbox;
                schedule.entries[entry.code].push_back(std::move(entry));
            }
        }
    }
    return schedule;
}

// Reads the schedule itself; a caller that already has one passes it to the overload below and
// spares the second reading.
std::vector<RoomLabel> room_schedule_label_candidates_from_words(const std::vector<PdfWord>& words)
{
    return room_schedule_label_candidates_from_words(words, room_schedule_entries_from_words(words));
}

// Makes a label for each word outside the schedule that equals one of its codes, with the name and
// area taken from the table.
std::vector<RoomLabel> room_schedule_label_candidates_from_words(const std::vector<PdfWord>& words,
                                                                 const RoomSchedule& schedule)
{
    std::vector<RoomLabel> out;
    if (schedule.entries.empty() || !schedule.box)
        return out;
    // Without this margin the codes in the table's own rows would come back as rooms.
    const PdfRect keep_out = grown(*schedule.box, 12.0);
    std::set<std::tuple<QString, long long, long long, long long>> seen;
    for (const Word& w : usable_words(words)) {
        const QString code = code_form(w.text);
        const auto found = schedule.entries.find(code);
        if (found == schedule.entries.end() || center_in(keep_out, w.cx(), w.cy()))
            continue;
        const auto kx = nearest_key(w.cx());
        const auto ky = nearest_key(w.cy());
        if (!kx || !ky)
            continue;
        for (const RoomScheduleEntry& entry : found->second) {
            const auto ka = nearest_key(entry.area * 100.0);
            // Entries with the same code but different areas each give a label at the same spot; a
            // repeated word, or a row read through two scopes, gives the same key and is dropped.
            if (!ka || !seen.emplace(code, *kx, *ky, *ka).second)
                continue;
            RoomLabel label;
            label.text = code;
            label.name = code + QLatin1Char(' ') + entry.name;
            // The position is given in PDF units only; the scene centre is not set here.
            label.pdf_bbox = w.box;
            label.printed_area_m2 = entry.area;
            out.push_back(std::move(label));
        }
    }
    return out;
}

namespace {

struct SearchWindow
{
    // Size and centre of the name's box, the units in which BestArea measures distance.
    double w, h, cx, cy;
    PdfRect box;
};

std::optional<SearchWindow> search_window(const PdfRect& label)
{
    if (!finite_box(label))
        return std::nullopt;
    SearchWindow s;
    // At least 1, because the score divides by both sizes and a flat or reversed box would give
    // zero or less.
    s.w = std::max(1.0, label.x1 - label.x0);
    s.h = std::max(1.0, label.y1 - label.y0);
    s.cx = (label.x0 + label.x1) / 2.0;
    s.cy = (label.y0 + label.y1) / 2.0;
    // Reaches twice as far towards larger y as towards smaller. A name at x 100 to 150 and y 200
    // to 210 gets the window x -40 to 290 and y 160 to 290.
    s.box = {label.x0 - 2.8 * s.w, label.y0 - 4.0 * s.h, label.x1 + 2.8 * s.w, label.y1 + 8.0 * s.h};
    // Finite corners can still overflow when widened or added, so the results are checked again.
    if (!finite_box(s.box) || !std::isfinite(s.cx) || !std::isfinite(s.cy))
        return std::nullopt;
    return s;
}

// Tighter than the window: a span straight below at 8 heights between centres can lie in the
// window, yet scores 8 and is refused.
constexpr double kMaxAreaScore = 7.5;

// Offers one span to the running best: lowest score, the earlier span on a tie.
struct BestArea
{
    double score = 0.0;
    // The span's place in the caller's list, not the order of the offers, so the grid walk and the
    // plain scan settle ties alike.
    std::size_t order = 0;
    double area = 0.0;
    bool found = false;

    void offer(const SearchWindow& s, double cx, double cy, double area_m2, std::size_t at)
    {
        if (!(area_m2 > 0.0) || !center_in(s.box, cx, cy))
            return;
        // Sideways distance counts in name widths and weighs 1.4 times, vertical distance in name
        // heights: one width aside and three heights down scores 1.4 + 3 = 4.4.
        const double score = 1.4 * std::fabs(cx - s.cx) / s.w + std::fabs(cy - s.cy) / s.h;
        if (!found || score < this->score || (score == this->score && at < order)) {
            this->score = score;
            order = at;
            area = area_m2;
            found = true;
        }
    }
    std::optional<double> result() const
    {
        if (!found || !(score <= kMaxAreaScore))
            return std::nullopt;
        return area;
    }
};

} // namespace

// The plain scan over all spans, suited to a few lookups; AreaSpanIndex gives the same result for
// many names on one page. Both share the window and the scoring, so a change to either rule
// belongs in those helpers.
std::optional<double> nearest_printed_area_for_room_label(const PdfRect& label_box,
                                                          const std::vector<AreaSpan>& spans)
{
    const auto s = search_window(label_box);
    if (!s)
        return std::nullopt;
    BestArea best;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const PdfRect& b = spans[i].bbox;
        best.offer(*s, (b.x0 + b.x1) / 2.0, (b.y0 + b.y1) / 2.0, spans[i].area, i);
    }
    return best.result();
}

AreaSpanIndex::AreaSpanIndex(const std::vector<AreaSpan>& spans)
{
    // Cells of about a text line's height: a name's search window covers a handful of them.
    cell_ = 24.0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const PdfRect& b = spans[i].bbox;
        const double cx = (b.x0 + b.x1) / 2.0;
        const double cy = (b.y0 + b.y1) / 2.0;
        if (!(spans[i].area > 0.0))
            continue;
        if (!std::isfinite(cx) || !std::isfinite(cy))
            continue;
        // Floor rather than truncation, so cells on both sides of zero are equally wide: a centre
        // at 100 falls in cell 4, one at -5 in cell -1.
        const auto kx = nearest_key(std::floor(cx / cell_));
        const auto ky = nearest_key(std::floor(cy / cell_));
        // The size is the index of the entry pushed just below, so that push must stay after these
        // lines. Centres too far out for an integer key go to the loose list, which the cell walk
        // in nearest reads as well.
        if (kx && ky)
            cells_[{*kx, *ky}].push_back(entries_.size());
        else
            loose_.push_back(entries_.size());
        entries_.push_back({cx, cy, spans[i].area, i});
    }
}

std::optional<double> AreaSpanIndex::nearest(const PdfRect& label_box) const
{
    const auto s = search_window(label_box);
    if (!s)
        return std::nullopt;
    BestArea best;
    // Counted in doubles, so a huge window cannot overflow. The window x -40 to 290, y 160 to 290
    // covers columns -2 to 12 and rows 6 to 12, which is 15 x 7 = 105 cells; with fewer occupied
    // cells than that, all entries are read instead.
    const double cols = std::floor(s->box.x1 / cell_) - std::floor(s->box.x0 / cell_) + 1.0;
    const double rows = std::floor(s->box.y1 / cell_) - std::floor(s->box.y0 / cell_) + 1.0;
    if (!(cols > 0.0 && rows > 0.0 && cols * rows <= static_cast<double>(cells_.size()))) {
        // A window wider than the page's occupied cells: every span is as quick to read. So is an
        // upside-down one (a malformed box), whose cells would otherwise be walked along one axis
        // without end.
        for (const Entry& e : entries_)
            best.offer(*s, e.cx, e.cy, e.area, e.order);
        return best.result();
    }
    const auto x0 = nearest_key(std::floor(s->box.x0 / cell_));
    const auto x1 = nearest_key(std::floor(s->box.x1 / cell_));
    const auto y0 = nearest_key(std::floor(s->box.y0 / cell_));
    const auto y1 = nearest_key(std::floor(s->box.y1 / cell_));
    // Window edges beyond the integer keys cannot be walked as cells, so all entries are read here
    // too.
    if (!x0 || !x1 || !y0 || !y1) {
        for (const Entry& e : entries_)
            best.offer(*s, e.cx, e.cy, e.area, e.order);
        return best.result();
    }
    for (std::size_t at : loose_) {
        const Entry& e = entries_[at];
        best.offer(*s, e.cx, e.cy, e.area, e.order);
    }
    // The cell test above bounds this walk by the number of occupied cells. Edge cells reach
    // outside the window, and offer tests each centre again.
    for (long long x = *x0; x <= *x1; ++x) {
        for (long long y = *y0; y <= *y1; ++y) {
            const auto it = cells_.find({x, y});
            if (it == cells_.end())
                continue;
            for (std::size_t at : it->second) {
                const Entry& e = entries_[at];
                best.offer(*s, e.cx, e.cy, e.area, e.order);
            }
        }
    }
    return best.result();
}

// Cuts a trailing number of up to three digits so that numbered rooms share a name: "Tuba 2" gives
// "Tuba". "A 12" stays whole, because what is left must have two adjacent letters.
QString room_area_item_name_from_label(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(.*)\\s([0-9]{1,3})$"));
    const QString cleaned = clean_room_label(text);
    const QRegularExpressionMatch m = re.match(cleaned);
    if (m.hasMatch()) {
        const QString base = clean_room_label(m.captured(1));
        if (has_room_letter_run(base, 2))
            return base;
    }
    return cleaned;
}

bool is_probable_room_label(const QString& text)
{
    static const QRegularExpression nr_word(QStringLiteral("\\bnr\\b"));
    static const QRegularExpression toaline(QStringLiteral("^[0-9]+\\s*(?:-\\s*)?toaline$"));
    static const QRegularExpression number_only(QStringLiteral("^[0-9\\s.,x×/+\\-]+$"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    const QString t = clean_room_label(text);
    // Counts code points, not UTF-16 units, so a character outside the basic plane counts once.
    const qsizetype length = t.toUcs4().size();
    if (length < 2 || length > 42)
        return false;
    const QString lower = t.toLower();
    // Each test only refuses, so their order is that of their cost: the areas printed beside the
    // names, half of a plan's texts, leave before the long list of note words is looked through.
    if (lower.contains(QLatin1String("m2")) || lower.contains(QStringLiteral("m²")) ||
        lower.contains(QLatin1String("mm")))
        return false;
    if (t.contains(QLatin1Char('!')) || t.toUpper() == QLatin1String("HV"))
        return false;
    // Refuses dimensions and bare numbers such as "3,5 x 2,1".
    if (number_only.match(t).hasMatch())
        return false;
    // A text with a digit needs three adjacent letters: "Tuba 2" passes, while "WC 1" is refused.
    if (digit.match(t).hasMatch() && !has_room_letter_run(t, 3))
        return false;
    // "nr" counts only as a word of its own, "korter" anywhere in the text.
    if (lower.contains(QLatin1String("korter")) || nr_word.match(lower).hasMatch())
        return false;
    for (const QString& word : note_words()) {
        if (lower.contains(word))
            return false;
    }
    if (toaline.match(lower).hasMatch())
        return false;
    // The two letters need not be adjacent, so "W/C" still passes.
    return room_letter_count(t) >= 2;
}

// Picks the probable name with the most letters, then the longer text, then the earlier line; from
// "Esik", "Elutuba" and "12,5 m²" it takes "Elutuba". Empty when no line qualifies.
QString best_room_label_from_text(const QString& text)
{
    static const QRegularExpression line_break(QStringLiteral("\\r\\n|\\r|\\n"));
    QString best;
    int best_letters = -1;
    for (const QString& line : text.split(line_break)) {
        const QString cleaned = clean_room_label(line);
        if (!is_probable_room_label(cleaned))
            continue;
        const int letters = static_cast<int>(
            std::count_if(cleaned.begin(), cleaned.end(), [](QChar c) { return c.isLetter(); }));
        if (letters > best_letters || (letters == best_letters && cleaned.size() > best.size())) {
            best = cleaned;
            best_letters = letters;
        }
    }
    return best;
}

// Cuts each span's text out of its line's characters and keeps page order. A span with a printed
// area above 0 goes into both lists, so the areas can be matched to names without another pass.
RoomTextSpans room_text_spans_from_blocks(const PdfPageText& text)
{
    RoomTextSpans out;
    for (const PdfTextBlock& block : text.blocks) {
        for (const PdfTextLine& line : block.lines) {
            for (const PdfTextSpan& span : line.spans) {
                // The sign is tested before the cast, as a negative start would turn into a huge
                // index.
                if (span.first < 0 || span.count <= 0 ||
                    static_cast<std::size_t>(span.first) >= line.chars.size())
                    continue;
                // A count that runs past the line is cut to its end, and the sum is made in size_t
                // so that it cannot overflow an int.
                const std::size_t end = std::min(line.chars.size(), static_cast<std::size_t>(span.first) +
                                                                        static_cast<std::size_t>(span.count));
                std::u32string codes;
                codes.reserve(end - static_cast<std::size_t>(span.first));
                for (std::size_t c = static_cast<std::size_t>(span.first); c < end; ++c)
                    codes.push_back(line.chars[c].code);
                RoomTextSpan out_span;
                out_span.text =
                    clean_room_label(QString::fromUcs4(codes.data(), static_cast<qsizetype>(codes.size())));
                if (out_span.text.isEmpty() || !finite_box(span.box))
                    continue;
                out_span.bbox = span.box;
                out_span.font = span.font;
                // A size that is not a number would upset comparisons between fonts; 0 ranks such
                // a span below those with a real size.
                out_span.size = std::isfinite(span.size) ? span.size : 0.0;
                const auto area = printed_area_from_text(out_span.text);
                if (area && *area > 0.0) {
                    out_span.area = *area;
                    // The text here is the cleaned print, unlike the rebuilt one from words. It is
                    // taken before the span is moved into the list below.
                    out.areas.push_back({out_span.text, out_span.bbox, *area});
                }
                out.spans.push_back(std::move(out_span));
            }
        }
    }
    return out;
}

} // namespace kelvoran
