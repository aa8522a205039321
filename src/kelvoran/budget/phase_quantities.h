#pragma once
// The quantity of one measurement inside one phase, with walls net of only those linked openings
// that sit on the wall's part inside the phase, and the statistics of the openings linked to a
// wall or facade, whole or inside a phase. The phase budget, the budget notes and the budget
// contexts of sub-components read these.
//
// A view over one quantity engine: phase outlines are made valid once per page, and the share of a
// measurement in an outline and where an opening stands on its wall are computed once, on first
// use, so a budget pass over every wall does not repeat the geometry. Nothing of the project is changed. Every result is finite.

#include "kelvoran/geometry/geometry_utils.h"
#include "kelvoran/phases/phase_ratios.h"
#include "kelvoran/quantities/quantity_engine.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kelvoran {

MeasurementRatios measurement_ratios(const PhaseShares& shares);

// A share as the phase quantities read it: limited to 0 to 1, 0 when missing or not a number.
double share_in(const MeasurementRatios& ratios, int measurement_id);

class PhaseQuantities
{
public:
    explicit PhaseQuantities(const QuantityEngine& engine);
    PhaseQuantities(const PhaseQuantities&) = delete;
    PhaseQuantities& operator=(const PhaseQuantities&) = delete;

    const QuantityEngine& engine() const noexcept { return engine_; }

    // The measurement's quantity inside the phase in metric units: walls by their face area (net
    // of the openings on the phase's part when the item counts walls net, as a volume when its unit
    // is one); anything else, and any failure, its effective value times the share.
    double _phase_effective_measurement_value(const Measurement& measurement, double share,
                                              const MeasurementRatios& shares) const;

    // The openings linked to the wall that count inside the phase, and their area times their share.
    OpeningSummary _phase_linked_opening_stats_for_wall(int wall_id, const MeasurementRatios& shares) const;
    double _phase_linked_opening_area_for_wall(int wall_id, const MeasurementRatios& shares) const;

    // Whether the opening sits on a part of the wall that lies inside a phase. The stored link
    // decides which wall an opening belongs to, so its reference point is projected onto the wall
    // line at any distance: a door drawn on the face of a thick wall counts like one on its centre
    // line. A test that cannot be made (a wall without length, an opening without points) says yes.
    bool _opening_on_phase_wall_segment(const Measurement& wall, const Measurement& opening,
                                        const MeasurementRatios& shares) const;

    // All openings linked to a measurement: area from the engine (0 for a parent that excludes its
    // links), count of the linked openings.
    OpeningSummary _linked_opening_stats(int measurement_id) const;
    // The same inside a phase.
    OpeningSummary _linked_opening_stats_for_phase(int measurement_id, const MeasurementRatios& shares) const;

    // The wall's band in scene units (opening_wall_band), the one its openings are linked in: its
    // footprint width, 0.15 m without one, at its PDF's scale but at least 2, or 8 without a scale.
    double wall_tolerance(const Measurement& wall) const;

    // How many phase outlines were made valid (each once).
    int outlines_built() const noexcept { return outlines_built_; }

private:
    struct Outline
    {
        int phase_index = 0;
        Shape shape;
        // Every ring of every part, for distances to the outline.
        std::vector<PointList> rings;
    };
    // Where an opening stands on its wall: `regardless` when the test cannot be made (it then says
    // yes in every phase), else the projection of its reference point onto the wall line and the
    // wall's band, and once tested whether the wall's part inside the phases passes there.
    struct OpeningOnWall
    {
        bool regardless = false;
        bool tested = false;
        bool on_part = false;
        Point projection;
        double tolerance = 0.0;
    };
    const std::vector<Outline>& outlines_on_page(const QString& pdf_path, int page_index) const;
    double share_in_outline(const Outline& outline, const Measurement& measurement) const;
    OpeningOnWall place_on_wall(const Measurement& wall, const Measurement& opening) const;
    bool on_phase_part(const Measurement& wall, const Measurement& opening, const OpeningOnWall& placed) const;

    const QuantityEngine& engine_;
    mutable std::map<std::pair<QString, int>, std::vector<Outline>> outlines_;
    mutable std::unordered_map<std::uint64_t, double> shares_;
    // By wall id and opening id, as the shares are.
    mutable std::unordered_map<std::uint64_t, OpeningOnWall> on_wall_;
    mutable int outlines_built_ = 0;
};

} // namespace kelvoran
