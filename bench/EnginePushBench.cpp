// Live streaming through the default stages, side by side with a peer that
// does exactly the engine's work: the engine's own launch text, parsed by
// plain GStreamer in the same process, fed by the same pusher with the same
// detailed, moving v210 pictures and tone at the same pace. H.264 and AAC in
// MPEG-TS to an SRT listener on loopback (srt-live-transmit writing a file).
// What the engine adds on top is its runner, probes and once-a-second health
// watch. CPU time is the process's own usage over the same span on both
// sides (build, start, ten seconds of feeding, end of stream, stop); each
// case runs three times, alternating which side goes first.
#include "ChildProcess.h"
#include "FreePort.h"
#include "LaunchTextPeer.h"
#include "cDefaultStages.h"
#include "cPushSession.h"
#include "cStreamPusher.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Pipeline/cCaptureAndStreamingPipelineBase.h"
#include "System/StaticPlugins.h"
#include "System/cGstPtr.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zolv::kel::push::cPushOptions;

constexpr double streamSeconds = 10;

struct Case {
    int width;
    int height;
    int fps;
    long frames() const { return std::lround(streamSeconds * fps); }
};

constexpr int runsPerCase = 3;

struct Result {
    long framesReceived = 0;
    long bytesReceived = 0;
    double cpuSeconds = 0;
    double cpuMsPerFrame(long frames) const { return frames > 0 ? cpuSeconds * 1000 / static_cast<double>(frames) : 0; }
    double kbps(double seconds) const { return static_cast<double>(bytesReceived) * 8 / seconds / 1000; }
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double cpuOf(const rusage& usage) { return seconds(usage.ru_utime) + seconds(usage.ru_stime); }

// Starts a program (no shell), its standard output into stdoutFd (-1:
// discarded), standard error discarded; the caller reaps it.
GPid spawn(const std::vector<std::string>& args, int stdoutFd = -1)
{
    std::vector<gchar*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<gchar*>(a.c_str()));
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    const int devNull = open("/dev/null", O_WRONLY);
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
    const gboolean started = g_spawn_async_with_fds(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, &pid, -1,
                                                    stdoutFd >= 0 ? stdoutFd : devNull, devNull, &error);
    close(devNull);
    if (!started) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot start " + args.front() + ": " + message);
    }
    return pid;
}

// Waits for the program; its CPU time in seconds.
double reap(GPid pid)
{
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    g_spawn_close_pid(pid);
    return cpuOf(usage);
}

long videoPackets(const std::string& file)
{
    const std::string out = kel::test::runAndCapture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                     "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file});
    return out.empty() ? 0 : std::atol(out.c_str());
}

