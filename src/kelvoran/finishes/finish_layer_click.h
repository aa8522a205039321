#pragma once
// One click of the Finish Layer tool decided on the take-off state: the source wall, its footprint,
// height and offset, the finish parts (along the clicked room, else the whole clicked segment with
// joined corners, cut by crossing walls) and each part's area snapshot, or the reason the click is
// refused. The window pushes the undo step and stores the parts.

#include "kelvoran/finishes/finish_click.h"
#include "kelvoran/quantities/quantity_cache.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvoran {
struct ProjectState;
}

namespace kelvoran::finishes {

// The settings the tool's prompts fixed for its run.
struct FinishToolSettings
{
    bool net_basis = false;
    // Metres; none: half the source footprint / the source wall's height.
    std::optional<double> custom_offset_m;
    std::optional<double> custom_height_m;
};

enum class ClickRefusal {
    None,
    NoScale,
    NoSource,
    NoFootprint,
    NoHeight,
    NoOffset,
    NoOffsetSegment,
    FullyCovered,
    NoLength,
};

// The status text of a refused click ("" for None).
QString click_refusal_status(ClickRefusal refusal);

struct FinishClickResult
{
    ClickRefusal refusal = ClickRefusal::None;
    std::size_t source_index = 0;
    // The effective source item's name and the height of every part, metres.
    QString source_name;
    double height_m = 0.0;
    // New Wall measurements without id and item index: points, PDF and page of the source, the
    // snapshot fields, exclude_opening_links and offset_source_mid set.
    std::vector<Measurement> parts;
    // Net (net basis) or gross, summed over the parts, m².
    double created_area_m2 = 0.0;
};

// The snapshot note of a new part: the deducted openings and the height under the net basis when
// both the deduction and the count are above 0, else empty.
QString new_part_note(bool net_basis, int opening_count, double deducted_m2, double height_m,
                      const QString& unit_system);

FinishClickResult finish_layer_click(const ProjectState& state, QuantityCache& cache, const Point& side_point,
                                     const FinishToolSettings& settings);

// "Finish layer: created {part_txt} from {name}, {area}. ..." for a click that created parts.
QString click_created_status(const FinishClickResult& result, const QString& unit_system);

} // namespace kelvoran::finishes
