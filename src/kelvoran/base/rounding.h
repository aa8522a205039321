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

// Figures as the window shows them: the decimal comma of the budget in every view, whatever the
// file, workbook or note beneath keeps. Money to the cent by round_money ("4,20", "120,00"), a
// quantity to the given decimals by the same rule ("12,5"); a value that is not finite shows as 0.
inline constexpr QChar kShownDecimalMark = u',';
QString shown_decimal_mark(QString text);
QString format_money_shown(double value);
QString format_quantity_shown(double value, int decimals = 1);
// The same for a text that holds figures written with a point (a gross/net note): each number of
// the form 12.50 that stands on its own gets the shown mark; codes such as A1010.10 or 1.2.3 and
// the words around the numbers are left as they are.
QString shown_decimal_marks_in_text(const QString& text);
// A quantity as it leaves the program where no other precision is given (a supplier's workbook, a
// bid package's rows): three decimals by the same rule, so that two areas of 50 give 100.
inline constexpr int kQuantityDecimals = 3;
double round_quantity(double value);

} // namespace kelvoran
