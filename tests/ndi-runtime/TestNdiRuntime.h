#pragma once

// A stand-in NDI runtime for the tests: a shared library named like the
// real one, exporting NDIlib_v4_load, whose "network" is a set of senders
// that a test scripts in-process. The test program links the library, and
// the elements dlopen the same file through NDI_RUNTIME_DIR_V6, so both see
// one instance.

#include "pelndiruntime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kel::test::ndi {

struct VideoFrame {
    int width = 0;
    int height = 0;
    uint32_t fourcc = NDIlib_FourCC_video_type_UYVY;
    int rateN = 30;
    int rateD = 1;
    int stride = 0; // bytes per row (each plane's row for P216/PA16)
    int64_t timecode = PEL_NDI_NO_TIME;
    int64_t timestamp = PEL_NDI_NO_TIME;
    std::string metadata; // empty: none
    std::vector<uint8_t> data;
};

struct AudioFrame {
    int rate = 48000;
    int channels = 2;
    int samples = 0;
    int channelStride = 0; // bytes between channel planes
    int64_t timecode = PEL_NDI_NO_TIME;
    int64_t timestamp = PEL_NDI_NO_TIME;
    std::vector<float> planar;
};

struct Counters {
    int initialized = 0;
    int destroyed = 0;
    int liveFinders = 0;
    int liveReceivers = 0;
    int outstandingVideo = 0; // captured and not yet freed
    int outstandingAudio = 0;
    int capturedVideo = 0;
    int capturedAudio = 0;
    // What the last receiver was created with.
    std::string receiverName;
    std::string sourceName;
    std::string sourceUrl;
    int colorFormat = -1;
    int bandwidth = -1;
    bool allowFields = true;
};

// Forgets every sender and restores the defaults (initialise succeeds).
void reset();
void setInitializeResult(bool succeeds);
// Finder or receiver creation gives none until reset.
void setFinderCreationFails(bool fails);
void setReceiverCreationFails(bool fails);

// A sender on the "network"; returns its id. Names may repeat.
int addSender(const std::string& name, const std::string& url = "127.0.0.1:5961");
// The sender goes away: no longer listed, and its receivers report the
// connection lost (after each capture's timeout).
void removeSender(int sender);
void queueVideo(int sender, const VideoFrame& frame);
void queueAudio(int sender, const AudioFrame& frame);
// Frames still waiting to be captured.
size_t pendingVideo(int sender);
size_t pendingAudio(int sender);

Counters counters();

} // namespace kel::test::ndi
