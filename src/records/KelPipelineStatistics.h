/*
 * Plain value records that nest into one KelPipelineStatistics per pipeline;
 * JsonParser::toJsonText turns a list of them into a reply. A text that nobody fills in stays
 * empty, which is the only sign of a missing reading.
 */
#pragma once

#include "records/KelSystemInformation.h"

#include <cstdint>
#include <string>

// Parts of one pipeline's statistics. The texts come from the engine already
// formatted and are neither parsed nor checked here.

struct KelPipelineStatus {
    std::string status;
    std::string avDrift;
    std::string framerateUnderrun;
    std::string videoEncoderTooSlow;
    std::string bufferQueueOverflowing;
    std::string networkTooSlow;
};

struct KelMediaRunningTime {
    std::string capture;
    std::string encoding;
    std::string encodingOut;
};

// This avDrift is separate from the one in KelPipelineStatus; filling one leaves the other empty.
struct KelRunningTime {
    std::string pipeline;
    KelMediaRunningTime video;
    KelMediaRunningTime audio;
    std::string avDrift;
};

struct KelVideoStatistics {
    std::string videoCapture;
    std::string videoInResolution;
    std::string videoEncoding;
    std::string videoOutResolution;
    std::string videoCodecImplementation;
};

struct KelAudioStatistics {
    std::string audioCapture;
};

// This bitrateKbps is engine text, while the member of the same name in KelPluginConfig is a
// number, so the two cannot be compared directly.
struct KelStreamingStatistics {
    std::string totalKbytes;
    std::string bitrateKbps;
};

struct KelQueueCounters {
    std::string buffersCaptureOut;
    std::string buffersEncodingOut;
};

struct KelQueueStatistics {
    KelQueueCounters video;
    KelQueueCounters audio;
};

struct KelVideoRate {
    std::string in;
    std::string out;
    std::string dropped;
    std::string duplicated;
};

// Has no duplicated count, unlike the video counterpart, so code handling both cannot treat them
// alike.
struct KelAudioRate {
    std::string in;
    std::string out;
    std::string dropped;
};

struct KelRateStatistics {
    KelVideoRate video;
    KelAudioRate audio;
};

// The configuration a stream runs with.
struct KelPluginConfig {
    std::string pluginVersion;
    std::string protocol;
    std::string url;
    std::string roomId;
    // The frame rate is the fraction framerateNum / framerateDenom, 30/1 unless set.
    std::uint32_t framerateNum = 30;
    std::uint32_t framerateDenom = 1;
    // Starts at 0, not at the 5000 of KelVideoConfig, so an entry left unfilled does not look
    // configured.
    std::uint32_t bitrateKbps = 0;
};

// One running pipeline as the statistics page shows it.
struct KelPipelineStatistics {
    std::string title;
    KelPipelineStatus status;
    KelRunningTime runningtime;
    KelVideoStatistics video;
    KelAudioStatistics audio;
    KelStreamingStatistics streaming;
    KelQueueStatistics queues;
    KelRateStatistics rate;
    // Held by value, so each pipeline's entry carries its own copy of the computer's description.
    KelSystemInformation hardware;
    KelPluginConfig pluginConfig;
};
