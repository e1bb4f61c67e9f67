#pragma once

#include "Pipeline/cPipelineBuilder.h"

#include <cstdint>

namespace zolv::kel {

// Fills in a capture of one desktop window and the default H.264 encoding.
// Here option switches the cursor on when not 0, captured through the
// default capture interface.
class cWindowCaptureAndStreamingPipelineBuilder : public cPipelineBuilder
{
public:
    cWindowCaptureAndStreamingPipelineBuilder(int64_t windowHandle, int32_t option);

    bool makeVideoCaptureSrc(std::shared_ptr<cCaptureVideoSrc>& source) override;
    bool makeVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg>& encoding) override;

    // The builder's own video stages with the given audio and output.
    std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> buildWithAudio(std::shared_ptr<cCaptureAudioSrc> audioSource,
        std::shared_ptr<cEncodingAudioCfg> audioEncoding, std::shared_ptr<cStreamingCfg> streaming);

protected:
    int64_t windowHandle;
    int32_t option;
};

} // namespace zolv::kel
