#pragma once
// The edits the quantity engine makes to the project: the stored value of every measurement
// rewritten from its geometry, and the area snapshots of finish-layer walls (gross, opening
// deduction, net and their note), which depend on the source wall's height and the openings near
// each part. A summary refresh pass holds the opening caches for its length through QuantityPass.

#include "kelvoran/quantities/quantity_cache.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kelvoran {

struct ProjectState;

// The caches of one summary refresh pass: made at its start, removed when it ends in every case.
class QuantityPass
{
public:
    QuantityPass(const ProjectState& state, QuantityCache& cache);
    ~QuantityPass();
    QuantityPass(const QuantityPass&) = delete;
    QuantityPass& operator=(const QuantityPass&) = delete;

private:
    QuantityCache& cache_;
};

bool is_finish_layer_measurement(const ProjectState& state, const Measurement& measurement);
// A measurement has a snapshot when it names a source wall, holds a note or stored areas above 0.
bool has_finish_layer_snapshot(const Measurement& measurement);

// The opening count a snapshot note names ("Deducted openings: 2 pcs, ...", any case, a decimal
// comma allowed); none when the note names none. The budget reads its deduction comment the same way.
std::optional<double> finish_note_opening_count(const QString& note);

// Rewrites the snapshot of the measurement at that position in place; nothing for a measurement
// that is no finish-layer wall or, without force, has no snapshot. Without detect_openings the
// stored deduction stays (capped at the gross) and the note keeps the count it named.
void refresh_finish_layer_snapshot_area(ProjectState& state, QuantityCache& cache, std::size_t position,
                                        bool force = false, bool detect_openings = true);

// Forced refresh with opening detection of every finish-layer wall (on the PDF and page when given)
// whose source wall is one of source_ids (all of them when none or an empty set is given); the
// number refreshed, and their positions in `refreshed` when given. The openings changed, so the
// pass's opening cache goes.
int refresh_finish_layer_snapshots(ProjectState& state, QuantityCache& cache,
                                   const std::optional<std::set<int>>& source_ids = std::nullopt,
                                   const std::optional<QString>& pdf_key = std::nullopt,
                                   std::optional<int> page_index = std::nullopt,
                                   std::vector<std::size_t>* refreshed = nullptr);

// Every measurement's stored value from its geometry, in list order (see the table of the summary
// refresh): areas, roofs, volumes, walls (finish layers refreshed first), lines, cut-outs with a
// scale and openings; facades and plain counts keep theirs. No stored value becomes NaN or infinite.
void recompute_measurements_values(ProjectState& state, QuantityCache& cache);

} // namespace kelvoran
