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

// The shares of the state's phases in its measurements, at the scales of its pages.
PhaseRatios state_phase_ratios(const ProjectState& state);

// The sub-component lines of the state's take-off, as the bid requests list them: the project's, or
// the phases' (only phase_id when given; none without phases). Reads nothing but its arguments, so
// it serves a copy of the state on another thread as well as the window's own.
std::vector<SubcomponentSummaryEntry> state_subcomponent_summary_entries(const ProjectState& state,
                                                                         QuantityCache& cache,
                                                                         const QuantityCalculator& calculator,
                                                                         bool project,
                                                                         std::optional<int> phase_id);

} // namespace kelvoran
