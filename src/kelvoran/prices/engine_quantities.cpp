/*
 * Supplies the price collections with quantities worked out by the quantity engine. The source
 * holds two callbacks that share one path: look up the item by index in the engine's state, get a
 * measurement context from the engine, then run the calculator over the item's stored
 * sub-components. The summary function builds an engine and a source for one state and hands them
 * to the project collector or the phase collector.
 */
#include "kelvoran/prices/engine_quantities.h"

#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/sub_component.h"

namespace kelvoran {

namespace {

// A stored row that is no map cannot be a sub-component and is skipped.
SubcomponentQuantityList compute_all(const QuantityCalculator& calculator, const Item& item,
                                     const MeasurementContext& context)
{
    // One entry per stored sub-component at the same position, so results can be matched by index.
    // With a map, a text and a map stored, the list is value, nullopt, value; leaving the text out
    // would shift the third result.
    SubcomponentQuantityList values;
    values.reserve(item.subcomponents.size());
    for (const Json& stored : item.subcomponents) {
        if (!stored.is_object()) {
            values.emplace_back(std::nullopt);
            continue;
        }
        values.emplace_back(calculator.compute(_dict_to_subcomponent(stored), context));
    }
    return values;
}

} // namespace

QuantitySource engine_quantity_source(const QuantityEngine& engine, const QuantityCalculator& calculator)
{
    // The callbacks capture engine and calculator by reference and read the items anew at each
    // call, so an index is checked against the list as it is then.
    QuantitySource source;
    source.item_quantities = [&engine,
                              &calculator](int item_index) -> std::optional<SubcomponentQuantityList> {
        const auto& items = engine.state().items;
        if (item_index < 0 || item_index >= static_cast<int>(items.size()))
            return std::nullopt;
        // An item without a context gives nullopt, which differs from the empty list of an item
        // that has no sub-components.
        const std::optional<MeasurementContext> context = engine._item_measurement_context(item_index);
        if (!context)
            return std::nullopt;
        return compute_all(calculator, items[static_cast<std::size_t>(item_index)], *context);
    };
    source.measurement_quantities = [&engine, &calculator](const Measurement& measurement, int item_index,
                                                           double share) -> SubcomponentQuantityList {
        const auto& items = engine.state().items;
        if (item_index < 0 || item_index >= static_cast<int>(items.size()))
            return {};
        // The share is applied to the context before the calculator runs, not to the finished
        // quantities.
        const MeasurementContext context =
            _scale_context(engine._measurement_context_single(measurement), share);
        return compute_all(calculator, items[static_cast<std::size_t>(item_index)], context);
    };
    return source;
}

PhaseRatios state_phase_ratios(const ProjectState& state)
{
    return compute_phase_ratios(state.phases, state.measurements, state.items,
                                [&state](const QString& key) { return scale_for(state._pdf_state, key); });
}

std::vector<SubcomponentSummaryEntry> state_subcomponent_summary_entries(const ProjectState& state,
                                                                         QuantityCache& cache,
                                                                         const QuantityCalculator& calculator,
                                                                         bool project,
                                                                         std::optional<int> phase_id)
{
    // The source refers to this local engine, so it must not leave the function; the collectors
    // use it only during the call.
    const QuantityEngine engine(state, cache);
    const QuantitySource source = engine_quantity_source(engine, calculator);
    if (project)
        return collect_subcomponent_summary_entries(state.items, state.measurements, source);
    if (state.phases.empty())
        return {};
    return collect_phase_subcomponent_summary_entries(state.phases, state_phase_ratios(state),
                                                      state.measurements, state.items, source, phase_id);
}

} // namespace kelvoran
