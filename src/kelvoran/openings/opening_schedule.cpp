/*
 * Reads door and window schedules out of PDFs as rows of code, quantity, size and description.
 * Each page is read twice, once as a plain sequence of text lines and once by word positions on
 * the sheet, and the reading that finds more rows is kept for that page. Both readings use the
 * same text helpers for codes, numbers and size pairs, and build rows through _make_row. Rows then
 * pass a filter that keeps the first row of each code, first within a file and then across the
 * files of a call. Sizes are whole millimetres while parsing and metres in the finished row.
 */
#include "kelvoran/openings/opening_schedule.h"

#include "kelvoran/pdf/pdf_engine.h"
#include "kelvoran/pdf/region_text.h"
#include "kelvoran/project/pdf_state.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

namespace kelvoran {

namespace {

// Every pattern is compiled once; \d and \s take their Unicode meaning, as printed schedules carry
// no-break spaces and, now and then, digits of other scripts.
QRegularExpression pattern(const char* text, bool ignore_case = false)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (ignore_case)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(QString::fromUtf8(text), options);
    re.optimize();
    return re;
}

// Must match the whole text, in either case: "VU-12", "a1" and "AK_3.2b" are codes, while "VU-12
// left" is not. Callers therefore pass one cleaned line or word.
const QRegularExpression& code_pattern()
{
    static const QRegularExpression re =
        pattern("\\A(?:A|AK|VA|RU|PL|VU|TU|SU|UK|U)[-_]?\\d+(?:[/.-]\\d+)?[a-z]?\\z", true);
    return re;
}

// Three or four digits that may have blanks between them, so "1 200" is one number. The lookahead
// refuses to stop before another digit: in "900 2100" the first match backs off from "900 2" to
// "900", and 2100 follows as its own match.
const QRegularExpression& numbers_pattern()
{
    static const QRegularExpression re = pattern("~?\\s*((?:\\d[\\s\\x{00a0}]*){3,4})(?=\\D|$)");
    return re;
}

// Two numbers of three or four digits joined by x, X or the multiplication sign, with blanks
// allowed around the sign and inside the numbers, as in "1 200 x 2100".
const QRegularExpression& pair_pattern()
{
    static const QRegularExpression re =
        pattern("((?:\\d[\\s\\x{00a0}]*){3,4})\\s*[xX\\x{00d7}]\\s*((?:\\d[\\s\\x{00a0}]*){3,4})");
    return re;
}

// The unit is optional because this pattern is tried only on the line right after a code, where a
// bare "2" can be read as a count.
const QRegularExpression& linear_qty_pattern()
{
    static const QRegularExpression re = pattern("\\A(\\d+)\\s*(?:tk|pcs|pc|qty)?\\z", true);
    return re;
}

const QRegularExpression& starts_with_digit_pattern()
{
    static const QRegularExpression re = pattern("\\A~?\\s*\\d");
    return re;
}

// A line holding nothing but a decimal number, such as "1,89". The line reader takes it as the end
// of a row's description.
const QRegularExpression& area_line_pattern()
{
    static const QRegularExpression re = pattern("\\A\\d+[,.]\\d+\\z");
    return re;
}

// Here the unit is required: "2 tk" matches, "2" does not. Words of this kind are preferred over
// bare numbers when a quantity is sought by position.
const QRegularExpression& word_qty_pattern()
{
    static const QRegularExpression re = pattern("\\A(\\d{1,3})\\s*(?:tk|pcs|pc|qty)\\z", true);
    return re;
}

// At most two digits, so that a size such as 900 standing alone on a sheet cannot be taken for a
// quantity.
const QRegularExpression& bare_qty_pattern()
{
    static const QRegularExpression re = pattern("\\A(\\d{1,2})\\z");
    return re;
}

const QRegularExpression& description_count_pattern()
{
    static const QRegularExpression re = pattern("\\A\\d+\\s*(?:tk)?\\z", true);
    return re;
}

// The digits of a text as one number; none when there are none or the number does not fit.
std::optional<long long> digits_value(QStringView text, int max_digits)
{
    // Characters that are not decimal digits are skipped, not refused, so "1 200" gives 1200. The
    // limit counts digits, leading zeros included, and callers choose it so that the result fits
    // an int.
    long long value = 0;
    int count = 0;
    for (const QChar c : text) {
        const int digit = c.digitValue();
        if (digit < 0 || !c.isDigit())
            continue;
        if (++count > max_digits)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (count == 0)
        return std::nullopt;
    return value;
}

int digit_count(QStringView text)
{
    int count = 0;
    for (const QChar c : text)
        count += c.isDigit() ? 1 : 0;
    return count;
}

// The whole line must equal one of the headings, case included, so callers pass lines that are
// already cleaned.
bool is_heading_line(const QString& line)
{
    static const QStringList headings{QStringLiteral("Tähised:"), QStringLiteral("Märkused:"),
                                      QStringLiteral("TÃ¤hised:"), QStringLiteral("MÃ¤rkused:")};
    return headings.contains(line);
}

// Codes are compared without regard to case or outer blanks: "VU-1" and "vu-1 " are the same
// opening.
QString code_key(const QString& code)
{
    return code.trimmed().toLower();
}

// Order is preserved and the first row of a code wins. The caller owns seen, so passing the same
// set again also drops codes met in earlier calls. Rows with an empty code are dropped.
void keep_first_of_each_code(std::vector<OpeningSpecRow>& rows, QSet<QString>& seen)
{
    std::vector<OpeningSpecRow> kept;
    kept.reserve(rows.size());
    for (OpeningSpecRow& row : rows) {
        const QString key = code_key(row.code);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        kept.push_back(std::move(row));
    }
    rows = std::move(kept);
}

} // namespace

// Leaves single blanks between words and none at the ends. The patterns anchored at both ends rely
// on this, since a leading blank would make a code or a count fail to match.
QString _clean_text(const QString& text)
{
    QString out = text;
    out.replace(QChar(0x00A0), QLatin1Char(' '));
    return out.simplified();
}

bool is_opening_code(const QString& text)
{
    return code_pattern().match(text).hasMatch();
}

// Returns the numbers in reading order without a range check, so a thickness of 120 is included;
// _dims_from_linear_numbers does the filtering. A run of five digits gives its last four: "12345"
// yields 2345.
std::vector<int> _numbers_mm(const QString& text)
{
    std::vector<int> numbers;
    QRegularExpressionMatchIterator it = numbers_pattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (const auto value = digits_value(match.capturedView(1), 4))
            numbers.push_back(static_cast<int>(*value));
    }
    return numbers;
}

