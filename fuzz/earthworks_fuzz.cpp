// Feeds arbitrary bytes as earthworks and level marks on two pages of one drawing, then runs what a
// project with them runs: the full recalculation pass, the footprint, calculation and offset
// shapes, overlaps, the level summaries, the deduction breakdown of every row mode, the plan
// drawing and the template payload; the pass with its result cache too. None may crash or hang,
// and no stored quantity may come out negative, NaN or infinite.
//
// Input: the first byte picks a scale; then records of 1 + 24 bytes: a control byte and three
// doubles read raw (x, y and a value), so NaN, infinities and 1e300 arrive as often as plain
// numbers. The control byte's low three bits pick the kind, bit 3 the page, bit 4 and 5 the net and
// backfill flags, bit 6 the depth mode, and bit 7 starts a new object.

#include "kelvoran/earthworks/earthwork_geometry.h"
#include "kelvoran/earthworks/earthwork_plan.h"
#include "kelvoran/earthworks/earthwork_subrows.h"
#include "kelvoran/earthworks/earthwork_volumes.h"
#include "kelvoran/project/project_state.h"
#include "kelvoran/quantities/sub_component.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace kelvoran;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Record
{
    std::uint8_t control = 0;
    double x = 0.0;
    double y = 0.0;
    double value = 0.0;
};

const char* const kKinds[] = {"stripping", "excavation", "fill", "road", "pipe", "existing_level", "planned_level", "Mystery"};
const char* const kModes[] = {"deduct stripping", "deduct excavation", "deduct fill", "deduct stripping + excavation",
                              "deduct excavation + fill", "deduct all earthworks", "none"};
const char* const kMethods[] = {"volume", "area", "area*thickness", "length*width*height", "length*width",
                                "formation excavation (road)", ""};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const double scales[] = {100.0, 0.0, -5.0, 1.0, 56.7, 1e9, std::nan("")};
    const double pxpm = scales[data[0] % 7];
    std::vector<Record> records;
    for (std::size_t at = 1; at + 25 <= size && records.size() < 600; at += 25) {
        Record r;
        r.control = data[at];
        std::memcpy(&r.x, data + at + 1, 8);
        std::memcpy(&r.y, data + at + 9, 8);
        std::memcpy(&r.value, data + at + 17, 8);
        records.push_back(r);
    }
    std::vector<EarthworkMeasurement> earthworks;
    for (const Record& r : records) {
        if (earthworks.empty() || (r.control & 0x80) != 0) {
            EarthworkMeasurement e;
            e.id = static_cast<int>(earthworks.size()) + 1;
            e.kind = QString::fromLatin1(kKinds[r.control & 7]);
            e.pdf_path = QStringLiteral("/plan.pdf");
            e.page_index = (r.control >> 3) & 1;
            e.net = (r.control & 0x10) != 0;
            e.slope_backfill = (r.control & 0x20) != 0;
            e.depth_mode = (r.control & 0x40) != 0 ? QStringLiteral("bottom_level") : QStringLiteral("manual");
            // The first record's value sets every level and depth field the same way.
            e.depth = r.value;
            e.existing_level = r.value;
            e.planned_level = -r.value;
            e.bottom_level = r.value / 2.0;
            e.below_planned = r.value;
            e.slope_angle = std::fmod(r.value, 100.0);
            e.bottom_offset = r.value * 0.01;
            e.slope_segments = {static_cast<int>(r.control) % 5, 1, -1, 40};
            e.subcomponents = default_earthwork_subcomponents(e.kind, QString(), nullptr, QStringLiteral("m³"));
            e.subcomponents.push_back(Json(7));
            earthworks.push_back(std::move(e));
        }
        earthworks.back().points.push_back({r.x, r.y});
    }
    // The window's pass keeps its results: twice over with its cache, it gives what one plain pass
    // gives after its own second run.
    std::vector<EarthworkMeasurement> kept = earthworks;
    EarthworkPassCache cache;
    earthwork_full_pass(kept, [pxpm](const QString&) { return pxpm; }, QStringLiteral("metric"), &cache);
    earthwork_full_pass(earthworks, [pxpm](const QString&) { return pxpm; }, QStringLiteral("metric"));
    earthwork_full_pass(kept, [pxpm](const QString&) { return pxpm; }, QStringLiteral("metric"), &cache);
    std::vector<EarthworkMeasurement> twice = earthworks;
    earthwork_full_pass(twice, [pxpm](const QString&) { return pxpm; }, QStringLiteral("metric"));
    for (std::size_t i = 0; i < kept.size(); ++i)
        check(kept[i].value == twice[i].value && kept[i].deducted == twice[i].deducted);
    for (const EarthworkMeasurement& e : earthworks) {
        for (const double v : {e.value, e.deducted, e.depth, e.slope_backfill_value})
            check(std::isfinite(v));
        check(e.value >= 0.0 && e.deducted >= 0.0 && e.slope_backfill_value >= 0.0);
    }
    const EarthworkCalculator calculator(earthworks, [pxpm](const QString&) { return pxpm; });
    for (std::size_t i = 0; i < earthworks.size(); ++i) {
        const EarthworkMeasurement& e = earthworks[i];
        (void)earthwork_calculation_shape(e, pxpm);
        (void)earthwork_shape_with_offset(e, pxpm, -0.5, true);
        check(std::isfinite(earthwork_area_with_offset_m2(e, pxpm, 0.3, true)));
        if (i + 1 < earthworks.size())
            check(std::isfinite(earthwork_overlap_area_m2(e, earthworks[i + 1], pxpm, 0.2, 0.0, true, false)));
        if (const auto summary = calculator.excavation_level_summary(e))
            check(std::isfinite(summary->depth) && std::isfinite(summary->existing) && std::isfinite(summary->bottom));
        for (std::size_t m = 0; m < std::size(kModes); ++m) {
            SubComponent row;
            row.calculation_method = QString::fromLatin1(kMethods[m % std::size(kMethods)]);
            row.parameters[QStringLiteral("width")] = 0.6;
            row.parameters[QStringLiteral("height")] = 0.8;
            row.parameters[QStringLiteral("thickness")] = 0.2;
            row.parameters[QStringLiteral("offset")] = std::fmod(e.depth, 3.0);
            for (const auto& [kind, amount] : calculator.net_deduction_breakdown(e, row, QString::fromLatin1(kModes[m])))
                check(std::isfinite(amount) && amount > 0.0);
        }
        EarthworkPlanState state;
        state.in_focus = (i % 2) == 0;
        state.in_edit = (i % 3) == 0;
        state.slope_sides_shown = true;
        const EarthworkPlanDrawing drawing = earthwork_plan_drawing(e, calculator, state);
        for (const EarthworkPlanPath& path : drawing.paths) {
            check(std::isfinite(path.z) && std::isfinite(path.width));
            for (const PointList& part : path.parts) {
                for (const Point& p : part)
                    check(std::isfinite(p.x) && std::isfinite(p.y));
            }
        }
        const Json payload = earthwork_template_payload_from_measurement(e, QStringLiteral("m³"));
        check(payload.is_object());
        (void)payload.dump();
    }
    return 0;
}
