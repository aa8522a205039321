/*
 * Reads and updates the comparison and budget choices kept in a package's JSON map, and writes the
 * text that later shows whether the budget still matches them. Two readers, _comparison_offer_ids
 * and _selected_budget_offer, also store the choice they settle on, so they take a mutable
 * package. Percentages and row comments are filed under the name made by _row_percent_key, where
 * the "group:" prefix keeps groups apart from leaves. write_signature streams the state into a
 * SignatureWriter, which either collects the text or compares it in chunks with a stored one.
 * mark_budget_applied stores that text, and apply_button_look holds the present state against it
 * to choose the button's look.
 */
#include "kelvoran/procurement/comparison_settings.h"

#include "kelvoran/procurement/offer_lines.h"

#include <QSet>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>

namespace kelvoran::procurement {

namespace {

QString text_of(const Json& object, const char* key)
{
    return _clean_text(member(object, key));
}

// The package's map under a key, replaced by an empty map when missing or of another type.
Json& map_member(Json& package, const char* key)
{
    // The result refers into the package, so callers that also need other parts of the package
    // read those before calling this.
    Json& value = package_member(package, key);
    if (!value.is_object())
        value = Json::object();
    return value;
}

// A stored value that _num cannot read counts as 0, not as absent, so it still takes precedence
// over a group's or the default percentage.
double number_or_zero(const Json& value)
{
    return _num(value).value_or(0.0);
}

// The prefix has six characters, so "group:01.2" gives "01.2". A leaf's key gives an empty text,
// which _procurement_code_is_under rejects, so callers can run through a mixed map without testing
// for leaves first.
QString group_code_of_key(const QString& key)
{
    return key.startsWith(QLatin1String("group:")) ? key.mid(6) : QString();
}

} // namespace

// The pointers lead into the package's own array and hold only until that array is resized or
// replaced. Entries that are not objects are skipped, so a position in this list can differ from
// the index in the stored array.
std::vector<Json*> _all_procurement_offers(Json* package)
{
    std::vector<Json*> offers;
    if (package == nullptr || !package->is_object())
        return offers;
    // Looked up with find, so that asking for the offers does not create the key.
    auto found = package->find("offers");
    if (found == package->end() || !found->is_array())
        return offers;
    for (Json& offer : *found)
        if (offer.is_object())
            offers.push_back(&offer);
    return offers;
}

std::vector<const Json*> _all_procurement_offers(const Json* package)
{
    std::vector<const Json*> offers;
    // The cast only lets the mutable overload do the walk. That overload changes nothing, and the
    // pointers are handed on as const.
    for (Json* offer : _all_procurement_offers(const_cast<Json*>(package)))
        offers.push_back(offer);
    return offers;
}

QStringList _comparison_offer_ids(Json& package)
{
    QStringList all;
    for (const Json* offer : _all_procurement_offers(&package)) {
        const QString id = _offer_id(*offer);
        if (!id.isEmpty())
            all << id;
    }
    if (!package.is_object())
        return all;
    const Json& stored = member(package, "comparison_offer_ids");
    // Without a stored list every offer is compared, and nothing is written, so an offer added
    // later is compared as well.
    if (!stored.is_array())
        return all;
    const QSet<QString> existing(all.begin(), all.end());
    QStringList ids;
    // With offers A, B and C, a stored list of C, X, C, A gives C, A: X no longer exists and the
    // second C is a duplicate.
    for (const Json& entry : stored) {
        const QString id = _clean_text(entry);
        if (!id.isEmpty() && existing.contains(id) && !ids.contains(id))
            ids << id;
    }
    // When no stored id survives, all offers are compared. Unlike the case of a missing list, this
    // full list is stored below, so it stays fixed when another offer is added.
    if (ids.isEmpty() && !all.isEmpty())
        ids = all;
    Json rewritten = text_list(ids);
    // Written only when the content changes. The comparison has to come first, because `stored`
    // refers to the very value that the assignment replaces.
    if (rewritten != stored)
        package_member(package, "comparison_offer_ids") = std::move(rewritten);
    return ids;
}

std::vector<Json*> _comparison_offers(Json& package)
{
    // The ids come first because that call may rewrite the stored list. They contain no empty id,
    // so an offer without an id is not returned here.
    const QStringList ids = _comparison_offer_ids(package);
    const QSet<QString> wanted(ids.begin(), ids.end());
    std::vector<Json*> offers;
    for (Json* offer : _all_procurement_offers(&package))
        if (wanted.contains(_offer_id(*offer)))
            offers.push_back(offer);
    return offers;
}

std::vector<int> comparison_offer_positions(Json& package)
{
    const QStringList ids = _comparison_offer_ids(package);
    const QSet<QString> wanted(ids.begin(), ids.end());
    std::vector<int> positions;
    int position = 0;
    for (Json* offer : _all_procurement_offers(&package)) {
        if (wanted.contains(_offer_id(*offer)))
            positions.push_back(position);
        // Counts the offers left out as well: with A, B and C, of which A and C are compared, the
        // result is 0 and 2.
        ++position;
    }
    return positions;
}

bool _comparison_stats_visible(const Json* package)
{
    if (package == nullptr || !package->is_object())
        return true;
    const Json* stored = find_member(*package, "show_comparison_stats");
    // Showing is the default, so a missing key and a stored null both count as visible; only a
    // value that is present and not truthy hides the statistics.
    return stored == nullptr || stored->is_null() || truthy(*stored);
}

OfferColumnColours _offer_column_colors(int index)
{
    const int size = static_cast<int>(OFFER_COLUMN_PALETTE.size());
    // The remainder of a negative number is negative in C++, so the size is added and the
    // remainder taken again. With a palette of 5, index 7 gives 2, and index -1 gives -1, then 4.
    // The palette must hold at least one entry.
    return OFFER_COLUMN_PALETTE[static_cast<std::size_t>(((index % size) + size) % size)];
}

Json* _selected_budget_offer(Json& package)
{
    const std::vector<Json*> offers = _all_procurement_offers(&package);
    if (offers.empty())
        return nullptr;
    const QString wanted = text_of(package, "budget_offer_id");
    for (Json* offer : offers)
        if (_offer_id(*offer) == wanted)
            return offer;
    // Reached when the stored id names no offer, for instance after that offer was removed.
    // Storing the replacement matters to write_signature, which reads budget_offer_id as it stands
    // and does not choose an offer itself.
    package_member(package, "budget_offer_id") = to_utf8(_offer_id(*offers.front()));
    return offers.front();
}

int budget_offer_position(Json& package)
{
    // Chosen before the list is gathered, since choosing may write to the package. The match below
    // is by address, so it finds the chosen offer itself even if another has the same id. Without
    // offers the loop does not run and the result is -1.
    const Json* budget = _selected_budget_offer(package);
    const std::vector<Json*> offers = _all_procurement_offers(&package);
    for (std::size_t i = 0; i < offers.size(); ++i)
        if (offers[i] == budget)
            return static_cast<int>(i);
    return -1;
}

// The prefix keeps a group's entry from meeting a leaf whose key equals the group's code. The same
// name serves both the percentage map and the comment map.
QString _row_percent_key(const Json& row)
{
    if (_is_group_row(row))
        return QStringLiteral("group:") + text_of(row, "code");
    const QString key = text_of(row, "key");
    if (!key.isEmpty())
        return key;
    // write_signature uses the same fallback for a row without a key, so the row goes by one name
    // in the percentages and in the signature.
    return _row_key(text_of(row, "code"), text_of(row, "description"), text_of(row, "unit"));
}

bool _procurement_code_is_under(const QString& parent_code, const QString& child_code)
{
    const QString parent = _clean_text(parent_code);
    const QString child = _clean_text(child_code);
    // A plain text prefix, with no separator looked for: "01" has both "01.2" and "011" under it.
    // A code is not under itself, and an empty code is neither parent nor child, which matters
    // because every text starts with the empty one.
    return !parent.isEmpty() && !child.isEmpty() && parent != child && child.startsWith(parent);
}

std::vector<std::size_t> _procurement_leaf_rows_under(const Json& package, const QString& group_code)
{
    std::vector<std::size_t> leaves;
    const QString group = _clean_text(group_code);
    const Json& rows = member(package, "rows");
    if (group.isEmpty() || !rows.is_array())
        return leaves;
    // Leaves at any depth are taken, including those inside nested groups. The results are indexes
    // into the stored rows, with skipped entries counted, so they can be used on the array
    // directly.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Json& row = rows[i];
        if (row.is_object() && !_is_group_row(row) && !_is_total_row(row) &&
            _procurement_code_is_under(group, text_of(row, "code")))
            leaves.push_back(i);
    }
    return leaves;
}

