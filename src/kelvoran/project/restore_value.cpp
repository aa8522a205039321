// The conversions of stored values that decide which values end a restore attempt (declared in
// project_reader.h).

#include "kelvoran/project/project_reader.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/project/models.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <string>

namespace kelvoran {

// ---- Value conversions -----------------------------------------------------------------------------

namespace restore_value {

namespace {

constexpr auto kIntLow = static_cast<double>(std::numeric_limits<int>::min());
constexpr auto kIntHigh = static_cast<double>(std::numeric_limits<int>::max());

// Clamps before the cast, because casting a floating value outside the range of int is undefined:
// 3e9 becomes 2147483647. NaN would slip past both comparisons, so the caller has to rule it out
// first.
int held_in_range(long double number)
{
    if (number <= kIntLow)
        return std::numeric_limits<int>::min();
    if (number >= kIntHigh)
        return std::numeric_limits<int>::max();
    return static_cast<int>(number);
}

std::string shown(const Json& value)
{
    std::string text = value.is_discarded() ? std::string("nothing") : dump_json(value, -1);
    // A long value is cut to 57 bytes plus three dots, which keeps a whole stored list or map out
    // of the error message.
    if (text.size() > 60)
        text = text.substr(0, 57) + "...";
    return text;
}

// Being noreturn, it can stand as the last statement of a function that must return a value, as in
// whole_number and real_number.
[[noreturn]] void refuse(std::string_view what, std::string_view expected, const Json& value)
{
    throw ProjectRestoreError(std::string(what) + " is not " + std::string(expected) + ": " + shown(value));
}

} // namespace

std::optional<int> whole_number_if(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // The unsigned test has to come before is_number_integer, which accepts unsigned values too; a
    // number above the signed 64-bit range would then be read as a negative one.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                   ? std::numeric_limits<int>::max()
                   : static_cast<int>(number);
    }
    if (value.is_number_integer())
        return held_in_range(static_cast<long double>(value.get<std::int64_t>()));
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        // The fraction is dropped towards zero: 2.9 gives 2 and -2.9 gives -2.
        return held_in_range(std::trunc(number));
    }
    if (value.is_string()) {
        const QString text = from_utf8(value.get_ref<const std::string&>());
        if (const auto whole = parse_integer(text))
            return held_in_range(static_cast<long double>(*whole));
        // Integer text too long for a long long is still a whole number.
        const QString trimmed = text.trimmed();
        static const QRegularExpression long_digits(QStringLiteral("^[+-]?[0-9]+$"));
        if (long_digits.match(trimmed).hasMatch())
            return trimmed.startsWith(QLatin1Char('-')) ? std::numeric_limits<int>::min()
                                                        : std::numeric_limits<int>::max();
    }
    // Null, lists, maps and text that is not a whole number end up here. whole_number turns this
    // empty result into a ProjectRestoreError.
    return std::nullopt;
}

int whole_number(const Json& value, std::string_view what)
{
    if (const auto number = whole_number_if(value))
        return *number;
    refuse(what, "a whole number", value);
}

double real_number(const Json& value, std::string_view what)
{
    // Numbers, booleans and numeric text are accepted; anything else, null included, ends in the
    // throw at the bottom.
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) {
        if (const auto number = parse_number(std::string_view(value.get_ref<const std::string&>())))
            return *number;
    }
    refuse(what, "a number", value);
}

double number_or(const Json& value, double fallback)
{
    return read_real(value).value_or(fallback);
}

bool flag(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string()) {
        // Text is compared trimmed and in lower case, so " No " is false; text outside this short
        // list counts as true.
        const QString text = from_utf8(value.get_ref<const std::string&>()).trimmed().toLower();
        for (const char* word : {"false", "no", "off", "0", ""}) {
            if (text == QLatin1String(word))
                return false;
        }
        return true;
    }
    // A list or map is true when it has entries. Null falls through to false.
    if (value.is_structured())
        return !value.empty();
    return false;
}

bool flag_or(const Json& object, std::string_view key, bool fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(std::string(key));
    // The fallback is for an absent key only: a key that is present with null goes through flag
    // and reads as false.
    return it == object.end() ? fallback : flag(*it);
}

QString text_or(const Json& value, const QString& fallback)
{
    if (value.is_string())
        return from_utf8(value.get_ref<const std::string&>());
    if (value.is_number() || value.is_boolean())
        return json_to_qstring(value);
    return fallback;
}

QString member_text(const Json& object, std::string_view key, const QString& fallback)
{
    if (!object.is_object())
        return fallback;
    const auto it = object.find(std::string(key));
    // Unlike flag_or, a member that is present but null, a list or a map also gives the fallback,
    // because text_or decides.
    return it == object.end() ? fallback : text_or(*it, fallback);
}

// An absent value gives an empty list, and null, a number or a boolean throws. Text or a map gives
// an empty list as well, and entries that are not objects are skipped. The pointers lead into the
// given JSON, so it must outlive the result and stay unchanged.
std::vector<const Json*> entries_of(const Json* value, std::string_view what)
{
    std::vector<const Json*> out;
    if (!value)
        return out;
    if (value->is_null() || value->is_number() || value->is_boolean())
        refuse(what, "a list", *value);
    if (!value->is_array())
        return out;
    out.reserve(value->size());
    for (const Json& entry : *value) {
        if (entry.is_object())
            out.push_back(&entry);
    }
    return out;
}

// Stricter than entries_of: only an absent value is let through as null, while a present value of
// another kind, JSON null included, throws.
const Json* map_of(const Json* value, std::string_view what)
{
    if (!value)
        return nullptr;
    if (!value->is_object())
        refuse(what, "a map", *value);
    return value;
}

std::vector<const Json*> object_entries(const Json& object, std::string_view key)
{
    // The key doubles as the name of the value in the error message.
    return entries_of(kelvoran::find_member(object, key), key);
}

const Json* object_member(const Json& object, std::string_view key)
{
    return map_of(kelvoran::find_member(object, key), key);
}

} // namespace restore_value

} // namespace kelvoran
