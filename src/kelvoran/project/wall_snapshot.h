#pragma once
#include "kelvoran/project/measurement_record.h"
// The net face of a wall's area snapshot (a finish layer's): the stored net is the snapshot's own
// whenever it is not 0, and also when it is 0 with openings deducted, for openings that cover the
// whole face leave nothing. A snapshot that deducted nothing and holds a net of 0 (the files write
// 0 where a snapshot has no net) counts its gross.

namespace kelvoran {

// Whether the measurement's stored net is a value of its snapshot (see above).
bool has_snapshot_net(const Measurement& measurement);

// The stored net (not below 0) when it is the snapshot's own, else the gross given.
double snapshot_net_area(const Measurement& measurement, double gross);

} // namespace kelvoran