// Reads a text that holds one size and nothing else. A Latin letter or a plus sign refuses it,
// which keeps out codes such as "A-101" and texts such as "900 mm". Other signs are ignored, so
// "~1 200" gives 1200. The result lies between 250 and 5000, both included.
std::optional<int> _parse_mm_number(const QString& text)
{
    const QString trimmed = text.trimmed();
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'+')
            return std::nullopt;
    }
    const int count = digit_count(trimmed);
    if (count < 3 || count > 4)
        return std::nullopt;
    const auto value = digits_value(trimmed, 4);
    if (!value || *value < 250 || *value > 5000)
        return std::nullopt;
    return static_cast<int>(*value);
}

// The first number is the width and the second the height. A pair is dropped when either side is
// out of range: "900x2100" gives one pair, "100x2100" none.
std::vector<std::pair<int, int>> _dimension_pairs(const QString& text)
{
    std::vector<std::pair<int, int>> pairs;
    QRegularExpressionMatchIterator it = pair_pattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const auto width = _parse_mm_number(match.captured(1));
        const auto height = _parse_mm_number(match.captured(2));
        if (width && height)
            pairs.emplace_back(*width, *height);
    }
    return pairs;
}

// Numbers outside 250 to 5000 are removed first, and the count of those left decides how they are
// grouped. Widths come before heights: 900, 1010, 2100, 2110 gives 1010 x 2110, and with five or
// more the first three are widths and the next two heights, so 800, 900, 1000, 2000, 2100 gives
// 1000 x 2100. Two or three numbers are taken as width and height in the order they stand, and
// fewer than two give nothing.
std::optional<std::pair<int, int>> _dims_from_linear_numbers(const std::vector<int>& numbers)
{
    std::vector<int> kept;
    for (int n : numbers) {
        if (n >= 250 && n <= 5000)
            kept.push_back(n);
    }
    if (kept.size() < 2)
        return std::nullopt;
    if (kept.size() >= 5)
        return std::pair{std::max({kept[0], kept[1], kept[2]}), std::max(kept[3], kept[4])};
    if (kept.size() == 4)
        return std::pair{std::max(kept[0], kept[1]), std::max(kept[2], kept[3])};
    return std::pair{kept[0], kept[1]};
}

// The code decides before the description does. The prefixes include the hyphen, so "VU-1" is a
// door by its code alone, while "VU1" becomes one only if the description contains one of the
// words below. Whatever is left is a window.
QString _infer_kind(const QString& code, const QString& description)
{
    const QString upper = code.toUpper();
    for (const char* prefix : {"VU-", "TU-", "SU-", "UK-", "U-", "PL-"}) {
        if (upper.startsWith(QLatin1String(prefix)))
            return QStringLiteral("door");
    }
    const QString lower = description.toLower();
    for (const char* word : {"uks", "luuk", "door"}) {
        if (lower.contains(QLatin1String(word)))
            return QStringLiteral("door");
    }
    return QStringLiteral("window");
}

// Reads the code, kind and both sizes of the row, so these must be set first. A door with code
// VU-1 of 0.9 by 2.1 metres is named "VU-1 - Uks 900x2100".
QString _default_name(const OpeningSpecRow& row)
{
    QString label;
    if (row.code.toUpper().startsWith(QLatin1String("PL-")))
        label = QStringLiteral("Luuk");
    else
        label = row.kind == QLatin1String("door") ? QStringLiteral("Uks") : QStringLiteral("Aken");
    const auto mm = [](double metres) {
        // Rounding undoes the division by 1000 done in _make_row, where truncation could lose a
        // millimetre. A value that is not finite or is too large gives 0, because converting it to
        // an integer would be undefined.
        const double value = std::round(metres * 1000.0);
        return std::isfinite(value) && std::abs(value) < 1e15 ? static_cast<long long>(value) : 0LL;
    };
    return QStringLiteral("%1 - %2 %3x%4").arg(row.code, label).arg(mm(row.width_m)).arg(mm(row.height_m));
}

OpeningSpecRow _make_row(const QString& path, int page_index, const QString& code, int qty, int width_mm,
                         int height_mm, const QString& description)
{
    OpeningSpecRow row;
    row.code = _clean_text(code);
    row.description = _clean_text(description);
    // The kind is inferred from the cleaned description, so that one has to be stored before this
    // call.
    row.kind = _infer_kind(code, row.description);
    row.qty = qty;
    row.width_m = width_mm / 1000.0;
    row.height_m = height_mm / 1000.0;
    // Page indexes count from 0 but the label counts from 1: index 0 of "list.pdf" becomes
    // "list.pdf p.1".
    row.source = QFileInfo(path).fileName() + QStringLiteral(" p.") + QString::number(page_index + 1);
    row.name = _default_name(row);
    return row;
}

// ---- Tables, line by line ---------------------------------------------------------------------

