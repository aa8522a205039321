#pragma once
// One snapshot of the undo history (undo_history.h describes what it holds and how it comes back).
// The measurements, which a large take-off holds by the ten thousand and which one edit changes by
// one or a few, are kept as records in chunks shared with the snapshot taken before, so that a
// push copies only the chunks the edit touched instead of converting every record; everything
// else is a JSON map.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/models.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kelvoran {

class SharedMeasurements
{
public:
    static constexpr std::size_t kChunkSize = 256;

    SharedMeasurements() = default;
    // The records in chunks; a chunk equal to the one at the same place in `previous` is that
    // chunk, shared rather than copied.
    static SharedMeasurements of(const std::vector<Measurement>& records, const SharedMeasurements* previous);

    std::vector<Measurement> records() const;
    std::size_t size() const { return size_; }
    std::size_t chunk_count() const { return chunks_.size(); }
    // How many chunks this and other hold in common (the very same objects).
    std::size_t shared_chunks(const SharedMeasurements& other) const;

private:
    std::vector<std::shared_ptr<const std::vector<Measurement>>> chunks_;
    std::size_t size_ = 0;
};

struct UndoSnapshot
{
    // Everything but the measurements, under the keys undo_history.h lists.
    Json fields = Json::object();
    SharedMeasurements measurements;
};

using UndoHistory = std::vector<UndoSnapshot>;

} // namespace kelvoran
