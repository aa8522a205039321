/*
 * Holds the rules by which the text, numbers and codes of a bid package are cleaned and compared,
 * and builds its rows from selection entries. In _package_rows_from_entries each entry is read by
 * _entry_parts, equal ones are summed under one _row_key, _with_group_rows adds the missing parent
 * groups, and _hierarchical_procurement_rows lays the result out as a tree. That tree rests on
 * codes being beginnings of other codes, and CodeOrderKey orders the siblings in it. Nearly
 * everything compares text after _clean_text, so a change there changes which rows, groups and
 * recipients count as the same. The last functions go from a parent code to its numbered children
 * and work out the next number.
 */
#include "kelvoran/procurement/bid_rows.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"
#include "kelvoran/codes/code_format.h"
#include "kelvoran/codes/code_system.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace kelvoran::procurement {

namespace {

QString simplified(const QString& text)
{
    // QString::simplified treats every Unicode space as white space, as the rule wants.
    return text.simplified();
}

} // namespace

// No tab, line break or other ASCII white space, no blank at either end and no two in a row, as
// QString::simplified would leave it. Most codes, keys and names are such, and are then cleaned
// without a detour through a second string.
bool is_clean_ascii(std::string_view text) noexcept
{
    if (!text.empty() && (text.front() == ' ' || text.back() == ' '))
        return false;
    char previous = 0;
    for (const char c : text) {
        // Where char is signed, a byte above 0x7F would be negative and slip past the comparisons
        // without this cast. Such bytes are refused because they may belong to a blank outside
        // ASCII, such as a no-break space, which simplified has to handle.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte >= '\t' && byte <= '\r') || (c == ' ' && previous == ' '))
            return false;
        previous = c;
    }
    return true;
}

