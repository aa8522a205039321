#pragma once
// What the automatic tools that solve on a worker share on the window: the state a run started
// from, so that a result found meanwhile is dropped when the project or page moved on, and the
// refresh after a run changed the page's measurements.

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvoran::ui {

class KelvoranQt;

namespace auto_run {

struct RunStart
{
    explicit RunStart(const KelvoranQt& win);
    // False, with the matching status shown, when the run was cancelled or the project or page changed.
    bool may_apply(KelvoranQt& win, bool cancelled, const QString& cancelled_status, const QString& changed_status) const;

    std::optional<QString> pdf;
    int page = 0;
    std::uint64_t generation = 0;
    std::size_t measurement_count = 0;
};

// Values recomputed, the item list and the plan graphics rebuilt with the new measurements
// selected, summaries refreshed and an autosave requested.
void refresh_after_run(KelvoranQt& win, const std::vector<int>& created_ids);

} // namespace auto_run

} // namespace kelvoran::ui
