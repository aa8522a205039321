/*
 * Brings the numeric fields of an item into their valid ranges in place, replacing what is out of
 * range and leaving the rest alone. Nothing is clamped to the nearest limit: a bad value becomes
 * zero or the default of a fresh Item.
 */
#include "kelvoran/items/item_values.h"
#include "kelvoran/project/item_record.h"

#include <cmath>

namespace kelvoran {

namespace {

// Offsets and prices may be below zero; they only have to be numbers.
void finite_or_zero(double& value)
{
    if (!std::isfinite(value))
        value = 0.0;
}

// Sizes and lengths below zero mean nothing either.
void size_or_zero(double& value)
{
    // The finite test is needed beside the comparison, since NaN < 0.0 is false and NaN would
    // pass.
    if (!std::isfinite(value) || value < 0.0)
        value = 0.0;
}

// For values where zero would be a poor replacement. A zero that is already stored is accepted and
// stays.
void size_or_default(double& value, double fallback)
{
    if (!std::isfinite(value) || value < 0.0)
        value = fallback;
}

bool channel(int value)
{
    return value >= 0 && value <= 255;
}

} // namespace

void sanitize_item_values(Item& item)
{
    // A default-built Item supplies the fallbacks, so they follow the defaults of the Item type
    // without being repeated here.
    static const Item unset;
    finite_or_zero(item.unit_price);
    finite_or_zero(item.floor_height_offset);
    finite_or_zero(item.finish_custom_offset);
    finite_or_zero(item.fixed_quantity);
    for (double* size :
         {&item.height, &item.thickness, &item.footprint_thickness, &item.depth, &item.finish_custom_height,
          &item.opening_default_width, &item.opening_default_height, &item.opening_default_straight_height,
          &item.opening_default_arch_height, &item.opening_default_diameter})
        size_or_zero(*size);
    // A roof pitch is below a right angle.
    if (!std::isfinite(item.pitch_deg) || item.pitch_deg < 0.0 || item.pitch_deg >= 90.0)
        item.pitch_deg = 0.0;
    size_or_default(item.line_width, unset.line_width);
    size_or_default(item.count_marker_size, unset.count_marker_size);
    if (item.label_size < 0)
        item.label_size = unset.label_size;
    if (item.opacity < 0 || item.opacity > 100)
        item.opacity = unset.opacity;
    // One bad channel replaces the whole colour: (300, 10, 10) becomes the default colour, not
    // (255, 10, 10).
    if (!channel(item.color.r) || !channel(item.color.g) || !channel(item.color.b))
        item.color = unset.color;
    if (item.opening_spec_qty < 0)
        item.opening_spec_qty = 0;
}

} // namespace kelvoran
