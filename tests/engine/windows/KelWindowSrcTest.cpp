// The engine's window capture element, kelwindowsrc, in real pipelines on
// an X server: the test command's for what it pictures, one of the test's
// own for a server that stops answering or goes away.
#include "System/cGstPtr.h"

#include "PrivateXServer.h"
#include "WindowTestSupport.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using zolv::kel::cGstPtr;
using kel::test::TestWindow;
using kel::test::waitUntil;
using namespace std::chrono_literals;

namespace {

struct cPixel {
    uint8_t b, g, r;
    bool operator==(const cPixel&) const = default;
};

cPixel pixelOf(unsigned long rgb)
{
    return {static_cast<uint8_t>(rgb & 0xff), static_cast<uint8_t>((rgb >> 8) & 0xff),
        static_cast<uint8_t>((rgb >> 16) & 0xff)};
}

// One picture as it came out of the element.
struct cPicture {
    int width = 0;
    int height = 0;
    std::string format;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    std::vector<uint8_t> bytes;

    cPixel at(int x, int y) const
    {
        const uint8_t* p = bytes.data() + (static_cast<size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2]};
    }
    // Pixels within the rectangle that satisfy the predicate.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(cPixel)>& predicate) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += predicate(at(x, y)) ? 1 : 0;
        return n;
    }
    int count(const std::function<bool(cPixel)>& predicate) const { return count(0, 0, width, height, predicate); }
};

// kelwindowsrc ! appsink, playing from construction to destruction.
class cCapture {
public:
    explicit cCapture(uint64_t window, bool pointer = false, const std::string& display = {})
    {
        std::string launch = "kelwindowsrc name=capture xid=" + std::to_string(window)
                             + " show-pointer=" + (pointer ? "1" : "0");
        if (!display.empty())
            launch += " display-name=" + display;
        launch += " ! appsink name=out sync=false";
        GError* error = nullptr;
        pipeline.reset(gst_parse_launch(launch.c_str(), &error));
        cGstPtr<GError> owned(error);
        if (pipeline)
            gst_object_ref_sink(pipeline.get());
        sink.reset(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
        bus.reset(gst_element_get_bus(pipeline.get()));
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    }
    ~cCapture()
    {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    std::optional<cPicture> next(std::chrono::milliseconds timeout = 10s)
    {
        cGstPtr<GstSample> sample(gst_app_sink_try_pull_sample(
            GST_APP_SINK(sink.get()), static_cast<GstClockTime>(timeout.count()) * GST_MSECOND));
        if (!sample)
            return std::nullopt;
        cPicture picture;
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
            return std::nullopt;
        picture.width = GST_VIDEO_INFO_WIDTH(&info);
        picture.height = GST_VIDEO_INFO_HEIGHT(&info);
        picture.format = GST_VIDEO_INFO_NAME(&info);
        fpsN = GST_VIDEO_INFO_FPS_N(&info);
        fpsD = GST_VIDEO_INFO_FPS_D(&info);
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        picture.pts = GST_BUFFER_PTS(buffer);
        picture.duration = GST_BUFFER_DURATION(buffer);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            picture.bytes.assign(map.data, map.data + map.size);
            gst_buffer_unmap(buffer, &map);
        }
        return picture;
    }
    // A picture taken after this call: the ones waiting in the sink go.
    std::optional<cPicture> fresh()
    {
        while (next(0ms)) {
        }
        next();
        return next();
    }
    // The text of the first error on the bus within the timeout, with its source.
    std::optional<std::string> error(std::chrono::milliseconds timeout = 20s)
    {
        cGstPtr<GstMessage> message(gst_bus_timed_pop_filtered(
            bus.get(), static_cast<GstClockTime>(timeout.count()) * GST_MSECOND, GST_MESSAGE_ERROR));
        if (!message)
            return std::nullopt;
        GError* error = nullptr;
        gst_message_parse_error(message.get(), &error, nullptr);
        cGstPtr<GError> owned(error);
        return std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message.get()))) + ": " + error->message;
    }
    // Sets NULL on a thread of its own: true when that returned within the bound.
    bool stopsWithin(std::chrono::milliseconds bound)
    {
        std::atomic<bool> stopped{false};
        std::thread stopping([&] {
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
            stopped = true;
        });
        const bool inTime = waitUntil([&] { return stopped.load(); }, bound);
        stopper = std::move(stopping);
        return inTime;
    }
    void joinStop()
    {
        if (stopper.joinable())
            stopper.join();
    }
    gint fpsN = 0;
    gint fpsD = 1;

private:
    cGstPtr<GstElement> pipeline;
    cGstPtr<GstElement> sink;
    cGstPtr<GstBus> bus;
    std::thread stopper;
};