double _effective_budget_percent(Json& package, const Json& row)
{
    if (!package.is_object())
        return 100.0;
    // Reading may create the map, which is why the package is not const here.
    Json& percents = map_member(package, "budget_row_percents");
    const std::string own = to_utf8(_row_percent_key(row));
    // An own entry ends the search even when it is 0, so a row can be set to nothing inside a
    // group that has a percentage.
    if (auto found = percents.find(own); found != percents.end())
        return number_or_zero(*found);
    // Only leaves inherit from groups. A group row without an entry of its own goes straight to
    // the package default, whatever encloses it.
    if (!_is_group_row(row)) {
        const QString code = text_of(row, "code");
        // The length also records whether a group was found at all; the percentage cannot do so,
        // since 0 is a valid one.
        int best_length = -1;
        double best = 0.0;
        for (auto it = percents.begin(); it != percents.end(); ++it) {
            const QString group = group_code_of_key(QString::fromStdString(it.key()));
            // The longest matching code is the nearest group, whatever the order of the map. For a
            // leaf "01.2.3" with "group:01" at 80 and "group:01.2" at 90, the lengths are 2 and 4,
            // so 90 wins.
            if (group.size() > best_length && _procurement_code_is_under(group, code)) {
                best_length = static_cast<int>(group.size());
                best = number_or_zero(it.value());
            }
        }
        if (best_length >= 0)
            return best;
    }
    return package_budget_default_percent(package);
}

