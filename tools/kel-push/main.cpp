// kel-push: streams a moving v210 test picture with a 1 kHz tone through the
// default stages to a URL for a given time, printing once a second the
// pipeline status, the streaming condition and the output bit rate.
#include "cPushSession.h"
#include "cTestPicture.h"

#include "System/StaticPlugins.h"

#include <gst/gst.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace zolv::kel;

namespace {

// Set by the signal handlers and by the once-a-second callback when the pipeline fails; the
// feeding loop reads it before each frame.
std::atomic<bool> interrupted{false};

void usage()
{
    std::fprintf(stderr,
                 "usage: kel-push --url URL [--size WxH] [--rate N/D] [--seconds S]\n"
                 "                [--audio aac|opus|none] [--push-fps F] [--audio-ahead-ms M]\n"
                 "  URL: srt://host:port?streamid=..., rtmp://..., rtsp://..., play://\n");
}

// Options come in name and value pairs, so a name without a value fails, as does an unknown name
// or a size or rate that does not scan. Fields not named keep their defaults, and the ranges are
// checked once at the end, whatever the order of the options.
bool parse(int argc, char** argv, push::cPushOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (arg == "--url")
            o.url = value;
        else if (arg == "--size" && std::sscanf(value, "%dx%d", &o.width, &o.height) == 2)
            continue;
        else if (arg == "--rate" && std::sscanf(value, "%d/%d", &o.rateNum, &o.rateDen) == 2)
            continue;
        else if (arg == "--seconds")
            o.seconds = std::atof(value);
        else if (arg == "--audio")
            o.audioCodec = value;
        else if (arg == "--push-fps")
            o.pushFps = std::atof(value);
        else if (arg == "--audio-ahead-ms")
            o.audioAheadNs = std::atoll(value) * 1000000;
        else
            return false;
    }
    // The width must be even because v210 shares one chroma pair between two pixels: 1280 passes,
    // 1279 does not.
    const bool sizeOk = o.width >= push::cTestPicture::minimumWidth && o.height > 0 && o.width % 2 == 0;
    const bool rateOk = o.rateNum > 0 && o.rateDen > 0;
    const bool audioOk = o.audioCodec == "aac" || o.audioCodec == "opus" || o.audioCodec == "none";
    // A push rate of zero is accepted: pushFrame then takes the audio's end from the stream's
    // frame rate.
    return !o.url.empty() && sizeOk && rateOk && o.seconds > 0 && o.pushFps >= 0 && audioOk;
}

} // namespace

int main(int argc, char** argv)
{
    push::cPushOptions options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    // Has to come before gst_init, which reads the variable. FALSE keeps a value the user has
    // already set in the environment.
    g_setenv("GST_DEBUG", "*:0", FALSE);
    gst_init(nullptr, nullptr);
    gst_init_static_plugins();
    // The handlers only store a flag, as little else is allowed inside a signal handler; the
    // stream is ended in the normal flow below.
    std::signal(SIGINT, [](int) { interrupted = true; });
    std::signal(SIGTERM, [](int) { interrupted = true; });

    int exitCode = 0;
    {
        // The inner block destroys the session and its pipeline before gst_deinit, after which
        // GStreamer objects must not be touched.
        push::cPushSession session(options);
        if (!session.build()) {
            std::printf("build failed code=%d\n", session.getPipeline().getStatusCode());
            return 1;
        }
        session.start();
        session.run(
            [&](int second) {
                std::printf("t=%ds %s\n", second, session.statusLine().c_str());
                std::fflush(stdout);
                // A failed stream does not come back (no retry policy): stop feeding it.
                if (session.getPipeline().getStatus() == cPipeline::statusError)
                    interrupted = true;
            },
            &interrupted);
        // Comes before the last report, so the status and the exit code also cover an error that
        // shows up while the stream ends.
        session.finish();
        cAutoAppCaptureAndAppStreamingPipeline& pipeline = session.getPipeline();
        std::printf("end %s\npushed frames=%llu samples=%llu code=%d\n", session.statusLine().c_str(),
                    static_cast<unsigned long long>(session.getPusher().getFramesPushed()),
                    static_cast<unsigned long long>(session.getPusher().getSamplesPushed()),
                    pipeline.getStatusCode());
        exitCode = pipeline.getStatus() == cPipeline::statusError ? 1 : 0;
    }
    gst_deinit();
    return exitCode;
}
