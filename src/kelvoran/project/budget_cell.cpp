/*
 * Converts a cell held as text or double to a number, a display text or JSON, leaving the number
 * rules to the _num overloads.
 */
#include "kelvoran/project/budget_cell.h"

#include "kelvoran/base/text_format.h"
#include "kelvoran/project/budget_number.h"

#include <cmath>

namespace kelvoran {

double BudgetCell::number() const
{
    return is_number() ? kelvoran::_num(std::get<double>(value_)) : kelvoran::_num(std::get<QString>(value_));
}

QString BudgetCell::text() const
{
    return is_number() ? format_general(std::get<double>(value_), 15) : std::get<QString>(value_);
}

BudgetCell BudgetCell::from_json(const Json& value)
{
    if (value.is_number())
        return BudgetCell(value.get<double>());
    if (value.is_string())
        return BudgetCell(from_utf8(value.get_ref<const std::string&>()));
    return {};
}

Json BudgetCell::to_json() const
{
    if (is_number()) {
        const double number = std::get<double>(value_);
        // JSON has no NaN or infinity, so a number that is not finite is written as 0.0, which is
        // also what number() gives for it.
        return std::isfinite(number) ? Json(number) : Json(0.0);
    }
    return kelvoran::to_json(std::get<QString>(value_));
}

double _num(const BudgetCell& cell)
{
    return cell.number();
}

} // namespace kelvoran
