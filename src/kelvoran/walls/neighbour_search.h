#pragma once
// The indexes of the wall passes (room grid, point grid, offset-sorted edges, accepted footprints)
// only shorten the list of neighbours a pass looks at; they never decide an outcome. With the plain
// search switched on, every index answers each query with every entry in list order, which is what
// the passes did before they were indexed; the closing without a Gross Area then also grows the
// rooms' union whole and cuts each wall piece by the whole union rather than by the blocks near it,
// cut to the piece's box. The tests run both and compare the walls.

#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

namespace kelvoran::walls {

// True while a PlainNeighbourSearch lives on this thread.
bool plain_neighbour_search();

class PlainNeighbourSearch
{
public:
    PlainNeighbourSearch();
    ~PlainNeighbourSearch();
    PlainNeighbourSearch(const PlainNeighbourSearch&) = delete;
    PlainNeighbourSearch& operator=(const PlainNeighbourSearch&) = delete;

private:
    bool previous_;
};

// Calls body(i) for every i in [0, count) spread over the cores (threads kept for these loops, also
// for a loop inside a body), each thread searching as plainly as the calling one. The bodies must be
// independent of each other: each writes only its own slot, so that the results, gathered in index
// order, are those of one loop.
void for_each_index(std::size_t count, const std::function<void(std::size_t)>& body);

// The items of such slots, slot after slot, moved to the end of `out`.
template <typename T>
void gather_into(std::vector<std::vector<T>>& slots, std::vector<T>& out)
{
    for (std::vector<T>& slot : slots)
        out.insert(out.end(), std::make_move_iterator(slot.begin()), std::make_move_iterator(slot.end()));
}

// The same into a list of their own.
template <typename T>
std::vector<T> gathered(std::vector<std::vector<T>>& slots)
{
    std::vector<T> out;
    gather_into(slots, out);
    return out;
}

// As for_each_index over [0, waits.size()), each body(i) begun only once the bodies of the indexes
// waits[i], all below i, are done (or have thrown): body(i) may read what they wrote. The bodies
// are taken up in order, so that none waits on one not begun.
void for_each_index_after(const std::vector<std::vector<std::size_t>>& waits,
                          const std::function<void(std::size_t)>& body);

// Runs `here` on the calling thread while `beside` runs on a thread of its own, searching as plainly
// as the calling one, and returns when both are done; the first exception either throws is thrown
// again here. Inside a for_each_index, or when no thread can be had, one after the other. The two
// must not write what the other reads.
void at_once(const std::function<void()>& here, const std::function<void()>& beside);

} // namespace kelvoran::walls
