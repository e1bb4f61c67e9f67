#pragma once

#include <cstdint>
#include <string>

// Audio encoder settings; bandwidth, bitrateType, frameSize and type are Opus settings.
struct KelAudioConfig {
    std::string bandwidth;
    std::uint32_t bitrateKbps = 64;
    std::string bitrateType = "constrained-vbr";
    std::string codec;
    std::uint32_t frameSize = 20;
    std::string type = "generic";
};

// Video encoder settings. The frame rate fraction is stored unchecked; the
// configuration operation ignores a zero part.
struct KelVideoConfig {
    std::uint32_t bitrateKbps = 5000;
    std::uint32_t framerateNum = 30;
    std::uint32_t framerateDenom = 1;
    std::uint32_t height = 480;
    std::uint32_t width = 720;
};

// The encoding configuration the client sets.
struct KelConfig {
    KelAudioConfig audio;
    KelVideoConfig video;
    bool fixAudioNoiseAdobeIssue = false;
};