void _set_budget_percent(Json& package, const Json& row, double percent)
{
    if (!package.is_object())
        return;
    // The row may live in the package's own rows: everything read from it is read before the
    // package map is touched.
    const std::string own = to_utf8(_row_percent_key(row));
    // Both facts are copied out of the row now, because the branches below use them after the
    // package map has been opened.
    const bool group = _is_group_row(row);
    const QString group_code = text_of(row, "code");
    std::vector<std::string> leaf_keys;
    if (group) {
        const Json& rows = member(package, "rows");
        // Gathered as key texts rather than as references to rows, so they stay usable while the
        // percentage map changes.
        for (std::size_t index : _procurement_leaf_rows_under(package, group_code))
            leaf_keys.push_back(to_utf8(_row_percent_key(rows[index])));
    }
    Json& percents = map_member(package, "budget_row_percents");
    if (group) {
        for (const std::string& key : leaf_keys)
            percents.erase(key);
        // Removes the entries of groups inside this one, which would otherwise keep their old
        // values. Setting "01" drops "group:01.2" but keeps "group:01" and "group:02"; leaf keys
        // give an empty inner code and stay. Erasing ends the life of the iterator, so the walk
        // goes on from the one that erase returns.
        for (auto it = percents.begin(); it != percents.end();) {
            const QString inner = group_code_of_key(QString::fromStdString(it.key()));
            if (_procurement_code_is_under(group_code, inner))
                it = percents.erase(it);
            else
                ++it;
        }
        // Each leaf gets an entry of its own, which _effective_budget_percent finds before it
        // looks at any group.
        for (const std::string& key : leaf_keys)
            percents[key] = percent;
    }
    // For a group this entry stays beside those of its leaves, so a leaf without its own, such as
    // one added later, still inherits the value.
    percents[own] = percent;
}

