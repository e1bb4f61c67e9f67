#pragma once

#include "cPushOptions.h"

#include <memory>

namespace zolv::kel {
class cCaptureVideoAppSrc;
class cCaptureAudioAppSrc;
class cEncodingVideoCfg;
class cEncodingAudioCfg;
class cStreamingCfg;
class cCaptureAndStreamingPipelineBase;
} // namespace zolv::kel

namespace zolv::kel::push {

// The stages the plug-in streams with by default: a v210 application source
// at the given size and rate, H.264 at 5000 kbps, a 2-channel 48 kHz S32LE
// application source and AAC at 64 kbps (or Opus on request), towards the
// output the address chooses.
struct cDefaultStages {
    explicit cDefaultStages(const cPushOptions& options);

    // Hands the stages over in the plug-in's order (video stages before the output).
    void applyTo(cCaptureAndStreamingPipelineBase& pipeline) const;

    std::shared_ptr<cCaptureVideoAppSrc> videoSrc;
    std::shared_ptr<cEncodingVideoCfg> videoEncoding;
    std::shared_ptr<cCaptureAudioAppSrc> audioSrc;
    std::shared_ptr<cEncodingAudioCfg> audioEncoding;
    std::shared_ptr<cStreamingCfg> streaming;
};

} // namespace zolv::kel::push
