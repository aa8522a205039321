/*
 * Turns rule texts and component names into comparable keys and finds the price rule that a name
 * selects. PriceRuleIndex computes a list's keys once and keeps positions into that list,
 * PriceLookup pairs the material and labour lists with one index each, and price_for runs the
 * chain from name to material rule to labour price. Results point into the caller's lists, so
 * those lists must outlive the lookup and its results and stay unedited meanwhile.
 */
#include "kelvoran/prices/price_lookup.h"

#include "kelvoran/base/text_fold.h"

namespace kelvoran {

namespace {

bool is_ascii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Covers U+2010 to U+2015 and the minus sign U+2212, so that a name typed with an en dash (U+2013)
// can meet a rule written with a plain hyphen.
bool is_dash(char16_t u)
{
    return (u >= 0x2010 && u <= 0x2015) || u == 0x2212;
}

bool is_separator(char16_t u)
{
    return u == ';' || u == ':' || u == ',' || u == '/';
}

// Steps 5 to 7 on a text already in compatibility form: separators with one space after them and
// none before, blank runs collapsed, both ends stripped.
QString tidy_separators_and_blanks(const QString& text)
{
    QString out;
    out.reserve(text.size() + 4);
    // The two flags hold each space back until a visible character follows, so a trailing blank
    // never reaches the result. "A ;B" becomes "A; B": the blank before ';' is only pending when
    // the separator arrives and is dropped there, and the separator's own space is written when B
    // comes.
    bool pending_space = false;
    bool after_separator = false;
    for (const QChar c : text) {
        char16_t u = c.unicode();
        if (is_dash(u))
            u = '-';
        else if (u == 0xFF1B)
            u = ';';
        else if (u == 0xFF1A)
            u = ':';
        const QChar ch(u);
        // Leading blanks leave nothing pending, because out is still empty.
        if (ch.isSpace()) {
            // After a separator the one space it puts after itself is pending already.
            if (!after_separator)
                pending_space = !out.isEmpty();
            continue;
        }
        if (is_separator(u)) {
            // Two separators in a row keep the space the first one put after itself.
            if (after_separator)
                out.append(QLatin1Char(' '));
            out.append(ch);
            pending_space = true;
            after_separator = true;
            continue;
        }
        if (pending_space)
            out.append(QLatin1Char(' '));
        pending_space = false;
        after_separator = false;
        out.append(ch);
    }
    return out;
}

QString ascii_fold(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z')
            c = QChar(static_cast<char16_t>(u + ('a' - 'A')));
    }
    return text;
}

} // namespace

QString price_match_key(const QString& text)
{
    if (text.isEmpty())
        return {};
    // ASCII text is its own compatibility form and folds by letter; most names take this way.
    if (is_ascii(text))
        return ascii_fold(tidy_separators_and_blanks(text));
    QString spaced = text;
    spaced.replace(QChar(0x00A0), QLatin1Char(' '));
    spaced.replace(QChar(0x202F), QLatin1Char(' '));
    // Normalisation runs before the tidying because it can produce separators and blanks: the
    // fullwidth solidus U+FF0F becomes '/', which must then get its space like a typed one.
    return casefold(tidy_separators_and_blanks(normalize_nfkc(spaced)));
}

// ---- Index -------------------------------------------------------------------------------------

PriceRuleIndex::PriceRuleIndex(const PriceRules& rules)
    : data_(rules.data())
    , size_(rules.size())
    , built_(true)
{
    by_key_.reserve(static_cast<qsizetype>(rules.size()));
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const PriceRule& rule = rules[i];
        if (!rule.is_object())
            continue;
        // A rule is indexed by key even when its price does not read; lookup_by_key passes over
        // it. Positions are pushed in ascending order, which keeps each key's vector in list
        // order.
        const QString key = price_match_key(json_string(rule, "match"));
        if (!key.isEmpty())
            by_key_[key].push_back(i);

        const auto link = rule.find("material_match");
        if (link == rule.end() || !link->is_string() || link->get_ref<const std::string&>().empty())
            continue;
        // A link without a price above zero stays out, so it cannot hide a later priced rule that
        // names the same token.
        const std::optional<double> price = rule_price(rule);
        if (!price || *price <= 0.0)
            continue;
        // The first position stored for a token stays: when rules 2 and 5 both name it, 2 is kept.
        for (const QString& token : split_price_match_tokens(json_string(rule, "material_match"))) {
            if (!first_by_link_token_.contains(token))
                first_by_link_token_.insert(token, i);
        }
    }
}

bool PriceRuleIndex::built_for(const PriceRules& rules) const
{
    // built_ tells a default-constructed index from one built over an empty list: both may hold a
    // null pointer and size 0, and only the second may answer for an empty list.
    return built_ && data_ == rules.data() && size_ == rules.size();
}

// The pointer leads into the index's own hash, so it lasts no longer than the index.
const std::vector<std::size_t>* PriceRuleIndex::rules_with_key(const QString& key) const
{
    if (key.isEmpty())
        return nullptr;
    const auto it = by_key_.constFind(key);
    return it == by_key_.constEnd() ? nullptr : &*it;
}

