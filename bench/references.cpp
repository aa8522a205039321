// Quantity sets and reference objects on the synthetic project of the quantities benchmark (5,000
// measurements over 500 items with three sub-components each) with 20,000 manual budget rows:
// - applying 300 quantity sets of 20 rows each as a project open does (one pass over the rows);
// - the core of making a reference from a phase: one budget row per item sub-component (1,500
//   rows), each through the height rule over its source item, made into a reference row, with the
//   default floor height and the phase's repaired area;
// - the live refresh of one drawn target's 20 rows after a drag, among the 20,000 rows.
//
// Yardsticks: sets under 50 ms; the reference under 500 ms; the refresh under 10 ms.

#include "bench_support.h"
#include "kelvoran/phases/quantity_sets.h"
#include "kelvoran/phases/reference_objects.h"
#include "kelvoran/project/project_state.h"
#include "quantity_project.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

using namespace kelvoran;
namespace ro = kelvoran::reference_objects;
namespace qs = kelvoran::quantity_sets;

namespace {

std::vector<Json> manual_rows(int count)
{
    std::vector<Json> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rows.push_back(Json{{"code", "9-" + std::to_string(i)}, {"name", "Manual row"}, {"quantity", i % 17},
                            {"unit", "m2"}, {"material_unit", 3.5}, {"labor_unit", 1.25}});
    return rows;
}

std::vector<Json> make_sets(int sets, int rows_each)
{
    std::vector<Json> out;
    for (int s = 0; s < sets; ++s) {
        Json rows = Json::array();
        for (int r = 0; r < rows_each; ++r)
            rows.push_back(Json{{"enabled", true}, {"code", "12-" + std::to_string(r)}, {"name", "Row"},
                                {"quantity_per_unit", 1.5 + r}, {"unit", r % 3 == 0 ? "tk" : "m2"},
                                {"material_unit", 10}, {"labor_unit", 5}, {"comment", "set row"}});
        out.push_back(Json{{"id", "set-" + std::to_string(s)}, {"name", "Set"}, {"driver_name", "Quantity"},
                           {"driver_value", 4}, {"driver_unit", "korter"}, {"rows", rows}});
    }
    return out;
}

Json reference_of(int rows_count)
{
    Json rows = Json::array();
    for (int r = 0; r < rows_count; ++r)
        rows.push_back(Json{{"code", "231-" + std::to_string(r)}, {"name", "Row"}, {"quantity", 8.0 + r},
                            {"unit", r % 4 == 0 ? "pcs" : "m2"}, {"material_unit", 100}, {"labor_unit", 20},
                            {"gross_net", "Gross: 25.00 m²; Net: 22.00 m²"}, {"comment", "Openings: 2 m2 (2 tk)"},
                            {"use_floor_height", r % 2 == 0}});
    return Json{{"id", "ref-1"}, {"name", "Slab"}, {"base_area", 40.0}, {"base_floor_height", 3.0},
                {"rows", rows}};
}

} // namespace

int main()
{
    bench::print_header("references");
    ProjectState state;
    bench::build(state, 5000);
    const std::vector<Json> base_rows = manual_rows(20000);

    // Quantity sets applied on open.
    const std::vector<Json> sets = make_sets(300, 20);
    // Each run starts from a fresh copy of the rows, made and dropped outside the time taken.
    std::size_t written = 0;
    double sets_ms = 1e300;
    for (int run = 0; run < 5; ++run) {
        std::vector<Json> rows = base_rows;
        sets_ms = std::min(sets_ms, bench::timed([&] { qs::apply_all_sets(rows, sets); }));
        written = rows.size();
    }

    // A reference from a phase: the rows' height rule, reference rows and default floor height.
    const PointList outline{{0, 0}, {20000, 0}, {20000, 20000}, {0, 20000}};
    std::size_t made = 0;
    const double create_ms = bench::best_ms(3, [&] {
        const double base = ro::points_area_m2(outline, state._pdf_state.scales().begin()->second);
        std::vector<Json> rows;
        std::set<int> height_sources;
        for (int idx = 0; idx < static_cast<int>(state.items.size()); ++idx) {
            const Item& item = state.items[static_cast<std::size_t>(idx)];
            for (const Json& sub : item.subcomponents) {
                const QString name = json_string(sub, "name");
                const BudgetRow row{QString("231-05"), name, 12.34 + idx, QString("m2"), 10.0, 5.0,
                                    0.0,             0.0,  0.0,        QString("Gross: 1 m2")};
                const std::vector<int> sources{idx};
                const bool uses = ro::row_uses_floor_height(state.items, sources, name, QString("Gross: 1 m2"), {});
                if (uses)
                    height_sources.insert(idx);
                if (auto r = ro::row_to_reference(row, base, uses))
                    rows.push_back(std::move(*r));
            }
        }
        std::vector<double> heights;
        for (int idx : height_sources)
            heights.push_back(state.items[static_cast<std::size_t>(idx)].height);
        const double floor = ro::middle_height(heights);
        const Json ref = ro::make_reference("id", "Phase ref", base, {1, "Phase", "pdf", 0}, floor, rows);
        made = ref["rows"].size();
    });

    // The live refresh of one drawn target among 20,000 manual rows.
    const Json ref = reference_of(20);
    ro::Target target;
    target.area = 40.0;
    target.measurement_id = 777;
    target.floor_height = 2.7;
    std::vector<Json> rows = base_rows;
    for (Json& g : ro::generate_rows(ref, target).rows)
        rows.push_back(std::move(g));
    std::vector<Measurement> measurements(state.measurements.begin(), state.measurements.end());
    Measurement drawn;
    drawn.id = 777;
    drawn.reference_object_id = "ref-1";
    drawn.reference_base_area = 40.0;
    drawn.points = {{0, 0}, {800, 0}, {800, 1000}, {0, 1000}};
    measurements.push_back(drawn);
    int refreshed = 0;
    const double refresh_ms = bench::best_ms(5, [&] {
        refreshed = ro::refresh_application_rows(rows, measurements, {777}, [](const Measurement& m) {
            return ro::points_area_m2(m.points, 100.0);
        });
    });

    std::printf("%-52s %10s %10s\n", "step", "ms", "yardstick");
    std::printf("%-52s %10.2f %10s  (%zu rows after)\n", "apply 300 sets x 20 rows over 20,000 manual rows",
                sets_ms, "< 50", written);
    std::printf("%-52s %10.2f %10s  (%zu reference rows)\n", "reference from a phase (1,500 budget rows)", create_ms,
                "< 500", made);
    std::printf("%-52s %10.2f %10s  (%d rows refreshed)\n", "live refresh of one target among 20,000 rows",
                refresh_ms, "< 10", refreshed);
    return 0;
}
