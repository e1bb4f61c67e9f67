#pragma once

#include "Pipeline/cRetryHandler.h"

#include <atomic>
#include <cstdint>

namespace zolv::kel {

// Replays the pipeline after its first error and halts it at the next.
class cRetryHandlerOnce : public cRetryHandler
{
public:
    bool handle(cPipeline& pipeline) override;

private:
    std::atomic<int32_t> used{0};
};

} // namespace zolv::kel