QString _procurement_row_comment(Json& package, const Json& row)
{
    if (!package.is_object())
        return row_comment_by_key(Json(), row, QString());
    return row_comment_by_key(map_member(package, "row_comments"), row, _row_percent_key(row));
}

QString row_comment_by_key(const Json& comments, const Json& row, const QString& key)
{
    // The package's map comes first, then the row's own "comment", then its "notes". A blank entry
    // in the map does not hide the row's texts.
    if (comments.is_object() && !comments.empty() && !key.isEmpty()) {
        const QString stored = text_of(comments, to_utf8(key).c_str());
        if (!stored.isEmpty())
            return stored;
    }
    const QString comment = text_of(row, "comment");
    return comment.isEmpty() ? text_of(row, "notes") : comment;
}

void _set_procurement_row_comment(Json& package, Json& row, const QString& comment)
{
    // _clean_text folds every run of white space, line breaks included, into one blank.
    const QString text = _clean_text(comment);
    const std::string key = to_utf8(_row_percent_key(row));
    // The row may live in the package's rows: it is written before the package map can grow.
    if (!_is_group_row(row) && row.is_object()) {
        if (text.isEmpty())
            row.erase("comment");
        else
            row["comment"] = to_utf8(text);
    }
    // For a group row this map is the only place the comment is kept; a leaf has it here and in
    // the row, and both are set or removed together.
    if (package.is_object()) {
        Json& comments = map_member(package, "row_comments");
        if (text.isEmpty())
            comments.erase(key);
        else
            comments[key] = to_utf8(text);
    }
}

std::optional<UnitPrices> _line_unit_prices(const Json& line, double qty)
{
    if (!line.is_object())
        return std::nullopt;
    const auto material = _num(member(line, "material_unit"));
    const auto labor = _num(member(line, "labor_unit"));
    // The prices are tested as a sum, so a material of 0 with no labor, or two that cancel out,
    // goes on to the total. One price alone is enough: material 12 without labor gives 12 and 0.
    if ((material || labor) && std::abs(material.value_or(0.0) + labor.value_or(0.0)) > 1e-12)
        return UnitPrices{material.value_or(0.0), labor.value_or(0.0)};
    const auto total = _num(member(line, "total"));
    // A row the supplier left blank still reads a total of 0 from the workbook's own formula: that is
    // no offer, and must not set the budget's price to nothing.
    if (!material && !labor && total && *total == 0.0)
        return std::nullopt;
    // The row's own quantity is preferred, so that the price times that quantity gives back the
    // supplier's total; the quantity on the line only steps in when the row's is practically zero.
    double base = qty;
    if (std::abs(base) <= 1e-12)
        base = _num(member(line, "qty")).value_or(0.0);
    // Guards the division: without a total or any usable quantity there is no price to give.
    if (!total || std::abs(base) <= 1e-12)
        return std::nullopt;
    // A total does not tell material from labor, so the whole price goes to material: 500 over a
    // quantity of 20 gives 25 and 0. A line with a written unit price of 0 and a total of 0 also
    // gets here and gives a price of 0, not an absent one.
    return UnitPrices{*total / base, 0.0};
}

namespace {

// The plain shortest text of most prices and quantities, appended; false for the values whose text
// needs the exponent forms worked out below.
bool append_plain_float(std::string& out, double value)
{
    const double magnitude_of_value = std::abs(value);
    // These bounds are the range written without an exponent. NaN fails both tests and is turned
    // away too.
    if (!(magnitude_of_value == 0.0 || (magnitude_of_value >= 1e-4 && magnitude_of_value < 1e16)))
        return false;
    char buffer[64];
    // Without a format, to_chars gives the shortest text that reads back as the same value and
    // picks the exponent form when that is shorter: 100000 becomes "1e+05". Such a text is refused
    // here and spelled out by signature_float_std. Nothing has been appended by then, so the
    // caller can go on with the same string.
    const auto plain = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view shortest(buffer, static_cast<std::size_t>(plain.ptr - buffer));
    if (plain.ec != std::errc() || shortest.find('e') != std::string_view::npos)
        return false;
    out += shortest;
    // Only a whole value needs its ".0".
    if (shortest.find('.') == std::string_view::npos)
        out += ".0";
    return true;
}

} // namespace

