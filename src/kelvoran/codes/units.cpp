/*
 * Converts metre-based quantities and prices to and from the display units of a unit system, and
 * maps loosely typed unit, type and calculation-method texts to fixed names through constant
 * tables. Apart from counts, each conversion rests on one number, the length factor in the
 * configuration of the system; area and volume use its square and cube. Conversions by item type
 * first turn the type into a category and then pick that category's factor, so a quantity and its
 * price scale by the same number. Nothing is kept between calls.
 */
#include "kelvoran/codes/units.h"

#include "kelvoran/base/config.h"
#include "kelvoran/base/text_fold.h"
#include "kelvoran/base/text_format.h"

#include <QStringView>

namespace kelvoran {

namespace {

struct Alias
{
    QStringView text;
    QStringView result;
};

// Searches in table order and compares exactly, case and blanks included, so a caller that accepts
// loose spellings has to fold the text first. Without a match the fallback comes back unchanged.
template <std::size_t N>
QString look_up(const Alias (&table)[N], const QString& text, const QString& fallback)
{
    for (const Alias& alias : table) {
        if (alias.text == text)
            return alias.result.toString();
    }
    return fallback;
}

constexpr Alias kCategories[] = {
    {u"Linear", u"length"}, {u"Wall", u"area"},   {u"Facade", u"area"},   {u"Area", u"area"},
    {u"Roof", u"area"},     {u"Cutout", u"area"}, {u"Volume", u"volume"}, {u"Count", u"count"},
};

// Keys have to be written in the folded form that unit_measurement_type produces: lower case, no
// blanks, plain digits for powers. A key such as "m²" or "sq m" could not match. Dots survive the
// folding, which is why "sq.m" stands beside "sqm".
constexpr Alias kUnitTypes[] = {
    {u"pc", u"Count"},    {u"tk", u"Count"},     {u"pcs", u"Count"},   {u"count", u"Count"},
    {u"m", u"Linear"},    {u"ft", u"Linear"},    {u"feet", u"Linear"}, {u"foot", u"Linear"},
    {u"m3", u"Volume"},   {u"cbm", u"Volume"},   {u"ft3", u"Volume"},  {u"cuft", u"Volume"},
    {u"cu.m", u"Volume"}, {u"cu.ft", u"Volume"}, {u"m2", u"Area"},     {u"ft2", u"Area"},
    {u"sqm", u"Area"},    {u"sqft", u"Area"},    {u"sq.m", u"Area"},   {u"sq.ft", u"Area"},
};

// Keys are lower case without blanks, while results may contain blanks. Each result, folded again,
// leads back to itself ("length / step" to "length/step" to "length / step"), so normalising a
// stored method twice is harmless. Plain "area" has no entry because it is the fallback of
// norm_calc_method.
constexpr Alias kCalcMethods[] = {
    {u"length/step", u"length / step"},
    {u"lengthstep", u"length / step"},
    {u"length_per_step", u"length / step"},
    {u"wall_length*2", u"wall_length*2"},
    {u"length*2", u"wall_length*2"},
    {u"lengthx2", u"wall_length*2"},
    {u"area*thickness", u"area*thickness"},
    {u"areathickness", u"area*thickness"},
    {u"area_thickness", u"area*thickness"},
    {u"area*layers", u"area * layers"},
    {u"arealayers", u"area * layers"},
    {u"area*layer", u"area * layers"},
    {u"area*layer(s)", u"area * layers"},
    {u"volume", u"volume"},
    {u"length", u"length"},
    {u"perimeter", u"perimeter"},
    {u"openingreveal", u"opening reveal"},
    {u"openingreveals", u"opening reveal"},
    {u"openingjamb", u"opening reveal"},
    {u"openingjambs", u"opening reveal"},
    {u"openingpale", u"opening reveal"},
    {u"openingpaled", u"opening reveal"},
    {u"openingsill", u"opening sill"},
    {u"windowsill", u"opening sill"},
    {u"openingstool", u"opening sill"},
    {u"openinglintel", u"opening lintel"},
    {u"lintel", u"opening lintel"},
    {u"openingwidth", u"opening width"},
    {u"openingflashing", u"opening width"},
    {u"openingstain", u"opening stain"},
    {u"stain", u"opening stain"},
    {u"openingpane", u"opening pane"},
    {u"pane", u"opening pane"},
    {u"openingperimeter", u"opening perimeter"},
    {u"openingframe", u"opening perimeter"},
    {u"doorleaf", u"door leaf"},
    {u"openingleaf", u"door leaf"},
    {u"leaf", u"door leaf"},
    {u"openingcount", u"opening count"},
    {u"custom", u"custom"},
};

QString with_value(double display_value, int precision, const QString& label)
{
    return format_fixed(display_value, precision) + QLatin1Char(' ') + label;
}

double factor_for_category(const QString& category, const QString& system)
{
    if (category == QLatin1String("length"))
        return length_factor(system);
    if (category == QLatin1String("volume"))
        return volume_factor(system);
    if (category == QLatin1String("count"))
        return 1.0;
    // Area is the remaining case, in line with measurement_category, which also gives "area" for a
    // type it does not know.
    return area_factor(system);
}

} // namespace

QString measurement_category(const QString& typ)
{
    // Types are matched as written: "Linear" gives "length", but "linear" falls through to "area".
    return look_up(kCategories, typ, QStringLiteral("area"));
}

double length_factor(const QString& system)
{
    return unit_system_or_metric(system).length_factor;
}

double area_factor(const QString& system)
{
    // Derived from the length factor so the two cannot drift apart: a length factor of 3.28 gives
    // about 10.76 here.
    const double f = length_factor(system);
    return f * f;
}

double volume_factor(const QString& system)
{
    const double f = length_factor(system);
    return f * f * f;
}

QString length_unit_label(const QString& system)
{
    return unit_system_or_metric(system).length_label;
}

QString area_unit_label(const QString& system)
{
    return length_unit_label(system) + QChar(0x00B2);
}

QString volume_unit_label(const QString& system)
{
    return length_unit_label(system) + QChar(0x00B3);
}

QString format_length(double metres, const QString& system, int precision)
{
    return with_value(metres * length_factor(system), precision, length_unit_label(system));
}

QString format_area(double square_metres, const QString& system, int precision)
{
    return with_value(square_metres * area_factor(system), precision, area_unit_label(system));
}

QString format_volume(double cubic_metres, const QString& system, int precision)
{
    return with_value(cubic_metres * volume_factor(system), precision, volume_unit_label(system));
}

double length_to_display(double metres, const QString& system)
{
    return metres * length_factor(system);
}

double length_from_display(double display_length, const QString& system)
{
    const double f = length_factor(system);
    // A zero factor would divide by zero; the value is then handed back unconverted.
    return f != 0.0 ? display_length / f : display_length;
}

double convert_value_for_display(const QString& typ, double value, const QString& system)
{
    return value * factor_for_category(measurement_category(typ), system);
}

double price_factor_for_type(const QString& typ, const QString& system)
{
    return factor_for_category(measurement_category(typ), system);
}

double price_to_base(double display_price, const QString& typ, const QString& system)
{
    // Multiplying is right here although it looks reversed: a metre holds more feet, so it costs
    // more. With a factor of 3.28, 10 per foot becomes 32.8 per metre, and 2 m cost 65.6 either
    // way (6.56 ft x 10).
    return display_price * price_factor_for_type(typ, system);
}

double price_to_display(double base_price, const QString& typ, const QString& system)
{
    const double f = price_factor_for_type(typ, system);
    return f != 0.0 ? base_price / f : base_price;
}

QString default_unit_label_for_system(const QString& system, const QString& typ)
{
    // Counts are answered first because the chain below has no count branch and would end in the
    // area label.
    if (typ == QLatin1String("Count"))
        return QStringLiteral("pcs");
    const QString category = measurement_category(typ);
    if (category == QLatin1String("length"))
        return length_unit_label(system);
    if (category == QLatin1String("volume"))
        return volume_unit_label(system);
    return area_unit_label(system);
}

QString currency_display(const QString& code)
{
    if (code.isEmpty())
        return QStringLiteral("€");
    // Upper-casing comes before the search so that "usd" and "USD" find the same entry, and an
    // unknown code is returned in this form.
    const QString upper = unicode_upper(code);
    if (const CurrencyConfig* currency = find_currency(upper))
        return currency->symbol;
    return upper;
}

QString unit_measurement_type(const QString& unit_text, const QString& fallback)
{
    // Brings the text to the form of the table keys: " Sq M " becomes "sqm" and gives "Area", "m³"
    // becomes "m3" and gives "Volume". Empty text matches no key and gives the fallback.
    QString folded = unicode_lower(unit_text.trimmed());
    folded.replace(QChar(0x00B2), QLatin1Char('2'));
    folded.replace(QChar(0x00B3), QLatin1Char('3'));
    folded.replace(QLatin1String("^2"), QLatin1String("2"));
    folded.replace(QLatin1String("^3"), QLatin1String("3"));
    folded.remove(QLatin1Char(' '));
    return look_up(kUnitTypes, folded, fallback);
}

QString norm_calc_method(const QString& text)
{
    QString folded = unicode_lower(text.trimmed());
    folded.remove(QLatin1Char(' '));
    return look_up(kCalcMethods, folded, QStringLiteral("area"));
}

} // namespace kelvoran
