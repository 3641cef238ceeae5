// A gate that holds a fixed number of threads until the last of them has arrived, then lets them
// all go at once, so that their calls overlap.
//
// It waits on a mutex and a condition variable, which block in the operating system's own waits
// everywhere. std::latch is not used: on systems without a futex the C++ library's atomic waits go
// through a shared table of its own, in which a wake-up can be lost and a waiting thread then
// sleeps for good.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace testing_support {

class StartGate {
public:
    explicit StartGate(std::size_t threads) : toArrive_(threads) {}
    StartGate(const StartGate&) = delete;
    StartGate& operator=(const StartGate&) = delete;
    StartGate(StartGate&&) = delete;
    StartGate& operator=(StartGate&&) = delete;
    ~StartGate() = default;

    // Blocks until every thread the gate was made for has called this.
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (toArrive_ > 0) {
            --toArrive_;
        }
        if (toArrive_ == 0) {
            open_.notify_all();
            return;
        }
        open_.wait(lock, [this] { return toArrive_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    std::size_t toArrive_;
};

}  // namespace testing_support