std::string signature_float_std(double value)
{
    // JSON has no text for infinity or NaN, so they are written as zero.
    if (!std::isfinite(value))
        return "0.0";
    std::string plain;
    if (append_plain_float(plain, value))
        return plain;
    char buffer[64];
    // The scientific form separates digits from magnitude, and both are then laid out anew:
    // 0.0000125 gives "1.25e-05", so the digits are "125" and the exponent is -5.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const bool negative = text.front() == '-';
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.')
            digits.push_back(text[i]);
    const int exponent = std::stoi(text.substr(e + 1));
    std::string out = negative ? "-" : "";
    const int n = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            // All digits lie before the point, so zeros fill up the rest. For 100000 the digit is
            // "1" and the exponent 5: five zeros and ".0" follow, giving "100000.0".
            if (n <= exponent + 1)
                out += digits + std::string(static_cast<std::size_t>(exponent + 1 - n), '0') + ".0";
            else
                out += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                       digits.substr(static_cast<std::size_t>(exponent + 1));
        } else {
            // For 0.0001 the exponent is -4, so three zeros stand between the point and the digit.
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1);
        if (n > 1)
            out += "." + digits.substr(1);
        const int magnitude = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        // The exponent has at least two digits, as in "1e-05"; longer ones go in whole, as in
        // "1e+100".
        if (magnitude < 10)
            out += "0";
        out += std::to_string(magnitude);
    }
    return out;
}

QString signature_float_text(double value)
{
    return QString::fromStdString(signature_float_std(value));
}

