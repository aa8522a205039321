#include "kelvoran/walls/neighbour_search.h"

#include "kelvoran/base/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvoran::walls {
namespace {
thread_local bool plain_search = false;
// Set while a for_each_index body runs: an at_once inside one runs on its own thread, so that
// nested work does not multiply the threads.
thread_local bool spread = false;

// Threads kept for the loops: one run of the walls makes dozens of them, many of a few short
// bodies, and starting threads anew for each (every one with a GEOS context of its own to make and
// drop) cost as much as the bodies. A loop inside a body is offered to the kept threads too, so
// that a few large bodies (the tiles of a small floor) do not leave the other cores idle; the
// threads never outnumber the cores however deep the loops nest. A caller works on its own loop
// and then waits only for the bodies of it already begun, which never wait on the caller.
class KeptThreads
{
public:
    static KeptThreads& get()
    {
        // Never destroyed: the threads wait on it until the program ends.
        static KeptThreads* const kept = new KeptThreads(parallel_threads() - 1);
        return *kept;
    }

    bool have_threads() const { return workers_ > 0; }

    // Calls body(i) for every i in [0, count) on the calling thread and whichever kept threads are
    // free; the first exception a body throws is thrown again here once the loop is done.
    void run(std::size_t count, const std::function<void(std::size_t)>& body)
    {
        Loop loop{&body, count};
        {
            const std::lock_guard lock(mutex_);
            open_.push_back(&loop);
        }
        wake_.notify_all();
        work(loop);
        {
            std::unique_lock lock(mutex_);
            close(&loop);
            done_.wait(lock, [&loop] { return loop.helpers == 0; });
        }
        if (loop.failure)
            std::rethrow_exception(loop.failure);
    }

private:
    struct Loop
    {
        const std::function<void(std::size_t)>* body;
        std::size_t count;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::mutex failure_mutex;
        std::exception_ptr failure;
        // Kept threads working on it; guarded by the pool's mutex.
        std::size_t helpers = 0;
    };

    explicit KeptThreads(std::size_t wanted)
    {
        for (std::size_t t = 0; t < wanted; ++t) {
            try {
                std::thread([this] { help(); }).detach();
                ++workers_;
            } catch (const std::system_error&) {
                // No more threads to be had: those started and the callers do the work.
                break;
            }
        }
    }

    static bool exhausted(const Loop& loop)
    {
        return loop.failed.load(std::memory_order_relaxed) ||
               loop.next.load(std::memory_order_relaxed) >= loop.count;
    }

    static void work(Loop& loop)
    {
        while (!loop.failed.load(std::memory_order_relaxed)) {
            const std::size_t i = loop.next.fetch_add(1, std::memory_order_relaxed);
            if (i >= loop.count)
                return;
            try {
                (*loop.body)(i);
            } catch (...) {
                const std::lock_guard lock(loop.failure_mutex);
                if (!loop.failure)
                    loop.failure = std::current_exception();
                loop.failed = true;
            }
        }
    }

    // Takes the loop off the open ones; the mutex is held.
    void close(Loop* loop)
    {
        const auto it = std::find(open_.begin(), open_.end(), loop);
        if (it != open_.end())
            open_.erase(it);
    }

    // The newest open loop first: it is the innermost, which the bodies of the older ones wait on.
    void help()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !open_.empty(); });
            Loop* const loop = open_.back();
            if (exhausted(*loop)) {
                close(loop);
                continue;
            }
            ++loop->helpers;
            lock.unlock();
            work(*loop);
            lock.lock();
            if (--loop->helpers == 0)
                done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<Loop*> open_;
    std::size_t workers_ = 0;
};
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
    const bool plain = plain_search;
    const std::function<void(std::size_t)> spread_body = [plain, &body](std::size_t i) {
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
    };
    if (count < 2 || !KeptThreads::get().have_threads()) {
        for (std::size_t i = 0; i < count; ++i)
            spread_body(i);
        return;
    }
    KeptThreads::get().run(count, spread_body);
}

void for_each_index_after(const std::vector<std::vector<std::size_t>>& waits,
                          const std::function<void(std::size_t)>& body)
{
    std::vector<std::atomic<bool>> done(waits.size());
    for_each_index(waits.size(), [&](std::size_t i) {
        // Done even when the body throws, so that none waits on it for ever.
        struct Done
        {
            std::atomic<bool>& flag;
            ~Done()
            {
                flag = true;
                flag.notify_all();
            }
        } mark{done[i]};
        for (const std::size_t j : waits[i])
            done[j].wait(false);
        body(i);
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
