#pragma once

#include "Pipeline/cRetryHandler.h"

namespace zolv::kel {

// Replays the pipeline after every error.
class cRetryHandlerAlways : public cRetryHandler
{
public:
    bool handle(cPipeline& pipeline) override;
};

} // namespace zolv::kel
