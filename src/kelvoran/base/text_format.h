#pragma once
// Number text that never depends on the user's locale. Qt calls setlocale at start-up, so printf
// would print decimal commas, and QString::number rounds ties away from zero where the program's
// texts follow printf's conversion. std::to_chars gives both right.

#include <QDate>
#include <QString>

#include <optional>
#include <string>

namespace kelvoran {

// printf("%.*f"): nearest decimal to the double, ties as printf resolves them; "-0.00" stays.
std::string format_fixed_std(double value, int precision);
QString format_fixed(double value, int precision);
// format_fixed without the zeros that end its fraction, nor then a bare point ("2.50" gives "2.5",
// "3.000" gives "3"); "-0" stays as it is.
QString format_fixed_trimmed(double value, int precision);

// printf("%.*g"): significant digits, trailing zeros removed ("1.23457e+06", "2.5", "3").
std::string format_general_std(double value, int precision = 6);
QString format_general(double value, int precision = 6);

// Reads a number the way a user or an older file writes it in decimal-point notation: blanks around
// it allowed, an optional sign, digits with an optional fraction and exponent, or inf/infinity/nan
// in any case. A decimal comma or any other character gives no value.
std::optional<double> parse_number(const QString& text);
std::optional<double> parse_number(std::string_view text);

// A number printed on a drawing or read off one: a decimal comma counts as a point; nothing for a
// text that is no finite number (a run of hundreds of digits is no measure anyone drew).
std::optional<double> read_decimal_number(const QString& text);

// A number as people type it and price lists write it: blanks (no-break spaces too) dropped; with
// both a comma and a point the last one is the decimal mark and the other groups thousands
// (1,234.50 and 1 234,50 are 1234.5); one mark alone is the decimal mark. Sign, digits, one mark,
// exponent; nothing for any other text or a number that is not finite.
std::optional<double> read_grouped_decimal_number(const QString& text);

// A date as every view shows it and as date fields display it: year, month and day with hyphens
// (2026-12-29), the form the budget's version names and the bid package deadlines use.
inline constexpr QLatin1StringView kShownDateFormat{"yyyy-MM-dd"};
QString format_date(const QDate& date);

// Integer text in decimal, with an optional sign and blanks around it.
std::optional<long long> parse_integer(const QString& text);

} // namespace kelvoran
