/*
 * Finds, values and edits the line an offer holds for a package row. Row and line meet through one
 * text key, so the lookups, the writing and the removal all take it from the same two key
 * functions. A line's value comes from its unit prices first and its stored total second, and a
 * total written here is laid out so that reading it back by that rule gives the same number. The
 * estimate from other offers uses the same reading.
 */
#include "kelvoran/procurement/offer_lines.h"

#include <cmath>
#include <cstring>

namespace kelvoran::procurement {

namespace {

QString text_of(const Json& object, const char* key)
{
    return _clean_text(member(object, key));
}

} // namespace

QString _line_key_for_row(const Json& row)
{
    const QString key = text_of(row, "key");
    if (!key.isEmpty())
        return key;
    return _row_key(text_of(row, "code"), text_of(row, "description"), text_of(row, "unit"));
}

std::string line_key_bytes(const Json& row)
{
    // A stored key that cleaning leaves as it is is the key's UTF-8 already.
    if (const Json* key = find_member(row, "key"); key != nullptr && key->is_string()) {
        const std::string& text = key->get_ref<const std::string&>();
        // Both ways must give the same bytes, or a line written by one would not be found by the
        // other. An empty key or one that cleaning might change takes the longer way.
        if (!text.empty() && is_clean_ascii(text))
            return text;
    }
    return to_utf8(_line_key_for_row(row));
}

// Null stands for a missing key, for lines that are no object and for an entry that is no object.
// The pointer leads into the offer and holds until its lines change.
const Json* offer_line(const Json& offer, const QString& key)
{
    const Json& lines = member(offer, "lines");
    if (!lines.is_object())
        return nullptr;
    const auto found = lines.find(to_utf8(key));
    return found != lines.end() && found->is_object() ? &*found : nullptr;
}

const Json* offer_line_for_row(const Json& offer, const Json& row)
{
    return offer_line(offer, _line_key_for_row(row));
}

OfferLineIndex::OfferLineIndex(const Json& offer)
{
    const Json& lines = member(offer, "lines");
    if (!lines.is_object())
        return;
    lines_.reserve(lines.size());
    // The views and pointers refer to the offer's own keys and values, nothing is copied. Entries
    // that are no objects are left out, so find gives null for them as offer_line does.
    for (auto it = lines.begin(); it != lines.end(); ++it)
        if (it.value().is_object())
            lines_.emplace(std::string_view(it.key()), &it.value());
}

const Json* OfferLineIndex::find(const std::string& key) const
{
    const auto found = lines_.find(std::string_view(key));
    return found != lines_.end() ? found->second : nullptr;
}

// The length in each case is that of the name it compares, so memcmp stays within the key. A
// further field needs a case of its exact length, or a second test in the case that has it.
OfferLineFields offer_line_fields(const Json& line)
{
    OfferLineFields fields;
    if (!line.is_object())
        return fields;
    // Told apart by length first: a package's comparison reads tens of thousands of lines, and the
    // other keys of a line (code, description, unit) then cost no comparison of their text. The
    // text itself is compared at its known length, which needs no call.
    for (auto it = line.begin(); it != line.end(); ++it) {
        const std::string& key = it.key();
        switch (key.size()) {
        case 13:
            if (std::memcmp(key.data(), "material_unit", 13) == 0)
                fields.material_unit = &it.value();
            break;
        case 10:
            if (std::memcmp(key.data(), "labor_unit", 10) == 0)
                fields.labor_unit = &it.value();
            break;
        case 5:
            if (std::memcmp(key.data(), "total", 5) == 0)
                fields.total = &it.value();
            break;
        case 3:
            if (std::memcmp(key.data(), "qty", 3) == 0)
                fields.qty = &it.value();
            break;
        case 9:
            if (std::memcmp(key.data(), "estimated", 9) == 0)
                fields.estimated = &it.value();
            break;
        default:
            break;
        }
    }
    return fields;
}

// At a quantity of 4, prices of 10 and 2.5 give 50. Prices of 5 and -5 cancel out, so the stored
// total is used, as it is when the product overflows.
std::optional<double> line_total_of(const OfferLineFields& line, double package_qty)
{
    // A stored real is read where it stands, as _num reads it; anything else goes through _num.
    const auto number = [](const Json* value) -> std::optional<double> {
        if (value == nullptr)
            return std::nullopt;
        if (value->is_number_float()) {
            const double real = value->get_ref<const double&>();
            return std::isfinite(real) ? std::optional<double>(real) : std::nullopt;
        }
        return _num(*value);
    };
    const auto material = number(line.material_unit);
    const auto labor = number(line.labor_unit);
    if (material || labor) {
        // One missing price counts as 0, so a line with material alone is still valued by its unit
        // price.
        const double sum = material.value_or(0.0) + labor.value_or(0.0);
        if (std::abs(sum) > 1e-12) {
            const double value = package_qty * sum;
            if (std::isfinite(value))
                return value;
        }
    }
    return number(line.total);
}

std::optional<double> _line_total(const Json& line, double package_qty)
{
    if (!line.is_object())
        return std::nullopt;
    return line_total_of(offer_line_fields(line), package_qty);
}

void _set_offer_line_total(Json& offer, const Json& row, double total, bool estimated)
{
    if (!offer.is_object() || !std::isfinite(total))
        return;
    const double qty = _num(member(row, "qty")).value_or(0.0);
    const std::string key = line_key_bytes(row);
    Json& lines = offer["lines"];
    if (!lines.is_object())
        lines = Json::object();
    // Starts from the old line, so members not set below survive the change.
    Json line = Json::object();
    if (auto found = lines.find(key); found != lines.end() && found->is_object())
        line = *found;
    line["code"] = to_utf8(text_of(row, "code"));
    line["description"] = to_utf8(text_of(row, "description"));
    line["unit"] = to_utf8(text_of(row, "unit"));
    line["qty"] = qty;
    // A total of 100 at a quantity of 8 gives a unit price of 12.5, which line_total_of turns back
    // into 100. Near a quantity of 0 the price is null, and the reading falls through to the
    // stored total.
    if (std::abs(qty) > 1e-12)
        line["material_unit"] = total / qty;
    else
        line["material_unit"] = nullptr;
    // Earlier labor has to go, or it would be added on top of the unit price that already covers
    // the whole total.
    line["labor_unit"] = 0.0;
    line["total"] = total;
    // A typed total thus clears the mark that an earlier estimate left on the line.
    if (estimated)
        line["estimated"] = "average_unit_price";
    else
        line.erase("estimated");
    lines[key] = std::move(line);
}

// Gives a unit price, not a total. At a quantity of 10, other offers of 200, 260 and 0 give 20 and
// 26, so the mean is 23; the 0 is not counted.
std::optional<double> _average_unit_price_from_other_offers(const Json& package, const Json& row,
                                                            const Json& target_offer)
{
    const double qty = _num(member(row, "qty")).value_or(0.0);
    // The values are divided by the quantity below, so without one there is no unit price to
    // average.
    if (std::abs(qty) < 1e-12)
        return std::nullopt;
    const Json& offers = member(package, "offers");
    if (!offers.is_array())
        return std::nullopt;
    const QString target = _offer_id(target_offer);
    const QString key = _line_key_for_row(row);
    double sum = 0.0;
    int count = 0;
    for (const Json& offer : offers) {
        // The target is told by its id and not by its address, so the caller may pass a copy of
        // the offer.
        if (!offer.is_object() || _offer_id(offer) == target)
            continue;
        const Json* line = offer_line(offer, key);
        if (line == nullptr)
            continue;
        const auto value = _line_total(*line, qty);
        if (!value || std::abs(*value) < 1e-12)
            continue;
        sum += *value / qty;
        ++count;
    }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

bool remove_offer_line(Json& offer, const Json& row)
{
    if (!offer.is_object())
        return false;
    // Looks the member up instead of using offer["lines"], which would add it to an offer that has
    // none.
    auto lines = offer.find("lines");
    if (lines == offer.end() || !lines->is_object())
        return false;
    return lines->erase(line_key_bytes(row)) > 0;
}

} // namespace kelvoran::procurement
