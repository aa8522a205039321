#pragma once
// The measured quantities one sub-component is computed from, for one measurement or a whole item.
// Four values are always there; the others may be absent, and an absent value is not a zero: the
// calculator falls back for an absent one and uses a present zero as zero. Metric units throughout
// (m, m², m³, pieces, degrees).

#include "kelvoran/project/record_values.h"

#include <QString>

#include <optional>
#include <unordered_map>

namespace kelvoran {

// Measurement id to its share (0 to 1) inside one phase.
using MeasurementRatios = std::unordered_map<int, double>;

struct MeasurementContext
{
    double wall_area = 0.0;
    double wall_length = 0.0;
    double volume = 0.0;
    double count = 0.0;
    std::optional<double> wall_area_gross;
    std::optional<double> wall_area_net;
    std::optional<double> parent_qty;
    std::optional<double> item_qty;
    std::optional<double> projection_qty;
    std::optional<double> plan_area;
    std::optional<double> plan_length;
    std::optional<double> masonry_fp;
    std::optional<double> lightwall_fp;
    std::optional<double> pitch_deg;
    std::optional<QString> item_type;
    std::optional<QString> source_type;
    // The measurement a single-measurement context was built from; a reference into the project,
    // valid while the measurement list is not changed.
    const Measurement* source_measurement = nullptr;
    std::optional<double> facade_area_net_cutouts;
    std::optional<double> facade_opening_area;

    // The item type, else the source type, else empty.
    QString type_text() const
    {
        if (item_type)
            return *item_type;
        return source_type.value_or(QString());
    }
};

} // namespace kelvoran
