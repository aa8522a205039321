/*
 * Builds the text keys that decide which items, or which earthwork measurements, belong to the
 * same group. An item's key joins its fields as they stand, while an earthwork key first folds
 * case and outer spaces, reduces the class code against a lookup of known codes and strips its
 * sub-rows of details that must not separate them. Those rows are then written as JSON text in one
 * fixed form, so that equal content gives equal text whatever the order of its members. Any change
 * to the folding, the number layout or the escaping changes the keys.
 */
#include "kelvoran/items/grouping_utils.h"

#include "kelvoran/base/text_fold.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/item_record.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvoran {
namespace {

const QLatin1String key_separator("||");

QString folded_part(const QString& text)
{
    return unicode_lower(text.trimmed());
}

// --- Fixed-form JSON text ------------------------------------------------------------------------

void append_hex4(std::string& out, std::uint32_t unit)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(unit >> shift) & 0xF];
}

// Decodes one UTF-8 sequence at text[i]; a malformed one reads as U+FFFD and consumes one byte.
char32_t next_code_point(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // The lead byte gives the length and the first bits, and each following byte adds six more. E2
    // 82 AC starts with 2, grows to 0x82 and ends as 0x20AC.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text is caught before its bytes are read. Only the lead
    // byte is consumed, so the next call starts at the byte after it.
    if (i + static_cast<std::size_t>(length) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 would decode to 0 in two bytes, below the 0x80
    // that two bytes must reach. Without it two different byte strings could give the same text.
    if (cp < minimum || cp > 0x10FFFF) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(length);
    return cp;
}

void append_string(std::string& out, std::string_view text)
{
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = next_code_point(text, i);
        switch (cp) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\r':
            out += "\\r";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\b':
            out += "\\b";
            break;
        case U'\f':
            out += "\\f";
            break;
        default:
            if (cp >= 0x20 && cp <= 0x7E) {
                out += static_cast<char>(cp);
            } else if (cp > 0xFFFF) {
                // Code points above 0xFFFF need a surrogate pair. For U+1F600, v is 0xF600, its
                // upper ten bits give D83D and its lower ten give DE00.
                const char32_t v = cp - 0x10000;
                append_hex4(out, 0xD800 + (v >> 10));
                append_hex4(out, 0xDC00 + (v & 0x3FF));
            } else {
                append_hex4(out, cp);
            }
        }
    }
    out += '"';
}

// The shortest text that reads back as the same double, laid out as fixed notation from 1e-4 up
// to below 1e16 (with ".0" on whole values) and as d.ddde+XX outside that range.
void append_real(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char buffer[64];
    // Scientific form without a precision gives the shortest digits that read back exactly, which
    // fit easily into 64 characters. The text is then split into sign, digits and exponent and
    // laid out again below.
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string sign;
    if (!text.empty() && text.front() == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    const std::size_t e_at = text.find('e');
    const std::string_view mantissa = text.substr(0, e_at);
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e_at + 1);
    // from_chars does not accept a leading plus sign, so it is stepped over; a minus sign is read
    // as part of the number.
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.')
            digits += c;
    }
    out += sign;
    // Outside the fixed range the exponent has at least two digits, so 1e16 gives 1e+16 and
    // 0.00001 gives 1e-05.
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
        return;
    }
    // For 0.00012 the digits are 12 and the exponent is -4, so three zeros follow the point.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return;
    }
    // whole is the number of digits before the point. 1234.5 has digits 12345 and exponent 3, so
    // four go in front; 1500 has only the digits 15 and is padded with two zeros to 1500.0.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
    }
}

void append_value(std::string& out, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        break;
    case Json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    // Integers are written without a point and floats with one, so 1 and 1.0 give different texts
    // and therefore different keys.
    case Json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case Json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case Json::value_t::number_float:
        append_real(out, value.get<double>());
        break;
    case Json::value_t::string:
        append_string(out, value.get_ref<const std::string&>());
        break;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& element : value) {
            if (!first)
                out += ", ";
            first = false;
            append_value(out, element);
        }
        out += ']';
        break;
    }
    case Json::value_t::object: {
        // UTF-8 byte order is code point order.
        std::vector<std::pair<std::string_view, const Json*>> members;
        members.reserve(value.size());
        for (const auto& [key, member] : value.items())
            members.emplace_back(key, &member);
        std::sort(members.begin(), members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        out += '{';
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first)
                out += ", ";
            first = false;
            append_string(out, key);
            out += ": ";
            append_value(out, *member);
        }
        out += '}';
        break;
    }
    default:
        // No JSON type (binary data): its plain text as a string.
        append_string(out, value.dump());
        break;
    }
}

} // namespace

