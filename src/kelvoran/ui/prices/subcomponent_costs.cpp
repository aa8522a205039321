/*
 * Joins measured quantities with the active book's prices for sub-components. The collecting
 * functions pass the window's take-off, measurement cache, calculator and, where needed, price
 * lookup to shared routines. The cost function does its own arithmetic for one item: it sums the
 * item's net area, derives a context for each sub-component row, and multiplies the computed
 * quantity by the unit prices.
 */
#include "kelvoran/ui/prices/subcomponent_costs.h"

#include "kelvoran/base/finite_sum.h"
#include "kelvoran/prices/engine_quantities.h"
#include "kelvoran/project/pdf_state.h"
#include "kelvoran/project/standard_section.h"
#include "kelvoran/project/takeoff_section.h"
#include "kelvoran/project/wall_snapshot.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/ui/prices/pricebook_controller.h"
#include "kelvoran/ui/quantities/quantity_controller.h"
#include "kelvoran/ui/window/main_window.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace kelvoran::ui::subcomponent_costs {

namespace {

// An engine over the window's own calculator and measurement index, for one collection.
struct Quantities
{
    // The source is built from the engine, and members are initialised in the order of their
    // declaration, so engine must stay declared before source.
    explicit Quantities(KelvoranQt& win)
        : engine(win, quantity_controller::quantity_cache(win))
        , source(engine_quantity_source(engine, quantity_controller::quantity_calculator(win)))
    {
    }
    QuantityEngine engine;
    QuantitySource source;
};

} // namespace

PhaseRatios _compute_phase_ratios(KelvoranQt& win)
{
    return state_phase_ratios(win);
}

std::vector<SubcomponentTotal> _collect_subcomponent_totals(KelvoranQt& win)
{
    // Kept in a local so that the engine lives until the collection has finished with the source.
    const Quantities quantities(win);
    return collect_subcomponent_totals(win.takeoff_section().items, quantities.source,
                                       pricebook_controller::price_lookup(win),
                                       win.standard_section().unit_system);
}

std::vector<SubcomponentSummaryEntry> _collect_subcomponent_summary_entries(KelvoranQt& win)
{
    return state_subcomponent_summary_entries(win, quantity_controller::quantity_cache(win),
                                              quantity_controller::quantity_calculator(win), true,
                                              std::nullopt);
}

std::vector<SubcomponentSummaryEntry> _collect_phase_subcomponent_summary_entries(KelvoranQt& win,
                                                                                  std::optional<int> phase_id)
{
    // Differs from the summary above in the flag as well as the phase id, so passing no phase id
    // here is not the same call.
    return state_subcomponent_summary_entries(win, quantity_controller::quantity_cache(win),
                                              quantity_controller::quantity_calculator(win), false, phase_id);
}

std::vector<InteriorPackageEntry> _collect_interior_package_entries(KelvoranQt& win,
                                                                    std::optional<int> phase_id)
{
    // No phase gives no packages, unlike the phase summary above, where a missing id means all
    // phases.
    if (!phase_id)
        return {};
    const Quantities quantities(win);
    return collect_interior_package_entries(phase_id, _compute_phase_ratios(win),
                                            win.takeoff_section().measurements, win.takeoff_section().items,
                                            quantities.source);
}

