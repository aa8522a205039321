#include "kelvoran/walls/neighbour_search.h"

#include "kelvoran/base/parallel_for.h"

#include <exception>
#include <system_error>
#include <thread>

namespace kelvoran::walls {
namespace {
thread_local bool plain_search = false;
// Set on the threads of a for_each_index: a loop inside one runs on its own thread, so that nested
// loops do not multiply the threads.
thread_local bool spread = false;
} // namespace

bool plain_neighbour_search()
{
    return plain_search;
}

PlainNeighbourSearch::PlainNeighbourSearch()
    : previous_(plain_search)
{
    plain_search = true;
}

PlainNeighbourSearch::~PlainNeighbourSearch()
{
    plain_search = previous_;
}

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& body)
{
    if (spread) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    const bool plain = plain_search;
    parallel_for(count, [plain, &body](std::size_t i) {
        const bool outer = spread;
        spread = true;
        struct Restore
        {
            bool value;
            ~Restore() { spread = value; }
        } restore{outer};
        if (plain && !plain_search) {
            const PlainNeighbourSearch every_pair;
            body(i);
        } else {
            body(i);
        }
    });
}

void at_once(const std::function<void()>& here, const std::function<void()>& beside)
{
    if (spread) {
        here();
        beside();
        return;
    }
    const bool plain = plain_search;
    std::exception_ptr failure;
    std::thread side;
    try {
        side = std::thread([plain, &beside, &failure] {
            try {
                if (plain) {
                    const PlainNeighbourSearch every_pair;
                    beside();
                } else {
                    beside();
                }
            } catch (...) {
                failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        here();
        beside();
        return;
    }
    try {
        here();
    } catch (...) {
        side.join();
        throw;
    }
    side.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kelvoran::walls
