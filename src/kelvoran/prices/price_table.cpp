/*
 * Maps price rules to table cells and back. The headers tie the two directions together:
 * pricebook_columns produces them, rule_cell_text and rule_cell_shown_text choose a rule's key by
 * header, and collect_price_row finds its cells by the same header texts. Collection starts from a
 * copy of the stored rule and writes to it only once the price has proved usable, so rows with any
 * other outcome carry no rule.
 */
#include "kelvoran/prices/price_table.h"

#include "kelvoran/base/rounding.h"
#include "kelvoran/base/text_format.h"

#include <cmath>

namespace kelvoran {

namespace {

constexpr QLatin1String kCategory("Category");
constexpr QLatin1String kCode("Code");
constexpr QLatin1String kName("Name");
constexpr QLatin1String kUnit("Unit");
constexpr QLatin1String kFormula("Formula");
constexpr QLatin1String kMaterialMatch("Material match");
constexpr QLatin1String kPricePrefix("Price (");

QString text_of_key(const PriceRule& rule, const char* key)
{
    const auto it = rule.find(key);
    return it == rule.end() ? QString() : json_to_qstring(*it);
}

// The first of custom_formula, formula and calculation_method that the rule has as a key.
QString formula_text(const PriceRule& rule)
{
    // Presence decides, not content: an empty custom_formula hides a filled formula or
    // calculation_method.
    for (const char* key : {"custom_formula", "formula", "calculation_method"}) {
        if (rule.contains(key))
            return text_of_key(rule, key);
    }
    return {};
}

} // namespace

QString price_column_header(const QString& currency)
{
    // " usd" gives "Price (USD)" and a blank currency "Price (EUR)".
    const QString code = currency.trimmed().toUpper();
    return QString(kPricePrefix) + (code.isEmpty() ? QStringLiteral("EUR") : code) + QLatin1Char(')');
}

QStringList pricebook_columns(const QString& table_key, const QString& currency)
{
    const QString price = price_column_header(currency);
    if (table_key == QLatin1String(kMaterialsTable))
        return {QString(kCategory), QString(kCode), QString(kName), QString(kUnit), price, QString(kFormula)};
    return {QString(kCategory), QString(kName), price, QString(kMaterialMatch)};
}

QString rule_cell_text(const PriceRule& rule, const QString& header)
{
    if (!rule.is_object())
        return {};
    if (header == kCategory)
        return text_of_key(rule, "category");
    if (header == kCode)
        return text_of_key(rule, "code");
    if (header == kName)
        return text_of_key(rule, "match");
    if (header == kUnit)
        return text_of_key(rule, "unit");
    if (header == kFormula)
        return formula_text(rule);
    // A missing key shows the rule's own name, while a key that is present but empty shows an
    // empty cell.
    if (header == kMaterialMatch)
        return rule.contains("material_match") ? text_of_key(rule, "material_match")
                                               : text_of_key(rule, "match");
    if (header.startsWith(kPricePrefix))
        return text_of_key(rule, "price");
    return {};
}

QString rule_cell_shown_text(const PriceRule& rule, const QString& header)
{
    if (header.startsWith(kPricePrefix) && rule.is_object()) {
        const auto it = rule.find("price");
        // A price stored as a string, or a number that is not finite, is not formatted and falls
        // through to its plain text.
        if (it != rule.end() && it->is_number() && std::isfinite(it->get<double>()))
            return format_money_shown(it->get<double>());
    }
    return rule_cell_text(rule, header);
}

CollectedPriceRow collect_price_row(const QStringList& headers, const QStringList& texts,
                                    const PriceRule& stored, const QString& currency)
{
    // No value means the table lacks the column, and the stored key is then left alone; a column
    // whose cell is missing from texts counts as an empty cell. This is how a labour row, which
    // has no Unit column, keeps its stored unit.
    const auto column = [&](QLatin1String header) -> std::optional<QString> {
        const qsizetype at = headers.indexOf(header);
        if (at < 0)
            return std::nullopt;
        return at < texts.size() ? texts[at].trimmed() : QString();
    };
    const QString name = column(kName).value_or(QString());
    const qsizetype price_at = headers.indexOf(price_column_header(currency));
    QString price_text = price_at >= 0 && price_at < texts.size() ? texts[price_at].trimmed() : QString();
    // When the column for this currency is absent or blank, the first filled price column of any
    // currency is taken, so a row under "Price (EUR)" is still read when currency is "USD".
    if (price_text.isEmpty()) {
        for (qsizetype i = 0; i < headers.size() && i < texts.size(); ++i) {
            if (headers[i].startsWith(kPricePrefix) && !texts[i].trimmed().isEmpty()) {
                price_text = texts[i].trimmed();
                break;
            }
        }
    }

    CollectedPriceRow row;
    row.price_text = price_text;
    if (name.isEmpty() && price_text.isEmpty())
        return row;
    if (price_text.isEmpty()) {
        row.outcome = CollectedPriceRow::Outcome::Unpriced;
        return row;
    }
    // "4,20" is parsed as 4.20; price_text itself keeps the comma, both for the message and for
    // the comparison with the stored price's shown text below.
    QString decimal = price_text;
    decimal.replace(QLatin1Char(','), QLatin1Char('.'));
    std::optional<double> price = parse_number(decimal);
    // The table shows a stored price as money ("0,34" for 0.335): a cell that still shows the
    // stored price's text keeps the stored price, so an edit of another cell of the row does not
    // round it to the cent.
    if (stored.is_object()) {
        const auto kept = stored.find("price");
        if (kept != stored.end() && kept->is_number() && std::isfinite(kept->get<double>()) &&
            price_text == format_money_shown(kept->get<double>()))
            price = kept->get<double>();
    }
    // A rule priced 0 or less, NaN or an infinity would be dropped at the next read of the book: it
    // would look saved and be lost.
    if (!price || !std::isfinite(*price) || *price <= 0.0) {
        row.outcome = CollectedPriceRow::Outcome::BadPrice;
        return row;
    }

    PriceRule rule = stored.is_object() ? stored : PriceRule::object();
    if (const auto category = column(kCategory))
        rule["category"] = to_json(*category);
    if (const auto code = column(kCode))
        rule["code"] = to_json(*code);
    rule["match"] = to_json(name);
    if (const auto unit = column(kUnit))
        rule["unit"] = to_json(*unit);
    rule["price"] = *price;
    // An empty link cell takes the row's name. In a table without that column the name fills only
    // a blank link, so renaming a material whose link is already set leaves the old link in place.
    if (const auto link = column(kMaterialMatch))
        rule["material_match"] = to_json(link->isEmpty() ? name : *link);
    else if (json_string(rule, "material_match").trimmed().isEmpty())
        rule["material_match"] = to_json(name);

    // An untouched cell writes nothing; otherwise a calculation_method shown as the formula would
    // turn into a custom formula. With "area" stored there, the cell "area" changes nothing, while
    // "area*2" sets custom_formula to "area*2" and the method to "custom".
    if (const auto formula = column(kFormula); formula && *formula != formula_text(stored).trimmed()) {
        rule["custom_formula"] = to_json(*formula);
        // An existing formula key is kept in step, so readers of either key see the same text.
        if (rule.contains("formula"))
            rule["formula"] = to_json(*formula);
        // Clearing the cell stores an empty custom_formula, which formula_text then finds first,
        // and leaves calculation_method as it was.
        if (!formula->isEmpty())
            rule["calculation_method"] = "custom";
    }
    row.outcome = CollectedPriceRow::Outcome::Rule;
    row.rule = std::move(rule);
    return row;
}

} // namespace kelvoran
