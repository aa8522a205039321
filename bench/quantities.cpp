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

#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

using namespace kelvoran;

namespace {

constexpr int kItems = 500;
constexpr int kPages = 20;
constexpr double kScale = 50.0; // scene units per metre
constexpr double kPageSize = 20000.0;

const char* const kTypes[] = {"Wall",  "Wall",   "Area",   "Area",   "Roof",
                              "Count", "Linear", "Volume", "Facade", "Wall"};

Json sub_row(const char* name, const char* method, const char* formula, double thickness)
{
    Json row = Json::object();
    row["name"] = name;
    row["unit"] = "m2";
    row["calculation_method"] = method;
    row["custom_formula"] = formula;
    row["parameters"] = Json::object({{"thickness", thickness}, {"step", 0.6}, {"layers", 2}});
    row["footprint_mode"] = "all";
    return row;
}

void build(ProjectState& state, int measurement_count)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> pos(500.0, kPageSize - 2500.0);
    // Rooms and walls of 1 to 8 m, on plans of 400 m by 400 m.
    std::uniform_real_distribution<double> size(50.0, 400.0);
    const QString keys[2] = {QStringLiteral("embedded://Block A.pdf#aaaaaaaaaaaa"),
                             QStringLiteral("embedded://Block B.pdf#bbbbbbbbbbbb")};
    for (const QString& key : keys) {
        state._pdf_state.order.append(key);
        state._pdf_state.set_display_name(key, key.mid(11, 11));
        state._pdf_state.set_scale(key, kScale);
    }
    for (int i = 0; i < kItems; ++i) {
        Item item;
        item.typ = QString::fromLatin1(kTypes[i % 10]);
        item.name = QStringLiteral("%1 %2").arg(item.typ).arg(i);
        item.unit = item.typ == QLatin1String("Count") ? QStringLiteral("tk") : QStringLiteral("m2");
        item.height = 2.7;
        item.thickness = i % 4 == 0 ? 0.0 : 0.2;
        item.wall_kind = i % 3 == 0 ? QStringLiteral("masonry") : QStringLiteral("light");
        item.depth = 0.3;
        item.pitch_deg = item.typ == QLatin1String("Roof") ? 27.0 : 0.0;
        item.wall_use_net = i % 2 == 0;
        if (i % 10 == 9) {
            item.wall_draw_mode = QStringLiteral("finish_layer");
            item.finish_area_basis = i % 20 == 9 ? QStringLiteral("net_snapshot") : QStringLiteral("gross");
        }
        item.subcomponents = {sub_row("Board 13 mm", "area", "", 0.0),
                              sub_row("Studs", "length / step", "", 0.0),
                              sub_row("Screed", i % 5 == 0 ? "custom" : "area*thickness",
                                      "math.ceil(length / step) * height + area * thickness", 0.05)};
        state.items.push_back(item);
    }
    std::vector<std::vector<int>> walls_on_page(kPages);
    for (int n = 0; n < measurement_count; ++n) {
        const int item_idx = static_cast<int>(random() % kItems);
        const Item& item = state.items[static_cast<std::size_t>(item_idx)];
        const int page = static_cast<int>(random() % kPages);
        Measurement m;
        m.id = state._next_measurement_id++;
        m.item_idx = item_idx;
        m.pdf_path = keys[page % 2];
        m.page_index = page / 2;
        m.typ = item.typ;
        const double x = pos(random), y = pos(random), w = size(random), h = size(random);
        if (item.typ == QLatin1String("Wall")) {
            m.points = {{x, y}, {x + w, y}, {x + w, y + h}};
            if (item.wall_draw_mode == QLatin1String("finish_layer") && !walls_on_page[page].empty()) {
                const int source = walls_on_page[page][random() % walls_on_page[page].size()];
                m.offset_source_mid = source;
                m.exclude_opening_links = true;
                m.manual_wall_gross_area = 1.0;
            } else {
                walls_on_page[page].push_back(m.id);
            }
        } else if (item.typ == QLatin1String("Count")) {
            m.points = {{x, y}};
            m.value = 1.0;
            if (n % 2 == 0 && !walls_on_page[page].empty()) {
                m.opening_kind = QStringLiteral("window");
                m.opening_width = 1.2;
                m.opening_height = 1.5;
                m.opening_link_mid = walls_on_page[page][random() % walls_on_page[page].size()];
            }
        } else if (item.typ == QLatin1String("Linear")) {
            m.points = {{x, y}, {x + w, y + h}};
        } else {
            const double big = 1.0;
            m.points = {{x, y}, {x + big * w, y}, {x + big * w, y + big * h}, {x, y + big * h}};
            if (n % 3 == 0)
                m.holes = std::vector<PointList>{
                    {{x + 10, y + 10}, {x + 60, y + 10}, {x + 60, y + 60}, {x + 10, y + 60}}};
        }
        state.measurements.push_back(std::move(m));
    }
    for (int page = 0; page < kPages; page += 4)
        state.page_typical_factors[to_utf8(page_factor_key(keys[page % 2], page / 2))] = 3.0;
}

template <class Fn> double best_ms(int runs, Fn&& fn)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        fn();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ms);
    }
    return best;
}

} // namespace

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
        const double pass_ms = best_ms(3, [&] {
            const QuantityPass pass(state, cache);
            recompute_measurements_values(state, cache);
            const ItemTotals totals = QuantityEngine(state, cache)._aggregate_totals_by_item();
            checksum = 0.0;
            for (const auto& [idx, total] : totals.entries())
                checksum += total;
        });
        const double caches_ms = best_ms(3, [&] { const QuantityPass pass(state, cache); });
        const double recompute_ms = best_ms(3,
                                            [&] {
                                                const QuantityPass pass(state, cache);
                                                recompute_measurements_values(state, cache);
                                            }) -
                                    caches_ms;
        double quantity_sum = 0.0;
        const double contexts_ms = best_ms(3, [&] {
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
        const double items_ms = best_ms(3, [&] {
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
