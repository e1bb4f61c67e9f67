// Window captures started at once from several threads, round after round,
// on the X server named by DISPLAY, with a watchdog: prints the rounds done,
// or HANG with the process id (and, with --gdb, every thread's backtrace)
// when a round makes no progress for 15 s.
//
//   WindowCaptureStartsBench [threads=6] [rounds=300] [--gdb] [--ximagesrc]
//
// Each capture is the engine's window capture stage (with the pointer drawn
// in), followed by a queue that holds several pictures before it lets any
// go, and takes pictures while its window changes size; meanwhile two more
// threads open and close X connections and list the desktop's windows with
// the engine's shared connection. --ximagesrc puts GStreamer's ximagesrc in
// place of the engine's element.
//
// ximagesrc (GStreamer 1.22) grabs the server around each picture and, inside
// the grab, may call XShmAttach, which takes libX11's global lock; XOpenDisplay
// holds that same lock while it waits for the server to accept the new
// connection. A capture that allocates a picture (its first ones, more of them
// for a downstream that holds pictures, new ones after a resize) while another
// thread opens a display can therefore stop every X connection of the process.
#include "TestWindow.h"

#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"
#include "System/StaticPlugins.h"

#include "kel/platform/DesktopWindows.h"

#include <X11/Xlib.h>
#include <gst/gst.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int picturesPerCapture = 12;

std::atomic<int> roundsDone{0};
bool withXimagesrc = false;

std::string captureStage(kel::platform::WindowId window)
{
    auto source = zolv::kel::createWindowCaptureSource(window, true, 0);
    std::string stage = source->build();
    if (withXimagesrc)
        stage.replace(0, stage.find(' '), "ximagesrc use-damage=false");
    // The element's own properties come first in its fragment.
    const auto properties = stage.find(" name=video-capture-element");
    return stage.insert(properties, " num-buffers=" + std::to_string(picturesPerCapture));
}

struct cResizing {
    kel::test::TestWindow* window;
    int pictures = 0;
};

// Grows the window by a few pixels after the first pictures, shrinks it
// back after a few more.
GstPadProbeReturn resizeOnPictures(GstPad*, GstPadProbeInfo*, gpointer data)
{
    auto* resizing = static_cast<cResizing*>(data);
    ++resizing->pictures;
    if (resizing->pictures == 3)
        resizing->window->resize(200, 150);
    else if (resizing->pictures == 7)
        resizing->window->resize(160, 120);
    return GST_PAD_PROBE_OK;
}

void captureBriefly(kel::test::TestWindow* window)
{
    const std::string description =
        captureStage(window->id()) + " ! queue min-threshold-buffers=6 max-size-buffers=0 max-size-bytes=0"
                                     " max-size-time=0 ! fakesink";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return;
    GstElement* capture = gst_bin_get_by_name(GST_BIN(pipeline), "video-capture-element");
    GstPad* pad = gst_element_get_static_pad(capture, "src");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, resizeOnPictures, new cResizing{window},
        [](gpointer data) { delete static_cast<cResizing*>(data); });
    gst_object_unref(pad);
    gst_object_unref(capture);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    window->resize(160, 120);
}

// What else in the process talks to the X server meanwhile: displays opened
// by other libraries, and the engine's window queries.
void openDisplays(const std::atomic<bool>& stop)
{
    while (!stop)
        if (Display* display = XOpenDisplay(nullptr))
            XCloseDisplay(display);
}

void listWindows(const std::atomic<bool>& stop)
{
    while (!stop)
        for (const auto window : kel::platform::topLevelWindows())
            kel::platform::isWindowShown(window);
}

void watch(bool withGdb)
{
    for (int last = -1;; ) {
        sleep(15);
        const int now = roundsDone.load();
        if (now != last) {
            last = now;
            continue;
        }
        std::printf("HANG in round %d, pid %d\n", now + 1, static_cast<int>(getpid()));
        std::fflush(stdout);
        if (withGdb) {
            const std::string command = "gdb -p " + std::to_string(getpid()) + " -batch -ex 'thread apply all bt'";
            if (std::system(command.c_str()) != 0)
                std::printf("gdb failed\n");
        }
        std::fflush(stdout);
        _exit(2);
    }
}

} // namespace

int main(int argc, char** argv)
{
    int threads = 6;
    int rounds = 300;
    bool withGdb = false;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gdb") == 0)
            withGdb = true;
        else if (std::strcmp(argv[i], "--ximagesrc") == 0)
            withXimagesrc = true;
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    if (numbers.size() > 0 && numbers[0] > 0)
        threads = numbers[0];
    if (numbers.size() > 1 && numbers[1] > 0)
        rounds = numbers[1];

    XInitThreads();
    gst_init(nullptr, nullptr);
    gst_init_static_plugins();
    std::vector<std::unique_ptr<kel::test::TestWindow>> windows;
    for (int i = 0; i < threads; ++i) {
        kel::test::TestWindow::Options options;
        options.title = "Capture start " + std::to_string(i);
        options.x = 40 * i;
        options.width = 160;
        options.height = 120;
        windows.push_back(std::make_unique<kel::test::TestWindow>(options));
    }
    std::thread(watch, withGdb).detach();
    for (int round = 0; round < rounds; ++round) {
        std::atomic<bool> stop{false};
        std::thread opener(openDisplays, std::cref(stop));
        std::thread lister(listWindows, std::cref(stop));
        std::vector<std::thread> starts;
        for (const auto& window : windows)
            starts.emplace_back(captureBriefly, window.get());
        for (auto& start : starts)
            start.join();
        stop = true;
        opener.join();
        lister.join();
        ++roundsDone;
    }
    std::printf("%d rounds of %d captures (%s), no hang\n", rounds, threads,
        withXimagesrc ? "ximagesrc" : "kelwindowsrc");
    return 0;
}
