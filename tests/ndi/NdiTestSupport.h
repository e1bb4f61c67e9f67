#pragma once

#include "System/cGstPtr.h"
#include "TestNdiRuntime.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel::test {

// Every NDI test starts with an empty network and the test runtime named by
// NDI_RUNTIME_DIR_V6, and ends with every captured frame given back.
class NdiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Frames with a pattern that depends on seed, rows padded to stride bytes
// (0: no padding).
ndi::VideoFrame packedFrame(uint32_t fourcc, int width, int height, unsigned seed, int stride = 0,
                            int rateN = 30, int rateD = 1);
// P216 (PA16 with alpha): a Y plane then an interleaved UV plane, each of
// height rows of stride bytes (0: width * 2); PA16 adds an alpha plane.
ndi::VideoFrame semiPlanarFrame(uint32_t fourcc, int width, int height, unsigned seed,
                                int stride = 0);
// The expected v216 picture (rows of targetStride bytes) of a P216 frame,
// written pixel by pixel as U Y0 V Y1 for each pair.
std::vector<uint8_t> v216Reference(const ndi::VideoFrame& frame, int targetStride);

// Planar float audio: channel c, sample s holds (start + s + 1000 c) / 32768.
ndi::AudioFrame rampAudio(int rate, int channels, int samples, int start);

// A parsed, playing launch text ending in an appsink named "sink".
class NdiPipeline {
public:
    explicit NdiPipeline(const std::string& description);
    ~NdiPipeline();
    NdiPipeline(const NdiPipeline&) = delete;
    NdiPipeline& operator=(const NdiPipeline&) = delete;

    bool parsed() const { return static_cast<bool>(pipeline); }
    GstStateChangeReturn play();
    void stop();
    GstElement* element(const char* name) const;
    // The next sample, or null after the timeout (or at end of stream).
    zolv::kel::cGstPtr<GstSample> pull(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The first error on the bus within the timeout: its message text.
    std::optional<std::string> error(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Every warning text posted so far.
    std::vector<std::string> warnings();

private:
    zolv::kel::cGstPtr<GstElement> pipeline;
    std::vector<std::string> seenWarnings;
};

// The bytes of a sample's buffer.
std::vector<uint8_t> sampleBytes(GstSample* sample);
std::string sampleCapsText(GstSample* sample);

} // namespace kel::test
