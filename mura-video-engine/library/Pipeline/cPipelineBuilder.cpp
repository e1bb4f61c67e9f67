/*
 * Turns up to five given stages into a built pipeline. The make hooks receive the stage pointers
 * by reference and can fill them in, video first, then audio, then streaming; whatever they leave
 * goes into a new pipeline. The base hooks change nothing and return true, and an override that
 * returns false cuts the remaining hooks short but not the assembly.
 */
#include "Pipeline/cPipelineBuilder.h"

#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"

#include <utility>

namespace zolv::kel {

cPipelineBuilder::~cPipelineBuilder() = default;

bool cPipelineBuilder::makeVideoParts(
    std::shared_ptr<cCaptureVideoSrc>& source, std::shared_ptr<cEncodingVideoCfg>& encoding)
{
    // A false from the source hook skips the encoding hook, and through build also the audio and
    // streaming hooks.
    return makeVideoCaptureSrc(source) && makeVideoEncodingCfg(encoding);
}

bool cPipelineBuilder::makeVideoCaptureSrc(std::shared_ptr<cCaptureVideoSrc>&) { return true; }

bool cPipelineBuilder::makeVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg>&) { return true; }

bool cPipelineBuilder::makeAudioParts(
    std::shared_ptr<cCaptureAudioSrc>& source, std::shared_ptr<cEncodingAudioCfg>& encoding)
{
    return makeAudioCaptureSrc(source) && makeAudioEncodingCfg(encoding);
}

bool cPipelineBuilder::makeAudioCaptureSrc(std::shared_ptr<cCaptureAudioSrc>&) { return true; }

bool cPipelineBuilder::makeAudioEncodingCfg(std::shared_ptr<cEncodingAudioCfg>&) { return true; }

bool cPipelineBuilder::makeStreamingCfg(std::shared_ptr<cStreamingCfg>&) { return true; }

std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> cPipelineBuilder::build(
    std::shared_ptr<cCaptureVideoSrc> videoSource, std::shared_ptr<cEncodingVideoCfg> videoEncoding,
    std::shared_ptr<cCaptureAudioSrc> audioSource, std::shared_ptr<cEncodingAudioCfg> audioEncoding,
    std::shared_ptr<cStreamingCfg> streaming)
{
    // A step that cannot help only skips the later ones.
    if (makeVideoParts(videoSource, videoEncoding) && makeAudioParts(audioSource, audioEncoding))
        makeStreamingCfg(streaming);

    auto pipeline = std::make_shared<cAutoAppCaptureAndAppStreamingPipeline>();
    pipeline->setVideoCaptureSrc(std::move(videoSource));
    pipeline->setVideoEncodingCfg(std::move(videoEncoding));
    pipeline->setAudioCaptureSrc(std::move(audioSource));
    pipeline->setAudioEncodingCfg(std::move(audioEncoding));
    // Last of the setters, since the pipeline wants its video stages before the streaming output.
    pipeline->setStreamingCfg(std::move(streaming));
    pipeline->build();
    return pipeline;
}

std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> cPipelineBuilder::buildDefault()
{
    // With the base hooks all five stages stay null; only overrides give this pipeline any
    // content.
    return build(nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace zolv::kel
