/*
 * Turns a procurement package held as JSON into a ComparisonModel: headers, widths, a section row,
 * a TOTAL row and the cells of each bid row. The package is changed on the way, as its rows are
 * rebuilt with fresh groups before anything is read from them. Each compared offer's lines are
 * then sorted to their rows into one shared value table; a first pass adds the leaves into the
 * groups above them, and a second writes the cells and the column totals. Sums work on amounts
 * already rounded to the cent, while outlier marks and statistics compare an offer's value with
 * the others in its row. The number, percent and quantity helpers can also be called on their own.
 */
#include "kelvoran/procurement/comparison_table.h"

#include "kelvoran/base/rounding.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/procurement/comparison_settings.h"
#include "kelvoran/procurement/offer_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace kelvoran::procurement {

namespace {

constexpr const char* kGroupBackground = "#2b313a";
constexpr const char* kChanged = "#6b5a26";
constexpr const char* kTotalBackground = "#343b45";
constexpr const char* kOffersLabel = "#703a1c";
constexpr const char* kStatsBackground = "#344250";
constexpr const char* kWhite = "#ffffff";
constexpr const char* kEstimateTip = "Manual estimate: average unit price from other offers.";

QString text_of(const Json& object, const char* key)
{
    return _clean_text(member(object, key));
}

// A nameless offer reads "Offer", so neither its column header nor the start of its
// quantity-change lines is blank.
QString supplier_of(const Json& offer)
{
    const QString supplier = text_of(offer, "supplier");
    return supplier.isEmpty() ? QStringLiteral("Offer") : supplier;
}

// The text of a value's two decimals for the values whose whole cents plainly round one way (the
// cents' fraction well away from a half, beyond the error of the product by 100): the table shows
// tens of thousands of numbers, and these need no general conversion. Its length, or 0 for the
// others, which std::to_chars writes.
std::size_t plain_cents(double value, char* out)
{
    const double magnitude = std::abs(value);
    // Written as a negated test so that NaN is turned away as well. The limit keeps the cents
    // below 1e11, which fits both the integer and the digit buffer.
    if (!(magnitude < 1e9))
        return 0;
    const double cents = magnitude * 100.0;
    const double whole = std::floor(cents);
    const double fraction = cents - whole;
    // 2.675 is such a case: its product lies at 267.5, yet the stored double is slightly below
    // 2.675. Only a conversion from the exact value gives the right 2.67, so the caller is left to
    // do it.
    if (std::abs(fraction - 0.5) < 1e-4)
        return 0;
    auto n = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1u : 0u);
    char digits[24];
    std::size_t count = 0;
    // Digits come out last first, and at least three are made so that a small value keeps its
    // leading zero: 0.05 gives n = 5, the digits 5, 0, 0 and the text 0.05.
    while (n > 0 || count < 3) {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    std::size_t size = 0;
    // The sign is read from the value and not from the rounded cents, so -0.001 gives -0.00, the
    // same text std::to_chars would write.
    if (std::signbit(value))
        out[size++] = '-';
    while (count > 2)
        out[size++] = digits[--count];
    out[size++] = '.';
    out[size++] = digits[1];
    out[size++] = digits[0];
    return size;
}

QString shown(std::optional<double> value)
{
    return comparison_number_text(value);
}

// Earlier text is flattened to one line before the new text goes below it. After a third call the
// first two texts share a line, so lines that must stay apart have to be joined and passed in one
// call.
void add_tip(ComparisonCell& cell, const QString& text)
{
    if (text.isEmpty())
        return;
    if (cell.tool_tip.isEmpty()) {
        cell.tool_tip = text;
        return;
    }
    QString existing = cell.tool_tip;
    existing.replace(QLatin1Char('\n'), QLatin1Char(' '));
    cell.tool_tip = existing + QLatin1Char('\n') + text;
}

// A sum that remembers whether anything was added: a column without prices stays blank, while one
// whose prices add up to zero shows 0.00.
struct Sum
{
    double value = 0.0;
    bool has = false;
    // Each value to the cent, as its row shows it: a group or the total is then the sum of the rows
    // a reader adds up, not one cent off it.
    void add(std::optional<double> v)
    {
        if (v)
            add_cents(cents_of(*v));
    }
    // A value already taken to the cent by cents_of: a leaf's value goes into every group above it.
    void add_cents(double cents)
    {
        value += cents;
        has = true;
    }
    // Halves round away from zero. Three rows of 3.334 count as 3.33 each and sum to 9.99, as the
    // rows read; unrounded they would come to 10.002 and show 10.00.
    static double cents_of(double v) { return std::round(v * 100.0) / 100.0; }
    std::optional<double> get() const { return has ? std::optional<double>(value) : std::nullopt; }
};

// Running sums of the leaves below one group. The list has one entry per compared offer and is
// sized only for group rows, so a leaf's entry stays empty; adjusted is the budget offer's money
// after the percent, budget the same money before it.
struct GroupSums
{
    std::vector<Sum> offers;
    Sum adjusted;
    Sum budget;
};

// A leaf's own figures; its values per offer stand in one table for all rows (row by row, one
// entry per compared offer), so that a large package needs no lists of its own for each row.
struct LeafValues
{
    // The line total from the selected budget offer, before the percent. Empty when that offer has
    // no usable line for the row or when the percent would take the amount out of a double's
    // range.
    std::optional<double> budget_value;
    // Stays at 100 when no budget offer is selected; otherwise the first pass replaces it.
    double percent = 100.0;
};

// Kept small, as there is one for every row and compared offer: the rare quantity change's text
// stands apart.
struct OfferValue
{
    // Empty when the offer gives no total for the row, which is not the same as a total of 0: an
    // empty value leaves the cell blank and out of the sums.
    std::optional<double> value;
    // The value to the cent, as the sums take it.
    double cents = 0.0;
    bool estimated = false;
    // Set exactly when change_texts holds an entry for this row and offer. change_at relies on
    // that, since at() throws on a missing key.
    bool changed = false;
};

// The percent that the leaves' own percents amount to, weighted by money: 100 at 90 and 300 at 110
// give 420 / 400, so 105. A missing or practically zero budget gives nothing instead of a division
// by zero.
std::optional<double> percent_of(const Sum& adjusted, const Sum& budget)
{
    if (!adjusted.has || !budget.has || std::abs(budget.value) < 1e-12)
        return std::nullopt;
    return adjusted.value / budget.value * 100.0;
}

// Both fields are set together or not at all, so a caller that has tested lowest may read highest.
struct Stats
{
    std::optional<double> lowest;
    std::optional<double> highest;
};

Stats stats_of(const std::vector<double>& comparable)
{
    Stats stats;
    if (comparable.empty())
        return stats;
    stats.lowest = *std::min_element(comparable.begin(), comparable.end());
    stats.highest = *std::max_element(comparable.begin(), comparable.end());
    return stats;
}

} // namespace

