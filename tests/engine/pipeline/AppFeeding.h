#pragma once

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingVideoRawCfg.h"
#include "Pipeline/cAppCaptureAndStreamingPipeline.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "System/EngineUtils.h"
#include "System/cGstPtr.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>
#include <string>
#include <utility>

namespace zolv::kel::test {

// The plug-in's kind of sources: v210 video of a given size at 30/1, and
// 2-channel 48 kHz S32LE audio.
inline std::shared_ptr<cCaptureVideoAppSrc> v210Source(int32_t w, int32_t h)
{
    auto src = std::make_shared<cCaptureVideoAppSrc>();
    src->setFormat("v210");
    src->setResolution(w, h);
    src->setFramerate(30, 1);
    src->setColorimetry(cColorimetry(1, 5, 3, 2));
    return src;
}

inline std::shared_ptr<cCaptureAudioAppSrc> s32Source(unsigned channels = 2)
{
    auto src = std::make_shared<cCaptureAudioAppSrc>();
    src->setChannels(channels);
    src->setRate(48000);
    src->setFormat("S32LE");
    return src;
}

// Hands the sources to a pipeline with uncompressed video, AAC audio and
// the given output: the stages that let a test look at the sources alone.
inline void handOver(cAppCaptureAndStreamingPipeline& pipeline, std::shared_ptr<cCaptureVideoSrc> video,
    std::shared_ptr<cCaptureAudioSrc> audio, const std::string& url = "fake://")
{
    if (video) {
        pipeline.setVideoCaptureSrc(std::move(video));
        pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoRawCfg>());
    }
    if (audio) {
        pipeline.setAudioCaptureSrc(std::move(audio));
        pipeline.setAudioEncodingCfg(std::make_shared<cEncodingAudioAacCfg>());
    }
    pipeline.setStreamingCfg(cStreamingCfgFactory().create(url));
}

// One mid-grey v210 frame (every 10-bit sample 512).
inline cGstPtr<GstBuffer> v210Frame(int32_t w, int32_t h)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_v210, static_cast<guint>(w), static_cast<guint>(h));
    cGstPtr<GstBuffer> buffer(gst_buffer_new_allocate(nullptr, info.size, nullptr));
    GstMapInfo map;
    gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE);
    const guint32 word = 512u | (512u << 10) | (512u << 20);
    for (gsize i = 0; i + 4 <= map.size; i += 4) {
        map.data[i] = word & 0xff;
        map.data[i + 1] = (word >> 8) & 0xff;
        map.data[i + 2] = (word >> 16) & 0xff;
        map.data[i + 3] = (word >> 24) & 0xff;
    }
    gst_buffer_unmap(buffer.get(), &map);
    return buffer;
}

} // namespace zolv::kel::test
