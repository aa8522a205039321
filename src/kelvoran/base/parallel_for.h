#pragma once
// Spreading independent pieces of one long step (converting the records of a large file, decoding
// its PDFs) over the cores for the time of that step. The threads are the step's own: nothing is
// left running when it returns.

#include <cstddef>
#include <functional>

namespace kelvoran {

// Calls body(i) for every i in [0, count) on up to max_threads threads (the calling one among them),
// each taking the next index as it finishes the last, and returns when all have run. The first
// exception a call throws is thrown again here once every thread is done; the indices not yet taken
// then are skipped. With one thread, or count below 2, everything runs on the calling thread.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body,
                  std::size_t max_threads = 0);

// The threads parallel_for uses by default: the cores, at most eight.
std::size_t parallel_threads();

} // namespace kelvoran
