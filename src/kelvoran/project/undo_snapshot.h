#pragma once
// One snapshot of the undo history (undo_history.h describes what it holds and how it comes back).
// The measurements and the earthworks (height marks among them), which a large take-off holds by
// the ten thousand and which one edit changes by one or a few, and the items, which it holds by the
// thousand, are kept as records in chunks shared
// with the snapshot taken before, so that a push copies only the chunks the edit touched instead of
// converting every record, and dropping the oldest snapshot frees only what no other one holds;
// everything else is a JSON map.

#include "kelvoran/base/json_io.h"
#include "kelvoran/project/earthwork_record.h"
#include "kelvoran/project/item_record.h"
#include "kelvoran/project/measurement_record.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kelvoran {

// Records in chunks; a chunk the same as the one at the same place in the snapshot before is that
// chunk, shared rather than copied. Same means equal, and for items also the same identity, so
// that a restore hands every item back the identity it had.
template <class Record> class SharedRecords
{
public:
    static constexpr std::size_t kChunkSize = 256;

    SharedRecords() = default;
    static SharedRecords of(const std::vector<Record>& records, const SharedRecords* previous)
    {
        SharedRecords out;
        out.size_ = records.size();
        out.chunks_.reserve((records.size() + kChunkSize - 1) / kChunkSize);
        for (std::size_t begin = 0; begin < records.size(); begin += kChunkSize) {
            const std::size_t end = std::min(records.size(), begin + kChunkSize);
            const auto first = records.begin() + static_cast<std::ptrdiff_t>(begin);
            const auto last = records.begin() + static_cast<std::ptrdiff_t>(end);
            const std::size_t index = begin / kChunkSize;
            if (previous != nullptr && index < previous->chunks_.size()) {
                const auto& candidate = previous->chunks_[index];
                if (candidate->size() == end - begin &&
                    std::equal(candidate->begin(), candidate->end(), first, same)) {
                    out.chunks_.push_back(candidate);
                    continue;
                }
            }
            out.chunks_.push_back(std::make_shared<const std::vector<Record>>(first, last));
        }
        return out;
    }

    std::vector<Record> records() const
    {
        std::vector<Record> out;
        out.reserve(size_);
        for (const auto& chunk : chunks_)
            out.insert(out.end(), chunk->begin(), chunk->end());
        return out;
    }
    std::size_t size() const { return size_; }
    std::size_t chunk_count() const { return chunks_.size(); }
    // How many chunks this and other hold in common (the very same objects).
    std::size_t shared_chunks(const SharedRecords& other) const
    {
        std::size_t shared = 0;
        for (std::size_t i = 0; i < chunks_.size() && i < other.chunks_.size(); ++i)
            shared += chunks_[i] == other.chunks_[i] ? 1 : 0;
        return shared;
    }

private:
    static bool same(const Record& a, const Record& b)
    {
        if constexpr (std::is_same_v<Record, Item>)
            return a.uid() == b.uid() && a == b;
        else
            return a == b;
    }

    std::vector<std::shared_ptr<const std::vector<Record>>> chunks_;
    std::size_t size_ = 0;
};

using SharedMeasurements = SharedRecords<Measurement>;
using SharedItems = SharedRecords<Item>;
using SharedEarthworks = SharedRecords<EarthworkMeasurement>;

struct UndoSnapshot
{
    // Everything but the items, the measurements and the earthworks, under the keys undo_history.h
    // lists.
    Json fields = Json::object();
    SharedItems items;
    SharedMeasurements measurements;
    SharedEarthworks earthworks;
};

using UndoHistory = std::vector<UndoSnapshot>;

struct BudgetUndoSnapshot
{
    std::shared_ptr<const std::map<int, Json>> budget_overrides;
    std::shared_ptr<const std::map<std::tuple<QString, QString, QString>, Json>> budget_unmapped_overrides;
    std::shared_ptr<const std::vector<Json>> manual_rows;
    std::shared_ptr<const std::map<QString, Json>> budget_code_overrides;
    std::shared_ptr<const std::map<QStringList, Json>> budget_manual_values;
    std::shared_ptr<const std::map<QString, Json>> budget_manual_units_by_code;
    // Each store's count of changes when it was taken (CountedStore), in the order above: a store
    // whose count is the same now is the one held here.
    std::uint64_t budget_overrides_generation = 0;
    std::uint64_t budget_unmapped_overrides_generation = 0;
    std::uint64_t manual_rows_generation = 0;
    std::uint64_t budget_code_overrides_generation = 0;
    std::uint64_t budget_manual_values_generation = 0;
    std::uint64_t budget_manual_units_by_code_generation = 0;
};

} // namespace kelvoran
