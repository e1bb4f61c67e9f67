#pragma once

#include "ChildProcess.h"

#include <memory>
#include <vector>

namespace kel::test {

// Every core but one kept busy by shell loops (processes of their own, so
// they end with this object whatever happens to the test): some faults only
// show when the pipelines' threads have to wait for a core. One load at a
// time on the machine: a second waits for the first to end, so that tests
// run side by side do not stack their loads beyond what any one asks for.
class CpuLoad {
public:
    CpuLoad();
    ~CpuLoad();
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    int lock = -1;
    std::vector<std::unique_ptr<ChildProcess>> loops;
};

} // namespace kel::test
