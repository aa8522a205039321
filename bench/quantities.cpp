// The quantity engine on synthetic projects of 1,000, 10,000 and 50,000 measurements over 500 items
// on 20 pages: walls with openings, finish layers, areas with holes and walls inside, roofs, counts,
// three sub-components per item, some formulas, page multipliers. Prints the time of one summary
// refresh pass (the caches, the value recompute and the item totals), of every single context with
// each sub-component's quantity (the budget's work per refresh) and of every item context.
//
// Yardsticks: the pass under 50 ms at 10,000 measurements and linear (50,000 at most about 5.5
// times 10,000); contexts and quantities under 100 ms at 10,000.

#include "bench_support.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/page_factors.h"
#include "kelvoran/quantities/quantity_engine.h"
#include "kelvoran/quantities/sub_component.h"
#include "kelvoran/quantities/value_recompute.h"
#include "kelvoran/quantities/wall_layers.h"
#include "quantity_project.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace kelvoran;
using bench::build;

int main()
{
    bench::print_header("quantities");
    std::printf("quantities: 500 items, 20 pages, 3 sub-components per item\n");
    std::printf("%12s %12s %16s %14s %10s\n", "measurements", "pass ms", "contexts+qty ms", "item ctx ms",
                "checksum");
    double pass_10k = 0.0;
    double pass_50k = 0.0;
    double contexts_10k = 0.0;
    for (const int count : {1000, 10000, 50000}) {
        ProjectState state;
        build(state, count);
        QuantityCache cache;
        const QuantityCalculator calc;
        std::vector<std::vector<SubComponent>> subs(state.items.size());
        for (std::size_t i = 0; i < state.items.size(); ++i) {
            for (const Json& row : state.items[i].subcomponents)
                subs[i].push_back(_dict_to_subcomponent(row));
        }
        double checksum = 0.0;
        const double pass_ms = bench::best_ms(3, [&] {
            const QuantityPass pass(state, cache);
            recompute_measurements_values(state, cache);
            const ItemTotals totals = QuantityEngine(state, cache)._aggregate_totals_by_item();
            checksum = 0.0;
            for (const auto& [idx, total] : totals.entries())
                checksum += total;
        });
        const double caches_ms = bench::best_ms(3, [&] { const QuantityPass pass(state, cache); });
        const double recompute_ms = bench::best_ms(3,
                                                   [&] {
                                                       const QuantityPass pass(state, cache);
                                                       recompute_measurements_values(state, cache);
                                                   }) -
                                    caches_ms;
        double quantity_sum = 0.0;
        const double contexts_ms = bench::best_ms(3, [&] {
            const QuantityPass pass(state, cache);
            const QuantityEngine engine(state, cache);
            quantity_sum = 0.0;
            for (const Measurement& m : state.measurements) {
                const MeasurementContext context = engine._measurement_context_single(m);
                if (m.item_idx < 0 || static_cast<std::size_t>(m.item_idx) >= subs.size())
                    continue;
                for (const SubComponent& sub : subs[static_cast<std::size_t>(m.item_idx)])
                    quantity_sum += calc.compute(sub, context);
            }
        });
        const double items_ms = bench::best_ms(3, [&] {
            const QuantityEngine engine(state, cache);
            for (int i = 0; i < static_cast<int>(state.items.size()); ++i) {
                if (const auto context = engine._item_measurement_context(i))
                    quantity_sum += context->wall_area;
            }
        });
        std::printf("%12d %12.1f %16.1f %14.1f %10.0f   (caches %.1f, recompute %.1f, totals %.1f)\n", count,
                    pass_ms, contexts_ms, items_ms, checksum, caches_ms, recompute_ms,
                    pass_ms - caches_ms - recompute_ms);
        if (count == 10000) {
            pass_10k = pass_ms;
            contexts_10k = contexts_ms;
        }
        if (count == 50000)
            pass_50k = pass_ms;
    }
    std::printf("targets: pass at 10,000 %.1f ms (under 50), 50,000 / 10,000 = %.2f (at most about 5.5), "
                "contexts and quantities at 10,000 %.1f ms (under 100)\n",
                pass_10k, pass_50k / pass_10k, contexts_10k);
    return 0;
}