// Takes the rows from the caller, not from the item, so different sets of rows can be priced
// against the same measurements. A result of (0, 0) can also mean that no row had a positive
// quantity or a price.
std::pair<double, double> _compute_subcomponent_costs(KelvoranQt& win, int item_index,
                                                      const std::vector<Json>& rows)
{
    if (item_index < 0 || item_index >= static_cast<int>(win.takeoff_section().items.size()))
        return {0.0, 0.0};
    const Item& item = win.takeoff_section().items[static_cast<std::size_t>(item_index)];
    static const QSet<QString> kinds = {
        QStringLiteral("Wall"),   QStringLiteral("Facade"), QStringLiteral("Area"), QStringLiteral("Roof"),
        QStringLiteral("Volume"), QStringLiteral("Linear"), QStringLiteral("Count")};
    if (!kinds.contains(item.typ))
        return {0.0, 0.0};
    const QuantityEngine engine(win, quantity_controller::quantity_cache(win));
    const std::optional<MeasurementContext> item_context = engine._item_measurement_context(item_index);
    if (!item_context)
        return {0.0, 0.0};

    // Walls, facades and areas get a context built from their own net area below. Roof, volume,
    // linear and count items use the item's context unchanged.
    const bool faces = item.typ == QLatin1String("Wall") || item.typ == QLatin1String("Facade");
    const bool area = item.typ == QLatin1String("Area");
    double net_total = 0.0;
    double masonry = 0.0;
    double light = 0.0;
    if (faces || area) {
        for (const std::size_t at : engine.index().measurements_of_item(item_index)) {
            const Measurement& m = win.takeoff_section().measurements[at];
            // A value that is not finite counts as 0, so one bad measurement does not spoil the
            // total.
            const double value = std::isfinite(m.value) ? m.value : 0.0;
            double net = value;
            // A wall with a manual net note or a manual gross area takes its net area from the
            // snapshot; with only the note, the measured value serves as gross. Other walls and
            // facades lose their linked openings instead: 20 with openings of 3 gives 17.
            if (item.typ == QLatin1String("Wall") &&
                (!m.manual_wall_net_note.isEmpty() || m.manual_wall_gross_area > 0.0)) {
                const double gross = m.manual_wall_gross_area > 0.0 ? m.manual_wall_gross_area : value;
                net = snapshot_net_area(m, gross);
            } else if (faces) {
                net = value - engine._linked_opening_area(m.id);
            }
            // Limited per measurement, not on the sum: a wall of 4 with openings of 5 adds 0, so a
            // second wall of 10 still counts in full.
            add_finite(net_total, std::max(0.0, net));
            if (area) {
                // The two footprints are summed apart because each row chooses which of them to
                // subtract.
                const auto [mfp, lfp] = engine._area_wall_footprint(m);
                add_finite(masonry, mfp);
                add_finite(light, lfp);
            }
        }
    }

    const QuantityCalculator& calculator = quantity_controller::quantity_calculator(win);
    const PriceLookup& prices = pricebook_controller::price_lookup(win);
    double material = 0.0;
    double labor = 0.0;
    for (const Json& row : rows) {
        if (!row.is_object())
            continue;
        const SubComponent sub = _dict_to_subcomponent(row);
        // A fresh copy for each row, since the area left after footprints depends on the row's
        // mode.
        MeasurementContext context = *item_context;
        if (faces || area) {
            double wall_area = net_total;
            if (area) {
                // With an area of 100, masonry of 8 and light walls of 3, an empty mode or "all"
                // leaves 89, "masonry" leaves 92, and any other mode keeps 100.
                const QString mode = sub.footprint_mode.trimmed().toLower();
                if (mode.isEmpty() || mode == QLatin1String("masonry") || mode == QLatin1String("all"))
                    wall_area = std::max(0.0, wall_area - masonry);
                if (mode.isEmpty() || mode == QLatin1String("all"))
                    wall_area = std::max(0.0, wall_area - light);
            }
            // Starts from an empty context so that just the net area, length and volume reach the
            // calculator; the item's other quantities are left out for these types.
            context = MeasurementContext{};
            context.wall_area = wall_area;
            context.wall_length = item_context->wall_length;
            context.volume = item_context->volume;
        }
        const double quantity = calculator.compute(sub, context);
        // Written as a negated comparison so that NaN is skipped along with zero and negative
        // quantities; a test for <= 0 would let NaN through.
        if (!(quantity > 0.0))
            continue;
        // Prices are found by the sub-component's name alone. A quantity of 10 at 4 for material
        // and 2.5 for labour adds 40 and 25.
        const SubcomponentPrices unit = prices.price_for(sub.name);
        add_finite(material, quantity * unit.material);
        add_finite(labor, quantity * unit.labor);
    }
    return {material, labor};
}

} // namespace kelvoran::ui::subcomponent_costs
