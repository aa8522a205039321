#pragma once
// The unit labels and prices that follow the project's unit system beyond the switch's own stores:
// a label as a system shows it, and the price book's rules converted with the units.

#include "kelvoran/base/json_io.h"
#include "kelvoran/prices/price_book.h"

#include <QString>

#include <vector>

namespace kelvoran {

struct Item;

// A unit label as shown in a system: a length, area or volume label of the other system becomes
// this system's label of the same kind ("m" in imperial is "ft"); any other text, a label of this
// system in any spelling included, stays as it is.
QString unit_label_for_system(const QString& unit, const QString& unit_system);

// The price book's rules follow the switch. A rule is matched by name alone, and its price is per
// display unit of what it prices: the rule converts by the unit of the first sub-component, plain
// item or manual row (in that order) it prices, as the budget converts that quantity, and by its own
// unit when it prices nothing of the project. A rule whose unit the switch keeps (pieces, hours, no
// unit and nothing priced) is left as it is; a rule's unit label is relabelled with it.
void convert_price_rules(PriceRules& materials, PriceRules& labor, const std::vector<Item>& items,
                         const std::vector<Json>& manual_rows, const QString& from_system,
                         const QString& to_system);

} // namespace kelvoran
