#include "kelvoran/project/counted_store.h"

#include <atomic>

namespace kelvoran {

std::uint64_t next_store_generation()
{
    // Workers change their own copies of the stores too.
    static std::atomic<std::uint64_t> last = 0;
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace kelvoran
