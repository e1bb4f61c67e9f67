#pragma once

#include "Pipeline/cCaptureAndStreamingPipelineBase.h"
#include "Streaming/cStreamingCfg.h"
#include "Wait.h"

#include <memory>
#include <string>

namespace zolv::kel::test {

using ::kel::test::waitUntil;

// The assembly with its inner state opened for inspection. A streaming
// policy other than the installed one can be given.
class cAssemblyPipeline : public cCaptureAndStreamingPipelineBase
{
public:
    explicit cAssemblyPipeline(std::shared_ptr<cRetryHandler> streamingPolicy = nullptr)
    {
        if (streamingPolicy)
            streamingRetryHandler = std::move(streamingPolicy);
    }
    ~cAssemblyPipeline() override { stopThread(); }

    int32_t getStreamingCondition() override { return streamingCondition; }

    std::string description() const
    {
        std::string text;
        assembleDescription(text);
        return text;
    }
    cGstPtr<GstElement> element() const { return elementRef(); }
    cGstPtr<GstElement> child(const char* name) const
    {
        auto bin = elementRef();
        return cGstPtr<GstElement>(bin ? gst_bin_get_by_name(GST_BIN(bin.get()), name) : nullptr);
    }
    std::shared_ptr<cEncodingAudioCfg> audioEncoding() const { return audioEncodingCfg; }
    bool streamingHasFailed() const { return streamingFailed; }
    bool sourceHasFailed() const { return sourceFailed; }
};

// An output naming an element no plug-in provides: its launch text does not
// parse.
class cMissingElementOutput : public cStreamingCfg
{
public:
    cMissingElementOutput() : cStreamingCfg("fake", cElementInfo::kindIdentity) {}
    std::string description() const override { return "kel-no-such-element name=streaming-out-element"; }
};

} // namespace zolv::kel::test
