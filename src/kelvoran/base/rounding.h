#pragma once
// The one rounding of a figure that leaves the program (a cell, a workbook, a quote, a PDF): the
// decimal a person reads of the double (its first fifteen significant digits, as a spreadsheet
// shows it), rounded half away from zero to that many decimals. So 2.675 gives 2.68 and -0.125 gives -0.13,
// where printf's exact binary value would give 2.67 and -0.12. Stored values are never rounded.

#include <QString>

namespace kelvoran {

// Not finite values are returned as they are; fewer than 0 or more than 15 decimals leave the value
// unchanged. A figure that rounds to nothing is 0, never -0.
double round_half_away(double value, int decimals);
// Money to the cent by that rule, and its text with two decimals and a point ("2.68").
double round_money(double value);
QString format_money(double value);
// A quantity as it leaves the program where no other precision is given (a supplier's workbook, a
// bid package's rows): three decimals by the same rule, so that two areas of 50 give 100.
inline constexpr int kQuantityDecimals = 3;
double round_quantity(double value);

} // namespace kelvoran
