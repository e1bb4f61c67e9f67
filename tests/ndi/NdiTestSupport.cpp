/*
 * Builds the NDI frames, the reference conversion and the pipeline wrapper that the NDI tests
 * share. Frame bytes come from a seeded pattern, so the same seed and geometry give the same frame
 * again. The fixture resets the runtime's test double around each test and checks that nothing is
 * still held. A pipeline is parsed on construction, played, read through its sink or its bus, and
 * shut down on destruction, so it has to be gone before the fixture's TearDown counts what is
 * left.
 */
#include "NdiTestSupport.h"

#include "RunLaunch.h"

#include <gst/app/gstappsink.h>

#include <cstdlib>
#include <cstring>

namespace kel::test {

using zolv::kel::cGstPtr;

void NdiTest::SetUp()
{
    ndi::reset();
    // TRUE overwrites an existing value, which restores the folder after a test that removed or
    // replaced it.
    g_setenv("NDI_RUNTIME_DIR_V6", KEL_TEST_NDI_RUNTIME_DIR, TRUE);
}

void NdiTest::TearDown()
{
    // Copied before the reset below. A count above zero means the code under test kept a frame,
    // receiver or finder.
    const ndi::Counters c = ndi::counters();
    EXPECT_EQ(c.outstandingVideo, 0) << "video frames never given back";
    EXPECT_EQ(c.outstandingAudio, 0) << "audio frames never given back";
    EXPECT_EQ(c.liveReceivers, 0);
    EXPECT_EQ(c.liveFinders, 0);
    ndi::reset();
}

namespace {

// The result depends on seed and index alone. Unsigned arithmetic wraps at 32 bits and the top
// byte is kept: seed 0 and index 0 give state 17, and the product's top byte is 94.
uint8_t patternByte(unsigned seed, size_t index)
{
    uint32_t state = static_cast<uint32_t>(index) * 2654435761u + seed * 40503u + 17u;
    state ^= state >> 13;
    return static_cast<uint8_t>(state * 1103515245u >> 24);
}

} // namespace

ndi::VideoFrame packedFrame(uint32_t fourcc, int width, int height, unsigned seed, int stride,
                            int rateN, int rateD)
{
    // Any FourCC other than these two is taken as four bytes per pixel.
    const int pixelBytes =
        fourcc == NDIlib_FourCC_video_type_UYVY || fourcc == NDIlib_FourCC_video_type_UYVA ? 2 : 4;
    ndi::VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.fourcc = fourcc;
    frame.rateN = rateN;
    frame.rateD = rateD;
    // A stride of 0 means tight rows, so 17 UYVY pixels give 34 bytes.
    frame.stride = stride ? stride : width * pixelBytes;
    size_t bytes = size_t(frame.stride) * size_t(height);
    if (fourcc == NDIlib_FourCC_video_type_UYVA)
        bytes += size_t(width) * size_t(height); // alpha plane, never read
    frame.data.resize(bytes);
    for (size_t i = 0; i < frame.data.size(); ++i)
        frame.data[i] = patternByte(seed, i);
    return frame;
}

ndi::VideoFrame semiPlanarFrame(uint32_t fourcc, int width, int height, unsigned seed, int stride)
{
    ndi::VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.fourcc = fourcc;
    frame.stride = stride ? stride : width * 2;
    // Luma, then interleaved chroma of the same stride and height; PA16 adds alpha. PA16 at 20x3
    // with stride 48 takes 48 * 3 * 3 = 432 bytes.
    const int planes = fourcc == NDIlib_FourCC_video_type_PA16 ? 3 : 2;
    frame.data.resize(size_t(frame.stride) * size_t(height) * size_t(planes));
    for (size_t i = 0; i < frame.data.size(); ++i)
        frame.data[i] = patternByte(seed, i);
    return frame;
}

// Needs a target stride of at least width * 4 bytes. Bytes beyond the picture stay zero, so
// compare only the picture part of a row.
std::vector<uint8_t> v216Reference(const ndi::VideoFrame& frame, int targetStride)
{
    std::vector<uint8_t> out(size_t(targetStride) * size_t(frame.height), 0);
    const size_t planeBytes = size_t(frame.stride) * size_t(frame.height);
    auto sample = [&](size_t plane, int row, int index) {
        const uint8_t* at = frame.data.data() + plane * planeBytes + size_t(row) * size_t(frame.stride) + size_t(index) * 2;
        return uint16_t(at[0] | (at[1] << 8));
    };
    auto put = [&](int row, int index, uint16_t value) {
        uint8_t* at = out.data() + size_t(row) * size_t(targetStride) + size_t(index) * 2;
        at[0] = uint8_t(value & 0xff);
        at[1] = uint8_t(value >> 8);
    };
    // Pixel pairs: U from the pair's first UV sample, V from its second.
    for (int row = 0; row < frame.height; ++row)
        for (int x = 0; x < frame.width; ++x) {
            // Both branches come to sample x of the chroma row. For x = 3 the pair is 1, V is
            // sample 3 and goes to word 6, with luma 3 in word 7. A pair is thus stored as U, Y,
            // V, Y.
            const int pair = x / 2;
            const uint16_t chroma = sample(1, row, x % 2 == 0 ? 2 * pair : 2 * pair + 1);
            put(row, 2 * x, chroma);
            put(row, 2 * x + 1, sample(0, row, x));
        }
    return out;
}

ndi::AudioFrame rampAudio(int rate, int channels, int samples, int start)
{
    ndi::AudioFrame frame;
    frame.rate = rate;
    frame.channels = channels;
    frame.samples = samples;
    // In bytes, although the samples are counted in floats.
    frame.channelStride = samples * int(sizeof(float));
    frame.planar.resize(size_t(channels) * size_t(samples));
    // Channel 1 is 1000 steps above channel 0, so swapped channels show. Sample 5 of channel 1
    // with start 0 is 1005 / 32768, which a float holds exactly.
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < samples; ++s)
            frame.planar[size_t(c) * size_t(samples) + size_t(s)] =
                float((start + s) % 16384 + 1000 * c) / 32768.0f;
    return frame;
}