// srt-live-transmit on a free loopback port, writing the stream to a file.
class Receiver {
public:
    explicit Receiver(const fs::path& file) : port(kel::test::freeUdpPort())
    {
        // It writes what it receives to standard output only.
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid = spawn({"srt-live-transmit", "-q", "srt://:" + std::to_string(port) + "?mode=listener", "file://con"},
                    out);
        close(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Receiver()
    {
        kill(pid, SIGTERM);
        reap(pid);
    }
    std::string url() const { return "srt://127.0.0.1:" + std::to_string(port); }

private:
    int port;
    GPid pid = 0;
};

// The stages the engine streams with, rendered the way the pusher renders them.
cPushOptions pushOptions(const Case& c, const std::string& url)
{
    cPushOptions options;
    options.url = url + "?streamid=#!::r=bench,m=publish";
    options.width = c.width;
    options.height = c.height;
    options.rateNum = c.fps;
    options.seconds = streamSeconds;
    options.picture = zolv::kel::push::cPictureStyle::detail;
    return options;
}

// The launch text the engine builds from the default stages.
class cLaunchTextOf : public zolv::kel::cCaptureAndStreamingPipelineBase {
public:
    explicit cLaunchTextOf(const cPushOptions& options)
    {
        zolv::kel::push::cDefaultStages(options).applyTo(*this);
        build(); // applies the build's rules to the stages
    }
    ~cLaunchTextOf() override { stopThread(); }
    int32_t getStreamingCondition() override { return 0; }
    std::string text() const
    {
        std::string description;
        assembleDescription(description);
        return description;
    }
};

double ownCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpuOf(usage);
}

// One sender against a fresh receiver writing `file`: the frames and bytes
// that arrived and the CPU seconds the process spent sending.
Result receive(const fs::path& file, const std::function<void(const std::string& url)>& send)
{
    Result result;
    {
        Receiver receiver(file);
        const double before = ownCpuSeconds();
        send(receiver.url());
        result.cpuSeconds = ownCpuSeconds() - before;
    }
    result.framesReceived = videoPackets(file.string());
    result.bytesReceived = static_cast<long>(fs::file_size(file));
    return result;
}

Result runEngine(const Case& c, const fs::path& dir)
{
    return receive(dir / "engine.ts", [&c](const std::string& url) {
        zolv::kel::push::cPushSession session(pushOptions(c, url));
        if (!session.build() || !session.start())
            throw std::runtime_error("engine pipeline did not start");
        session.run();
        session.finish();
    });
}

// The same launch text without the engine: parsed, its application sources
// given the stages' caps, fed by the same pusher, ended the way the harness
// ends its session (end of stream, at most two seconds for it to pass, one
// more for the transport when it did).
Result runPeer(const Case& c, const fs::path& dir)
{
    return receive(dir / "peer.ts", [&c](const std::string& url) {
        const cPushOptions options = pushOptions(c, url);
        const zolv::kel::push::cDefaultStages stages(options);
        kel::bench::cLaunchTextPeer peer(cLaunchTextOf(options).text());
        const auto video = peer.appSource("video-capture-element", stages.videoSrc->getCaps().get());
        const auto audio = peer.appSource("audio-capture-element", stages.audioSrc->getCaps().get());
        peer.play();
        zolv::kel::push::cStreamPusher pusher([&video] { return video.get(); }, [&audio] { return audio.get(); },
                                              options);
        pusher.run({});
        pusher.endOfStream();
        peer.awaitEndOfStream();
    });
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_SideBySide(benchmark::State& state)
{
    const Case c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                 static_cast<int>(state.range(2))};
    char pattern[] = "/tmp/kel-bench-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    const long frames = c.frames();
    std::vector<double> engineMs, peerMs, ratios, engineFps, peerFps, engineKbps, peerKbps;
    for (auto _ : state) {
        for (int run = 0; run < runsPerCase; ++run) {
            Result engine;
            Result peer;
            // Alternating which side goes first spreads drifts in the machine's load over both.
            if (run % 2 == 0) {
                engine = runEngine(c, dir);
                peer = runPeer(c, dir);
            } else {
                peer = runPeer(c, dir);
                engine = runEngine(c, dir);
            }
            engineMs.push_back(engine.cpuMsPerFrame(frames));
            peerMs.push_back(peer.cpuMsPerFrame(frames));
            ratios.push_back(peer.cpuSeconds > 0 ? engine.cpuSeconds / peer.cpuSeconds : 0);
            engineFps.push_back(static_cast<double>(engine.framesReceived) / streamSeconds);
            peerFps.push_back(static_cast<double>(peer.framesReceived) / streamSeconds);
            engineKbps.push_back(engine.kbps(streamSeconds));
            peerKbps.push_back(peer.kbps(streamSeconds));
            std::fprintf(stderr,
                         "%dx%d@%d run %d: engine %.2f ms/frame %.0f kbps, peer %.2f ms/frame %.0f kbps, ratio %.3f\n",
                         c.width, c.height, c.fps, run + 1, engineMs.back(), engineKbps.back(), peerMs.back(),
                         peerKbps.back(), ratios.back());
        }
    }
    fs::remove_all(dir);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["runs"] = static_cast<double>(ratios.size());
    state.counters["engine_fps"] = median(engineFps);
    state.counters["peer_fps"] = median(peerFps);
    state.counters["engine_kbps"] = median(engineKbps);
    state.counters["peer_kbps"] = median(peerKbps);
    state.counters["engine_cpu_ms_per_frame"] = median(engineMs);
    state.counters["peer_cpu_ms_per_frame"] = median(peerMs);
    state.counters["cpu_engine_over_peer"] = median(ratios);
    state.counters["ratio_min"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
}

BENCHMARK(BM_SideBySide)
    ->ArgNames({"w", "h", "fps"})
    ->Args({1920, 1080, 30})
    ->Args({3840, 2160, 30})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    g_setenv("GST_DEBUG", "*:0", FALSE);
    gst_init(&argc, &argv);
    gst_init_static_plugins();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