namespace {

void append_string(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (unit < 0x20 || unit > 0x7f)
                out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(unit), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

} // namespace

namespace {

// The signature is written straight as text: large packages hold tens of thousands of lines, and a
// JSON map built first would be searched from the front for every key added.
// Held against a stored signature, it keeps only the text not yet compared and stops at the first
// difference: a stale package is told so without its whole signature being written.
class SignatureWriter
{
public:
    SignatureWriter() { out_.reserve(1 << 16); }
    // Keeps only a view of the expected text, which must stay alive and unchanged until matches()
    // has been called.
    explicit SignatureWriter(std::string_view expected)
        : expected_(expected)
        , comparing_(true)
    {
        // Has room beyond one chunk because differs() is asked only between entries, so the text
        // can run past the limit before it is compared.
        out_.reserve(2 * kCompareChunk);
    }
    // The array's length includes the closing zero, which is left out.
    template <std::size_t N> void raw(const char (&text)[N]) { out_.append(text, N - 1); }
    void raw(std::string_view text) { out_ += text; }
    // A name of this file's own (plain ASCII, nothing to escape) and its colon.
    template <std::size_t N> void key(const char (&name)[N])
    {
        out_ += '"';
        out_.append(name, N - 1);
        out_.append("\":", 2);
    }
    // Against the stored text: compares what was written so far when enough has gathered; true once
    // the two differ.
    bool differs()
    {
        // A difference in a chunk still being filled goes unnoticed for now. That costs only some
        // extra writing, since matches() compares the remainder. When nothing is compared, this
        // stays false and the whole text is gathered.
        if (comparing_ && !differs_ && out_.size() >= kCompareChunk)
            compare_written();
        return differs_;
    }
    // Against the stored text: whether the whole of it was written.
    bool matches()
    {
        compare_written();
        // The length test catches a stored text that merely begins with the written one.
        return !differs_ && compared_ == expected_.size();
    }
    void number(double value)
    {
        if (!std::isfinite(value))
            out_ += "0.0";
        else if (!append_plain_float(out_, value))
            out_ += signature_float_std(value);
    }
    void number_of(const Json& value) { number(_num(value).value_or(0.0)); }
    // Must give the same text as append_string for the same content, as the signature is compared
    // byte by byte.
    void string(std::string_view text)
    {
        // Most texts have nothing to escape and go in whole.
        bool plain = true;
        for (unsigned char c : text) {
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
                plain = false;
                break;
            }
        }
        if (plain) {
            out_ += '"';
            out_ += text;
            out_ += '"';
            return;
        }
        bool ascii = true;
        for (unsigned char c : text)
            ascii = ascii && c < 0x80;
        // Non-ASCII text goes through QString because the escapes name UTF-16 units, while this
        // text holds UTF-8 bytes. The loop further down therefore meets only ASCII.
        if (!ascii) {
            QString quoted;
            append_string(quoted, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            out_ += quoted.toStdString();
            return;
        }
        out_ += '"';
        for (char c : text) {
            switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out_ += escaped;
                } else {
                    out_ += c;
                }
            }
        }
        out_ += '"';
    }
    void text(const QString& value) { string(value.toStdString()); }
    // "name":"text" and, unless last, a comma.
    template <std::size_t N> void text_field(const char (&name)[N], const QString& value, bool last = false)
    {
        key(name);
        text(value);
        if (!last)
            out_ += ',';
    }
    std::string& result() { return out_; }

private:
    static constexpr std::size_t kCompareChunk = 1 << 14;
    void compare_written()
    {
        if (!comparing_ || differs_)
            return;
        // When less of the expected text is left than was written, substr returns the shorter
        // rest, which is unequal, so writing too much counts as a difference. compared_ grows only
        // after a full match and so cannot pass the end of the expected text, which substr
        // requires.
        if (expected_.substr(compared_, out_.size()) != out_) {
            differs_ = true;
        } else {
            compared_ += out_.size();
        }
        // Dropping the compared text keeps the buffer near one chunk however large the package is.
        out_.clear();
    }
    std::string out_;
    std::string_view expected_;
    std::size_t compared_ = 0;
    bool comparing_ = false;
    bool differs_ = false;
};

// Whether a value's cleaned text is empty, without making the text for the values that plainly
// have one.
bool blank_text(const Json& value)
{
    if (value.is_null())
        return true;
    if (!value.is_string())
        // True/False, a number's or a list's JSON text: never empty.
        return false;
    for (unsigned char c : value.get_ref<const std::string&>()) {
        // A non-ASCII byte may belong to a Unicode blank, so the decision is left to the real
        // cleaning.
        if (c >= 0x80)
            return _clean_text(value).isEmpty();
        // The characters from tab to carriage return are the ASCII blanks besides the space
        // itself.
        if (c != ' ' && (c < '\t' || c > '\r'))
            return false;
    }
    return true;
}

// The keys of a map in sorted order, with their values. Offers read from one package list their
// lines in one order: the order found for the previous map is tried first, and a map whose keys
// come as that one's came is put in order without a sort.
class SortedEntries
{
public:
    using Entries = std::vector<std::pair<std::string_view, const Json*>>;
    // The returned list belongs to this object and is refilled by the next call, so it must be
    // used up before then.
    const Entries& of(const Json& map)
    {
        entries_.clear();
        if (!map.is_object())
            return entries_;
        bool same = map.size() == previous_keys_.size();
        std::size_t i = 0;
        for (auto it = map.begin(); same && it != map.end(); ++it, ++i)
            same = std::string_view(it.key()) == previous_keys_[i];
        if (same) {
            // The values are gathered by position in the map, because order_ holds positions: keys
            // b, a, c give the order 1, 0, 2.
            std::vector<const Json*> values;
            values.reserve(map.size());
            for (auto it = map.begin(); it != map.end(); ++it)
                values.push_back(&it.value());
            entries_.reserve(map.size());
            for (const std::size_t at : order_)
                entries_.emplace_back(previous_keys_[at], values[at]);
            return entries_;
        }
        previous_keys_.clear();
        previous_keys_.reserve(map.size());
        for (auto it = map.begin(); it != map.end(); ++it)
            previous_keys_.emplace_back(it.key());
        order_.resize(previous_keys_.size());
        for (std::size_t at = 0; at < order_.size(); ++at)
            order_[at] = at;
        // Compares the keys as bytes, which for UTF-8 is also the order of the code points.
        std::stable_sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
            return previous_keys_[a] < previous_keys_[b];
        });
        // Calls itself once only: the remembered keys are now this map's own, so the second call
        // takes the short way above.
        return of(map);
    }