std::function<bool(cPixel)> isColour(unsigned long rgb)
{
    return [pixel = pixelOf(rgb)](cPixel p) { return p == pixel; };
}

class KelWindowSrc : public kel::test::WindowTest {};

TEST_F(KelWindowSrc, PicturesAreTheWindowsOwnPixelsAtItsSizeOnTheFrameGrid)
{
    // kel-test-window paints its window 0x2060d0.
    kel::test::OtherProcessWindow window("kelwindowsrc other process", 320, 240);
    ASSERT_NE(window.id(), 0);
    cCapture capture(static_cast<uint64_t>(window.id()));
    std::vector<cPicture> pictures;
    for (int i = 0; i < 5; ++i) {
        auto picture = capture.next();
        ASSERT_TRUE(picture) << capture.error(0ms).value_or("no error");
        pictures.push_back(std::move(*picture));
    }
    const cPicture& first = pictures.front();
    EXPECT_EQ(first.format, "BGRx");
    EXPECT_EQ(first.width, 320);
    EXPECT_EQ(first.height, 240);
    EXPECT_EQ(capture.fpsN, 25);
    EXPECT_EQ(capture.fpsD, 1);
    EXPECT_EQ(first.count(isColour(0x2060d0)), 320 * 240);
    // One picture per slot of the 25/1 grid, stamped with the slot's time.
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i].duration, GST_SECOND / 25) << i;
        EXPECT_EQ(pictures[i].pts % (GST_SECOND / 25), 0u) << i;
        if (i > 0) {
            EXPECT_GT(pictures[i].pts, pictures[i - 1].pts) << i;
        }
    }
}

TEST_F(KelWindowSrc, ACoveredWindowShowsItsOwnPixels)
{
    const auto covered = openWindow("kelwindowsrc test", 400, 300, 0xd02020, 50, 50);
    const auto cover = openWindow("kelwindowsrc test", 300, 200, 0x2040d0, 100, 100);
    cCapture capture(static_cast<uint64_t>(covered->id()));
    const auto picture = capture.fresh();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->count(isColour(0xd02020)), 400 * 300);
}

TEST_F(KelWindowSrc, AHiddenWindowOnlyPausesThePictures)
{
    const auto window = openWindow("kelwindowsrc test", 160, 120, 0x20b040);
    cCapture capture(static_cast<uint64_t>(window->id()));
    const auto before = capture.fresh();
    ASSERT_TRUE(before);
    window->unmap();
    capture.next(0ms); // one may have been asked for before the unmap
    EXPECT_FALSE(capture.next(1500ms)) << "a picture of a hidden window";
    window->map();
    const auto after = capture.next();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->count(isColour(0x20b040)), 160 * 120);
    // The slots of the hidden time went by without pictures.
    EXPECT_GE(after->pts - before->pts, GST_SECOND);
    EXPECT_FALSE(capture.error(0ms));
}

TEST_F(KelWindowSrc, AGoneWindowEndsTheCaptureWithAnElementError)
{
    auto window = openWindow("kelwindowsrc test", 160, 120, 0x20b040);
    {
        cCapture capture(static_cast<uint64_t>(window->id()));
        ASSERT_TRUE(capture.next());
        window->destroy();
        EXPECT_EQ(capture.error(), "capture: The captured window is gone.");
    }
    // A window that is not there gives no picture at all: neither the whole
    // desktop (the root, or 0) nor a truncated id.
    const Window root = [] {
        Display* display = XOpenDisplay(nullptr);
        const Window id = DefaultRootWindow(display);
        XCloseDisplay(display);
        return id;
    }();
    const int64_t gone = window->id();
    for (uint64_t id : {static_cast<uint64_t>(gone), uint64_t{0}, static_cast<uint64_t>(root),
             uint64_t{1} << 40 | static_cast<uint64_t>(gone), ~uint64_t{0}}) {
        cCapture capture(id);
        EXPECT_EQ(capture.error(), "capture: The captured window is gone.") << id;
        EXPECT_FALSE(capture.next(0ms)) << id;
    }
}

TEST_F(KelWindowSrc, ThePointerIsDrawnOnlyWhenAsked)
{
    const auto window = openWindow("kelwindowsrc test", 200, 200, 0xd02020);
    window->movePointerTo(100, 100);
    for (bool pointer : {true, false}) {
        cCapture capture(static_cast<uint64_t>(window->id()), pointer);
        const auto picture = capture.fresh();
        ASSERT_TRUE(picture);
        const int drawn = picture->count(68, 68, 132, 132, [](cPixel p) { return !(p == pixelOf(0xd02020)); });
        if (pointer) {
            EXPECT_GT(drawn, 20);
        } else {
            EXPECT_EQ(drawn, 0);
        }
    }
}