// _fmt's text, written without its detours, with the decimal mark the budget and the other tabs
// show: the comparison's export and its typed cells read either mark.
QString comparison_number_text(std::optional<double> value)
{
    // No value, infinity and NaN all give an empty text, so the cell stays blank.
    if (!value || !std::isfinite(*value))
        return {};
    char buffer[48];
    std::size_t size = plain_cents(*value, buffer);
    if (size == 0) {
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 2);
        // A value from about 1e45 on needs more than the 48 characters of the buffer;
        // std::to_chars then reports an error and the general formatter takes over.
        if (result.ec != std::errc())
            return shown_decimal_mark(_fmt(value));
        size = static_cast<std::size_t>(result.ptr - buffer);
    }
    // Written straight as UTF-16 with its decimal mark, in the one string the cell keeps.
    QString text(static_cast<qsizetype>(size), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < size; ++i)
        out[i] = buffer[i] == '.' ? kShownDecimalMark : QChar(QLatin1Char(buffer[i]));
    return text;
}

// Copies the stored percents into lookup tables, so percents changed in the package later are not
// seen by this object. It also writes to the package: an entry that is not an object is replaced
// by an empty one.
PercentLookup::PercentLookup(Json& package)
{
    if (!package.is_object())
        return;
    Json& stored = package_member(package, "budget_row_percents");
    if (!stored.is_object())
        stored = Json::object();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        // An entry without a readable number counts as 0 percent and not as absent, so it still
        // goes before any group or default percent.
        const double value = _num(it.value()).value_or(0.0);
        own_.insert(key, value);
        // The key group:12 is kept twice: whole, for the group row's own lookup, and as the bare
        // code 12, which leaves use to find a percent set on a group above them.
        if (key.startsWith(QLatin1String("group:"))) {
            const QString code = _clean_text(key.mid(6));
            if (!code.isEmpty())
                groups_.insert(code, value);
        }
    }
    fallback_ = package_budget_default_percent(package);
}

double PercentLookup::percent(const Json& row) const
{
    return percent(_row_percent_key(row), _is_group_row(row), text_of(row, "code"));
}

// The nearest setting wins: the row's own entry, then for a leaf the closest group above it, then
// the package default.
double PercentLookup::percent(const QString& key, bool group, const QString& code) const
{
    if (const auto found = own_.constFind(key); found != own_.constEnd())
        return *found;
    // A group without an entry of its own goes straight to the default; it does not take over the
    // percent of a group above it.
    if (!group && !groups_.isEmpty()) {
        // Shortens the code from its end, so the longest matching group is found first: for 1.2.3
        // it tries 1.2., 1.2, 1. and 1. The full code is not tried, as it is the leaf's own.
        for (qsizetype length = code.size() - 1; length > 0; --length)
            if (const auto found = groups_.constFind(code.left(length)); found != groups_.constEnd())
                return *found;
    }
    return fallback_;
}