std::vector<OpeningSpecRow> _parse_linear_text_page(const QStringList& lines, const QString& path,
                                                    int page_index)
{
    std::vector<OpeningSpecRow> rows;
    const qsizetype n = lines.size();
    qsizetype i = 0;
    while (i < n) {
        const QString& code = lines[i];
        // A code on the last line has no quantity after it, and this test also keeps the read of
        // lines[i + 1] within the list.
        if (!is_opening_code(code) || i + 1 >= n) {
            ++i;
            continue;
        }
        const QRegularExpressionMatch qty_match = linear_qty_pattern().match(lines[i + 1]);
        // A number too long for a count (forty digits) is no quantity.
        const std::optional<long long> qty =
            qty_match.hasMatch() ? digits_value(qty_match.capturedView(1), 9) : std::nullopt;
        if (!qty) {
            ++i;
            continue;
        }
        // Numbers are collected until there are five or until a line without a leading number
        // follows the first numeric one. Text before the first numeric line belongs to the
        // description. Values are counted here before the range check, so a 120 uses one of the
        // five places although it is discarded later.
        std::vector<int> numbers;
        QStringList description;
        bool started = false;
        qsizetype j = i + 2;
        while (j < n && numbers.size() < 5) {
            const QString& line = lines[j];
            // Pairs are tried before single numbers because a line such as "900x2100" also starts
            // with a digit. Only the first pair of a line is used, and it can bring the count from
            // four to six.
            const std::vector<std::pair<int, int>> pairs = _dimension_pairs(line);
            if (!pairs.empty()) {
                numbers.push_back(pairs.front().first);
                numbers.push_back(pairs.front().second);
                started = true;
            } else if (starts_with_digit_pattern().match(line).hasMatch()) {
                const std::vector<int> found = _numbers_mm(line);
                numbers.insert(numbers.end(), found.begin(), found.end());
                started = true;
            } else if (started) {
                break;
            } else {
                description.push_back(line);
            }
            ++j;
        }
        // The rest of the row is description. A code or heading line is left unread for the outer
        // loop, whereas a decimal line is stepped over and ends the row, hence the increment
        // between the two tests.
        while (j < n) {
            const QString& line = lines[j];
            if (is_opening_code(line) || is_heading_line(line))
                break;
            ++j;
            if (area_line_pattern().match(line).hasMatch())
                break;
            description.push_back(line);
        }
        const std::optional<std::pair<int, int>> dims = _dims_from_linear_numbers(numbers);
        if (dims && *qty > 0) {
            rows.push_back(_make_row(path, page_index, code, static_cast<int>(*qty), dims->first,
                                     dims->second, description.join(QLatin1Char(' '))));
            // Continue at the line where this row ended, so its lines are not read again.
            i = j;
        } else {
            // No row came of it, so move on by one line only: a real code among the lines just
            // scanned must still get its own turn.
            ++i;
        }
    }
    return rows;
}

// ---- Drawn sheets, by word positions -------------------------------------------------------------