std::optional<std::size_t> PriceRuleIndex::first_linked(const QStringList& tokens) const
{
    // The lowest list position wins, whatever the order of the tokens: tokens leading to rules 7
    // and 3 give 3.
    std::optional<std::size_t> first;
    for (const QString& token : tokens) {
        const auto it = first_by_link_token_.constFind(token);
        if (it != first_by_link_token_.constEnd() && (!first || *it < *first))
            first = *it;
    }
    return first;
}

// ---- Lookup ------------------------------------------------------------------------------------

namespace {

// The indexed path and the plain scan must choose the same rule: both skip non-objects, go in list
// order and stop at the first readable price. A readable price of 0 counts as a match and ends the
// search.
PriceMatch lookup_by_key(const PriceRules& rules, const QString& key, const PriceRuleIndex* index)
{
    if (key.isEmpty())
        return {};

    const auto readable = [&rules](std::size_t i) -> std::optional<PriceMatch> {
        if (const std::optional<double> price = rule_price(rules[i]))
            return PriceMatch{*price, &rules[i]};
        return std::nullopt;
    };

    // A fitting index is final: a key it lacks returns the empty match at once, without the scan
    // below.
    if (index != nullptr && index->built_for(rules)) {
        if (const std::vector<std::size_t>* candidates = index->rules_with_key(key)) {
            for (const std::size_t i : *candidates) {
                if (const auto found = readable(i))
                    return *found;
            }
        }
        return {};
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (!rules[i].is_object() || price_match_key(json_string(rules[i], "match")) != key)
            continue;
        if (const auto found = readable(i))
            return *found;
    }
    return {};
}

} // namespace

PriceMatch _lookup_price(const PriceRules& rules, const QString& name, const QString& forced_match,
                         const PriceRuleIndex* index)
{
    const QString forced_key = price_match_key(forced_match);
    // A forced text made only of blanks has an empty key and gives way to the name. A forced key
    // that matches nothing does not fall back to the name.
    return lookup_by_key(rules, forced_key.isEmpty() ? price_match_key(name) : forced_key, index);
}

PriceLookup::PriceLookup(const PriceRules& materials, const PriceRules& labor)
    : materials_(materials)
    , labor_(labor)
    , material_index_(materials)
    , labor_index_(labor)
{
}

bool PriceLookup::fits(const PriceRules& materials, const PriceRules& labor) const
{
    // The same list object can still have been reallocated or resized since construction, so the
    // addresses of the lists alone are not enough and each index checks its own data pointer and
    // size.
    return &materials == &materials_ && &labor == &labor_ && material_index_.built_for(materials) &&
           labor_index_.built_for(labor);
}

PriceMatch PriceLookup::material(const QString& name, const QString& forced_match) const
{
    return _lookup_price(materials_, name, forced_match, &material_index_);
}

PriceMatch PriceLookup::labor(const QString& name, const QString& forced_match) const
{
    return _lookup_price(labor_, name, forced_match, &labor_index_);
}

double PriceLookup::labor_price_from_material_link(const QString& component_name,
                                                   const PriceRule& material_rule) const
{
    // The tokens of the matched material rule and those of the component's own name are pooled;
    // neither group has precedence, since first_linked goes by position in the labour list.
    QStringList targets = split_price_match_tokens(json_string(material_rule, "match"));
    targets.append(split_price_match_tokens(component_name.trimmed()));
    if (const std::optional<std::size_t> linked = labor_index_.first_linked(targets))
        return rule_price(labor_[*linked]).value_or(0.0);
    return 0.0;
}

SubcomponentPrices PriceLookup::price_for(const QString& name) const
{
    SubcomponentPrices prices;
    // The name's key once, for both lists.
    const QString key = price_match_key(name);
    const PriceMatch material_match = lookup_by_key(materials_, key, &material_index_);
    prices.material = material_match.price;
    prices.material_rule = material_match.rule;

    const PriceMatch by_name = lookup_by_key(labor_, key, &labor_index_);
    prices.labor = by_name.price;
    prices.labor_rule = by_name.rule;
    // A labour rule found by name but priced 0 does not end the search, yet it remains in
    // labor_rule if the material link then supplies the price.
    if (prices.labor > 0.0 || material_match.rule == nullptr)
        return prices;

    // Each fallback that runs gives the labour price, 0.0 when it finds none.
    prices.labor = labor_price_from_material_link(name, *material_match.rule);
    if (prices.labor > 0.0) {
        prices.labor_link_rule = material_match.rule;
        return prices;
    }
    const QString labor_match = unicode_lower(json_string(*material_match.rule, "labor_match").trimmed());
    if (labor_match.isEmpty())
        return prices;
    const PriceMatch forced = labor(name, labor_match);
    // The outcome of this last step replaces labor_rule even when nothing matched, so a
    // zero-priced rule found by name earlier is cleared to null.
    prices.labor_rule = forced.rule;
    prices.labor = forced.price;
    return prices;
}

} // namespace kelvoran
