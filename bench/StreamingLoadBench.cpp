// The card streaming the simulated editor's playback over SRT while wrk
// hammers /status and /stats with 64 connections: top-of-frame underruns,
// pushes dropped at full application sources, and frames at the receiver.
// Also the CPU time of the whole process (card, pipelines, feed, receiver's
// share excluded: srt-live-transmit is a child) per frame; with wrk=0 the
// web load is left out.
//   build/<dir>/bench/StreamingLoadBench [seconds=20] [width=1920] [height=1080] [format=43] [wrk=1]
#include "PlaybackFeed.h"

#include "ChildProcess.h"
#include "FfProbe.h"
#include "FreePort.h"
#include "Receivers.h"
#include "ScratchDir.h"

#include <gst/gst.h>
#include <sys/resource.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// User and system time are added, so the result can exceed the elapsed time when several threads
// run at once. A timeval of 2 s and 500000 us counts as 2.5 s.
double cpuOf(const rusage& usage)
{
    auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

// Waits for the card to write its port to the preferences file: 200 tries 50 ms apart, about 10
// seconds in all. Returns 0 when the key never appears.
uint16_t recordedPort(const std::filesystem::path& preferences)
{
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(preferences);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // With exceptions switched off, a missing, empty or half-written file yields a discarded
        // value. That is not an object, so the loop simply tries again.
        const auto doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_object() && doc.contains("AvidMediaComposerPort"))
            return doc["AvidMediaComposerPort"].get<uint16_t>();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// Blocks for the whole load period and returns what wrk printed, so simultaneous loads need a
// thread each.
std::string wrk(uint16_t port, const std::string& target, int seconds)
{
    return kel::test::runAndCapture({"wrk", "-t", "4", "-c", "64", "-d", std::to_string(seconds) + "s",
                                     "http://127.0.0.1:" + std::to_string(port) + target});
}

std::string requestsLine(const std::string& report)
{
    const auto at = report.find("requests in");
    if (at == std::string::npos)
        return "(no wrk summary)";
    // When the match is on the first line, rfind returns npos and adding 1 wraps to 0, the start
    // of the text. A missing final newline is harmless as well, since substr stops at the end.
    const auto begin = report.rfind('\n', at) + 1;
    return report.substr(begin, report.find('\n', at) - begin);
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const int32_t width = argc > 2 ? std::atoi(argv[2]) : 1920;
    const int32_t height = argc > 3 ? std::atoi(argv[3]) : 1080;
    const GenericVideoFormat format = argc > 4 ? std::atoi(argv[4]) : 43; // 1080p29.97
    // Any non-zero number keeps the load on; text that is not a number reads as 0 and turns it
    // off.
    const bool load = argc > 5 ? std::atoi(argv[5]) != 0 : true;
    gst_init(&argc, &argv);

    kel::test::CardHost host;
    kel::test::ScratchDir dir;
    auto card = host.makeCard();
    const uint16_t port = recordedPort(host.preferencesFile());
    // The listener is set up before the stream starts, so the card has a peer to connect to.
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), dir.file("out.ts"));
    kel::test::PlaybackFeed feed(*card, width, height);
    feed.start(format);
    // The record is a temporary that lives until the end of this statement.
    card->Start_Stream(*std::make_unique<KelStreamInformationWithId>([&] {
        KelStreamInformationWithId id;
        id.roomId = "load";
        id.url = listener.url() + "?streamid=#!::r=load,m=publish";
        id.audioEnabled = true;
        id.windowId = 0;
        return id;
    }()));
    std::this_thread::sleep_for(std::chrono::seconds(3)); // past the connection
    // The counters run from the start of the card and the feed, so the values here are subtracted
    // later to leave out the connection phase.
    const uint32_t underrunsBefore = card->GetUnderrunFrameCount();
    const uint64_t droppedBefore = card->GetDroppedPushCount();
    const uint64_t queuedBefore = feed.framesQueued();

    // RUSAGE_SELF covers all threads of this process but not wrk, which runs as a separate
    // program.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    std::string statusReport, statsReport;
    if (load) {
        // Both loads run together, giving 128 connections in total. Each thread writes only its
        // own string, and the joins come before either string is read.
        std::thread statusLoad([&] { statusReport = wrk(port, "/status", seconds); });
        std::thread statsLoad([&] { statsReport = wrk(port, "/stats", seconds); });
        statusLoad.join();
        statsLoad.join();
    } else {
        // Idling for the same period keeps the figures comparable with a loaded run.
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const double cpuSeconds = cpuOf(after) - cpuOf(before);

    // These differences are taken before anything is stopped, so effects of the shutdown stay out
    // of them. Unsigned subtraction stays right even if a counter wrapped once in between.
    const uint32_t underruns = card->GetUnderrunFrameCount() - underrunsBefore;
    const uint64_t dropped = card->GetDroppedPushCount() - droppedBefore;
    const uint64_t queued = feed.framesQueued() - queuedBefore;
    // The streams end while the feed is still running, and the card is released only after the
    // feed, which holds a reference to it, has stopped.
    card->Stop_streams();
    feed.stop();
    card.reset();

    // The file also holds frames from before and after the load period, so this count belongs
    // beside the feed's whole-run total, not beside the queued difference.
    const long received = kel::test::countVideoFrames(dir.file("out.ts"));
    std::printf("%dx%d format %d, %d s%s\n", width, height, format, seconds,
                load ? " of wrk -c64 on /status and /stats at once" : " without web load");
    if (load)
        std::printf("/status: %s\n/stats:  %s\n", requestsLine(statusReport).c_str(),
                    requestsLine(statsReport).c_str());
    // With 6 CPU seconds, 600 queued frames and a 20 second run, this prints 10.0 ms per frame and
    // 0.30 cores. If no frame was queued, the first figure is 0 instead of a division by zero.
    std::printf("process CPU %.1f ms per frame (%.2f cores)\n", queued ? cpuSeconds * 1000.0 / static_cast<double>(queued) : 0.0,
                cpuSeconds / seconds);
    std::printf("underruns during load %u, pushes dropped during load %llu, frames queued during load %llu\n",
                underruns, static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(queued));
    std::printf("frames decoded at the receiver (whole run) %ld, frames queued (whole run) %llu\n", received,
                static_cast<unsigned long long>(feed.framesQueued()));
    return 0;
}
