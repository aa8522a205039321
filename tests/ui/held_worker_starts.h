#pragma once
// Widget tests hold a worker step at its start, through the hook the step runs there first, until
// they release it (at the latest when the holder goes away), counting the steps that started.

#include <QSemaphore>

#include <atomic>
#include <functional>

namespace kelvoran::testing {

class HeldWorkerStarts
{
public:
    explicit HeldWorkerStarts(std::function<void()>& hook)
        : hook_(hook)
    {
        hook_ = [this] {
            ++started;
            gate_.acquire();
        };
    }
    ~HeldWorkerStarts()
    {
        hook_ = nullptr;
        release();
    }
    HeldWorkerStarts(const HeldWorkerStarts&) = delete;
    HeldWorkerStarts& operator=(const HeldWorkerStarts&) = delete;
    void release() { gate_.release(16); }

    std::atomic<int> started{0};

private:
    std::function<void()>& hook_;
    QSemaphore gate_;
};

} // namespace kelvoran::testing
