/*
 * Decides between a wall's stored net area and the gross area its caller supplies.
 */
#include "kelvoran/project/wall_snapshot.h"
#include "kelvoran/project/measurement_record.h"

#include <algorithm>
#include <cmath>

namespace kelvoran {

bool has_snapshot_net(const Measurement& measurement)
{
    const double net = measurement.manual_wall_net_area;
    if (!std::isfinite(net))
        return false;
    const double deducted = measurement.manual_wall_opening_deduction;
    // A negative net also counts as stored, and snapshot_net_area then raises it to 0.
    return net != 0.0 || (std::isfinite(deducted) && deducted > 0.0);
}

double snapshot_net_area(const Measurement& measurement, double gross)
{
    return has_snapshot_net(measurement) ? std::max(0.0, measurement.manual_wall_net_area) : gross;
}

} // namespace kelvoran
