/*
 * Finds the unit prices of a budget description and reduces units to comparable keys. A
 * description is turned into its name key first, and an empty key finds nothing. The overlay is
 * asked before the active book's rule lists, and those are read only when the overlay gives
 * neither a material nor a labor price. The hash indexes replace the slower searches without
 * changing which entries qualify.
 */
#include "kelvoran/budget/budget_price_match.h"

#include <QStringList>

#include <array>

namespace kelvoran {

namespace {

// A stored price: a number, or numeric text with a point or a decimal comma.
std::optional<double> positive_price(const Json& value)
{
    // A decimal comma is turned into a point before reading, so "12,5" counts as 12.5. Zero,
    // negative and NaN values all fail the comparison and come back as no price.
    std::optional<double> price;
    if (value.is_string())
        price = read_price(to_json(json_to_qstring(value).replace(QLatin1Char(','), QLatin1Char('.'))));
    else
        price = read_price(value);
    if (price && *price > 0.0)
        return price;
    return std::nullopt;
}

std::optional<double> first_priced_rule(const PriceRules* rules, const PriceRuleIndex* index,
                                        const QString& key)
{
    if (!rules)
        return std::nullopt;
    // An index built over another list is ignored and the rules are scanned instead. When it does
    // fit, its answer is final: a key it lacks ends the search without a scan.
    if (index && index->built_for(*rules)) {
        if (const auto* positions = index->rules_with_key(key)) {
            for (const std::size_t i : *positions) {
                const auto price = rule_price((*rules)[i]);
                if (price && *price > 0.0)
                    return price;
            }
        }
        return std::nullopt;
    }
    for (const PriceRule& rule : *rules) {
        if (!rule.is_object() || price_match_key(json_string(rule, "match")) != key)
            continue;
        const auto price = rule_price(rule);
        if (price && *price > 0.0)
            return price;
    }
    return std::nullopt;
}

const Json* overlay_entry(const BudgetOverlayIndex& index, const char* list, const QString& key)
{
    const QHash<QString, const Json*>& entries = std::string_view(list) == "materials" ? index.materials : index.labor;
    return entries.value(key, nullptr);
}

const Json* overlay_entry(const Json& overlay, const char* list, const QString& key)
{
    const auto found = overlay.find(list);
    if (found == overlay.end() || !found->is_object())
        return nullptr;
    const auto entry = found->find(to_utf8(key));
    // An entry that is not an object counts as absent, as it does in budget_overlay_index, so both
    // ways of looking up agree.
    return entry == found->end() || !entry->is_object() ? nullptr : &*entry;
}

std::optional<double> entry_price(const Json* entry)
{
    if (!entry)
        return std::nullopt;
    const auto price = entry->find("price");
    return price == entry->end() ? std::nullopt : positive_price(*price);
}

} // namespace

// The index holds pointers into the overlay, so the overlay must outlive it and stay unchanged
// while it is used. Keys are taken as they stand; lookups succeed only if they were stored in the
// form _norm_budget_name gives.
BudgetOverlayIndex budget_overlay_index(const Json& overlay)
{
    BudgetOverlayIndex index;
    for (const auto& [list, target] : {std::pair{"materials", &index.materials}, std::pair{"labor", &index.labor}}) {
        const auto found = overlay.find(list);
        if (found == overlay.end() || !found->is_object())
            continue;
        target->reserve(static_cast<qsizetype>(found->size()));
        for (auto it = found->begin(); it != found->end(); ++it) {
            if (it->is_object())
                target->insert(from_utf8(it.key()), &*it);
        }
    }
    return index;
}

QString _norm_budget_name(const QString& value)
{
    return price_match_key(value);
}

QString _norm_budget_unit(const QString& value)
{
    QString text = value.trimmed();
    // Superscripts that went through a wrong code page once or twice; the longer forms first.
    text.replace(QString::fromUtf8("Ã‚Â²"), QString::fromUtf8("²"));
    text.replace(QString::fromUtf8("Ã‚Â³"), QString::fromUtf8("³"));
    // These sequences are the tails of the longer ones above. Replaced first, they would leave the
    // leading characters stranded before the superscript.
    text.replace(QString::fromUtf8("Â²"), QString::fromUtf8("²"));
    text.replace(QString::fromUtf8("Â³"), QString::fromUtf8("³"));
    // Lower-casing has to follow the repairs: it would change the accented capitals that the
    // case-sensitive patterns look for.
    const QString lower = text.toLower();

    QString plain = lower;
    plain.replace(QString::fromUtf8("²"), QStringLiteral("2"));
    plain.replace(QString::fromUtf8("³"), QStringLiteral("3"));
    plain.replace(QString::fromUtf8("m¶ý"), QStringLiteral("m2"));
    plain.replace(QString::fromUtf8("m¶ü"), QStringLiteral("m3"));
    if (plain == QLatin1String("m^2"))
        plain = QStringLiteral("m2");
    else if (plain == QLatin1String("m^3"))
        plain = QStringLiteral("m3");

    // This form serves only the comparison with the spellings below. "Square Meters" becomes
    // "squaremeters" and so yields "m2", while a unit outside the families is returned as `plain`,
    // inner blanks kept.
    QString compact = lower;
    compact.replace(QString::fromUtf8("²"), QStringLiteral("2"));
    compact.replace(QStringLiteral("^2"), QStringLiteral("2"));
    compact.replace(QString::fromUtf8("³"), QStringLiteral("3"));
    compact.replace(QStringLiteral("^3"), QStringLiteral("3"));
    compact.remove(QLatin1Char(' '));

    struct Family
    {
        const char* key;
        std::array<const char*, 5> spellings;
    };
    // Spellings must be lower-case and without blanks to match `compact`. Each family needs all
    // five: an omitted one would be a null pointer, which compares equal to an empty unit.
    static constexpr std::array<Family, 4> families{{
        {"m2", {"m2", "sqm", "squaremeter", "squaremeters", "sq.m"}},
        {"m3", {"m3", "cbm", "cubicmeter", "cubicmeters", "cu.m"}},
        {"ft2", {"ft2", "sqft", "squarefeet", "squarefoot", "sq.ft"}},
        {"ft3", {"ft3", "cuft", "cubicfeet", "cubicfoot", "cu.ft"}},
    }};
    for (const Family& family : families) {
        for (const char* spelling : family.spellings) {
            if (compact == QLatin1String(spelling))
                return QString::fromLatin1(family.key);
        }
    }
    return plain;
}

BudgetBookPrices _pricebook_units_for_budget_name(const BudgetPriceBooks& books, const QString& description)
{
    BudgetBookPrices prices;
    const QString key = _norm_budget_name(description);
    if (key.isEmpty())
        return prices;

    if (books.overlay && books.overlay->is_object()) {
        const Json* material = books.overlay_index ? overlay_entry(*books.overlay_index, "materials", key)
                                                   : overlay_entry(*books.overlay, "materials", key);
        const Json* labor = books.overlay_index ? overlay_entry(*books.overlay_index, "labor", key)
                                                : overlay_entry(*books.overlay, "labor", key);
        prices.material = entry_price(material);
        prices.labor = entry_price(labor);
        // One overlay price settles both kinds: with only a material price there, labor stays
        // empty even if the active book has one.
        if (prices.material || prices.labor) {
            QStringList origins;
            if (prices.material)
                origins.append(json_string(*material, "origin").trimmed());
            if (prices.labor)
                origins.append(json_string(*labor, "origin").trimmed());
            // Two prices from the same book name it once; prices from different books give both
            // origins, joined by "; ".
            origins.removeAll(QString());
            origins.removeDuplicates();
            prices.origin =
                origins.isEmpty() ? QStringLiteral("Pricebook: all") : origins.join(QStringLiteral("; "));
            return prices;
        }
    }

    // Material and labor are searched separately, so either may be found without the other.
    prices.material = first_priced_rule(books.materials, books.material_index, key);
    prices.labor = first_priced_rule(books.labor, books.labor_index, key);
    if (prices.material || prices.labor) {
        const QString name = books.active_book_name.trimmed();
        prices.origin = QStringLiteral("Pricebook: ") + (name.isEmpty() ? QStringLiteral("Default") : name);
    }
    return prices;
}

} // namespace kelvoran
