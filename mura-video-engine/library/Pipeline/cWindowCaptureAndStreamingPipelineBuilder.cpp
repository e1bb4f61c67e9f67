/*
 * Supplies a window source and an H.264 encoding where the caller gives none, and keeps a stage
 * that is already set. The window handle and option stay in the builder from construction until
 * makeVideoCaptureSrc reads them.
 */
#include "Pipeline/cWindowCaptureAndStreamingPipelineBuilder.h"

#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"
#include "Encoding/cEncodingVideoH264Cfg.h"

#include <utility>

namespace zolv::kel {

cWindowCaptureAndStreamingPipelineBuilder::cWindowCaptureAndStreamingPipelineBuilder(
    int64_t handle, int32_t builderOption)
    : windowHandle(handle), option(builderOption)
{
}

bool cWindowCaptureAndStreamingPipelineBuilder::makeVideoCaptureSrc(std::shared_ptr<cCaptureVideoSrc>& source)
{
    // An option of 2 or -1 counts the same as 1 here.
    if (!source)
        source = createWindowCaptureSource(windowHandle, option != 0, cCaptureVideoWindowCaptureWinSrc::captureApiWgc);
    return true;
}

bool cWindowCaptureAndStreamingPipelineBuilder::makeVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg>& encoding)
{
    if (!encoding)
        encoding = std::make_shared<cEncodingVideoH264Cfg>();
    return true;
}

std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> cWindowCaptureAndStreamingPipelineBuilder::buildWithAudio(
    std::shared_ptr<cCaptureAudioSrc> audioSource, std::shared_ptr<cEncodingAudioCfg> audioEncoding,
    std::shared_ptr<cStreamingCfg> streaming)
{
    // The two nulls are the empty video stages that the make methods above fill.
    return build(nullptr, nullptr, std::move(audioSource), std::move(audioEncoding), std::move(streaming));
}

} // namespace zolv::kel
