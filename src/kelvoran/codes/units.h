#pragma once
// Units, conversions and formatting. Quantities are held in metres, square metres, cubic metres and
// counts (pcs), and unit prices per metric base unit; these functions turn them into the display values
// and texts of a unit system and back. They hold no state: the unit system ("metric" or
// "imperial") is always an argument, and any other key, the empty one included, acts as metric.
// Item types are the `typ` texts of items and measurements ("Linear", "Wall", "Area", "Count", ...).

#include <QString>

namespace kelvoran {

// "length", "area", "volume" or "count"; a type outside the known ones counts as an area.
QString measurement_category(const QString& typ);

// Display units per base unit.
double length_factor(const QString& system);
double area_factor(const QString& system);
double volume_factor(const QString& system);

// "m", "m²", "m³" or "ft", "ft²", "ft³".
QString length_unit_label(const QString& system);
QString area_unit_label(const QString& system);
QString volume_unit_label(const QString& system);

// The value in display units with exactly `precision` decimals (printf's fixed conversion, decimal
// point whatever the locale), one blank and the label: "3.28 ft".
QString format_length(double metres, const QString& system, int precision = 2);
QString format_area(double square_metres, const QString& system, int precision = 2);
QString format_volume(double cubic_metres, const QString& system, int precision = 2);

double length_to_display(double metres, const QString& system);
double length_from_display(double display_length, const QString& system);
// A base quantity in display units by the category of typ; counts are unchanged.
double convert_value_for_display(const QString& typ, double value, const QString& system);

// The factor between a price per display unit and a price per base unit (1.0 for counts):
// display quantity x display price == base quantity x base price.
double price_factor_for_type(const QString& typ, const QString& system);
double price_to_base(double display_price, const QString& typ, const QString& system);
double price_to_display(double base_price, const QString& typ, const QString& system);

// "pcs" for "Count", else the length, area or volume label of typ's category.
QString default_unit_label_for_system(const QString& system, const QString& typ);

// The symbol of a currency code in any case ("usd" -> "$"); an unknown code is shown upper-cased,
// an empty one as "€".
QString currency_display(const QString& code);

// The item type a free unit text stands for ("m²", "sq ft" -> "Area", "m^3" -> "Volume",
// "pcs" -> "Count", "ft" -> "Linear"), or fallback when the text is not a known unit.
QString unit_measurement_type(const QString& unit_text, const QString& fallback = QStringLiteral("Area"));

// The canonical name of a sub-component calculation method from a loosely typed one
// ("Opening Jamb" -> "opening reveal"); anything unknown gives "area".
QString norm_calc_method(const QString& text);

} // namespace kelvoran
