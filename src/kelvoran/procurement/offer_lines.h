#pragma once
// One supplier's line for one package row: the value it gives the row, a total typed into the
// comparison, and an estimate from the other offers' unit prices. A line is a map of code,
// description, qty, unit, material_unit, labor_unit and total, any of the numbers possibly absent.

#include "kelvoran/procurement/bid_rows.h"

#include <QString>

#include <optional>
#include <string_view>
#include <unordered_map>

namespace kelvoran::procurement {

// The row's stored key, else the key of its code, description and unit.
QString _line_key_for_row(const Json& row);
// The same key as UTF-8, as the offers' line maps hold it.
std::string line_key_bytes(const Json& row);
// The offer's line for the row, or null.
const Json* offer_line_for_row(const Json& offer, const Json& row);
const Json* offer_line(const Json& offer, const QString& key);

// An offer's lines by key, for looking up many rows: a line map keeps the file's order and so is
// searched from the front. Valid while the offer's lines are not changed.
class OfferLineIndex
{
public:
    explicit OfferLineIndex(const Json& offer);
    const Json* find(const std::string& key) const;

private:
    std::unordered_map<std::string_view, const Json*> lines_;
};

// The members of a line the comparison reads, found in one walk over the line; null when absent.
struct OfferLineFields
{
    const Json* material_unit = nullptr;
    const Json* labor_unit = nullptr;
    const Json* total = nullptr;
    const Json* qty = nullptr;
    const Json* estimated = nullptr;
};
OfferLineFields offer_line_fields(const Json& line);
std::optional<double> line_total_of(const OfferLineFields& line, double package_qty);

// Unit prices times the package quantity when they sum to more than nothing; else the supplier's
// total as returned; else nothing.
std::optional<double> _line_total(const Json& line, double package_qty);
// The line then gives exactly that total, at the package quantity; an estimate is marked so.
void _set_offer_line_total(Json& offer, const Json& row, double total, bool estimated = false);
// The mean of the other offers' non-zero values over the package quantity, compared or not.
std::optional<double> _average_unit_price_from_other_offers(const Json& package, const Json& row,
                                                            const Json& target_offer);
// Removes the offer's line for the row; false when it had none.
bool remove_offer_line(Json& offer, const Json& row);

} // namespace kelvoran::procurement
