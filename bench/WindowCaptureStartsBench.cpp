// Window captures started at once from several threads, round after round,
// on the X server named by DISPLAY, with a watchdog: prints the rounds done,
// or HANG with the process id (and, with --gdb, every thread's backtrace)
// when a round makes no progress for 15 s.
//
//   WindowCaptureStartsBench [threads=6] [rounds=300] [--gdb] [--at-once]
//
// Each capture holds the capture start gate while its element opens the
// display and from its stream start until its first picture, as the engine's
// window capture does; --at-once leaves the gate out.
//
// ximagesrc (GStreamer 1.22) grabs the server around each picture and, inside
// the grab, may call XShmAttach, which takes libX11's global lock; XOpenDisplay
// holds that same lock while it waits for the server to accept the new
// connection. A capture that opens its display while another one is inside its
// grab can therefore stop every X connection of the process.
#include "TestWindow.h"

#include "System/StaticPlugins.h"

#include "kel/platform/DesktopWindows.h"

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

std::atomic<int> roundsDone{0};
bool atOnce = false;

struct cCaptureProbe {
    kel::platform::WindowId window;
    std::shared_ptr<void> start;
};

// What the engine's window capture does on its stream start and every picture.
GstPadProbeReturn askDesktop(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* probe = static_cast<cCaptureProbe*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (!atOnce && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_STREAM_START)
            probe->start = kel::platform::holdCaptureStart();
        return GST_PAD_PROBE_OK;
    }
    probe->start.reset();
    kel::platform::isWindowShown(probe->window);
    kel::platform::windowExists(probe->window);
    return GST_PAD_PROBE_OK;
}

void captureBriefly(kel::platform::WindowId window)
{
    kel::platform::prepareWindowAccess();
    const std::string description = "ximagesrc name=capture xid=" + std::to_string(window)
                                    + " show-pointer=0 use-damage=false num-buffers=5 ! fakesink";
    auto opening = atOnce ? nullptr : kel::platform::holdCaptureStart();
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    opening.reset();
    if (!pipeline)
        return;
    GstElement* capture = gst_bin_get_by_name(GST_BIN(pipeline), "capture");
    GstPad* pad = gst_element_get_static_pad(capture, "src");
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        askDesktop, new cCaptureProbe{window, {}},
        [](gpointer data) { delete static_cast<cCaptureProbe*>(data); });
    gst_object_unref(pad);
    gst_object_unref(capture);
    const auto held = kel::platform::holdWindowContents(window);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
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
        else if (std::strcmp(argv[i], "--at-once") == 0)
            atOnce = true;
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    if (numbers.size() > 0 && numbers[0] > 0)
        threads = numbers[0];
    if (numbers.size() > 1 && numbers[1] > 0)
        rounds = numbers[1];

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
        std::vector<std::thread> starts;
        for (const auto& window : windows)
            starts.emplace_back(captureBriefly, window->id());
        for (auto& start : starts)
            start.join();
        ++roundsDone;
    }
    std::printf("%d rounds of %d captures, no hang\n", rounds, threads);
    return 0;
}
