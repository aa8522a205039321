#pragma once
// The project's client quote as the file holds it: a map of settings, logo, rows and saved quotes,
// read through rules that never fail on a damaged file (a value of the wrong kind counts as its
// default), and the rules every quote view shares: numbers, money, quantities, units and colours;
// the quote price of a row with its markups; headings with their levels, colours and totals; VAT.
// Plain values, no window.

#include "kelvoran/base/json_io.h"

#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvoran::quotes {

// The columns of the quote table on screen.
extern const QStringList QUOTE_COLUMNS;

struct OfferColumn
{
    const char* key;
    const char* label;
    int width;
};
// The output columns of a printed or exported quote, with their default labels and widths.
extern const std::array<OfferColumn, 6> OFFER_COLUMNS;

// The settings a quote template carries: all but the client, the offer number and the date.
extern const std::set<std::string> QUOTE_TEMPLATE_SETTING_KEYS;

// The default colour of a heading level (1 to 4).
QString default_heading_bg(int level);

// The full settings with their defaults; the date is today's local date.
Json _default_settings();
// {settings: defaults, logo: null, rows: [], saved_quotes: []}.
Json _default_state();

// The quote map made usable in place: not a map, it becomes the default state; settings that are
// no map become an empty one, rows and saved quotes that are no list empty lists, a logo that is no
// map with data null. An empty settings map stays empty: readers apply the default of a missing key.
Json& _state(Json& quote_state);

// A setting, or its default when missing (null for a key without one).
Json setting(const Json& settings, std::string_view key);
// A stored value as text: strings as they are, numbers in their short form, anything else empty.
QString text_of(const Json& value);
// The text of a setting, or of its default when missing.
QString text_setting(const Json& settings, std::string_view key);

// --- values -------------------------------------------------------------------------------------

// A number as people type it and files hold it: null, blank or unreadable text, true/false and
// non-finite numbers give the default; blanks are dropped and with both a comma and a point the
// last one is the decimal mark ("1 234,5" and "1,234.5" are 1234.5).
double _as_float(const Json& value, double fallback = 0.0);
double _as_float(const QString& text, double fallback = 0.0);
// Two decimals with a decimal point ("12.50"); "" for what is not a finite number.
QString _money(const Json& value);
QString _money(double value);
// Two decimals, trailing zeros and point removed ("12.5", "3", "-0"); "" for no finite number.
QString _qty(const Json& value);
QString _qty(double value);
// A row's quantity as the quote shows it: two decimals, or up to six where two times the shown unit
// price would not give the row's shown total (83.1623 m² at 52.50 is 4365.98, 83.16 would give
// 4365.90); where none gives it, the decimals that come closest; two for an unpriced row.
QString _row_qty(const Json& row);
// The unit for display: square and cubic metres (also damaged by a Windows-1252 reading) as "m²"
// and "m³", anything else trimmed.
QString _pretty_unit(const QString& unit);
// The value as a colour in "#rrggbb" form, the fallback when it is none.
QString _normalize_color(const Json& value, const QString& fallback);
QString _settings_color(const Json& settings, std::string_view key, const QString& fallback);

// --- rows ---------------------------------------------------------------------------------------

bool is_heading(const Json& row);
bool is_included(const Json& row);
// Included rows that are not headings.
bool is_included_item(const Json& row);

// The digits of the code, clamped to 1..4.
int _heading_level(const Json& row);
QString _heading_bg(const Json& settings, const Json& row);
// Material (the base unit when missing) and labour with their markups; 0 for a heading.
double _quote_unit(const Json& row);
double _row_total(const Json& row);
// Each heading's total (its code a text prefix of included item codes, not equal), from one pass
// over the rows; items give their own totals. One entry per row.
std::vector<double> _display_totals(const Json& rows);
// For each heading, the included item rows its total covers, in row order (empty for items and
// headings without a code); from one pass over the rows.
std::vector<std::vector<std::size_t>> _heading_item_rows(const Json& rows);
double _heading_total(const Json& rows, int index);
double _display_total(const Json& rows, int index);
double _quote_total(const Json& rows);

struct VatSummary
{
    double vat = 0.0;
    double total_with_vat = 0.0;
    QString subtotal_label;
    QString vat_label;
    QString total_label;
};
VatSummary _vat_summary(const Json& settings, double subtotal);

// "General" for no code; else the part before the first ".", else "-", else blank (the whole code
// when that part is empty).
QString _group_from_code(const QString& code);
// (code, description, unit), trimmed and lower case.
std::array<QString, 3> _quote_row_key(const Json& row);

} // namespace kelvoran::quotes
