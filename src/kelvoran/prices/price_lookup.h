#pragma once
// The price lookup: a sub-component is priced by its name alone, matched against the rules of the
// active book after the match-key normalisation (Unicode compatibility forms, dashes, separators,
// blanks and full case folding), never by its unit. Material rules first, then labour by name, then
// a labour rule that follows the matched material, then the material's labor_match.
//
// A book's match keys are computed once into an index; a lookup normalises only the name it is
// given. The index refers to the rule lists it was built over and must be rebuilt whenever one of
// them is replaced or edited (built_for tells a replaced list; an edit in place needs a rebuild).

#include "kelvoran/prices/price_book.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace kelvoran {

// The match key of a rule text or a component name.
QString price_match_key(const QString& text);

// One list's match keys, and (for labour lists) the material names each rule follows.
class PriceRuleIndex
{
public:
    PriceRuleIndex() = default;
    explicit PriceRuleIndex(const PriceRules& rules);

    // Whether the index was built over this very list, unchanged in length.
    bool built_for(const PriceRules& rules) const;

    // Positions of the rules whose key equals key, in list order; null for none. An empty key
    // matches nothing.
    const std::vector<std::size_t>* rules_with_key(const QString& key) const;

    // The first rule, in list order, with a price above zero whose material_match names one of the
    // tokens (split_price_match_tokens); none when no rule does.
    std::optional<std::size_t> first_linked(const QStringList& tokens) const;

private:
    const PriceRule* data_ = nullptr;
    std::size_t size_ = 0;
    bool built_ = false;
    QHash<QString, std::vector<std::size_t>> by_key_;
    QHash<QString, std::size_t> first_by_link_token_;
};

struct PriceMatch
{
    double price = 0.0;
    // The rule that gave the price, or null.
    const PriceRule* rule = nullptr;
};

// The first rule of the list matching the name (or, with a non-empty forced key, matching only
// that) whose price reads as a number; rules without a readable price are passed over. Without an
// index, or with one built over another list, every rule's key is computed.
PriceMatch _lookup_price(const PriceRules& rules, const QString& name, const QString& forced_match = {},
                         const PriceRuleIndex* index = nullptr);

struct SubcomponentPrices
{
    double material = 0.0;
    double labor = 0.0;
    const PriceRule* material_rule = nullptr;
    // The labour rule by name, or the one labor_match chose when that step ran (null when it found
    // none).
    const PriceRule* labor_rule = nullptr;
    // The matched material rule when a labour rule following it gave the labour price.
    const PriceRule* labor_link_rule = nullptr;
};

// The active book's two lists with their indexes. It refers to the lists: keep it only while they
// are unchanged (fits).
class PriceLookup
{
public:
    PriceLookup(const PriceRules& materials, const PriceRules& labor);
    // It keeps references: temporaries would be gone before the first lookup.
    PriceLookup(const PriceRules&&, const PriceRules&) = delete;
    PriceLookup(const PriceRules&, const PriceRules&&) = delete;
    PriceLookup(const PriceRules&&, const PriceRules&&) = delete;

    bool fits(const PriceRules& materials, const PriceRules& labor) const;

    // The prices of a sub-component named name, in the lookup's order.
    SubcomponentPrices price_for(const QString& name) const;

    PriceMatch material(const QString& name, const QString& forced_match = {}) const;
    PriceMatch labor(const QString& name, const QString& forced_match = {}) const;
    // labor_price_from_material_link over the labour list, through the index.
    double labor_price_from_material_link(const QString& component_name,
                                          const PriceRule& material_rule) const;

private:
    const PriceRules& materials_;
    const PriceRules& labor_;
    PriceRuleIndex material_index_;
    PriceRuleIndex labor_index_;
};

} // namespace kelvoran
