/*
 * Three answers to a pipeline failure: replay, halt, or replay the first time and halt afterwards.
 * True means a replay was attempted, not that it succeeded.
 */
#include "Pipeline/cRetryHandlerAlways.h"
#include "Pipeline/cRetryHandlerNever.h"
#include "Pipeline/cRetryHandlerOnce.h"

#include "Pipeline/cPipeline.h"

namespace zolv::kel {

bool cRetryHandlerAlways::handle(cPipeline& pipeline)
{
    pipeline.replay();
    return true;
}

bool cRetryHandlerNever::handle(cPipeline& pipeline)
{
    pipeline.halt();
    return false;
}

bool cRetryHandlerOnce::handle(cPipeline& pipeline)
{
    // Tests and marks the single retry in one step, so two calls cannot both replay.
    if (used.exchange(1) != 0) {
        pipeline.halt();
        return false;
    }
    pipeline.replay();
    return true;
}

} // namespace zolv::kel