namespace {

// Edges that only touch count as meeting. A NaN coordinate makes a comparison false, so such a box
// meets nothing.
bool meets(const PdfRect& a, const PdfRect& b)
{
    return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0;
}

bool finite_box(const PdfRect& r)
{
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

PdfRect box_of(const PdfWord& word)
{
    return {word.x0, word.y0, word.x1, word.y1};
}

// The words of a page by position: each word in the cells its box covers, so that the words meeting
// a region are found without looking at the others. Boxes that cover many cells (or are not finite)
// are kept aside and tried for every region.
class WordGrid
{
public:
    // Keeps a reference to boxes, which must outlive the grid and stay unchanged, since the cells
    // hold indexes into it.
    explicit WordGrid(const std::vector<PdfRect>& boxes)
        : boxes_(boxes)
        , stamp_(boxes.size(), 0)
    {
        bool any = false;
        for (const PdfRect& box : boxes) {
            if (!finite_box(box))
                continue;
            if (!any) {
                extent_ = box;
                any = true;
            }
            extent_.x0 = std::min(extent_.x0, box.x0);
            extent_.y0 = std::min(extent_.y0, box.y0);
            extent_.x1 = std::max(extent_.x1, box.x1);
            extent_.y1 = std::max(extent_.y1, box.y1);
        }
        const double width = extent_.x1 - extent_.x0;
        const double height = extent_.y1 - extent_.y0;
        // The extent of the finite boxes is split into cells of about kCell units: 600 by 840
        // units gives 13 columns and 18 rows. If no box is finite, or the extent overflows, the
        // counts stay 0 and the boxes go to the wide list instead.
        if (any && std::isfinite(width) && std::isfinite(height)) {
            // Clamped before the conversion: a page of 1e36 units has no int number of cells.
            columns_ = static_cast<int>(std::clamp(std::ceil(width / kCell), 1.0, double(kMaxCells)));
            rows_ = static_cast<int>(std::clamp(std::ceil(height / kCell), 1.0, double(kMaxCells)));
            // When the boxes share one x or y the extent has no width or height; the lower bound
            // keeps the later divisions from dividing by zero.
            cell_w_ = std::max(width / columns_, 1e-9);
            cell_h_ = std::max(height / rows_, 1e-9);
        }
        cells_.resize(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_));
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const PdfRect& box = boxes[i];
            // A box with a NaN edge can meet no region, so it is left out altogether.
            if (std::isnan(box.x0) || std::isnan(box.y0) || std::isnan(box.x1) || std::isnan(box.y1))
                continue;
            if (!finite_box(box) || columns_ * rows_ == 0) {
                wide_.push_back(static_cast<int>(i));
                continue;
            }
            const auto [c0, c1] = column_span(box.x0, box.x1);
            const auto [r0, r1] = row_span(box.y0, box.y1);
            // The difference is one less than the number of cells covered, so a box over 25
            // columns or rows is the first to count as wide. This limits how many cells a single
            // box is copied into.
            if (c1 - c0 >= kWideCells || r1 - r0 >= kWideCells) {
                wide_.push_back(static_cast<int>(i));
                continue;
            }
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c)
                    cells_[static_cast<std::size_t>(r) * columns_ + c].push_back(static_cast<int>(i));
            }
        }
    }

    // The indices of the boxes meeting the region, in ascending order.
    std::vector<int> meeting(const PdfRect& region)
    {
        std::vector<int> found;
        if (std::isnan(region.x0) || std::isnan(region.y0) || std::isnan(region.x1) || std::isnan(region.y1))
            return found;
        ++generation_;
        // A box lies in several cells and would be reported once for each. Its stamp records the
        // last search that looked at it, so it is tested once per call without clearing the whole
        // vector. Sharing a cell does not mean meeting the region, hence the exact test.
        const auto take = [&](int index) {
            if (stamp_[static_cast<std::size_t>(index)] == generation_)
                return;
            stamp_[static_cast<std::size_t>(index)] = generation_;
            if (meets(boxes_[static_cast<std::size_t>(index)], region))
                found.push_back(index);
        };
        for (int index : wide_)
            take(index);
        // Without this check a region beside the extent would be clamped to the edge cells, and
        // their boxes would be tested for nothing.
        if (columns_ * rows_ > 0 && region.x1 >= extent_.x0 && region.x0 <= extent_.x1 &&
            region.y1 >= extent_.y0 && region.y0 <= extent_.y1) {
            const auto [c0, c1] = column_span(region.x0, region.x1);
            const auto [r0, r1] = row_span(region.y0, region.y1);
            for (int r = r0; r <= r1; ++r) {
                for (int c = c0; c <= c1; ++c) {
                    for (int index : cells_[static_cast<std::size_t>(r) * columns_ + c])
                        take(index);
                }
            }
        }
        // The wide boxes and the cells deliver indexes out of order. Callers depend on the order
        // of the words on the page for ties and for joining text.
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    static constexpr double kCell = 48.0;
    // A limit for each direction, so the grid has at most 512 x 512 = 262144 cells; on larger
    // extents the cells grow instead.
    static constexpr int kMaxCells = 512;
    static constexpr int kWideCells = 24;

    // Turns a position in cells into a valid index. The negated test also sends NaN to 0, and a
    // value equal to count, the far edge of the extent, falls into the last cell. Comparing before
    // the cast keeps huge values out of the conversion.
    static int clamp_cell(double value, int count)
    {
        if (!(value > 0.0))
            return 0;
        if (value >= count)
            return count - 1;
        return static_cast<int>(value);
    }
    std::pair<int, int> column_span(double x0, double x1) const
    {
        return {clamp_cell((x0 - extent_.x0) / cell_w_, columns_),
                clamp_cell((x1 - extent_.x0) / cell_w_, columns_)};
    }
    std::pair<int, int> row_span(double y0, double y1) const
    {
        return {clamp_cell((y0 - extent_.y0) / cell_h_, rows_),
                clamp_cell((y1 - extent_.y0) / cell_h_, rows_)};
    }

    const std::vector<PdfRect>& boxes_;
    PdfRect extent_;
    int columns_ = 0;
    int rows_ = 0;
    double cell_w_ = 1.0;
    double cell_h_ = 1.0;
    std::vector<std::vector<int>> cells_;
    std::vector<int> wide_;
    // The generation in which each box was last looked at. The counter is raised before use, so
    // the initial 0 means not seen yet.
    std::vector<unsigned> stamp_;
    unsigned generation_ = 0;
};

// A number word for the quantity search, by the height of its centre.
struct QtyWord
{
    double cx = 0.0;
    double cy = 0.0;
    int value = 0;
    // Position of the word on the page, used to settle ties.
    int index = 0;
};

// The quantity word nearest the centre: right of it (5 units of slack), within 35 vertically or 45
// horizontally, the least |dx| + 4·|dy| winning and the earlier word on a tie. The words are sorted
// by their centre height, so the search walks out from cy and stops where 4·|dy| alone loses.
std::optional<int> nearest_qty_in(const std::vector<QtyWord>& words, double cx, double cy)
{
    double best = std::numeric_limits<double>::infinity();
    int best_index = std::numeric_limits<int>::max();
    int best_value = 0;
    const auto consider = [&](const QtyWord& w) {
        const double dx = w.cx - cx;
        const double dy = w.cy - cy;
        if (dx < -5.0 || (std::abs(dy) > 35.0 && std::abs(dx) > 45.0))
            return;
        // Height counts four times as much as sideways distance, which favours words on the same
        // row. From a code at (100, 200), a word at (140, 200) costs 40 and one at (105, 215)
        // costs 5 + 60 = 65, so the first wins.
        const double cost = std::abs(dx) + 4.0 * std::abs(dy);
        if (cost < best || (cost == best && w.index < best_index)) {
            best = cost;
            best_index = w.index;
            best_value = w.value;
        }
    };
    const auto start =
        std::lower_bound(words.begin(), words.end(), cy, [](const QtyWord& w, double y) { return w.cy < y; });
    for (auto it = start; it != words.end(); ++it) {
        // The comparison is strict so that a word of equal cost is still considered and the tie
        // can go to the lower index. Words further out in this direction have at least this height
        // difference and cannot win either.
        if (4.0 * (it->cy - cy) > best)
            break;
        consider(*it);
    }
    for (auto it = start; it != words.begin();) {
        --it;
        if (4.0 * (cy - it->cy) > best)
            break;
        consider(*it);
    }
    // No word passed the limits. Zero is a possible quantity value, so the index tells whether
    // something was found.
    if (best_index == std::numeric_limits<int>::max())
        return std::nullopt;
    return best_value;
}