// The fields are neither trimmed nor lowercased here, unlike in the earthwork key, so names that
// differ only in case give different keys.
QString item_group_key(const Item& item)
{
    return QStringList{item.name, item.typ, item.evs_class, item.evs_code}.join(key_separator);
}

GroupCodeLookup::GroupCodeLookup(const QStringList& codes)
{
    for (const QString& code : codes)
        add(code);
}

// Codes are stored in lower case because normalize_group_code looks them up that way. Empty codes
// are not stored.
void GroupCodeLookup::add(const QString& code)
{
    const QString lowered = unicode_lower(code);
    if (!lowered.isEmpty())
        codes_.insert(lowered);
}

// The first code that is not blank decides the result, and later ones are not consulted even if
// they would match the lookup. It is tried whole, then by ever shorter prefixes, so the longest
// known prefix wins: with 3 and 34 known, 342 gives 34.
QString normalize_group_code(const GroupCodeLookup& lookup, const std::vector<QString>& codes)
{
    for (const QString& raw : codes) {
        const QString code = folded_part(raw);
        if (code.isEmpty())
            continue;
        if (lookup.contains(code))
            return code;
        for (qsizetype length = code.size() - 1; length > 0; --length) {
            const QString prefix = code.left(length);
            if (lookup.contains(prefix))
                return prefix;
        }
        std::u32string digits;
        for (const uint cp : code.toUcs4()) {
            if (QChar::isDigit(static_cast<char32_t>(cp)))
                digits.push_back(static_cast<char32_t>(cp));
        }
        if (digits.size() > 3)
            return QString::fromUcs4(digits.data(), 3);
        return code;
    }
    return {};
}

// Drops evs_code and segments from the row and segments from its parameters, so rows that differ
// only there compare equal. The input is left untouched, and a value that is no object is returned
// unchanged.
Json normalize_group_subcomponent(const Json& subcomponent)
{
    if (!subcomponent.is_object())
        return subcomponent;
    Json copy = Json::object();
    for (const auto& [key, value] : subcomponent.items()) {
        if (key == "evs_code" || key == "segments")
            continue;
        if (key == "parameters" && value.is_object()) {
            Json parameters = value;
            parameters.erase("segments");
            copy[key] = std::move(parameters);
        } else {
            copy[key] = value;
        }
    }
    return copy;
}

// Joins five parts in a fixed order. Without a lookup the empty one is used, so the code falls to
// the three-digit rule. The sub-rows keep their order, so the same rows in another order give
// another key, and no rows at all give [].
QString earthwork_item_signature_key(const EarthworkMeasurement& earthwork, const GroupCodeLookup* lookup)
{
    const GroupCodeLookup none;
    Json rows = Json::array();
    // The project reader keeps only sub-rows that are maps, so a key built with any other row would
    // change at the next reopening.
    for (const Json& row : earthwork.subcomponents) {
        if (row.is_object())
            rows.push_back(normalize_group_subcomponent(row));
    }
    return QStringList{
        folded_part(earthwork.name), folded_part(earthwork.kind), folded_part(earthwork.unit),
        normalize_group_code(lookup ? *lookup : none, {earthwork.evs_class, earthwork.evs_code}),
        from_utf8(sorted_json_text(rows))}
        .join(key_separator);
}

// Unlike a plain dump, the layout does not depend on how the members are stored: {"b": 1, "a": 2}
// is written as {"a": 2, "b": 1}. Array order is kept, since it carries meaning.
std::string sorted_json_text(const Json& value)
{
    std::string out;
    append_value(out, value);
    return out;
}

} // namespace kelvoran
