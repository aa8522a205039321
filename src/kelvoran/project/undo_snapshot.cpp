/*
 * Splits the measurement list into fixed-size runs and reuses a run from the preceding snapshot
 * when nothing in it differs. Taking a snapshot goes through `of`, restoring goes through
 * `records`, and shared ownership keeps a run alive as long as one snapshot still points to it.
 */
#include "kelvoran/project/undo_snapshot.h"

#include <algorithm>

namespace kelvoran {

SharedMeasurements SharedMeasurements::of(const std::vector<Measurement>& records,
                                          const SharedMeasurements* previous)
{
    // Chunks are matched by position: with 600 records (256, 256 and 88), editing record 300
    // copies only the second chunk, but inserting a record at the front shifts the contents of all
    // three.
    SharedMeasurements out;
    out.size_ = records.size();
    out.chunks_.reserve((records.size() + kChunkSize - 1) / kChunkSize);
    for (std::size_t begin = 0; begin < records.size(); begin += kChunkSize) {
        const std::size_t end = std::min(records.size(), begin + kChunkSize);
        const std::size_t index = begin / kChunkSize;
        if (previous != nullptr && index < previous->chunks_.size()) {
            const auto& candidate = previous->chunks_[index];
            if (candidate->size() == end - begin &&
                std::equal(candidate->begin(), candidate->end(),
                           records.begin() + static_cast<std::ptrdiff_t>(begin))) {
                out.chunks_.push_back(candidate);
                continue;
            }
        }
        out.chunks_.push_back(std::make_shared<const std::vector<Measurement>>(
            records.begin() + static_cast<std::ptrdiff_t>(begin),
            records.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    return out;
}

std::vector<Measurement> SharedMeasurements::records() const
{
    std::vector<Measurement> out;
    out.reserve(size_);
    for (const auto& chunk : chunks_)
        out.insert(out.end(), chunk->begin(), chunk->end());
    return out;
}

// Compares pointers, not contents, so equal chunks that were copied separately do not count.
std::size_t SharedMeasurements::shared_chunks(const SharedMeasurements& other) const
{
    std::size_t shared = 0;
    for (std::size_t i = 0; i < chunks_.size() && i < other.chunks_.size(); ++i)
        shared += chunks_[i] == other.chunks_[i] ? 1 : 0;
    return shared;
}

} // namespace kelvoran