std::optional<QString> quantity_change_text(double package_qty, const Json& line)
{
    return quantity_change_text(package_qty, _num(member(line, "qty")));
}

// The tolerance is the larger of 0.0001 and a ten-thousandth of the budget quantity. For 200 that
// is 0.02, so a returned 200.02 gives nothing and 200.03 is reported as +0.03. A line without a
// quantity counts as unchanged.
std::optional<QString> quantity_change_text(double package_qty, std::optional<double> returned)
{
    if (!returned)
        return std::nullopt;
    // The last bit of the decimal texts is forgiven: 200.02 against 200 is 0.02 apart, as typed.
    const double tolerance = std::max(0.0001, 0.0001 * std::abs(package_qty)) * (1.0 + 1e-9);
    const double delta = *returned - package_qty;
    if (std::abs(delta) <= tolerance)
        return std::nullopt;
    // Only the plus has to be added here, since a negative difference brings its own minus sign.
    return QStringLiteral("Qty changed: budget %1, returned %2 (%3%4).")
        .arg(shown(std::optional<double>(package_qty)), shown(returned),
             delta > 0 ? QStringLiteral("+") : QString(), shown(std::optional<double>(delta)));
}

namespace {

// What style_value reads of a row's values: the lowest of those not nothing and how many they are.
struct ValueRange
{
    std::optional<double> lowest;
    int comparable = 0;
};

ValueRange range_of(const std::vector<double>& values)
{
    ValueRange range;
    for (double v : values) {
        // Leaving out near-zero values keeps an offer of 0.00 from being the base the others are
        // measured against, and it also keeps the division by the lowest value away from zero.
        if (std::abs(v) > 1e-12) {
            ++range.comparable;
            range.lowest = range.lowest ? std::min(*range.lowest, v) : v;
        }
    }
    return range;
}

// A row's cells share its values: their range is found once for all of them.
std::optional<ValueStyle> style_in_range(double value, const ValueRange& range, double threshold,
                                         bool mark_lowest)
{
    // One value has nothing to be compared with. The test also guarantees that lowest is set
    // before it is dereferenced.
    if (range.comparable < 2)
        return std::nullopt;
    const double lowest = *range.lowest;
    // With a lowest of 80, a value of 100 is 25 percent above it and is marked at a threshold of
    // 20. Dividing by the absolute value keeps the direction for credits: -50 against -100 is 50
    // percent above. A threshold of 0 or less turns the mark off.
    const double difference = (value - lowest) / std::abs(lowest) * 100.0;
    if (threshold > 0.0 && difference >= threshold) {
        // Many cells of one table share one threshold: its text is made once.
        thread_local double last_threshold = -1.0;
        thread_local QString last_tip;
        // The starting value of -1 cannot equal a threshold that got this far, as those are above
        // 0, so the first use on each thread makes the text.
        if (threshold != last_threshold) {
            last_threshold = threshold;
            last_tip = QStringLiteral("More than %1% above the lowest comparable offer.")
                           .arg(format_fixed(threshold, 1));
        }
        return ValueStyle{QStringLiteral("#6b2c2c"), last_tip};
    }
    // The small tolerance marks every offer that ties for the lowest value, not just the first
    // one.
    if (mark_lowest && std::abs(value - lowest) <= 0.0001)
        return ValueStyle{QStringLiteral("#1f5d3a"), QStringLiteral("Lowest comparable offer.")};
    return std::nullopt;
}

} // namespace

// Finds the range anew on each call, which suits the few cells of the TOTAL row. The loop over the
// rows finds it once per row and calls style_in_range directly.
std::optional<ValueStyle> style_value(double value, const std::vector<double>& values, double threshold,
                                      bool mark_lowest)
{
    return style_in_range(value, range_of(values), threshold, mark_lowest);
}

