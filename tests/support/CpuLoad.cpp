/*
 * Takes a machine-wide file lock, then starts the busy loops; they are stopped before the lock is
 * released, so two loads never overlap.
 */
#include "CpuLoad.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace kel::test {

CpuLoad::CpuLoad() : lock(::open("/tmp/kel-test-cpu-load.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666))
{
    if (lock >= 0)
        ::flock(lock, LOCK_EX);
    // The core count may be reported as 0; the minimum of 2 guarantees one loop.
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i + 1 < cores; ++i)
        loops.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{"sh", "-c", "while :; do :; done"}));
}

CpuLoad::~CpuLoad()
{
    loops.clear();
    if (lock >= 0)
        ::close(lock); // and with it the lock
}

} // namespace kel::test
