// Live streaming through the default stages, side by side with the same work
// done by a hand-written gst-launch-1.0 pipeline and by ffmpeg: v210 at
// 1080p30, 1080p60 and 2160p30 with 2-channel 48 kHz audio, H.264 and AAC in
// MPEG-TS to an SRT listener on loopback (srt-live-transmit writing a file).
// All three run in real time for the same number of frames; what reached the
// receiver is counted from its file, CPU time from the process's own usage.
#include "ChildProcess.h"
#include "FreePort.h"
#include "cPushSession.h"
#include "cTestPicture.h"

#include "System/StaticPlugins.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

struct Result {
    long framesReceived = 0;
    double cpuSeconds = 0;
    double cpuMsPerFrame(long frames) const { return frames > 0 ? cpuSeconds * 1000 / frames : 0; }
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

// Ten frames of the engine run's moving picture, for the two programs that
// read raw frames: written once, read from the page cache afterwards.
fs::path writeFrames(const Case& c, const fs::path& dir)
{
    const fs::path raw = dir / "frames.v210";
    const zolv::kel::push::cTestPicture picture(c.width, c.height, c.fps);
    std::vector<uint8_t> frame(picture.frameSize());
    std::ofstream out(raw, std::ios::binary);
    for (int i = 0; i < 10; ++i) {
        picture.render(static_cast<uint64_t>(i) * static_cast<uint64_t>(c.fps) / 10, frame.data());
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
    return raw;
}

// One sender against a fresh receiver writing `file`: the frames that
// arrived and the CPU seconds the sender reports for itself.
Result receive(const fs::path& file, const std::function<double(const std::string& url)>& send)
{
    Result result;
    {
        Receiver receiver(file);
        result.cpuSeconds = send(receiver.url());
    }
    result.framesReceived = videoPackets(file.string());
    return result;
}

Result runEngine(const Case& c, const fs::path& dir)
{
    return receive(dir / "engine.ts", [&c](const std::string& url) {
        cPushOptions options;
        options.url = url + "?streamid=#!::r=bench,m=publish";
        options.width = c.width;
        options.height = c.height;
        options.rateNum = c.fps;
        options.seconds = streamSeconds;
        rusage before{};
        rusage after{};
        getrusage(RUSAGE_SELF, &before);
        {
            zolv::kel::push::cPushSession session(options);
            if (!session.build() || !session.start())
                throw std::runtime_error("engine pipeline did not start");
            session.run();
            session.finish();
        }
        getrusage(RUSAGE_SELF, &after);
        return cpuOf(after) - cpuOf(before);
    });
}

// The same elements written by hand: the raw v210 frames looped and paced
// in real time, conversion, the engine's OpenH264 settings, AAC at 64 kbps,
// MPEG-TS to SRT.
Result runGstLaunch(const Case& c, const fs::path& dir, const fs::path& raw)
{
    return receive(dir / "gst.ts", [&](const std::string& url) {
        const std::string samples = std::to_string(std::lround(streamSeconds * 48000 / 1024));
        return reap(spawn(
            {"gst-launch-1.0", "-q", "multifilesrc", "location=" + raw.string(), "loop=true", "!", "rawvideoparse",
             "format=v210", "width=" + std::to_string(c.width), "height=" + std::to_string(c.height),
             "framerate=" + std::to_string(c.fps) + "/1", "!", "identity", "sync=true",
             "eos-after=" + std::to_string(c.frames()), "!", "videoconvert", "!", "queue", "max-size-buffers=3", "!",
             "openh264enc", "bitrate=5000000", "gop-size=30", "complexity=0", "rate-control=bitrate",
             "slice-mode=n-slices", "multi-thread=4", "num-slices=4", "!", "h264parse", "config-interval=-1", "!",
             "queue", "!", "mpegtsmux", "alignment=7", "name=mux", "!", "srtsink",
             "uri=" + url + "?maxbw=-1", "streamid=#!::r=bench,m=publish", "audiotestsrc",
             "is-live=true", "samplesperbuffer=1024", "num-buffers=" + samples, "!",
             "audio/x-raw,format=S32LE,rate=48000,channels=2", "!", "audioconvert", "!", "avenc_aac",
             "bitrate=64000", "!", "queue", "!", "mux."}));
    });
}

// ffmpeg from the raw v210 frames, looped and read in real time, x264 (this
// ffmpeg has no OpenH264) at 5000 kbps, AAC at 64 kbps.
Result runFfmpeg(const Case& c, const fs::path& dir, const fs::path& raw)
{
    return receive(dir / "ffmpeg.ts", [&](const std::string& url) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        return reap(spawn({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-stream_loop", "-1", "-f",
                           "v210", "-video_size", size, "-framerate", std::to_string(c.fps), "-i", raw.string(),
                           "-re", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-frames:v",
                           std::to_string(c.frames()), "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                           "zerolatency", "-b:v", "5000k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k",
                           "-ac", "2", "-f", "mpegts",
                           url + "?streamid=%23!::r=bench,m=publish&pkt_size=1316"}));
    });
}

void BM_SideBySide(benchmark::State& state)
{
    const Case c{static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                 static_cast<int>(state.range(2))};
    char pattern[] = "/tmp/kel-bench-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    Result engine;
    Result gst;
    Result ffmpeg;
    const fs::path raw = writeFrames(c, dir);
    for (auto _ : state) {
        engine = runEngine(c, dir);
        gst = runGstLaunch(c, dir, raw);
        ffmpeg = runFfmpeg(c, dir, raw);
    }
    fs::remove_all(dir);
    const long frames = c.frames();
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["engine_fps"] = static_cast<double>(engine.framesReceived) / streamSeconds;
    state.counters["engine_dropped"] = static_cast<double>(frames - engine.framesReceived);
    state.counters["engine_cpu_ms_per_frame"] = engine.cpuMsPerFrame(frames);
    state.counters["gst_fps"] = static_cast<double>(gst.framesReceived) / streamSeconds;
    state.counters["gst_cpu_ms_per_frame"] = gst.cpuMsPerFrame(frames);
    state.counters["ffmpeg_fps"] = static_cast<double>(ffmpeg.framesReceived) / streamSeconds;
    state.counters["ffmpeg_cpu_ms_per_frame"] = ffmpeg.cpuMsPerFrame(frames);
    state.counters["cpu_engine_over_gst"] = gst.cpuSeconds > 0 ? engine.cpuSeconds / gst.cpuSeconds : 0;
    state.counters["cpu_engine_over_ffmpeg"] = ffmpeg.cpuSeconds > 0 ? engine.cpuSeconds / ffmpeg.cpuSeconds : 0;
}

BENCHMARK(BM_SideBySide)
    ->ArgNames({"w", "h", "fps"})
    ->Args({1920, 1080, 30})
    ->Args({1920, 1080, 60})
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
