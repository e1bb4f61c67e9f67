#pragma once

#include "Pipeline/cWindowCaptureAndStreamingPipelineBuilder.h"

namespace zolv::kel {

// Fills in a capture of one desktop window through the capture interface
// given as option, JPEG stills and the application sink: a pipeline that
// hands out one picture of the window.
class cWindowCaptureAndSnapshotPipelineBuilder : public cWindowCaptureAndStreamingPipelineBuilder
{
public:
    using cWindowCaptureAndStreamingPipelineBuilder::cWindowCaptureAndStreamingPipelineBuilder;

    bool makeVideoCaptureSrc(std::shared_ptr<cCaptureVideoSrc>& source) override;
    bool makeVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg>& encoding) override;
    bool makeStreamingCfg(std::shared_ptr<cStreamingCfg>& streaming) override;
};

} // namespace zolv::kel
