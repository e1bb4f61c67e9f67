/*
 * Turns the push options into configured capture, encoding and output stages, then hands them to a
 * pipeline. The constructor makes every choice, from the address prefix and the audio codec;
 * applyTo only passes the results on. Absent audio is expressed by null audio pointers, which
 * applyTo checks.
 */
#include "cDefaultStages.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Capture/cColorimetry.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingAudioAutoCfg.h"
#include "Encoding/cEncodingAudioOpusCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Encoding/cEncodingVideoRawCfg.h"
#include "Pipeline/cCaptureAndStreamingPipelineBase.h"
#include "Streaming/cStreamingCfgFactory.h"

namespace zolv::kel::push {

cDefaultStages::cDefaultStages(const cPushOptions& options)
{
    videoSrc = std::make_shared<cCaptureVideoAppSrc>();
    videoSrc->setFormat("v210");
    videoSrc->setResolution(options.width, options.height);
    // The rate stays a fraction, so 30000/1001 reaches the source without rounding.
    videoSrc->setFramerate(static_cast<uint64_t>(options.rateNum), static_cast<uint64_t>(options.rateDen));
    videoSrc->setColorimetry(cColorimetry(1, 5, 3, 2)); // BT.709, 16-235

    // Shown on this computer, the picture stays uncompressed and the sound
    // goes to whatever the auto encoding finds, as the plug-in does it.
    const bool local = options.url.rfind("play://", 0) == 0;
    if (local)
        videoEncoding = std::make_shared<cEncodingVideoRawCfg>();
    else
        videoEncoding = std::make_shared<cEncodingVideoH264Cfg>();
    // Set through the common base for both kinds of encoding, raw included.
    videoEncoding->setBitrate(5000);
    videoEncoding->setFramerate(static_cast<unsigned>(options.rateNum), static_cast<unsigned>(options.rateDen));
    videoEncoding->setDropOnly(false);
    if (local)
        videoEncoding->setQueueBuffers(1);

    // With the codec "none" both audio pointers stay null.
    if (options.hasAudio()) {
        audioSrc = std::make_shared<cCaptureAudioAppSrc>();
        audioSrc->setChannels(2);
        audioSrc->setRate(48000);
        audioSrc->setFormat("S32LE");
        audioSrc->setQueueBuffers(10);
        if (local) {
            audioEncoding = std::make_shared<cEncodingAudioAutoCfg>();
            audioEncoding->setQueueBuffers(10);
        } else if (options.audioCodec == "opus") {
            audioEncoding = std::make_shared<cEncodingAudioOpusCfg>();
        } else {
            // Any codec name other than "opus" ends up here, not just "aac"; "none" was sorted out
            // above.
            audioEncoding = std::make_shared<cEncodingAudioAacCfg>();
        }
        audioEncoding->setBitrate(64);
    }
    streaming = cStreamingCfgFactory().create(options.url);
}

void cDefaultStages::applyTo(cCaptureAndStreamingPipelineBase& pipeline) const
{
    pipeline.setVideoCaptureSrc(videoSrc);
    pipeline.setVideoEncodingCfg(videoEncoding);
    // One test covers both pointers, since the constructor sets them in the same branch.
    if (audioSrc) {
        pipeline.setAudioCaptureSrc(audioSrc);
        pipeline.setAudioEncodingCfg(audioEncoding);
    }
    pipeline.setStreamingCfg(streaming);
}

} // namespace zolv::kel::push
