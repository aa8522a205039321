#pragma once
// The decisions behind a worksheet written from a table on screen, on plain texts: which columns hold
// numbers, how a cell text reads as a number, which rows are leaves, groups and totals, and the live
// formulas that make every total follow an edited quantity or price. The widget side only reads the
// table and writes what this plans.

#include <QString>
#include <QSet>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kelvoran {

// The header text trimmed, lower-cased, without anything but a-z and 0-9 ("Material unit" ->
// "materialunit", "Total (€)" -> "total").
QString _header_key(const QString& text);

// Whether a description names a total row ("Project total", "Kokku", ...), whatever its case,
// spacing or punctuation.
bool _is_total_label(const QString& text);

// Whether the header key is one of the quantity, unit price and total columns, whose cells become
// numbers.
bool is_numeric_sheet_column(const QString& header_key);

// The number a cell text shows: signs and letters before it are skipped, it ends where letters
// follow its digits ("3,5 m2" is 3.5), "1.234,56" and "1,234.56" both read 1234.56,
// a lone comma is a decimal point; none for empty text, formulas ("=..."), and texts that do not
// read (1.2.3, 12-5).
std::optional<double> _number_from_text(const QString& text);

// Whether child_code hangs directly under parent_code: it begins with it, and no other code of the
// set stands between them as a longer prefix.
bool _code_is_direct_child(const QString& parent_code, const QString& child_code,
                           const QStringList& all_codes);

// "=SUM(A1,A5)" listing the references one by one; more than 200 are split into SUM terms of at
// most 200 joined by "+", which every spreadsheet program reads.
QString sum_formula_of(const QStringList& references);

// The longest other code of the set that the code begins with: its direct parent (empty for none).
// One lookup per prefix length instead of a test against every code.
QString direct_parent_code(const QString& code, const QSet<QString>& codes);

// The worksheet's column letters of a 0-based column ("A", "Z", "AA").
QString sheet_column_letters(int column);

// The live formulas of a sheet laid out as the visible table: header on sheet row 1, visible row i
// on sheet row i + 2, visible column j in column j. Keys are (visible row, visible column); the
// formulas begin with "=". Empty when the sheet has no quantity or no total column, or no rows.
std::map<std::pair<int, int>, QString> plan_sheet_formulas(const QStringList& headers,
                                                           const std::vector<QStringList>& rows);

} // namespace kelvoran
