#pragma once
// The quantity engine's window-side state: the one calculator (which keeps each formula parsed
// once) and the measurement index with its revision and the caches of a summary refresh pass.

#include "kelvoran/quantities/quantity_cache.h"
#include "kelvoran/quantities/wall_layers.h"

namespace kelvoran::ui {

struct QuantityWindowState
{
    QuantityCalculator _quantity_calc;
    QuantityCache cache;
};

} // namespace kelvoran::ui
