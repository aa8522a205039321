#pragma once
// The quantity engine as the collections' QuantitySource: each stored sub-component turned into
// the engine's form and computed over the item's context, or over one measurement's own context
// scaled by its share of a phase.

#include "kelvoran/prices/price_collections.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/wall_layers.h"

namespace kelvoran {

// Both must outlive the source.
QuantitySource engine_quantity_source(const QuantityEngine& engine, const QuantityCalculator& calculator);

} // namespace kelvoran
