#pragma once

#include "Pipeline/cRetryHandler.h"

namespace zolv::kel {

// Halts the pipeline at the first error.
class cRetryHandlerNever : public cRetryHandler
{
public:
    bool handle(cPipeline& pipeline) override;
};

} // namespace zolv::kel
