// How long the card's web operations keep the editor waiting on the
// transmitter lock. The editor's queue call copies each played frame under
// that lock, so while one web operation runs over and over, the slowest
// queue call (against the same run without a web operation) bounds the
// longest hold. Each operation is followed by a pause of 1 ms, the least a
// request's own reading and writing take. The operations' own durations are
// shown too: statuses,
// statistics and the configuration hold the lock for their whole run.
//
//   build/<dir>/bench/WebOpsLockBench [seconds per operation] [width height]
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

#include "Generic/GenericHostLog.h"
#include "Generic/GenericVideoBufferWrapper.h"
#include "SimHost.h"

#include "FreePort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Spread {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Spread spreadOf(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.back()};
}

// The editor's side: one frame queued per top of frame, each queue call timed.
std::vector<double> queueFrames(CVistrelTransmitterPlugin& card, int width, int height, Clock::duration length)
{
    const auto bytes = static_cast<uint32_t>((width + 47) / 48 * 128 * height);
    std::vector<double> calls;
    const auto end = Clock::now() + length;
    while (Clock::now() < end) {
        if (!card.WaitForNextTopOfFrame(nullptr))
            continue;
        auto buffer = simhost::make<simhost::SimVideoBuffer>(width, height, bytes);
        auto* wrapper = new GenericVideoBufferWrapper();
        wrapper->TryClaim();
        wrapper->AttachHostBuffer(buffer.get());
        wrapper->Lock();
        const auto start = Clock::now();
        card.QueBufferForVideoPlayback(wrapper);
        calls.push_back(ms(Clock::now() - start));
        wrapper->Release();
    }
    return calls;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int width = argc > 3 ? std::atoi(argv[2]) : 1920;
    const int height = argc > 3 ? std::atoi(argv[3]) : 1080;

    // The card's constructor makes engine configurations, which need
    // GStreamer, while its clock thread is only starting it.
    CVistrelTransmitterPlugin::InitGStreamer();
    char folder[] = "/tmp/webops-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    std::filesystem::create_directories(std::filesystem::path(folder) / "com.vistrel.plus");
    ::setenv("APPDATA", folder, 1);
    CVistrelTransmitterPlugin::SetWebServerBasePortForTests(static_cast<uint16_t>(kel::test::freeTcpPort()));

    auto host = simhost::make<simhost::SimHostObject>();
    GenericErrorLog errorLog{nullptr};
    CVistrelTransmitterPlugin card(&errorLog, host.get());
    // The card pushes the played frames while the editor listens for its
    // top-of-frame notices.
    auto sink = simhost::make<simhost::SimNotifySink>();
    card.SetNotificationCallback(sink.get());
    card.SetServicePipePath(std::string(folder) + "/service_pipe");

    // A first frame, the editor's format (1080p29.97), and a running
    // playback stream whose output discards what it gets.
    std::thread first([&] { queueFrames(card, width, height, std::chrono::milliseconds(300)); });
    card.Initialize(0, 43, 0, false);
    card.StartPlayback(0, false);
    first.join();
    KelStreamInformationWithId identity;
    identity.roomId = "bench";
    identity.url = "fake://bench";
    identity.audioEnabled = false;
    identity.windowId = 0;
    if (card.Start_Stream(identity).code != 200) {
        std::fprintf(stderr, "the playback stream did not start\n");
        return 1;
    }

    struct Operation {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<Operation> operations = {
        {"none", nullptr},
        {"statuses", [&] { std::vector<KelStatus> s; card.kel_statuses_cb(s); }},
        {"statistics", [&] { std::vector<KelPipelineStatistics> s; card.kel_statistics_cb(s); }},
        {"configuration", [&] { KelConfig c; c.audio.codec = "aac"; card.update_config(c); }},
        {"plug-in information", [&] { KelPluginInformation i; card.kel_pluginInfo_cb(i); }},
        {"previews (playback)", [&] { KelPreviewsInformation p; card.kel_previews_cb(p); }},
        {"stream informations", [&] { std::vector<KelStreamInformationWithPreview> i; card.kel_streamInformations_cb(i); }},
    };

    std::printf("%dx%d v210, %d s per operation\n", width, height, seconds);
    std::printf("| operation | runs | operation median ms | operation max ms | queue call median ms | queue call p99 ms | queue call max ms |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto& operation : operations) {
        std::atomic<bool> stop{false};
        std::vector<double> durations;
        std::thread web;
        if (operation.run)
            web = std::thread([&] {
                while (!stop) {
                    const auto start = Clock::now();
                    operation.run();
                    durations.push_back(ms(Clock::now() - start));
                    // A request's own reading and writing lie between two
                    // operations; back to back, the editor's waits would show
                    // the lock's unfairness instead of the holds.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        const Spread queue = spreadOf(queueFrames(card, width, height, std::chrono::seconds(seconds)));
        stop = true;
        if (web.joinable())
            web.join();
        const Spread own = spreadOf(durations);
        std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.3f | %.3f |\n", operation.name, durations.size(), own.median,
                    own.max, queue.median, queue.p99, queue.max);
    }
    std::printf("underruns: %u, dropped pushes: %llu\n", card.GetUnderrunFrameCount(),
                static_cast<unsigned long long>(card.GetDroppedPushCount()));
    card.Stop_streams();
    std::filesystem::remove_all(folder);
    return 0;
}