TEST_F(KelWindowSrc, AResizedWindowKeepsThePictureSizeOfTheStart)
{
    const auto window = openWindow("kelwindowsrc test", 320, 240, 0x2040d0);
    cCapture capture(static_cast<uint64_t>(window->id()));
    ASSERT_TRUE(capture.fresh());
    window->resize(400, 300);
    auto picture = capture.fresh();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->count(isColour(0x2040d0)), 320 * 240);
    window->resize(160, 120);
    picture = capture.fresh();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 320);
    EXPECT_EQ(picture->height, 240);
    EXPECT_EQ(picture->count(0, 0, 160, 120, isColour(0x2040d0)), 160 * 120);
    EXPECT_EQ(picture->count(isColour(0x000000)), 320 * 240 - 160 * 120);
}

// Without the shared memory extension the pictures come in replies, and
// without composite the window's pixels are read where it shows them.
TEST(KelWindowSrcServer, EachExtensionIsOnlyAShortcut)
{
    for (const char* extension : {"MIT-SHM", "Composite"}) {
        kel::test::PrivateXServer server({"-extension", extension});
        kel::test::OtherProcessWindow window("kelwindowsrc without an extension", 160, 120, server.display());
        ASSERT_NE(window.id(), 0) << extension;
        cCapture capture(static_cast<uint64_t>(window.id()), false, server.display());
        const auto picture = capture.next();
        ASSERT_TRUE(picture) << extension << ": " << capture.error(0ms).value_or("no error");
        EXPECT_EQ(picture->count(isColour(0x2060d0)), 160 * 120) << extension;
    }
}

// A stopped server answers nothing: neither building nor stopping a capture
// may wait for it, whether the capture was streaming or still connecting.
TEST(KelWindowSrcServer, NothingWaitsForAStoppedServer)
{
    kel::test::PrivateXServer server;
    kel::test::OtherProcessWindow window("kelwindowsrc stopped server", 160, 120, server.display());
    ASSERT_NE(window.id(), 0);
    for (bool streaming : {true, false}) {
        if (!streaming)
            server.pause();
        cCapture capture(static_cast<uint64_t>(window.id()), true, server.display());
        if (streaming) {
            ASSERT_TRUE(capture.next()) << capture.error(0ms).value_or("no error");
            server.pause();
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(capture.stopsWithin(10s)) << (streaming ? "streaming" : "connecting");
        server.resume();
        capture.joinStop();
    }
}

TEST(KelWindowSrcServer, AServerThatGoesAwayEndsTheCaptureWithAnError)
{
    kel::test::PrivateXServer server;
    kel::test::OtherProcessWindow window("kelwindowsrc killed server", 160, 120, server.display());
    ASSERT_NE(window.id(), 0);
    cCapture capture(static_cast<uint64_t>(window.id()), false, server.display());
    ASSERT_TRUE(capture.next()) << capture.error(0ms).value_or("no error");
    server.kill();
    EXPECT_EQ(capture.error(), "capture: No connection to the X server.");
    // Without a server to connect to, the same (the killed one's number
    // may be another test's server by now).
    cCapture later(static_cast<uint64_t>(window.id()), false, "no-such-display");
    EXPECT_EQ(later.error(), "capture: No connection to the X server.");
}

// A flush wakes a capture that waits for the server by cutting its
// connection, which the capture then makes anew; however often that hits a
// capture in the middle of its requests, the process lives on and the
// pictures go on.
TEST_F(KelWindowSrc, FlushingAgainAndAgainNeverEndsTheProcessOrThePictures)
{
    const auto window = openWindow("kelwindowsrc flushed", 640, 360, 0x20b040);
    GError* error = nullptr;
    cGstPtr<GstElement> pipeline(gst_parse_launch(("kelwindowsrc name=capture xid=" + std::to_string(window->id()) +
        " show-pointer=1 ! video/x-raw,framerate=1000/1 ! fakesink sync=false").c_str(), &error));
    cGstPtr<GError> owned(error);
    ASSERT_TRUE(pipeline);
    gst_object_ref_sink(pipeline.get());
    cGstPtr<GstElement> capture(gst_bin_get_by_name(GST_BIN(pipeline.get()), "capture"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    for (int i = 0; i < 20000; ++i) {
        gst_element_send_event(capture.get(), gst_event_new_flush_start());
        gst_element_send_event(capture.get(), gst_event_new_flush_stop(FALSE));
        std::this_thread::sleep_for(std::chrono::microseconds(i % 200));
    }
    cGstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    cGstPtr<GstMessage> failure(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    GError* message = nullptr;
    if (failure)
        gst_message_parse_error(failure.get(), &message, nullptr);
    cGstPtr<GError> text(message);
    EXPECT_FALSE(failure) << text->message;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
}

} // namespace
