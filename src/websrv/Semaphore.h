#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A counting semaphore for one waiting thread at a time.
class Semaphore {
public:
    explicit Semaphore(std::int32_t initialCount = 0);

    void wait();
    void post();

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::int32_t count;
    bool waiting = false;
};
