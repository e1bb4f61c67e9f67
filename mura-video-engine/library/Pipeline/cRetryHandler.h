#pragma once

namespace zolv::kel {

class cPipeline;

// What a pipeline does about an error of its capture or streaming element.
// Runs on the pipeline thread; true means the error is handled and the bus
// loop goes on.
class cRetryHandler
{
public:
    virtual ~cRetryHandler() = default;
    virtual bool handle(cPipeline& pipeline) = 0;
};

} // namespace zolv::kel