namespace {

// Narrower than QChar::isDigit, which also accepts the digits of other scripts; digits_value
// subtracts '0' and would misread those.
bool is_ascii_digit(QChar c) noexcept
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool all_ascii_digits(const QString& text) noexcept
{
    // An empty text is not a number, so a child code that ends at its separator, such as "321-",
    // has no sequence.
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

// The value of a run of decimal digits, nothing when it does not fit.
std::optional<std::int64_t> digits_value(const QString& digits)
{
    if (!all_ascii_digits(digits))
        return std::nullopt;
    std::int64_t value = 0;
    for (QChar c : digits) {
        const int d = c.unicode() - '0';
        // Tested before multiplying, since signed overflow is undefined. The largest value is
        // 9223372036854775807: with 922337203685477580 read so far, a final 7 still fits and an 8
        // is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// How many characters the two texts begin with alike.
qsizetype common_length(const QString& a, const QString& b)
{
    const qsizetype limit = std::min(a.size(), b.size());
    qsizetype n = 0;
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

QString row_code(const Json& row)
{
    const Json* code = row.is_object() ? find_member(row, "code") : nullptr;
    return code != nullptr ? _clean_text(*code) : QString();
}

// The key is made by the same rule as a leaf's, with an empty unit: code 32 named Walls gives
// "32||walls||".
Json group_row(const QString& code, const QString& name)
{
    Json row = Json::object();
    row["key"] = _row_key(code, name, QString()).toStdString();
    row["code"] = code.toStdString();
    row["description"] = name.toStdString();
    row["qty"] = 0.0;
    row["unit"] = "";
    row["row_type"] = "group";
    return row;
}

} // namespace

// Finds the key's value or adds a null one. The reference it returns lasts only until another key
// is added, because the entries lie in a vector that may move them.
Json& package_member(Json& package, std::string_view key)
{
    // Indexing turns a null value into a map; any other value that is not a map makes it throw.
    if (!package.is_object())
        return package[std::string(key)];
    auto& map = package.get_ref<Json::object_t&>();
    for (auto& entry : map)
        if (entry.first == key)
            return entry.second;
    // A vector that grows by itself copies elements whose move might throw, which here could mean
    // copying all of a package's rows. Moving the values into a larger map by hand avoids that,
    // and doubling the room keeps it rare.
    if (map.size() == map.capacity()) {
        Json::object_t grown;
        grown.reserve(map.size() * 2 + 2);
        for (auto& entry : map)
            grown.emplace_back(entry.first, std::move(entry.second));
        map.swap(grown);
    }
    map.emplace_back(std::string(key), nullptr);
    return map.back().second;
}

// ---- Text, key and number rules -----------------------------------------------------------------

QString _clean_text(const QString& value)
{
    return simplified(value);
}

// Gives every kind of JSON value a text, so a code stored as the number 321 equals one stored as
// "321". Null is empty, as a missing value would be.
QString _clean_text(const Json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // Plain ASCII reads the same in Latin-1 and UTF-8, so the quicker conversion gives the
        // same text.
        if (is_clean_ascii(text))
            return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        return simplified(QString::fromStdString(text));
    }
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    if (value.is_number_integer())
        return QString::fromStdString(value.dump());
    return simplified(QString::fromStdString(dump_json(value, -1)));
}

// Reduces a heading to lower-case ASCII words. Decomposing splits an accented letter into a base
// letter and a mark, and the mark is then dropped: "Ühik (m²)" becomes "uhik m2".
QString _header_key(const QString& value)
{
    const QString decomposed = normalize_nfkd(unicode_lower(_clean_text(value)));
    QString out;
    out.reserve(decomposed.size());
    bool gap = false;
    for (QChar c : decomposed) {
        const auto category = c.category();
        // Marks are skipped without setting gap; otherwise an accent would split the word it
        // stands in.
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        const bool keep = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || is_ascii_digit(c);
        if (keep) {
            // The blank is written only when another kept character follows, so a run of other
            // characters gives one blank, and none appears at either end.
            if (gap && !out.isEmpty())
                out += QLatin1Char(' ');
            gap = false;
            out += c;
        } else {
            gap = true;
        }
    }
    return out;
}

QString _norm_email(const QString& value)
{
    return _clean_text(value).toLower();
}

// Brings the ways of writing a unit together: "M^2", "m²" and "m 2" all give "m2". The result is
// for comparing; _row_key does not use it.
QString _norm_unit_key(const QString& value)
{
    QString unit = _clean_text(value).toLower();
    unit.replace(QStringLiteral("^2"), QStringLiteral("2"));
    unit.replace(QStringLiteral("^3"), QStringLiteral("3"));
    unit.replace(QChar(0x00B2), QLatin1Char('2'));
    unit.replace(QChar(0x00B3), QLatin1Char('3'));
    unit.remove(QLatin1Char(' '));
    return unit;
}

// Two entries with the same key become one row. The separators keep empty parts in place, so
// "321||wall||" and "321||||wall" stay apart. The unit is only cleaned and lower-cased, which
// leaves "m²" and "m2" as different keys.
QString _row_key(const QString& code, const QString& description, const QString& unit)
{
    return _clean_text(code).toLower() + QStringLiteral("||") + _clean_text(description).toLower() +
           QStringLiteral("||") + _clean_text(unit).toLower();
}

// Whether the row's cleaned, lower-cased type is the given lower-case ASCII word. Every pass over a
// package asks this of each row: a plain ASCII type is compared where it stands.
static bool row_type_is(const Json& row, std::string_view type)
{
    const Json* stored = row.is_object() ? find_member(row, "row_type") : nullptr;
    if (stored == nullptr)
        return false;
    if (stored->is_string()) {
        const std::string& text = stored->get_ref<const std::string&>();
        if (is_clean_ascii(text))
            return text.size() == type.size() &&
                   std::equal(text.begin(), text.end(), type.begin(), [](char a, char b) {
                       return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                   });
    }
    // Types that are not clean ASCII, such as " Group" with a leading blank, and values that are
    // not strings take this slower way to the same answer.
    return _clean_text(*stored).toLower() == QLatin1String(type.data(), static_cast<qsizetype>(type.size()));
}

bool _is_group_row(const Json& row)
{
    return row_type_is(row, "group");
}

bool _is_total_row(const Json& row)
{
    return row_type_is(row, "total");
}

// Gives nothing for blank or unreadable text, for infinity and NaN, and for values that are
// neither number nor text, so a result can be calculated with directly.
std::optional<double> _num(const Json& value)
{
    std::optional<double> number;
    if (value.is_number()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        if (text.trimmed().isEmpty())
            return std::nullopt;
        number = parse_number(text);
        // Commas are read as decimal points only after the text has failed as written, so that a
        // text parse_number accepts keeps its meaning. "12.5" is settled by the first attempt.
        if (!number) {
            QString comma = text.trimmed();
            comma.replace(QLatin1Char(','), QLatin1Char('.'));
            number = parse_number(comma);
        }
    }
    if (number && !std::isfinite(*number))
        return std::nullopt;
    return number;
}

QString _fmt(std::optional<double> value)
{
    // A value that is missing or not finite is shown as an empty text, never as a word such as
    // "nan".
    if (!value || !std::isfinite(*value))
        return {};
    return format_fixed(*value, 2);
}

QString _fmt(const Json& value)
{
    if (value.is_number())
        return _fmt(std::optional<double>(value.get<double>()));
    if (value.is_string())
        return _fmt(parse_number(QString::fromStdString(value.get<std::string>())));
    return {};
}

// Gives back one of the known keys or an empty text. A status never set and a word not in the
// options therefore look alike, and both count as no response.
QString _recipient_status_key(const Json& status)
{
    const QString key = _clean_text(status).toLower();
    for (const auto& option : RECIPIENT_STATUS_OPTIONS)
        if (key == QLatin1String(option.key))
            return key;
    return {};
}

bool _recipient_needs_reminder(const Json& status)
{
    return _recipient_status_key(status).isEmpty();
}

// Falls back to the supplier when there is no id, so two offers from one supplier that both lack
// an id are given the same one.
QString _offer_id(const Json& offer)
{
    if (!offer.is_object())
        return {};
    const QString id = offer.contains("id") ? _clean_text(offer["id"]) : QString();
    if (!id.isEmpty())
        return id;
    return offer.contains("supplier") ? _clean_text(offer["supplier"]) : QString();
}

static double percent_or(const Json& package, const char* key, double fallback)
{
    if (!package.is_object() || !package.contains(key))
        return fallback;
    const auto value = _num(package[key]);
    // A stored 0 counts as not set and gives the fallback, as does text that is no number; a
    // budget percentage of 0 therefore reads as 100.
    return value && *value != 0.0 ? *value : fallback;
}

double package_budget_default_percent(const Json& package)
{
    return percent_or(package, "budget_default_percent", 100.0);
}

double package_outlier_percent(const Json& package)
{
    return percent_or(package, "comparison_outlier_percent", 50.0);
}

QString package_display_name(const Json& package)
{
    const QString name =
        package.is_object() && package.contains("name") ? _clean_text(package["name"]) : QString();
    return name.isEmpty() ? QStringLiteral("Bid package") : name;
}

// ---- Natural code order -------------------------------------------------------------------------

CodeOrderKey::CodeOrderKey(const QString& code)
    : cleaned_(_clean_text(code))
{
    // Cuts the code into alternating runs of digits and other characters: "A12-003" gives "a",
    // "12", "-" and "3".
    const qsizetype n = cleaned_.size();
    qsizetype i = 0;
    while (i < n) {
        const bool digits = is_ascii_digit(cleaned_[i]);
        qsizetype j = i;
        while (j < n && is_ascii_digit(cleaned_[j]) == digits)
            ++j;
        Run run;
        run.digits = digits;
        if (digits) {
            qsizetype start = i;
            // Stopping one short of the end keeps the last digit, so "000" becomes "0" and not an
            // empty run.
            while (start < j - 1 && cleaned_[start] == QLatin1Char('0'))
                ++start;
            run.text = cleaned_.mid(start, j - start);
        } else {
            run.text = cleaned_.mid(i, j - i).toLower();
        }
        runs_.push_back(std::move(run));
        i = j;
    }
}

// Orders numbers inside codes by value: "32-2" comes before "32-10", because its last run is
// shorter. Comparing digits as text means that no run is too long. Empty codes go last, a digit
// run comes before a text run, and a code that runs out first precedes the longer one, as "32"
// does "32-1".
int CodeOrderKey::compare(const CodeOrderKey& a, const CodeOrderKey& b)
{
    const bool a_empty = a.cleaned_.isEmpty();
    const bool b_empty = b.cleaned_.isEmpty();
    if (a_empty != b_empty)
        return a_empty ? 1 : -1;
    const std::size_t common = std::min(a.runs_.size(), b.runs_.size());
    for (std::size_t i = 0; i < common; ++i) {
        const Run& x = a.runs_[i];
        const Run& y = b.runs_[i];
        if (x.digits != y.digits)
            return x.digits ? -1 : 1;
        if (x.digits) {
            // Without their leading zeros, the longer run is the larger number.
            if (x.text.size() != y.text.size())
                return x.text.size() < y.text.size() ? -1 : 1;
        }
        const int c = QString::compare(x.text, y.text, Qt::CaseSensitive);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    if (a.runs_.size() != b.runs_.size())
        return a.runs_.size() < b.runs_.size() ? -1 : 1;
    // Codes with equal runs may still differ in leading zeros or case, as "07" and "7" do.
    // Comparing the whole text puts "07" first, and leaves only identical cleaned codes equal.
    const int c = QString::compare(a.cleaned_, b.cleaned_, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

CodeOrderKey _code_sort_key(const QString& code)
{
    return CodeOrderKey(code);
}

// Builds two keys on every call, so the sorts in this file build each key once beforehand instead.
bool code_order_less(const QString& a, const QString& b)
{
    return CodeOrderKey(a) < CodeOrderKey(b);
}

// ---- Parents and group names --------------------------------------------------------------------

QStringList _row_parent_codes(const QString& code)
{
    const QString cleaned = _clean_text(code);
    if (cleaned.isEmpty())
        return {};
    // A hyphen settles the matter before the digits are looked at: "321-5" has the single parent
    // "321", and so has "321-5-2", since the first hyphen counts.
    const qsizetype hyphen = cleaned.indexOf(QLatin1Char('-'));
    if (hyphen >= 0) {
        const QString before = cleaned.left(hyphen).trimmed();
        return before.isEmpty() ? QStringList{} : QStringList{before};
    }
    // Letters or dots leave a code without parents by this rule; "32.1" gets its group in
    // _with_group_rows, if "32" is named.
    if (!all_ascii_digits(cleaned))
        return {};
    QStringList parents;
    // The parents are the beginnings of one to three digits, widest first: "32145" gives 3, 32 and
    // 321, while "321" gives only 3 and 32, as a code is not its own parent.
    if (cleaned.size() > 3) {
        for (int n = 1; n <= 3; ++n)
            parents << cleaned.left(n);
    } else {
        for (qsizetype n = 1; n < cleaned.size(); ++n)
            parents << cleaned.left(n);
    }
    return parents;
}

// Asks the code system for the chain of the code and, failing that, of its part before the first
// separator. If there is no code system, or neither question gives a parent, the text rule of
// _row_parent_codes decides.
QStringList _row_parent_codes_for_win(const CodeSystemState* codes, const QString& code)
{
    const QString cleaned = _clean_text(code);
    if (codes && !cleaned.isEmpty()) {
        qsizetype cut = cleaned.size();
        // The earliest separator of any kind counts: "321.05-2" is cut to "321".
        for (QChar mark : {QLatin1Char('-'), QLatin1Char('.'), QLatin1Char('/')}) {
            const qsizetype at = cleaned.indexOf(mark);
            if (at >= 0)
                cut = std::min(cut, at);
        }
        const QString base = cleaned.left(cut).trimmed();
        QStringList questions{cleaned};
        if (!base.isEmpty() && base != cleaned)
            questions << base;
        for (const QString& question : questions) {
            QStringList chain;
            for (const QString& link : evs_chain_codes(*codes, question)) {
                const QString c = _clean_text(link);
                if (!c.isEmpty())
                    chain << c;
            }
            // An empty chain moves on to the next question, and so does one that names no parent,
            // at the end of this loop.
            if (chain.isEmpty())
                continue;
            QStringList parents;
            for (const QString& c : chain)
                if (c != cleaned && c != base && !parents.contains(c))
                    parents << c;
            // The base was kept out of the chain's parents above and is added after them. For
            // "321.05" with the chain 3, 32, 321 the result is 3, 32, 321.
            if (!base.isEmpty() && base != cleaned && !parents.contains(base))
                parents << base;
            if (!parents.isEmpty())
                return parents;
        }
    }
    return _row_parent_codes(cleaned);
}

QString GroupNames::name(const QString& code) const
{
    // index_ holds each code's place in entries_, and set changes a name without moving the entry,
    // so the places stay right. A code with an empty name and an unknown code both read as empty
    // here. Codes are matched exactly as given, so callers clean them first.
    const auto it = index_.constFind(code);
    return it == index_.cend() ? QString() : entries_[*it].second;
}

bool GroupNames::named(const QString& code) const
{
    const auto it = index_.constFind(code);
    return it != index_.cend() && !entries_[*it].second.isEmpty();
}

void GroupNames::set(const QString& code, const QString& name)
{
    const auto it = index_.constFind(code);
    if (it != index_.cend()) {
        entries_[*it].second = name;
        return;
    }
    index_.insert(code, entries_.size());
    entries_.emplace_back(code, name);
}

void GroupNames::add_if_missing(const QString& code, const QString& name)
{
    if (!contains(code))
        set(code, name);
}

// The second lookup is used only when the first is empty; the two are not merged. Codes without a
// name are left out rather than stored empty, so that group_names_for_rows still finds them
// missing and tries _group_name for them.
GroupNames _code_name_lookup_from_win(const CodeSystemState* codes)
{
    GroupNames names;
    if (!codes)
        return names;
    const CodeMap& lookup = codes->_code_lookup.empty() ? codes->_evs_lookup : codes->_code_lookup;
    for (const auto& [code, node] : lookup) {
        const QString name = node ? node->name.trimmed() : QString();
        if (!code.trimmed().isEmpty() && !name.isEmpty())
            names.set(code.trimmed(), name);
    }
    return names;
}

QString _group_name(const CodeSystemState* codes, const QString& code, const GroupNames& known)
{
    const QString name = known.name(code);
    if (!name.isEmpty())
        return name;
    if (codes) {
        const QString node = evs_node_name(*codes, code).trimmed();
        // A node named by its own code tells the reader nothing, so it counts as having no name.
        if (!node.isEmpty() && node != code)
            return node;
    }
    return {};
}

GroupNames group_names_for_rows(const CodeSystemState* codes, const JsonRows& rows)
{
    // Parents that turn out to have no name are stored with an empty one, which spares the rows
    // that follow the same fruitless lookup.
    GroupNames names = _code_name_lookup_from_win(codes);
    for (const Json& row : rows) {
        if (!row.is_object() || _is_group_row(row) || _is_total_row(row))
            continue;
        // A parent already named (from the standard or by an earlier row) would be given the same
        // name again: most rows share their parents.
        for (const QString& parent : _row_parent_codes_for_win(codes, row_code(row)))
            if (!names.contains(parent))
                names.set(parent, _group_name(codes, parent, names));
    }
    return names;
}

// Puts the new group rows in front of the given rows, which keep their order. The rows are not yet
// nested: that is left to _hierarchical_procurement_rows.
JsonRows _with_group_rows(JsonRows rows, const GroupNames& group_names)
{
    // Holds the codes of all rows, not of groups alone, so a leaf with the code 32 keeps a group
    // 32 from being made.
    QSet<QString> existing;
    // Each row's code read once, for both walks.
    std::vector<QString> row_codes;
    row_codes.reserve(rows.size());
    for (const Json& row : rows) {
        row_codes.push_back(row_code(row));
        if (!row_codes.back().isEmpty())
            existing.insert(row_codes.back());
    }
    JsonRows made;
    QSet<QString> made_codes;
    // Whether each beginning of the last row's code is named, by its length: rows in code order
    // share most of their beginnings, which are then not looked up again.
    QString previous;
    std::vector<char> named_at;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const Json& row = rows[at];
        if (!row.is_object() || _is_group_row(row) || _is_total_row(row))
            continue;
        const QString& code = row_codes[at];
        QStringList parents = _row_parent_codes(code);
        // Every named code the row's code begins with: its beginnings looked up, not the whole map
        // scanned, since a standard's map holds thousands of codes.
        const qsizetype shared = common_length(previous, code);
        named_at.resize(static_cast<std::size_t>(code.size()) + 1, 0);
        for (qsizetype n = 1; n < code.size(); ++n) {
            char& named = named_at[static_cast<std::size_t>(n)];
            // An earlier answer can be reused only for a beginning that both codes share and that
            // was looked up for the previous one, whose own full length was not. After "321", the
            // code "3215" reuses lengths 1 and 2 but looks up 3.
            if (n > shared || n >= previous.size())
                named = group_names.named(code.left(n)) ? 1 : 0;
            if (!named)
                continue;
            // This is how codes outside the digit and hyphen rule get groups: "32.1" has no
            // parents by its text, but a named "32" adds one.
            const QString prefix = code.left(n);
            if (!parents.contains(prefix))
                parents << prefix;
        }
        previous = code;
        // Most rows share their parents with a row before them: only a row that brings a new
        // group needs its parents put in order, and each key is built once for that.
        const auto is_new = [&](const QString& parent) {
            return !parent.isEmpty() && !existing.contains(parent) && !made_codes.contains(parent);
        };
        if (std::none_of(parents.cbegin(), parents.cend(), is_new))
            continue;
        std::vector<std::pair<CodeOrderKey, qsizetype>> keyed;
        keyed.reserve(static_cast<std::size_t>(parents.size()));
        for (qsizetype i = 0; i < parents.size(); ++i)
            keyed.emplace_back(CodeOrderKey(parents[i]), i);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QStringList ordered;
        ordered.reserve(parents.size());
        for (const auto& entry : keyed)
            ordered << parents[entry.second];
        parents = std::move(ordered);
        for (const QString& parent : parents) {
            if (parent.isEmpty() || existing.contains(parent) || made_codes.contains(parent))
                continue;
            // Noted at once, so that later rows under the same parent do not make the group again.
            made_codes.insert(parent);
            made.push_back(group_row(parent, group_names.name(parent)));
        }
    }
    made.insert(made.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return made;
}

// Places each row under the group with the longest code that its own code begins with: with groups
// 3 and 32, the leaf 3215 goes under 32. Entries that are not maps are dropped. Rows that are not
// groups, totals included, are treated as leaves.
JsonRows _hierarchical_procurement_rows(JsonRows rows)
{
    struct Node
    {
        std::vector<std::size_t> groups;
        std::vector<std::size_t> leaves;
    };
    // Each kept row goes out once, moved: the rows are this function's own.
    std::vector<Json*> kept;
    std::vector<QString> codes;
    // Each row's type read once: every step below asks it.
    std::vector<char> is_group;
    kept.reserve(rows.size());
    codes.reserve(rows.size());
    is_group.reserve(rows.size());
    for (Json& row : rows) {
        if (!row.is_object())
            continue;
        kept.push_back(&row);
        codes.push_back(row_code(row));
        is_group.push_back(_is_group_row(row) ? 1 : 0);
    }
    // A later group of the same code replaces the earlier one.
    QHash<QString, std::size_t> group_of;
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (is_group[i] && !codes[i].isEmpty())
            group_of.insert(codes[i], i);
    // A group row without a code cannot be the parent of anything; it is not indexed and ends up
    // among the leaves of the top level.
    auto is_indexed_group = [&](std::size_t i) {
        if (!is_group[i] || codes[i].isEmpty())
            return false;
        return group_of.value(codes[i]) == i;
    };
    // Node 0 is the top level; node k + 1 belongs to the group row kept[k].
    QHash<std::size_t, std::size_t> node_of_group;
    std::vector<Node> nodes(1);
    // Makes a node when a group gets its first child, so nodes are numbered in order of first use
    // and a childless group has none. Adding one may move the others, which is why callers keep
    // the index and not a reference.
    auto node_index = [&](std::size_t group) {
        auto it = node_of_group.constFind(group);
        if (it != node_of_group.cend())
            return *it;
        nodes.emplace_back();
        node_of_group.insert(group, nodes.size() - 1);
        return nodes.size() - 1;
    };
    // The group of each beginning of the last row's code, by its length (kUnknown where not looked
    // up, kNone where there is none): rows in code order share most of their beginnings.
    constexpr std::ptrdiff_t kUnknown = -2;
    constexpr std::ptrdiff_t kNone = -1;
    QString previous;
    std::vector<std::ptrdiff_t> group_at;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const bool group = is_indexed_group(i);
        if (is_group[i] && !codes[i].isEmpty() && !group)
            continue; // replaced by a later group of its code
        std::size_t parent_node = 0;
        const QString& code = codes[i];
        // Capped one below the previous code's length, because its full length was never looked
        // up. With an empty previous code this is -1, and everything is then forgotten below.
        const qsizetype shared = std::min(common_length(previous, code), previous.size() - 1);
        group_at.resize(static_cast<std::size_t>(code.size()) + 1, kUnknown);
        // Answers beyond the shared beginning belong to another code. Going from "321" to "3215",
        // lengths 1 and 2 are kept and those from 3 on are reset.
        for (qsizetype n = std::max<qsizetype>(shared + 1, 0); n <= code.size(); ++n)
            group_at[static_cast<std::size_t>(n)] = kUnknown;
        // Goes from the longest beginning down and stops at the first group, which is the nearest.
        // Starting one short of the full code keeps a group from being its own parent, and puts a
        // leaf with a group's code beside that group, not under it.
        for (qsizetype n = code.size() - 1; n >= 1; --n) {
            std::ptrdiff_t& found = group_at[static_cast<std::size_t>(n)];
            if (found == kUnknown) {
                const auto it = group_of.constFind(code.left(n));
                found = it != group_of.cend() ? static_cast<std::ptrdiff_t>(*it) : kNone;
            }
            if (found != kNone) {
                parent_node = node_index(static_cast<std::size_t>(found));
                break;
            }
        }
        previous = code;
        if (group)
            nodes[parent_node].groups.push_back(i);
        else
            nodes[parent_node].leaves.push_back(i);
    }
    // Stands in step with kept and codes, so the same index serves all three; building the keys
    // here spares the sorts from parsing codes at each comparison.
    std::vector<CodeOrderKey> keys;
    keys.reserve(kept.size());
    for (const QString& code : codes)
        keys.emplace_back(code);
    auto description = [&](std::size_t i) {
        return kept[i]->contains("description") ? _clean_text((*kept[i])["description"]) : QString();
    };
    for (Node& node : nodes) {
        std::stable_sort(node.groups.begin(), node.groups.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        std::stable_sort(node.leaves.begin(), node.leaves.end(), [&](std::size_t a, std::size_t b) {
            // Leaves with equal codes are ordered by description. This reads the rows themselves,
            // so the sorting has to be finished before any row is moved out below.
            const int c = CodeOrderKey::compare(keys[a], keys[b]);
            if (c != 0)
                return c < 0;
            return QString::compare(description(a), description(b), Qt::CaseSensitive) < 0;
        });
    }
    JsonRows out;
    out.reserve(kept.size());
    // Depth-first without recursion: codes can be long enough to nest thousands of levels.
    struct Frame
    {
        std::size_t node;
        std::size_t next_group = 0;
    };
    // A parent's code is always shorter than its child's, so there can be no cycle, and each
    // placed row is reached exactly once from node 0.
    std::vector<Frame> stack{{0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Node& node = nodes[frame.node];
        if (frame.next_group < node.groups.size()) {
            // The counter is advanced before the push below, which may move the frames and leave
            // this reference dangling; nothing touches frame after it.
            const std::size_t g = node.groups[frame.next_group++];
            out.push_back(std::move(*kept[g]));
            const auto it = node_of_group.constFind(g);
            if (it != node_of_group.cend())
                stack.push_back({*it});
            continue;
        }
        // A group's own leaves follow all its subgroups: 3, then 32 with its leaves, then a leaf
        // 35.
        for (std::size_t leaf : node.leaves)
            out.push_back(std::move(*kept[leaf]));
        stack.pop_back();
    }
    return out;
}

// ---- Rows from e-mail selection entries ---------------------------------------------------------

EntryParts _entry_parts(const Json& entry)
{
    EntryParts parts;
    if (!entry.is_object())
        return parts;
    auto text = [&](const char* key) { return entry.contains(key) ? _clean_text(entry[key]) : QString(); };
    parts.code = text("code");
    const QString label = text("label");
    QString name = text("name");
    if (name.isEmpty())
        name = text("description");
    // The label serves only when no code is given, and only if its first word is digits and dots:
    // "32.1 Walls" gives the code 32.1 and the name Walls, while "Walls 2" gives no code. The dots
    // are removed for the test alone.
    if (parts.code.isEmpty() && !label.isEmpty()) {
        const qsizetype blank = label.indexOf(QLatin1Char(' '));
        const QString first = blank < 0 ? label : label.left(blank);
        QString undotted = first;
        undotted.remove(QLatin1Char('.'));
        if (all_ascii_digits(undotted)) {
            parts.code = first;
            if (name.isEmpty())
                name = blank < 0 ? QString() : label.mid(blank + 1).trimmed();
        }
    }
    // Takes the code off the front of the name, so that it does not appear twice in a row: code
    // 321 with "321 - Wall" leaves "Wall".
    if (!parts.code.isEmpty() && name.startsWith(parts.code)) {
        qsizetype i = parts.code.size();
        while (i < name.size() && (name[i] == QLatin1Char(' ') || name[i] == QLatin1Char('-')))
            ++i;
        name = name.mid(i);
    }
    // Also catches a name that consisted of nothing but the code; without a name the entry would
    // give no row.
    if (name.isEmpty())
        name = label;
    parts.name = name;
    parts.unit = text("unit");
    // A quantity that is missing or unreadable counts as 0, so the entry still makes a row.
    parts.quantity = entry.contains("quantity") ? _num(entry["quantity"]).value_or(0.0) : 0.0;
    return parts;
}

// Takes the names by value because it adds to them while it works; the caller's set stays as it
// was.
JsonRows _package_rows_from_entries(const JsonRows& entries, GroupNames group_names)
{
    JsonRows leaves;
    QHash<QString, std::size_t> leaf_of_key;
    for (const Json& entry : entries) {
        if (!entry.is_object())
            continue;
        const EntryParts parts = _entry_parts(entry);
        if (parts.code.isEmpty() || parts.name.isEmpty())
            continue;
        for (const QString& parent : _row_parent_codes(parts.code))
            group_names.add_if_missing(parent, QString());
        const QString key = _row_key(parts.code, parts.name, parts.unit);
        // Entries with the same key are summed into the first one's row, whose spelling is kept:
        // 2.5 and 1.5 of the same item give one row of 4.
        const auto it = leaf_of_key.constFind(key);
        if (it != leaf_of_key.cend()) {
            Json& row = leaves[*it];
            row["qty"] = row["qty"].get<double>() + parts.quantity;
            continue;
        }
        Json row = Json::object();
        row["key"] = key.toStdString();
        row["code"] = parts.code.toStdString();
        row["description"] = parts.name.toStdString();
        row["qty"] = parts.quantity;
        row["unit"] = parts.unit.toStdString();
        row["row_type"] = "leaf";
        leaf_of_key.insert(key, leaves.size());
        leaves.push_back(std::move(row));
    }
    // What the supplier reads and prices: the summed quantities rounded as they are shown, never
    // with a sum's float noise.
    for (Json& row : leaves)
        row["qty"] = round_quantity(row["qty"].get<double>());
    // The groups have to be added first, since the tree nests rows only under group rows that are
    // present.
    return _hierarchical_procurement_rows(_with_group_rows(leaves, group_names));
}

// ---- Child codes --------------------------------------------------------------------------------

std::optional<std::int64_t> _child_sequence_for_parent_code(const QString& parent_code,
                                                            const QString& child_code)
{
    // Gives the number of a child under its parent, whether joined by a separator or directly:
    // under 321 both "321-005" and "3210005" give 5. What follows the parent must be digits to the
    // end, so "321-5a" gives nothing, as does a number too large for 64 bits.
    const QString parent = _clean_text(parent_code);
    const QString child = _clean_text(child_code);
    if (parent.isEmpty() || child.isEmpty() || parent == child)
        return std::nullopt;
    for (QChar mark : {QLatin1Char('-'), QLatin1Char('.'), QLatin1Char('/')}) {
        if (child.startsWith(parent + mark))
            return digits_value(child.mid(parent.size() + 1));
    }
    if (child.startsWith(parent))
        return digits_value(child.mid(parent.size()));
    return std::nullopt;
}

// Lists the child as written first, then the other spellings of the same parent and number, each
// once. A code that is no numbered child of the parent has only itself as an alias.
QStringList _code_aliases(const QString& parent_code, const QString& child_code)
{
    const QString child = _clean_text(child_code);
    QStringList aliases{child};
    const QString parent = _clean_text(parent_code);
    if (parent.isEmpty())
        return aliases;
    const auto sequence = _child_sequence_for_parent_code(parent, child);
    if (!sequence)
        return aliases;
    for (const char* format : {"zeros7", "hyphen", "dot", "slash", "hyphen3"}) {
        const QString alias = format_child_code(parent, *sequence, QString::fromLatin1(format));
        if (!aliases.contains(alias))
            aliases << alias;
    }
    return aliases;
}

QString _next_child_code_for_package(const Json& package, const QString& parent_code,
                                     const QString& sublayer_code_format)
{
    const QString parent = _clean_text(parent_code);
    if (parent.isEmpty())
        return {};
    // Starting from 0 makes the first child number 1.
    std::int64_t highest = 0;
    if (package.is_object() && package.contains("rows") && package["rows"].is_array()) {
        for (const Json& row : package["rows"]) {
            // Groups are left out because their codes can look like children: under the parent 3,
            // the groups 31 and 32 would read as numbers 1 and 2.
            if (!row.is_object() || _is_group_row(row))
                continue;
            if (const auto sequence = _child_sequence_for_parent_code(parent, row_code(row)))
                highest = std::max(highest, *sequence);
        }
    }
    // One past the highest, so gaps are not filled: 1, 2 and 7 lead to 8. At the largest value the
    // number stays put, as adding 1 would overflow.
    const std::int64_t next = highest < std::numeric_limits<std::int64_t>::max() ? highest + 1 : highest;
    return format_child_code(parent, next, normalized_code_format(sublayer_code_format));
}

} // namespace kelvoran::procurement
