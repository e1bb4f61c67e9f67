#pragma once

#include <memory>

namespace zolv::kel {

class cAutoAppCaptureAndAppStreamingPipeline;
class cCaptureAudioSrc;
class cCaptureVideoSrc;
class cEncodingAudioCfg;
class cEncodingVideoCfg;
class cStreamingCfg;

// Makes a built pipeline from the stages a caller has, filling in the
// missing ones with the builder's own choices; this one fills in nothing.
// A stage the caller gave is never replaced. The pipeline is returned even
// when its build failed: its status says so.
class cPipelineBuilder
{
public:
    virtual ~cPipelineBuilder();
    // The encoding is made only when the source was.
    virtual bool makeVideoParts(std::shared_ptr<cCaptureVideoSrc>& source, std::shared_ptr<cEncodingVideoCfg>& encoding);
    virtual bool makeVideoCaptureSrc(std::shared_ptr<cCaptureVideoSrc>& source);
    virtual bool makeVideoEncodingCfg(std::shared_ptr<cEncodingVideoCfg>& encoding);
    virtual bool makeAudioParts(std::shared_ptr<cCaptureAudioSrc>& source, std::shared_ptr<cEncodingAudioCfg>& encoding);
    virtual bool makeAudioCaptureSrc(std::shared_ptr<cCaptureAudioSrc>& source);
    virtual bool makeAudioEncodingCfg(std::shared_ptr<cEncodingAudioCfg>& encoding);
    virtual bool makeStreamingCfg(std::shared_ptr<cStreamingCfg>& streaming);

    std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> build(std::shared_ptr<cCaptureVideoSrc> videoSource,
        std::shared_ptr<cEncodingVideoCfg> videoEncoding, std::shared_ptr<cCaptureAudioSrc> audioSource,
        std::shared_ptr<cEncodingAudioCfg> audioEncoding, std::shared_ptr<cStreamingCfg> streaming);
    // Every stage is the builder's own.
    std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> buildDefault();
};

} // namespace zolv::kel