private:
    // The keys of the last map sorted, in its own order; they point into that map, which outlives
    // the writer.
    std::vector<std::string_view> previous_keys_;
    std::vector<std::size_t> order_;
    Entries entries_;
};

} // namespace

namespace {

// The signature into the writer; stops early when the writer already differs from its stored text.
void write_signature(Json* package, SignatureWriter& w)
{
    // The keys are written by hand in alphabetical order at every level, and a new field has to go
    // in at its sorted place. Any change of order or format makes signatures already stored
    // differ, so their packages show as stale. Row comments, the compared ids and the statistics
    // switch are not written, so changing them leaves the signature alike.
    w.raw("{");
    w.key("budget_default_percent");
    w.number(package_budget_default_percent(*package));
    w.raw(",");
    w.text_field("budget_offer_id", text_of(*package, "budget_offer_id"));
    w.key("budget_row_percents");
    w.raw("{");
    bool first = true;
    SortedEntries percent_entries;
    for (const auto& [key, value] : percent_entries.of(member(*package, "budget_row_percents"))) {
        if (!first)
            w.raw(",");
        first = false;
        w.string(key);
        w.raw(":");
        w.number_of(*value);
    }
    w.raw("},");
    w.key("offers");
    w.raw("[");
    first = true;
    // Shared by all offers so that the order found for one offer's lines can be reused for the
    // next.
    SortedEntries line_entries;
    // The cast picks the const overload. Offers are written in package order, not sorted, so
    // moving one changes the signature.
    for (const Json* offer : _all_procurement_offers(static_cast<const Json*>(package))) {
        if (!first)
            w.raw(",");
        first = false;
        w.raw("{");
        w.text_field("id", _offer_id(*offer));
        w.key("lines");
        w.raw("{");
        bool first_line = true;
        for (const auto& [key, line] : line_entries.of(member(*offer, "lines"))) {
            if (!line->is_object())
                continue;
            // Leaves the JSON unfinished, which does no harm: this happens only when comparing,
            // and the answer is then already no.
            if (w.differs())
                return;
            if (!first_line)
                w.raw(",");
            first_line = false;
            w.string(key);
            w.raw(":{");
            // The line's fields found in one pass over its keys, not searched for one by one.
            const OfferLineFields fields = offer_line_fields(*line);
            // Stands for a field the line does not have: it is written as 0.0 among the numbers
            // and as false for "estimated".
            static const Json absent;
            w.key("estimated");
            // The two literals differ in length, so the choice between them becomes a plain
            // pointer and goes to the string_view form of raw.
            w.raw(blank_text(fields.estimated ? *fields.estimated : absent) ? "false," : "true,");
            w.key("labor_unit");
            w.number_of(fields.labor_unit ? *fields.labor_unit : absent);
            w.raw(",");
            w.key("material_unit");
            w.number_of(fields.material_unit ? *fields.material_unit : absent);
            w.raw(",");
            w.key("total");
            w.number_of(fields.total ? *fields.total : absent);
            w.raw("}");
        }
        w.raw("},");
        w.text_field("supplier", text_of(*offer, "supplier"), true);
        w.raw("}");
    }
    w.raw("],");
    w.key("rows");
    w.raw("[");
    first = true;
    if (const Json& stored = member(*package, "rows"); stored.is_array()) {
        for (const Json& row : stored) {
            // Only leaf rows count; a change to a group or total row does not touch this part.
            if (!row.is_object() || _is_group_row(row) || _is_total_row(row))
                continue;
            if (w.differs())
                return;
            if (!first)
                w.raw(",");
            first = false;
            QString key = text_of(row, "key");
            if (key.isEmpty())
                key = _row_key(text_of(row, "code"), text_of(row, "description"), text_of(row, "unit"));
            w.raw("{");
            w.text_field("code", text_of(row, "code"));
            w.text_field("description", text_of(row, "description"));
            w.text_field("key", key);
            w.key("qty");
            w.number_of(member(row, "qty"));
            w.raw(",");
            w.text_field("source", text_of(row, "source"));
            w.text_field("unit", text_of(row, "unit"), true);
            w.raw("}");
        }
    }
    w.raw("]}");
}

} // namespace

