/*
 * Turns numbers into text and text back into numbers by rules that ignore the user's locale. The
 * QString formatters wrap the std::string ones. The readers give none for text they cannot take
 * whole, never a value read from its beginning. They differ in what they accept: parse_number
 * knows only the point but also takes infinities and NaN, read_decimal_number takes comma or
 * point, and read_grouped_decimal_number also drops spaces and grouping marks.
 */
#include "kelvoran/base/text_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace kelvoran {

namespace {

std::string non_finite_text(double value)
{
    // A comparison with NaN is false whatever its sign, so the sign bit has to be read.
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    return value < 0 ? "-inf" : "inf";
}

// Only the letters A to Z of text are folded, so lower_word must already be in lower case.
bool equal_ignoring_case(std::string_view text, std::string_view lower_word)
{
    if (text.size() != lower_word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[i])
            return false;
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

} // namespace

std::string format_fixed_std(double value, int precision)
{
    if (!std::isfinite(value))
        return non_finite_text(value);
    // A negative precision means the default of six decimals, as in printf.
    if (precision < 0)
        precision = 6;
    // Up to 1e308 with a few hundred decimals fits; fall back to a heap buffer beyond that.
    std::array<char, 512> buffer{};
    // Rounds the exact binary value: 2.675 is stored slightly below itself and gives "2.67" at two
    // decimals. That is why format_money calls round_money before it comes here.
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed, precision);
    if (result.ec == std::errc())
        return std::string(buffer.data(), result.ptr);
    // The largest double has 309 digits before the point, so 400 places beyond the decimals also
    // hold the sign and the point.
    std::string big(static_cast<std::size_t>(precision) + 400, '\0');
    result = std::to_chars(big.data(), big.data() + big.size(), value, std::chars_format::fixed, precision);
    big.resize(static_cast<std::size_t>(result.ptr - big.data()));
    return big;
}

QString format_fixed(double value, int precision)
{
    return QString::fromStdString(format_fixed_std(value, precision));
}

QString format_fixed_trimmed(double value, int precision)
{
    QString text = format_fixed(value, precision);
    // Without a point the zeros belong to the number: "100" must stay, while "12.50" becomes
    // "12.5" and "3.00" becomes "3".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

std::string format_general_std(double value, int precision)
{
    if (!std::isfinite(value))
        return non_finite_text(value);
    if (precision < 0)
        precision = 6;
    // Precision counts significant digits here, and at least one is needed; printf's %g treats 0
    // the same way.
    if (precision == 0)
        precision = 1;
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, precision);
    return std::string(buffer.data(), result.ptr);
}

QString format_general(double value, int precision)
{
    return QString::fromStdString(format_general_std(value, precision));
}

// The result may be infinite or NaN, so a caller that needs a finite figure must check for it.
std::optional<double> parse_number(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    bool negative = false;
    // The sign is taken off first because from_chars refuses a leading plus.
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty())
        return std::nullopt;
    if (equal_ignoring_case(body, "inf") || equal_ignoring_case(body, "infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (equal_ignoring_case(body, "nan"))
        return negative ? -std::nan("") : std::nan("");
    // from_chars would take "0x1p3" only in hex mode and never a sign or blanks, so the remaining
    // text must be a plain decimal: digits, one point, an optional exponent.
    const char first = body.front();
    // from_chars would itself take a minus here, and "--5" would come out as 5.
    if (!((first >= '0' && first <= '9') || first == '.'))
        return std::nullopt;
    double value = 0.0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value,
                                        std::chars_format::general);
    // Anything left over refuses the whole text: "1,5" stops at the comma and "12 m" at the space.
    if (result.ptr != body.data() + body.size())
        return std::nullopt;
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero, as strtod gives them.
        const bool tiny = body.find_first_of("eE") != std::string_view::npos &&
                          body.find("e-") != std::string_view::npos;
        value = tiny ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<double> parse_number(const QString& text)
{
    // Named so that the bytes outlive the view passed on.
    const QByteArray bytes = text.toUtf8();
    return parse_number(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

std::optional<double> read_decimal_number(const QString& text)
{
    QString point = text;
    // A comma is always a decimal mark here: "1,234" gives 1.234, and "1.234,5" turns into
    // "1.234.5", which is refused.
    point.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = point.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

// Sign, digits, one decimal point, exponent; nothing else.
bool is_decimal_number(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    qsizetype digits = 0;
    // isDigit is also true for the digits of other scripts, so the code limit keeps to 0 to 9.
    while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && text.at(i) == u'.') {
        ++i;
        while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "-" do not.
    if (digits == 0)
        return false;
    if (i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
        ++i;
        if (i < n && (text.at(i) == u'+' || text.at(i) == u'-'))
            ++i;
        qsizetype exponent_digits = 0;
        while (i < n && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            ++i;
            ++exponent_digits;
        }
        if (exponent_digits == 0)
            return false;
    }
    return i == n;
}

} // namespace

std::optional<double> read_grouped_decimal_number(const QString& raw)
{
    QString text;
    text.reserve(raw.size());
    for (const QChar c : raw) {
        // isSpace covers the no-break space too, so "1 234,50" is read with either kind of space.
        if (!c.isSpace())
            text.append(c);
    }
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype comma = text.lastIndexOf(u',');
    const qsizetype point = text.lastIndexOf(u'.');
    // With both marks present the later one is the decimal mark: "1.234,50" loses its point and
    // "1,234.50" its comma, and both give 1234.5. A single kind of mark is always taken as
    // decimal, so "1.234" gives 1.234.
    if (comma >= 0 && point >= 0) {
        const QChar grouping = comma > point ? u'.' : u',';
        text.remove(grouping);
    }
    text.replace(u',', u'.');
    // A mark that still occurs twice fails here, as in "1,234,567".
    if (!is_decimal_number(text))
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> parse_integer(const QString& text)
{
    QByteArray bytes = text.trimmed().toUtf8();
    std::string_view body(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || body.front() < '0' || body.front() > '9')
        return std::nullopt;
    // Unsigned, because the magnitude of the smallest long long, 9223372036854775808, is one more
    // than a long long can hold.
    unsigned long long magnitude = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    if (result.ec != std::errc() || result.ptr != body.data() + body.size())
        return std::nullopt;
    constexpr unsigned long long max_positive = 9223372036854775807ULL;
    if (!negative && magnitude > max_positive)
        return std::nullopt;
    if (negative && magnitude > max_positive + 1)
        return std::nullopt;
    // Converting that magnitude and negating it would overflow, so the smallest value is returned
    // directly.
    if (negative)
        return magnitude == max_positive + 1 ? std::numeric_limits<long long>::min()
                                             : -static_cast<long long>(magnitude);
    return static_cast<long long>(magnitude);
}

QString format_date(const QDate& date)
{
    // An invalid date, such as a default-constructed one, gives empty text.
    return date.isValid() ? date.toString(QString(kShownDateFormat)) : QString();
}

} // namespace kelvoran