// A number standing alone on a sheet, with the direction of its text and the height of its centre.
// Direction tells widths from heights when no written pair is found.
struct SingleSize
{
    int value = 0;
    bool horizontal = true;
    double cy = 0.0;
};

// Values under 400 are ignored. If both directions occur, the largest horizontally written number
// is the width and the largest upright one the height. Otherwise the two largest different values
// are used, the larger as width: 900, 1200, 900 gives 1200 x 900. A single distinct value gives
// nothing.
std::optional<std::pair<int, int>> _pick_dims_from_candidates(const std::vector<const SingleSize*>& singles)
{
    int horizontal = 0;
    int upright = 0;
    std::vector<int> values;
    for (const SingleSize* s : singles) {
        if (s->value < 400)
            continue;
        values.push_back(s->value);
        if (s->horizontal)
            horizontal = std::max(horizontal, s->value);
        else
            upright = std::max(upright, s->value);
    }
    if (horizontal > 0 && upright > 0)
        return std::pair{horizontal, upright};
    std::sort(values.begin(), values.end(), std::greater<>());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    if (values.size() < 2)
        return std::nullopt;
    return std::pair{values[0], values[1]};
}

// Uses the same limit of 400 as _pick_dims_from_candidates, so a true result means that function
// will find both a width and a height by direction.
bool _has_horizontal_and_vertical(const std::vector<const SingleSize*>& singles)
{
    bool horizontal = false;
    bool upright = false;
    for (const SingleSize* s : singles) {
        if (s->value < 400)
            continue;
        (s->horizontal ? horizontal : upright) = true;
    }
    return horizontal && upright;
}

long long line_key(const PdfWord& word)
{
    // Block in the upper half, line in the lower. The cast to unsigned keeps a negative line
    // number from spreading its sign bits over the block.
    return (static_cast<long long>(word.block) << 32) ^ static_cast<unsigned>(word.line);
}

// The positioned reading's view of one page: word texts cleaned and read once, words indexed by
// position and by line.
class PositionedPage
{
public:
    // Keeps a reference to the page, which must outlive this object. The vectors filled here run
    // parallel to page.words, so one index serves them all.
    explicit PositionedPage(const ScheduleWordsPage& page)
        : page_(page)
    {
        const std::size_t n = page.words.size();
        texts_.reserve(n);
        boxes_.reserve(n);
        own_pairs_.resize(n);
        sizes_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const PdfWord& word = page.words[i];
            texts_.push_back(_clean_text(word.text));
            boxes_.push_back(box_of(word));
            // Only texts with a digit can hold a size; most words of a sheet have none.
            if (digit_count(texts_[i]) >= 3) {
                own_pairs_[i] = _dimension_pairs(texts_[i]);
                sizes_[i] = _parse_mm_number(texts_[i]);
            }
            lines_[line_key(word)].push_back(static_cast<int>(i));
            const double cx = (word.x0 + word.x1) / 2.0;
            const double cy = (word.y0 + word.y1) / 2.0;
            // Words without a finite centre are kept for text and lines but cannot be a quantity,
            // since NaN heights would break the sort and the search in nearest_qty_in.
            if (!std::isfinite(cx) || !std::isfinite(cy))
                continue;
            if (const QRegularExpressionMatch m = word_qty_pattern().match(texts_[i]); m.hasMatch())
                unit_qty_.push_back({cx, cy, static_cast<int>(digits_value(m.capturedView(1), 3).value_or(0)),
                                     static_cast<int>(i)});
            else if (const QRegularExpressionMatch b = bare_qty_pattern().match(texts_[i]); b.hasMatch())
                bare_qty_.push_back({cx, cy, static_cast<int>(digits_value(b.capturedView(1), 2).value_or(0)),
                                     static_cast<int>(i)});
        }
        const auto by_height = [](const QtyWord& a, const QtyWord& b) { return a.cy < b.cy; };
        // nearest_qty_in does a binary search by height and needs both lists in this order.
        std::stable_sort(unit_qty_.begin(), unit_qty_.end(), by_height);
        std::stable_sort(bare_qty_.begin(), bare_qty_.end(), by_height);
        // Built last because the grid refers to boxes_ and takes its number of boxes at
        // construction; boxes_ must not change afterwards.
        grid_ = std::make_unique<WordGrid>(boxes_);
    }

    std::vector<OpeningSpecRow> rows(const QString& path, int page_index)
    {
        std::vector<int> codes;
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            // Codes without a finite box are passed over: a NaN edge would upset the sorting below
            // and the keys of columns_.
            if (finite_box(boxes_[i]) && is_opening_code(texts_[i]))
                codes.push_back(static_cast<int>(i));
        }
        // Top to bottom, then left to right. Besides setting the order of the rows, this leaves
        // each list in columns_ sorted by top edge, as next_code_below requires.
        std::stable_sort(codes.begin(), codes.end(), [this](int a, int b) {
            const PdfRect& ba = boxes_[static_cast<std::size_t>(a)];
            const PdfRect& bb = boxes_[static_cast<std::size_t>(b)];
            return ba.y0 != bb.y0 ? ba.y0 < bb.y0 : ba.x0 < bb.x0;
        });
        // Must come before the first region_of, which looks up the next code in columns_.
        index_code_columns(codes);
        std::vector<OpeningSpecRow> out;
        for (int code : codes) {
            const PdfRect region = region_of(code);
            const std::optional<std::pair<int, int>> dims = _dims_near_code(code, region);
            // A code without a size near it gives no row. That also drops mentions of a code
            // elsewhere on the sheet when no size is found around them.
            if (!dims)
                continue;
            const int qty = _nearest_qty(code);
            out.push_back(_make_row(path, page_index, texts_[static_cast<std::size_t>(code)], qty,
                                    dims->first, dims->second, _description_near_code(code, region)));
        }
        return out;
    }

