#include "kelvoran/base/rounding.h"

#include "kelvoran/base/text_format.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

namespace kelvoran {

double round_half_away(double value, int decimals)
{
    if (!std::isfinite(value) || decimals < 0 || decimals > 15)
        return value;
    if (value == 0.0)
        return 0.0;
    // Fifteen significant digits, as a spreadsheet shows a figure: the noise that sums and products
    // leave in the last bits of a double (37873.664999999994 for 37873.665) is not a digit anyone
    // reads.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::abs(value))));
    const int precision = std::min(14 - magnitude, 40);
    if (precision <= decimals)
        return value;
    std::array<char, 400> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, precision);
    if (written.ec != std::errc())
        return value;
    const std::string_view shortest(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
    const std::size_t point = shortest.find('.');
    if (point == std::string_view::npos || shortest.size() - point - 1 <= static_cast<std::size_t>(decimals))
        return value;
    // Cut after the kept decimals; a first dropped digit of 5 or more takes one unit of the last
    // kept place away from zero.
    std::string kept(shortest.substr(0, point + 1 + static_cast<std::size_t>(decimals)));
    if (shortest[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
        std::size_t at = kept.size();
        bool carry = true;
        while (carry && at > 0) {
            --at;
            char& digit = kept[at];
            if (digit < '0' || digit > '9')
                continue;
            if (digit == '9') {
                digit = '0';
            } else {
                ++digit;
                carry = false;
            }
        }
        if (carry) {
            const std::size_t first = kept.front() == '-' ? 1 : 0;
            kept.insert(first, 1, '1');
        }
    }
    double result = 0.0;
    const auto read = std::from_chars(kept.data(), kept.data() + kept.size(), result);
    if (read.ec != std::errc())
        return value;
    // A negative figure that rounds to nothing is nothing, not "-0.00".
    return result == 0.0 ? 0.0 : result;
}

double round_quantity(double value)
{
    return round_half_away(value, kQuantityDecimals);
}

double round_money(double value)
{
    return round_half_away(value, 2);
}

QString format_money(double value)
{
    return format_fixed(round_money(value), 2);
}

QString shown_decimal_mark(QString text)
{
    text.replace(QLatin1Char('.'), kShownDecimalMark);
    return text;
}

QString format_money_shown(double value)
{
    return shown_decimal_mark(format_money(std::isfinite(value) ? value : 0.0));
}

QString format_quantity_shown(double value, int decimals)
{
    return shown_decimal_mark(
        format_fixed(round_half_away(std::isfinite(value) ? value : 0.0, decimals), decimals));
}

QString shown_decimal_marks_in_text(const QString& text)
{
    if (!text.contains(QLatin1Char('.')))
        return text;
    // Digits, a point, digits, with neither a letter, a digit nor another point on either side: a
    // figure, not part of a code, a version or a file name.
    // Compiled while it is made, so that threads showing rows at once only read it.
    static const QRegularExpression figure = [] {
        QRegularExpression expression(QStringLiteral("(?<![\\w.])(\\d+)\\.(\\d+)(?![\\w.])"),
                                      QRegularExpression::UseUnicodePropertiesOption);
        expression.optimize();
        return expression;
    }();
    QString out = text;
    out.replace(figure, QStringLiteral("\\1") + kShownDecimalMark + QStringLiteral("\\2"));
    return out;
}

} // namespace kelvoran