NdiPipeline::NdiPipeline(const std::string& description)
{
    ParsedLaunch parsed = parseLaunch(description);
    // Records a failure without ending the test, so callers check parsed() before going on.
    EXPECT_TRUE(parsed.pipeline) << parsed.error;
    pipeline = std::move(parsed.pipeline);
}

NdiPipeline::~NdiPipeline()
{
    stop();
}

GstStateChangeReturn NdiPipeline::play()
{
    const GstStateChangeReturn result = gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    // Waits up to 20 seconds for the change to finish. Other results, such as a live source's
    // no-preroll, are passed on unchanged.
    if (result == GST_STATE_CHANGE_ASYNC)
        return gst_element_get_state(pipeline.get(), nullptr, nullptr, 20 * GST_SECOND);
    return result;
}

void NdiPipeline::stop()
{
    if (pipeline)
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

// The pointer is borrowed, so callers must not release it; it is null when no element has that
// name.
GstElement* NdiPipeline::element(const char* name) const
{
    // The bin keeps the element alive for as long as the pipeline.
    GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline.get()), name);
    if (found)
        gst_object_unref(found);
    return found;
}

// Expects an appsink named sink. Null can mean a missing sink, a timeout or the end of the stream.
cGstPtr<GstSample> NdiPipeline::pull(std::chrono::milliseconds timeout)
{
    GstElement* sink = element("sink");
    if (!sink)
        return nullptr;
    return cGstPtr<GstSample>(gst_app_sink_try_pull_sample(
        GST_APP_SINK(sink), static_cast<GstClockTime>(timeout.count()) * GST_MSECOND));
}

std::optional<std::string> NdiPipeline::error(std::chrono::milliseconds timeout)
{
    cGstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    // Messages of other types ahead of the error are discarded by this wait, so call warnings()
    // first if they matter.
    cGstPtr<GstMessage> message(gst_bus_timed_pop_filtered(
        bus.get(), static_cast<GstClockTime>(timeout.count()) * GST_MSECOND, GST_MESSAGE_ERROR));
    if (!message)
        return std::nullopt;
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message.get(), &error, &debug);
    std::string text = error ? error->message : "";
    if (error)
        g_error_free(error);
    g_free(debug);
    return text;
}

std::vector<std::string> NdiPipeline::warnings()
{
    cGstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    // Takes what is queued without waiting and drops other messages, errors included. The list
    // keeps growing, so a later call also returns earlier warnings.
    while (cGstPtr<GstMessage> message{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_WARNING)}) {
        GError* error = nullptr;
        gst_message_parse_warning(message.get(), &error, nullptr);
        seenWarnings.emplace_back(error ? error->message : "");
        if (error)
            g_error_free(error);
    }
    return seenWarnings;
}

std::vector<uint8_t> sampleBytes(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
    // Extracting copies across all memory blocks of the buffer, so the bytes outlive the sample.
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    return bytes;
}

std::string sampleCapsText(GstSample* sample)
{
    gchar* text = gst_caps_to_string(gst_sample_get_caps(sample));
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

} // namespace kel::test