private:
    // Code words by column band of 190 units, each band by top edge: the next code below is looked
    // for in the word's band and its two neighbours only.
    void index_code_columns(const std::vector<int>& codes)
    {
        columns_.clear();
        // The band number stays a double because a far-off coordinate may not fit an int.
        for (int code : codes)
            columns_[std::floor(boxes_[static_cast<std::size_t>(code)].x0 / 190.0)].push_back(code);
    }

    // Top edge of the nearest code underneath in roughly the same column, or infinity if there is
    // none. It must start more than 20 units lower, so codes on the same row do not count, and
    // less than 190 units to either side. As the bands are 190 wide, neighbours suffice: for x0 =
    // 400 in band 2, a code at 580 lies in band 3 and is still within reach.
    double next_code_below(int code) const
    {
        const PdfRect& box = boxes_[static_cast<std::size_t>(code)];
        double next = std::numeric_limits<double>::infinity();
        const double band = std::floor(box.x0 / 190.0);
        for (double b : {band - 1.0, band, band + 1.0}) {
            const auto it = columns_.find(b);
            if (it == columns_.end())
                continue;
            const std::vector<int>& list = it->second;
            auto at = std::upper_bound(list.begin(), list.end(), box.y0 + 20.0, [this](double y, int other) {
                return y < boxes_[static_cast<std::size_t>(other)].y0;
            });
            for (; at != list.end(); ++at) {
                const PdfRect& other = boxes_[static_cast<std::size_t>(*at)];
                // The list is sorted by top edge, so from here on nothing can beat the code found
                // in an earlier band.
                if (other.y0 >= next)
                    break;
                if (*at != code && std::abs(other.x0 - box.x0) < 190.0) {
                    next = other.y0;
                    break;
                }
            }
        }
        return next;
    }

    // The area searched for a code's size and description, cut to the page. For a code box from
    // (300, 200) to (330, 212) with the next code at 500, it runs from x 180 to 580 and from y 110
    // to 496, away from the page edges. It reaches at least 145 units below the code, even if the
    // next code is closer.
    PdfRect region_of(int code) const
    {
        const PdfRect& box = boxes_[static_cast<std::size_t>(code)];
        const PdfRect& page = page_.bounds;
        double next = next_code_below(code);
        if (!std::isfinite(next))
            next = page.y1;
        return {std::max(page.x0, box.x0 - 120.0), std::max(page.y0, box.y0 - 90.0),
                std::min(page.x1, std::max(box.x1 + 150.0, box.x0 + 280.0)),
                std::min(page.y1, std::max(next - 4.0, box.y1 + 145.0))};
    }

    // One line's words that meet a region, ordered by left edge, with the pairs of their joined
    // texts. A pair needs six digits, so lines with fewer are passed over without a pattern.
    struct LineView
    {
        std::vector<int> words;
        int digits = 0;
        std::vector<std::pair<int, int>> pairs;
    };
    using LineViews = std::unordered_map<long long, LineView>;

    QString joined(const LineView& line, std::size_t from, std::size_t to) const
    {
        QStringList texts;
        for (std::size_t i = from; i <= to && i < line.words.size(); ++i)
            texts.push_back(texts_[static_cast<std::size_t>(line.words[i])]);
        return texts.join(QLatin1Char(' '));
    }

    // Fills the view on first request and returns the stored one after that. The key does not
    // contain the region, so a views map may serve one region only. The returned reference stays
    // valid while more lines are added, because unordered_map does not move its elements.
    const LineView& line_view(const PdfWord& word, const PdfRect& region, LineViews& views) const
    {
        auto [it, added] = views.try_emplace(line_key(word));
        LineView& view = it->second;
        if (!added)
            return view;
        const auto found = lines_.find(line_key(word));
        if (found == lines_.end())
            return view;
        for (int other : found->second) {
            const PdfWord& w = page_.words[static_cast<std::size_t>(other)];
            if (w.block == word.block && w.line == word.line &&
                meets(boxes_[static_cast<std::size_t>(other)], region)) {
                view.words.push_back(other);
                view.digits += digit_count(texts_[static_cast<std::size_t>(other)]);
            }
        }
        // Words of a line may be stored in another order than they stand on the sheet, and a pair
        // split over several words only matches when read from left to right.
        std::stable_sort(view.words.begin(), view.words.end(), [this](int a, int b) {
            return boxes_[static_cast<std::size_t>(a)].x0 < boxes_[static_cast<std::size_t>(b)].x0;
        });
        if (view.digits >= 6 && !view.words.empty())
            view.pairs = _dimension_pairs(joined(view, 0, view.words.size() - 1));
        return view;
    }

    // The pairs of the word's line within the region: the whole line's texts first, then the few
    // words around the word.
    std::vector<std::pair<int, int>> _dimension_pairs_around_word(int index, const PdfRect& region,
                                                                  LineViews& views) const
    {
        if (!meets(boxes_[static_cast<std::size_t>(index)], region))
            return {};
        const LineView& line = line_view(page_.words[static_cast<std::size_t>(index)], region, views);
        if (!line.pairs.empty() || line.digits < 6)
            return line.pairs;
        const auto at = std::find(line.words.begin(), line.words.end(), index);
        if (at == line.words.end())
            return {};
        const std::size_t k = static_cast<std::size_t>(at - line.words.begin());
        // Neighbouring digits can spoil a pair in the whole line. "9 900 x 2100" is read as 9900 x
        // 2100 and dropped as out of range; starting at the word "900" the text is "900 x 2100"
        // and the pair is found. The windows start two words before, one before and at the word
        // itself, and end two words after it.
        for (std::size_t s : {k >= 2 ? k - 2 : 0, k >= 1 ? k - 1 : 0, k}) {
            std::vector<std::pair<int, int>> pairs = _dimension_pairs(joined(line, s, k + 2));
            if (!pairs.empty())
                return pairs;
        }
        return {};
    }

    // Looks for a written pair first and falls back to single numbers. A pair level with or below
    // the code beats one above it, however near: from a code at (300, 200), a pair at (310, 180)
    // has distance 10 + 13 = 23 and one at (340, 260) has 40 + 39 = 79, yet the second is
    // returned.
    std::optional<std::pair<int, int>> _dims_near_code(int code, const PdfRect& region)
    {
        const PdfRect& box = boxes_[static_cast<std::size_t>(code)];
        const double cx = (box.x0 + box.x1) / 2.0;
        const double cy = (box.y0 + box.y1) / 2.0;
        std::optional<std::pair<int, int>> below_pair;
        std::optional<std::pair<int, int>> any_pair;
        double below_best = std::numeric_limits<double>::infinity();
        double any_best = std::numeric_limits<double>::infinity();
        std::vector<SingleSize> singles;
        LineViews views;
        for (int index : grid_->meeting(region)) {
            const std::size_t i = static_cast<std::size_t>(index);
            const PdfRect& w = boxes_[i];
            const double wx = (w.x0 + w.x1) / 2.0;
            const double wy = (w.y0 + w.y1) / 2.0;
            // A pair inside the word itself is used first; the line is consulted only for words
            // without one. The words of a line with a pair all stand for that pair, so its
            // distance is that of the nearest of them.
            std::vector<std::pair<int, int>> pairs = own_pairs_[i];
            if (pairs.empty())
                pairs = _dimension_pairs_around_word(index, region, views);
            if (!pairs.empty()) {
                const double distance = std::abs(wx - cx) + 0.65 * std::abs(wy - cy);
                if (distance < any_best) {
                    any_best = distance;
                    any_pair = pairs.front();
                }
                if (!(wy < cy) && distance < below_best) {
                    below_best = distance;
                    below_pair = pairs.front();
                }
                // Words that belong to a pair must not be counted again as single sizes.
                continue;
            }
            if (sizes_[i])
                singles.push_back({*sizes_[i], w.width() >= w.height(), wy});
        }
        if (below_pair)
            return below_pair;
        if (any_pair)
            return any_pair;
        // Pointers into singles are taken only now that it no longer grows; an earlier push_back
        // could have moved its elements.
        std::vector<const SingleSize*> all;
        std::vector<const SingleSize*> below;
        for (const SingleSize& s : singles) {
            all.push_back(&s);
            if (!(s.cy < cy))
                below.push_back(&s);
        }
        // If the code lies at least 180 units under the top of the page and the numbers beneath it
        // show both directions, those above it are left out, as they could belong to another
        // opening. Otherwise every single number in the region takes part.
        if (cy - page_.bounds.y0 >= 180.0 && _has_horizontal_and_vertical(below))
            return _pick_dims_from_candidates(below);
        return _pick_dims_from_candidates(all);
    }

    // A number with a unit is preferred even when a bare one is nearer; bare numbers are tried
    // only if no unit word is within reach. Without a result, or with a result of 0, the quantity
    // is 1.
    int _nearest_qty(int code) const
    {
        const PdfRect& box = boxes_[static_cast<std::size_t>(code)];
        const double cx = (box.x0 + box.x1) / 2.0;
        const double cy = (box.y0 + box.y1) / 2.0;
        std::optional<int> found = nearest_qty_in(unit_qty_, cx, cy);
        if (!found)
            found = nearest_qty_in(bare_qty_, cx, cy);
        return found && *found > 0 ? *found : 1;
    }

    // Uses the page's own text extraction when one is set. Without it the text is put together
    // from the words meeting the region, whose ascending indexes keep the word order of the page.
    QString region_text(const PdfRect& region)
    {
        if (page_.text_in_rect)
            return page_.text_in_rect(region);
        // Lines of the words meeting the region, by block and line, in the order they come.
        std::vector<long long> order;
        std::unordered_map<long long, QStringList> lines;
        for (int index : grid_->meeting(region)) {
            const long long key = line_key(page_.words[static_cast<std::size_t>(index)]);
            auto [it, added] = lines.try_emplace(key);
            if (added)
                order.push_back(key);
            it->second.push_back(texts_[static_cast<std::size_t>(index)]);
        }
        QStringList out;
        for (long long key : order)
            out.push_back(lines[key].join(QLatin1Char(' ')));
        return out.join(QLatin1Char('\n'));
    }

    QString _description_near_code(int /*code*/, const PdfRect& region)
    {
        QString text;
        try {
            text = region_text(region);
        } catch (const std::exception&) {
            // The description is optional, so a failure to extract text leaves it empty and the
            // row with its size is still made.
            return {};
        }
        QStringList kept;
        for (const QString& raw : text.split(QLatin1Char('\n'))) {
            const QString line = _clean_text(raw);
            if (line.isEmpty() || is_opening_code(line) || description_count_pattern().match(line).hasMatch())
                continue;
            // Any line with a three or four digit number is taken for size data and left out, so
            // "Frame 120 mm" is dropped while "EI 30" stays.
            if (!_dimension_pairs(line).empty() || !_numbers_mm(line).empty())
                continue;
            kept.push_back(line);
            // At most eight lines are kept, in the order the text gives them.
            if (kept.size() == 8)
                break;
        }
        return kept.join(QLatin1Char(' '));
    }

    const ScheduleWordsPage& page_;
    std::vector<QString> texts_;
    std::vector<PdfRect> boxes_;
    std::vector<std::vector<std::pair<int, int>>> own_pairs_;
    std::vector<std::optional<int>> sizes_;
    std::unordered_map<long long, std::vector<int>> lines_;
    std::vector<QtyWord> unit_qty_;
    std::vector<QtyWord> bare_qty_;
    std::unique_ptr<WordGrid> grid_;
    std::map<double, std::vector<int>> columns_;
};

} // namespace