std::string procurement_budget_signature_bytes(Json* package)
{
    if (package == nullptr || !package->is_object())
        return {};
    SignatureWriter w;
    write_signature(package, w);
    // Moves the text out of the writer, which is not used again.
    return std::move(w.result());
}

bool budget_signature_is(Json* package, std::string_view signature)
{
    // No package has an empty signature, in step with procurement_budget_signature_bytes.
    if (package == nullptr || !package->is_object())
        return signature.empty();
    SignatureWriter w(signature);
    write_signature(package, w);
    return w.matches();
}

void mark_budget_applied(Json& package)
{
    // The stored signature is not itself a part of the signature, so storing it does not make the
    // package look changed.
    std::string signature = procurement_budget_signature_bytes(&package);
    package_member(package, "budget_applied_signature") = std::move(signature);
}

QString _procurement_budget_signature(Json* package)
{
    return QString::fromStdString(procurement_budget_signature_bytes(package));
}

ApplyButtonLook apply_button_look(Json* package, const std::string* current_signature)
{
    static const QString base =
        QStringLiteral("QPushButton { font-weight: 700; padding: 4px 12px; border-radius: 5px; }");
    ApplyButtonLook look;
    // Besides testing for an offer, this call settles budget_offer_id before the signature is
    // read. It may also write to the package, so the stored signature is looked up only
    // afterwards.
    if (package == nullptr || _selected_budget_offer(*package) == nullptr) {
        look.tool_tip = QStringLiteral("Import and select an offer before applying prices to Budget.");
        look.style_sheet = base;
        look.state = QStringLiteral("disabled");
        return look;
    }
    look.enabled = true;
    // The signature is ASCII: alike as bytes is alike as text. A package never applied has none to
    // hold the current one against.
    const Json& stored = member(*package, "budget_applied_signature");
    bool up_to_date = stored.is_string() && !stored.get_ref<const std::string&>().empty();
    // A signature the caller already has is compared directly; otherwise the state is streamed
    // against the stored text and stops early when they differ.
    if (up_to_date) {
        const std::string& applied = stored.get_ref<const std::string&>();
        up_to_date = current_signature != nullptr ? *current_signature == applied
                                                  : budget_signature_is(package, applied);
    }
    const char* background = up_to_date ? "#1f6f43" : "#8b1f1f";
    const char* border = up_to_date ? "#63d98b" : "#ff6b6b";
    const char* hover = up_to_date ? "#2f8a55" : "#a83232";
    look.style_sheet =
        QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2; color: white;"
                       " font-weight: 700; padding: 4px 12px; border-radius: 5px; }"
                       " QPushButton:hover { background-color: %3; }")
            .arg(QLatin1String(background), QLatin1String(border), QLatin1String(hover));
    look.tool_tip =
        up_to_date
            ? QStringLiteral("Budget already uses the current selected offer and percentages.")
            : QStringLiteral(
                  "Budget is not up to date with the current comparison table. Click to apply prices.");
    look.state = up_to_date ? QStringLiteral("current") : QStringLiteral("stale");
    return look;
}

} // namespace kelvoran::procurement
