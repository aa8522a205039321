/*
 * Turns texts, doubles and JSON values into budget numbers, with 0 for what cannot be read. A text
 * first gets a cheap parse in a stack buffer and goes to the general reader only when that
 * declines; JSON values are passed on to the text or double overload. Typed cells try the grouped
 * reading before the plain rule, which rejects 1,234.50.
 */
#include "kelvoran/project/budget_number.h"

#include "kelvoran/base/text_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

namespace kelvoran {

namespace {

// The common short plain-digit cell read without building a second string; the result is the one
// read_decimal_number gives. Anything else (long text, other characters) goes the general way.
std::optional<double> read_short_ascii(const QString& text)
{
    constexpr qsizetype kMax = 48;
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].isSpace())
        ++begin;
    while (end > begin && text[end - 1].isSpace())
        --end;
    // Blank text is an answer of 0, not a refusal, so it does not go on to the general reader.
    if (begin == end)
        return 0.0;
    if (end - begin > kMax)
        return std::nullopt;
    std::array<char, kMax + 1> buffer{};
    std::size_t length = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u',')
            buffer[length++] = '.';
        else if ((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'e' || c == u'E')
            buffer[length++] = static_cast<char>(c);
        else
            return std::nullopt;
    }
    double value = 0.0;
    // from_chars ignores the locale, so the point put in for a comma is the decimal mark under any
    // system setting.
    const auto [end_at, error] = std::from_chars(buffer.data(), buffer.data() + length, value);
    // The whole buffer must be consumed: "1.234,50" becomes 1.234.50, parsing stops at the second
    // point, and the general reader decides instead.
    if (error != std::errc() || end_at != buffer.data() + length || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

double _num(const QString& text)
{
    if (const auto quick = read_short_ascii(text))
        return *quick;
    if (text.trimmed().isEmpty())
        return 0.0;
    return read_decimal_number(text).value_or(0.0);
}

double _typed_budget_number(const QString& text)
{
    if (const auto grouped = read_grouped_decimal_number(text))
        return *grouped;
    return _num(text);
}

double _num(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

double _num(const Json& value)
{
    if (value.is_number_integer() || value.is_number_unsigned() || value.is_number_float())
        return _num(value.get<double>());
    if (value.is_string())
        return _num(from_utf8(value.get_ref<const std::string&>()));
    return 0.0;
}

} // namespace kelvoran
