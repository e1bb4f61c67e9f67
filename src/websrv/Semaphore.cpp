/*
 * A mutex guards the count: wait sleeps while it is zero, then takes one; post adds one and
 * notifies.
 */
#include "websrv/Semaphore.h"

Semaphore::Semaphore(std::int32_t initialCount)
    : count(initialCount)
{
}

void Semaphore::wait()
{
    std::unique_lock lock(mutex);
    while (count == 0) {
        waiting = true;
        condition.wait(lock);
        waiting = false;
    }
    --count;
}

void Semaphore::post()
{
    std::lock_guard lock(mutex);
    ++count;
    if (waiting)
        condition.notify_one();
}