// The reader refers to page without copying it and lives only for this call.
std::vector<OpeningSpecRow> _parse_positioned_page(const ScheduleWordsPage& page, const QString& path,
                                                   int page_index)
{
    PositionedPage reader(page);
    return reader.rows(path, page_index);
}

// ---- PDFs ------------------------------------------------------------------------------------------

QStringList schedule_page_lines(const PdfPageText& text)
{
    QStringList lines;
    std::u16string buffer;
    for (const PdfTextBlock& block : text.blocks) {
        for (const PdfTextLine& line : block.lines) {
            buffer.clear();
            for (const PdfTextChar& ch : line.chars) {
                // Code points above U+FFFF take two UTF-16 units, so they are split into a
                // surrogate pair; a plain cast would cut off their upper bits.
                if (QChar::requiresSurrogates(ch.code)) {
                    buffer += QChar::highSurrogate(ch.code);
                    buffer += QChar::lowSurrogate(ch.code);
                } else {
                    buffer += static_cast<char16_t>(ch.code);
                }
            }
            const QString cleaned = _clean_text(QString(reinterpret_cast<const QChar*>(buffer.data()),
                                                        static_cast<qsizetype>(buffer.size())));
            // Empty lines are dropped because the line reader expects the quantity on the very
            // next line after a code.
            if (!cleaned.isEmpty())
                lines.push_back(cleaned);
        }
    }
    return lines;
}

