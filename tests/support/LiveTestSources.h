#pragma once

#include "Capture/cCaptureAudioSrc.h"
#include "Capture/cCaptureVideoSrc.h"

#include <string>
#include <utility>

namespace kel::test {

// Capture sources that produce their own live data, so a pipeline runs
// without being fed.
class LiveTestVideoSrc : public zolv::kel::cCaptureVideoSrc {
public:
    // A videotestsrc pattern: "ball" is cheap to encode; "smpte" has a
    // moving noise patch, enough detail that an encoder spends its bit rate.
    explicit LiveTestVideoSrc(std::string testPattern = "ball") : pattern(std::move(testPattern)) {}
    std::string description() override { return "videotestsrc is-live=true pattern=" + pattern; }

private:
    std::string pattern;
};

class LiveTestAudioSrc : public zolv::kel::cCaptureAudioSrc {
public:
    std::string description() override { return "audiotestsrc is-live=true"; }
};

} // namespace kel::test