// Row i of the rebuilt package rows stands at model.cells[i + 2], below the section and TOTAL
// rows, and its meta entry carries i. That index fits the rows as this call leaves them, not as
// they were before. A package that is not an object gives a default model and is left untouched.
ComparisonModel build_comparison(Json& package, const CodeSystemState* codes)
{
    ComparisonModel model;
    if (!package.is_object())
        return model;
    // Every key the reads below may add is added first: a reference into the package's rows must
    // not move under them.
    for (const char* key : {"row_comments", "budget_row_percents"})
        if (!member(package, key).is_object())
            package_member(package, key) = Json::object();
    _comparison_offer_ids(package);
    _selected_budget_offer(package);

    // Rows: the leaves with fresh group rows, in code order, become the package's rows. The stored
    // rows are replaced whole, so the leaves are moved out of them rather than copied.
    JsonRows leaves;
    // Entries that are not objects and stored group and total rows are dropped here. If the rows
    // are not an array, no leaf is taken from them.
    if (Json& stored = package_member(package, "rows"); stored.is_array()) {
        leaves.reserve(stored.size());
        for (Json& row : stored)
            if (row.is_object() && !_is_group_row(row) && !_is_total_row(row))
                leaves.push_back(std::move(row));
    }
    // The names must be collected before the next statement, which moves the leaves away.
    const GroupNames names = group_names_for_rows(codes, leaves);
    package_member(package, "rows") =
        Json(Json::array_t(_hierarchical_procurement_rows(_with_group_rows(std::move(leaves), names))));
    // A reference used to the end of the function, as are the offer pointers taken next. No later
    // step may replace the rows or add a key to the package.
    const Json& rows = package["rows"];

    const std::vector<Json*> all_offers = _all_procurement_offers(&package);
    const std::vector<Json*> compared = _comparison_offers(package);
    // Read with the same index k as compared, so entry k of both must belong to the same offer.
    const std::vector<int> positions = comparison_offer_positions(package);
    Json* budget_offer = _selected_budget_offer(package);
    const int budget_position = budget_offer_position(package);
    const bool stats = _comparison_stats_visible(&package);
    model.stats_visible = stats;
    const double threshold = package_outlier_percent(package);
    const PercentLookup percents(package);

    const int n = static_cast<int>(compared.size());
    // These colours remain only when no offer is compared. Otherwise the selected columns take the
    // budget offer's colours if it is among the compared ones, or those of the first compared
    // offer.
    QString selected_header = QStringLiteral("#0f5d43");
    QString selected_body = QStringLiteral("#203326");
    bool budget_compared = false;
    // The offer is recognised by its address, which works because both pointers lead to the same
    // object inside the package.
    for (int k = 0; k < n; ++k)
        if (compared[static_cast<std::size_t>(k)] == budget_offer)
            budget_compared = true;
    if (budget_compared) {
        const auto colours = _offer_column_colors(budget_position);
        selected_header = QLatin1String(colours.header);
        selected_body = QLatin1String(colours.body);
    } else if (n > 0) {
        const auto colours = _offer_column_colors(positions.front());
        selected_header = QLatin1String(colours.header);
        selected_body = QLatin1String(colours.body);
    }
    std::vector<QString> header_colour(static_cast<std::size_t>(n)), body_colour(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const auto colours = _offer_column_colors(positions[static_cast<std::size_t>(k)]);
        header_colour[static_cast<std::size_t>(k)] = QLatin1String(colours.header);
        body_colour[static_cast<std::size_t>(k)] = QLatin1String(colours.body);
        model.offer_ids << _offer_id(*compared[static_cast<std::size_t>(k)]);
    }

    // Columns.
    int columns = 4 + n;
    // Three offers with statistics and a budget offer give statistics at 7 to 9, Budget % at 10,
    // Budget offer at 11 and 12 columns in all. Headers and widths are appended below in this same
    // order and must be changed along with it.
    if (stats) {
        model.stats_column = columns;
        columns += 3;
    }
    if (budget_offer != nullptr) {
        model.budget_percent_column = columns;
        model.budget_offer_column = columns + 1;
        columns += 2;
    }
    for (const char* title : {"Code", "Description", "Qty", "Unit"})
        model.headers.push_back({QString::fromLatin1(title), {}, {}, {}, false});
    model.widths = {70, 360, 70, 58};
    for (int k = 0; k < n; ++k) {
        Json* offer = compared[static_cast<std::size_t>(k)];
        ComparisonHeader header{
            supplier_of(*offer), header_colour[static_cast<std::size_t>(k)], kWhite, {}, false};
        if (offer == budget_offer) {
            header.bold = true;
            header.tool_tip =
                QStringLiteral("Selected Budget offer. Press 'Use prices in budget' to apply these prices.");
        }
        model.headers.push_back(header);
        model.widths.push_back(92);
    }
    if (stats) {
        for (const char* title : {"Lowest", "Highest", "Difference"})
            model.headers.push_back({QString::fromLatin1(title), kStatsBackground, kWhite, {}, false});
        model.widths.insert(model.widths.end(), {82, 82, 92});
    }
    if (budget_offer != nullptr) {
        model.headers.push_back({QStringLiteral("Budget %"), selected_header, kWhite, {}, true});
        model.headers.push_back({QStringLiteral("Budget offer"), selected_header, kWhite, {}, true});
        model.widths.insert(model.widths.end(), {82, 100});
    }

    const std::size_t row_count = rows.size();
    // Two rows more than the package has, for the section row and the TOTAL row. The meta entries
    // are appended in the same order as the cells and have to stay in step with them.
    model.cells.assign(row_count + 2, std::vector<ComparisonCell>(static_cast<std::size_t>(columns)));
    model.meta.push_back({ComparisonRowMeta::Type::section_header, 0});
    model.meta.push_back({ComparisonRowMeta::Type::total, 0});

    // Section row.
    auto section = [&](int first, int count, const QString& text, const QString& colour, bool bold) {
        for (int c = first; c < first + count; ++c) {
            ComparisonCell& cell = model.cells[0][static_cast<std::size_t>(c)];
            cell.background = colour;
            cell.foreground = kWhite;
            cell.editable = false;
            cell.centred = true;
            cell.bold = bold;
        }
        // Only the first cell of the run carries the text; the others share its look, and the run
        // itself is recorded as a span.
        model.cells[0][static_cast<std::size_t>(first)].text = text;
        model.section_spans.push_back({first, count});
    };
    section(0, 4, QStringLiteral("Bid rows"), kTotalBackground, false);
    // An empty run has to be skipped: the text is written to the first cell even for a count of 0,
    // and without offers that cell belongs to the next block or lies past the end of the row.
    if (n > 0)
        section(4, n, QStringLiteral("Received offers"), kOffersLabel, false);
    if (stats)
        section(model.stats_column, 3, QStringLiteral("Offer comparison"), kStatsBackground, false);
    if (budget_offer != nullptr)
        section(model.budget_percent_column, 2, QStringLiteral("Selected offer"), selected_header, true);

    // Each offer's lines are walked once and sorted to their rows through one index of the row
    // keys: line maps keep the file's order and would be searched from the front.
    std::vector<std::string> row_keys(row_count);
    std::vector<char> is_group(row_count, 0);
    std::vector<QString> percent_keys(row_count);
    std::vector<double> row_qty(row_count, 0.0);
    std::unordered_map<std::string_view, std::size_t> row_of_key;
    row_of_key.reserve(row_count);
    for (std::size_t i = 0; i < row_count; ++i) {
        is_group[i] = _is_group_row(rows[i]) ? 1 : 0;
        percent_keys[i] = _row_percent_key(rows[i]);
        // A group gets no key in the index, so no offer line can be sorted to it; its figures come
        // from its leaves alone.
        if (is_group[i])
            continue;
        row_keys[i] = line_key_bytes(rows[i]);
        // The index holds views into row_keys, so that vector must not be resized, nor its strings
        // changed, while the index is in use. If two rows share a key, emplace keeps the first,
        // and the offers' lines go to that one.
        row_of_key.emplace(std::string_view(row_keys[i]), i);
        row_qty[i] = _num(member(rows[i], "qty")).value_or(0.0);
    }
    // A line is valued where its offer's walk meets it: the walk goes through the offer's lines as
    // they lie in memory, where going row by row across the offers would jump between them. An
    // offer's values stand together, so that a walk in another order than the rows' stays in a
    // small part of the table.
    std::vector<OfferValue> offer_values(row_count * static_cast<std::size_t>(n));
    // One block of row_count entries per offer: with 100 rows, row 7 of offer 2 is entry 207.
    // change_texts uses the same number as its key.
    const auto value_at = [&](std::size_t row, int k) -> OfferValue& {
        return offer_values[static_cast<std::size_t>(k) * row_count + row];
    };
    std::unordered_map<std::size_t, QString> change_texts;
    const auto change_at = [&](std::size_t row, int k) -> const QString* {
        if (!value_at(row, k).changed)
            return nullptr;
        return &change_texts.at(static_cast<std::size_t>(k) * row_count + row);
    };
    // Kept apart from the value table because the budget offer need not be among the compared
    // ones. The pointers lead into the package's own lines.
    std::vector<const Json*> budget_line(row_count, nullptr);
    // The offers of one package mostly list their lines in one order: the row the previous offer's
    // line at the same place went to is tried before the index.
    constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);
    std::vector<std::size_t> row_at_place;
    // Calls take once for each line that is an object and whose key belongs to a leaf row; other
    // lines are passed over. The remembered places carry over from one offer to the next.
    const auto sort_lines = [&](const Json& offer, const auto& take) {
        const Json& lines = member(offer, "lines");
        if (!lines.is_object())
            return;
        std::size_t place = 0;
        if (row_at_place.size() < lines.size())
            row_at_place.resize(lines.size(), kNoRow);
        for (auto it = lines.begin(); it != lines.end(); ++it, ++place) {
            if (!it.value().is_object())
                continue;
            const std::string& key = it.key();
            std::size_t row = row_at_place[place];
            // The remembered row is only a guess and its key is checked, so a different order
            // costs a lookup but never puts a line on the wrong row. The test for kNoRow must come
            // first, as that value is no valid index.
            if (row == kNoRow || row_keys[row] != key) {
                const auto found = row_of_key.find(std::string_view(key));
                if (found == row_of_key.end())
                    continue;
                row = found->second;
                row_at_place[place] = row;
            }
            take(row, it.value());
        }
    };
    for (int k = 0; k < n; ++k)
        sort_lines(*compared[static_cast<std::size_t>(k)], [&](std::size_t row, const Json& line) {
            const OfferLineFields fields = offer_line_fields(line);
            const double qty = row_qty[row];
            OfferValue& at = value_at(row, k);
            at.value = line_total_of(fields, qty);
            at.cents = at.value ? Sum::cents_of(*at.value) : 0.0;
            // Without a quantity in the line there is nothing to compare, and the value is not
            // marked as changed.
            std::optional<QString> change =
                quantity_change_text(qty, fields.qty ? _num(*fields.qty) : std::nullopt);
            at.changed = change.has_value();
            if (change)
                change_texts[static_cast<std::size_t>(k) * row_count + row] = std::move(*change);
            // The type is tested before the text is read, because get_ref throws on a value that
            // is not a string.
            at.estimated = fields.estimated && fields.estimated->is_string() &&
                           fields.estimated->get_ref<const std::string&>() == "average_unit_price";
        });
    if (budget_offer != nullptr)
        sort_lines(*budget_offer, [&](std::size_t row, const Json& line) { budget_line[row] = &line; });

    // First pass: every leaf's values, looked up once per offer, and the sums of the open groups.
    std::vector<LeafValues> leaf_values(row_count);
    std::vector<GroupSums> group_sums(row_count);
    std::vector<std::size_t> open_groups;
    std::vector<QString> row_codes(row_count);
    for (std::size_t i = 0; i < row_count; ++i) {
        const Json& row = rows[i];
        row_codes[i] = text_of(row, "code");
        const QString& code = row_codes[i];
        // open_groups is the chain of groups around the current row. With 1 and 1.1 open, a row
        // 1.2 closes 1.1 and keeps 1. This needs the rows in code order, each group ahead of its
        // leaves.
        while (!open_groups.empty() && !_procurement_code_is_under(row_codes[open_groups.back()], code))
            open_groups.pop_back();
        if (is_group[i]) {
            group_sums[i].offers.resize(static_cast<std::size_t>(n));
            open_groups.push_back(i);
            continue;
        }
        LeafValues& leaf = leaf_values[i];
        const double qty = row_qty[i];
        if (budget_offer != nullptr) {
            if (const Json* line = budget_line[i])
                leaf.budget_value = _line_total(*line, qty);
            leaf.percent = percents.percent(percent_keys[i], false, code);
        }
        // An amount that overflows with its percent is dropped as a whole. It would otherwise turn
        // every sum above it into infinity, and the second pass can now repeat the product without
        // a test of its own.
        if (leaf.budget_value && !std::isfinite(*leaf.budget_value * (leaf.percent / 100.0)))
            leaf.budget_value.reset();
        const std::optional<double> adjusted =
            leaf.budget_value ? std::optional<double>(*leaf.budget_value * (leaf.percent / 100.0))
                              : std::nullopt;
        // A leaf goes into every open group at once, and groups never add their sums to one
        // another, so nested groups count no amount twice.
        for (std::size_t group : open_groups) {
            GroupSums& sums = group_sums[group];
            for (int k = 0; k < n; ++k)
                if (const OfferValue& at = value_at(i, k); at.value)
                    sums.offers[static_cast<std::size_t>(k)].add_cents(at.cents);
            sums.adjusted.add(adjusted);
            sums.budget.add(leaf.budget_value);
        }
    }

    // Second pass: the cells. The colours and texts that many cells share are made once.
    const QString group_background = QString::fromLatin1(kGroupBackground);
    const QString changed_background = QString::fromLatin1(kChanged);
    const QString estimate_tip = QString::fromLatin1(kEstimateTip);
    std::vector<double> values;
    std::vector<double> comparable;
    const Json& comments = member(package, "row_comments");
    std::vector<Sum> column_totals(static_cast<std::size_t>(n));
    Sum stats_low, stats_high, stats_diff;
    int counted = 0;
    Sum selected_total, total_adjusted, total_budget;
    for (std::size_t i = 0; i < row_count; ++i) {
        const Json& row = rows[i];
        std::vector<ComparisonCell>& cells = model.cells[i + 2];
        model.meta.push_back({ComparisonRowMeta::Type::row, i});
        const bool group = is_group[i] != 0;
        const QString comment = row_comment_by_key(comments, row, percent_keys[i]);
        QStringList change_lines;
        if (!group)
            for (int k = 0; k < n; ++k)
                if (const QString* change = change_at(i, k))
                    change_lines << supplier_of(*compared[static_cast<std::size_t>(k)]) +
                                        QStringLiteral(": ") + *change;
        // The markers go into the cell's text only; the description stored in the package stays as
        // it was.
        QString description = text_of(row, "description");
        if (!comment.isEmpty())
            description += QStringLiteral("  [note]");
        if (!change_lines.isEmpty())
            description += QStringLiteral("  [qty changed]");
        cells[0].text = row_codes[i];
        cells[1].text = description;
        cells[2].text =
            group ? QString() : shown(std::optional<double>(_num(member(row, "qty")).value_or(0.0)));
        cells[3].text = text_of(row, "unit");
        add_tip(cells[0], comment);
        add_tip(cells[1], comment);
        // The changes are joined before add_tip sees them, so each offer keeps its own line. Added
        // one by one, the earlier ones would run together from the third on.
        if (!change_lines.isEmpty()) {
            add_tip(cells[1], change_lines.join(QLatin1Char('\n')));
            add_tip(cells[2], change_lines.join(QLatin1Char('\n')));
            cells[2].background = changed_background;
        }

        if (group) {
            // Colours the whole row first; the offers that have a sum and the budget columns then
            // put their own colours over it.
            for (auto& cell : cells)
                cell.background = group_background;
            const GroupSums& sums = group_sums[i];
            values.clear();
            for (const Sum& sum : sums.offers)
                if (sum.has)
                    values.push_back(sum.value);
            comparable.clear();
            for (double v : values)
                if (std::abs(v) > 1e-12)
                    comparable.push_back(v);
            const ValueRange range = range_of(values);
            for (int k = 0; k < n; ++k) {
                const Sum& sum = sums.offers[static_cast<std::size_t>(k)];
                if (!sum.has)
                    continue;
                ComparisonCell& cell = cells[static_cast<std::size_t>(4 + k)];
                cell.text = shown(sum.get());
                cell.background = body_colour[static_cast<std::size_t>(k)];
                // Group rows mark the lowest offer as well as the outliers, unlike leaf rows,
                // which mark outliers only.
                if (const auto style = style_in_range(sum.value, range, threshold, true)) {
                    cell.background = style->background;
                    add_tip(cell, style->tool_tip);
                }
            }
            if (stats) {
                const Stats s = stats_of(comparable);
                if (s.lowest) {
                    cells[static_cast<std::size_t>(model.stats_column)].text = shown(s.lowest);
                    cells[static_cast<std::size_t>(model.stats_column + 1)].text = shown(s.highest);
                    cells[static_cast<std::size_t>(model.stats_column + 2)].text =
                        shown(std::optional<double>(*s.highest - *s.lowest));
                }
            }
            if (budget_offer != nullptr) {
                std::optional<double> percent = percent_of(sums.adjusted, sums.budget);
                // With no budget money below the group there is nothing to weigh, so the percent
                // stored for the group, or the default, is shown instead.
                if (!percent)
                    percent = percents.percent(percent_keys[i], true, row_codes[i]);
                ComparisonCell& pct = cells[static_cast<std::size_t>(model.budget_percent_column)];
                ComparisonCell& value = cells[static_cast<std::size_t>(model.budget_offer_column)];
                pct.text = shown(percent);
                value.text = shown(sums.adjusted.get());
                for (ComparisonCell* cell : {&pct, &value}) {
                    cell->bold = true;
                    cell->background = selected_body;
                }
            }
            continue;
        }

        const LeafValues& leaf = leaf_values[i];
        values.clear();
        comparable.clear();
        for (int k = 0; k < n; ++k) {
            const OfferValue& offer_value = value_at(i, k);
            const auto& value = offer_value.value;
            ComparisonCell& cell = cells[static_cast<std::size_t>(4 + k)];
            cell.background = body_colour[static_cast<std::size_t>(k)];
            if (value) {
                // Only leaves reach this point, as the group branch ends in continue, so the
                // column totals do not count group sums on top of their rows.
                column_totals[static_cast<std::size_t>(k)].add_cents(offer_value.cents);
                values.push_back(*value);
                if (std::abs(*value) > 1e-12)
                    comparable.push_back(*value);
                cell.text = shown(value);
            }
            if (const QString* change = change_at(i, k)) {
                cell.background = changed_background;
                add_tip(cell, *change);
            }
            if (offer_value.estimated) {
                cell.background = changed_background;
                add_tip(cell, estimate_tip);
            }
        }
        const Stats s = stats_of(comparable);
        if (s.lowest && s.highest) {
            // TOTAL thus adds up the best price of every row, which no single offer need reach.
            // With A at 10 and 30 and B at 20 and 15, Lowest is 25 and Highest 50, though the
            // offers total 40 and 35.
            stats_low.add(s.lowest);
            stats_high.add(s.highest);
            stats_diff.add(*s.highest - *s.lowest);
            ++counted;
        }
        if (stats && s.lowest) {
            cells[static_cast<std::size_t>(model.stats_column)].text = shown(s.lowest);
            cells[static_cast<std::size_t>(model.stats_column + 1)].text = shown(s.highest);
            cells[static_cast<std::size_t>(model.stats_column + 2)].text =
                shown(std::optional<double>(*s.highest - *s.lowest));
        }
        // Runs after the change and estimate marks, so an outlier's colour replaces theirs while
        // the tips add up. Rows whose offers practically agree are skipped.
        if (s.lowest && *s.highest - *s.lowest > 0.0001) {
            const ValueRange range = range_of(values);
            for (int k = 0; k < n; ++k) {
                ComparisonCell& cell = cells[static_cast<std::size_t>(4 + k)];
                const auto& value = value_at(i, k).value;
                if (!value)
                    continue;
                // The value as the cell shows it, to two decimals.
                const double shown = std::round(*value * 100.0) / 100.0;
                if (const auto style = style_in_range(shown, range, threshold, false)) {
                    cell.background = style->background;
                    add_tip(cell, style->tool_tip);
                }
            }
        }
        if (budget_offer != nullptr) {
            ComparisonCell& pct = cells[static_cast<std::size_t>(model.budget_percent_column)];
            ComparisonCell& value = cells[static_cast<std::size_t>(model.budget_offer_column)];
            pct.text = shown(std::optional<double>(leaf.percent));
            // A row the budget offer does not price still shows its percent, but its amount stays
            // blank and out of the totals.
            if (leaf.budget_value) {
                const double adjusted = *leaf.budget_value * (leaf.percent / 100.0);
                value.text = shown(std::optional<double>(adjusted));
                selected_total.add(adjusted);
                total_adjusted.add(adjusted);
                total_budget.add(leaf.budget_value);
            }
            for (ComparisonCell* cell : {&pct, &value}) {
                cell->bold = true;
                cell->background = selected_body;
            }
        }
    }

    // TOTAL row.
    std::vector<ComparisonCell>& total = model.cells[1];
    for (auto& cell : total) {
        cell.bold = true;
        cell.foreground = kWhite;
        cell.background = kTotalBackground;
    }
    total[1].text = QStringLiteral("TOTAL");
    std::vector<double> totals;
    for (int k = 0; k < n; ++k) {
        ComparisonCell& cell = total[static_cast<std::size_t>(4 + k)];
        cell.background = header_colour[static_cast<std::size_t>(k)];
        cell.text = shown(column_totals[static_cast<std::size_t>(k)].get());
        // An offer without a single priced row is left out, so it has a blank total and takes no
        // part in the comparison of totals.
        if (column_totals[static_cast<std::size_t>(k)].has)
            totals.push_back(column_totals[static_cast<std::size_t>(k)].value);
    }
    if (n > 0) {
        if (stats && counted > 0) {
            total[static_cast<std::size_t>(model.stats_column)].text = shown(stats_low.get());
            total[static_cast<std::size_t>(model.stats_column + 1)].text = shown(stats_high.get());
            total[static_cast<std::size_t>(model.stats_column + 2)].text = shown(stats_diff.get());
        }
        if (!totals.empty()) {
            const auto [low, high] = std::minmax_element(totals.begin(), totals.end());
            // Equal totals, or just one, keep their header colours, so no offer is marked as
            // lowest when there is no real difference.
            if (*high - *low > 0.0001) {
                for (int k = 0; k < n; ++k) {
                    const Sum& sum = column_totals[static_cast<std::size_t>(k)];
                    if (!sum.has)
                        continue;
                    if (const auto style = style_value(sum.value, totals, threshold, true)) {
                        total[static_cast<std::size_t>(4 + k)].background = style->background;
                        add_tip(total[static_cast<std::size_t>(4 + k)], style->tool_tip);
                    }
                }
            }
        }
    }
    if (budget_offer != nullptr) {
        ComparisonCell& pct = total[static_cast<std::size_t>(model.budget_percent_column)];
        ComparisonCell& value = total[static_cast<std::size_t>(model.budget_offer_column)];
        // Unlike a group row, TOTAL has no stored percent to fall back on and stays blank without
        // budget money.
        pct.text = shown(percent_of(total_adjusted, total_budget));
        value.text = shown(selected_total.get());
        pct.background = selected_header;
        value.background = selected_header;
    }

    // Labels.
    model.summary = QStringLiteral("%1 rows - %2 offer(s)").arg(row_count).arg(all_offers.size());
    QString selected_text;
    if (budget_offer != nullptr) {
        // Reads the name directly and not through supplier_of, so a nameless budget offer is left
        // out of the summary and not called "Offer".
        const QString supplier = text_of(*budget_offer, "supplier");
        if (!supplier.isEmpty())
            selected_text = QStringLiteral(" - budget offer: ") + supplier;
    }
    // Gives, for example, "12 rows - 2/3 offers selected - stats shown", with group rows counted
    // among the 12. The supplier's name goes in with the last arg call, so a percent sign followed
    // by a digit in it is not taken for a place marker.
    model.comparison_summary =
        QStringLiteral("%1 rows - %2/%3 offers selected - %4%5")
            .arg(row_count)
            .arg(n)
            .arg(all_offers.size())
            .arg(stats ? QStringLiteral("stats shown") : QStringLiteral("stats hidden"), selected_text);
    return model;
}

} // namespace kelvoran::procurement
