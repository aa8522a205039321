#include "kelvoran/ui/prices/subcomponent_costs.h"

#include "kelvoran/pdf/pdf_state.h"
#include "kelvoran/prices/engine_quantities.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/window/main_window.h"

namespace kelvoran::ui::subcomponent_costs {

namespace {

// One engine and calculator for one collection.
struct Quantities
{
    explicit Quantities(KelvoranQt& win)
        : engine(win, cache)
        , source(engine_quantity_source(engine, calculator))
    {
    }
    QuantityCache cache;
    QuantityCalculator calculator;
    QuantityEngine engine;
    QuantitySource source;
};

} // namespace

PhaseRatios _compute_phase_ratios(KelvoranQt& win)
{
    return compute_phase_ratios(win.phases, win.measurements, win.items,
                                [&win](const QString& key) { return scale_for(win._pdf_state, key); });
}

std::vector<SubcomponentTotal> _collect_subcomponent_totals(KelvoranQt& win)
{
    const Quantities quantities(win);
    return collect_subcomponent_totals(win.items, quantities.source, pricebook_controller::price_lookup(win));
}

std::vector<SubcomponentSummaryEntry> _collect_subcomponent_summary_entries(KelvoranQt& win)
{
    const Quantities quantities(win);
    return collect_subcomponent_summary_entries(win.items, win.measurements, quantities.source);
}

std::vector<SubcomponentSummaryEntry> _collect_phase_subcomponent_summary_entries(KelvoranQt& win,
                                                                                  std::optional<int> phase_id)
{
    if (win.phases.empty())
        return {};
    const Quantities quantities(win);
    return collect_phase_subcomponent_summary_entries(
        win.phases, _compute_phase_ratios(win), win.measurements, win.items, quantities.source, phase_id);
}

std::vector<InteriorPackageEntry> _collect_interior_package_entries(KelvoranQt& win,
                                                                    std::optional<int> phase_id)
{
    if (!phase_id)
        return {};
    const Quantities quantities(win);
    return collect_interior_package_entries(phase_id, _compute_phase_ratios(win), win.measurements, win.items,
                                            quantities.source);
}

} // namespace kelvoran::ui::subcomponent_costs