// The text must not be null. The words are read before the pointer is moved into the callback,
// which then shares ownership, so text_in_rect keeps working after the caller has let go of the
// text.
ScheduleWordsPage schedule_words_page(std::shared_ptr<const PdfPageText> text, const PdfRect& bounds)
{
    ScheduleWordsPage page;
    page.bounds = bounds;
    page.words = rect_words(*text, bounds);
    page.text_in_rect = [text = std::move(text)](const PdfRect& rect) {
        return rect_clipped_text(*text, rect);
    };
    return page;
}

// Works through callbacks, so the pages need not come from an open document. path is used only to
// label the rows.
std::vector<OpeningSpecRow> parse_opening_spec_pages(const SchedulePdfPages& pages, const QString& path)
{
    std::vector<OpeningSpecRow> rows;
    for (int page = 0; page < pages.count; ++page) {
        std::vector<OpeningSpecRow> linear;
        std::vector<OpeningSpecRow> positioned;
        try {
            const PdfRect bounds = pages.bounds(page);
            std::shared_ptr<const PdfPageText> text = pages.text(page);
            // The line reading has to come first, as the next statement moves the text pointer
            // away.
            linear = _parse_linear_text_page(schedule_page_lines(*text), path, page);
            positioned = _parse_positioned_page(schedule_words_page(std::move(text), bounds), path, page);
        } catch (const PdfError& failure) {
            // Adds the page number, counted from 1. The error leaves the function, so one page
            // failing this way gives up the whole file, including rows already found.
            throw PdfError("Page " + std::to_string(page + 1) + ": " + failure.what());
        }
        // On a tie the line reading wins. The counts are taken before repeated codes are removed,
        // so repeats within a page count as well.
        std::vector<OpeningSpecRow>& kept = positioned.size() > linear.size() ? positioned : linear;
        rows.insert(rows.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    }
    QSet<QString> seen;
    keep_first_of_each_code(rows, seen);
    return rows;
}

std::vector<OpeningSpecRow> parse_opening_spec_pdf_bytes(const QByteArray& bytes, const QString& path)
{
    const PdfDocument doc = PdfDocument::open(bytes);
    SchedulePdfPages pages;
    pages.count = doc.page_count();
    // Both callbacks hold a reference to doc and are used only while parse_opening_spec_pages
    // runs, within the lifetime of doc.
    pages.bounds = [&doc](int page) { return doc.page_bounds(page); };
    pages.text = [&doc](int page) { return doc.page_text(page); };
    return parse_opening_spec_pages(pages, path);
}

std::vector<OpeningSpecRow> parse_opening_spec_pdf(const QString& path)
{
    return parse_opening_spec_pdf_bytes(read_pdf_file(path), path);
}

// A file that cannot be read is listed with its message and the rest are still parsed. Since a
// file's rows come back only when all its pages succeeded, a failed file adds none.
OpeningSpecParse _parse_opening_spec_pdfs(const QStringList& paths)
{
    OpeningSpecParse out;
    QSet<QString> seen;
    for (const QString& path : paths) {
        std::vector<OpeningSpecRow> rows;
        try {
            rows = parse_opening_spec_pdf(path);
        } catch (const std::exception& failure) {
            out.failures.emplace_back(path, QString::fromUtf8(failure.what()));
            continue;
        }
        // seen lives across the loop, so when two files contain the same code, the row from the
        // earlier path is kept.
        keep_first_of_each_code(rows, seen);
        out.rows.insert(out.rows.end(), std::make_move_iterator(rows.begin()),
                        std::make_move_iterator(rows.end()));
    }
    return out;
}

} // namespace kelvoran
