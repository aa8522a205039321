#pragma once
// How much of each measurement lies inside each phase outline: the one source of every per-phase
// quantity. Shares are recomputed on every call; callers that need them several times in one action
// compute them once and pass them on.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/phase_record.h"

#include <functional>
#include <optional>
#include <vector>

namespace kelvoran {

struct MeasurementShare
{
    int measurement_id = 0;
    // 0 to 1, the phase's boundary counting as inside.
    double share = 0.0;
};

struct PhaseShares
{
    int phase_id = 0;
    // Every measurement on the phase's page, in measurement order, zero shares included.
    std::vector<MeasurementShare> shares;
};

// Phases in list order; a phase without a usable outline, or without measurements on its page, has
// no entry.
using PhaseRatios = std::vector<PhaseShares>;

// The entry of a phase, or null.
const PhaseShares* phase_shares(const PhaseRatios& ratios, int phase_id);

// The phase's area: its outline made valid with every lobe kept (valid_polygon_shape); none under
// three points, for an empty or invalid result, or when building it fails.
std::optional<Shape> _phase_shape(const Phase& phase);

// What a wall's share needs beyond its points: the wall item's thickness in metres and the PDF's
// scale in scene units per metre (0 when unknown).
struct WallShareContext
{
    double thickness_m = 0.0;
    double scale = 0.0;
};

// The share of one measurement inside one phase shape, by the measurement's type (Wall, Area,
// Facade, Roof, Volume, Cutout, Linear, Count); 0 for a null shape, any other type, or a failure.
// A wall whose centre line runs just beside the outline is measured against the outline grown by
// max(3, half the wall's thickness) scene units.
double _phase_ratio_for_measurement(const Measurement& measurement, const std::optional<Shape>& shape,
                                    const WallShareContext& wall = {});

using ScaleLookup = std::function<double(const QString& pdf_key)>;

// The shares of every measurement on each phase's page, phases and measurements in list order.
PhaseRatios compute_phase_ratios(const std::vector<Phase>& phases,
                                 const std::vector<Measurement>& measurements, const std::vector<Item>& items,
                                 const ScaleLookup& scale_for_key);

} // namespace kelvoran
