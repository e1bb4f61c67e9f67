// Streams of the simulated editor's playback through the real web API into
// real receivers: start and stop with the service pipe, the cool-down, the
// stream's codecs at the played size, restarts and refused launch texts.
#include "CardWebApi.h"
#include "PlaybackFeed.h"
#include "WebTestSupport.h"

#include "pipelines/cErrorPipelineKel.h"

#include "CpuLoad.h"
#include "FfProbe.h"
#include "FreePort.h"
#include "Receivers.h"
#include "Sanitizers.h"
#include "ScratchDir.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <memory>
#include <ostream>
#include <thread>

using kel::test::waitUntil;

namespace {

const char* const cannotStart = "Could not stop start stream";
const char* const coolingDown = "Could not process Stop request, webserver on cooldown";
const char* const nothingActive = "Could not stop streaming as no stream is currently active";

// The card's web API (CardWebApi) with a reader on its service pipe.
class Streaming : public kel::test::CardWebApi {
protected:
    kel::test::ServicePipeReader pipe{host.servicePipe()};
};

TEST_F(Streaming, SrtStreamOfThePlaybackReachesAListenerWeDidNotWrite)
{
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("out.ts"));
    kel::test::PlaybackFeed feed(*card, 640, 360);
    feed.start();
    const auto started = post("/start", startBody(listener.url() + "?streamid=#!::r=r1,m=publish"));
    ASSERT_NE(started.statusLine.find("200"), std::string::npos) << started.statusLine << started.body;
    EXPECT_TRUE(waitUntil([&] { return pipe.received() == "start"; }));
    ASSERT_TRUE(waitUntil([&] { return sizeOf(scratch.file("out.ts")) > 300000; }, std::chrono::seconds(30)))
        << sizeOf(scratch.file("out.ts")) << " bytes, dropped " << card->GetDroppedPushCount() << ", queued "
        << feed.framesQueued();

    const auto stopped = post("/stop");
    EXPECT_NE(stopped.statusLine.find("200"), std::string::npos) << stopped.body;
    EXPECT_TRUE(waitUntil([&] { return pipe.received() == "startstop"; }));
    const auto again = post("/stop");
    EXPECT_NE(again.statusLine.find("500"), std::string::npos);
    EXPECT_TRUE(says(again, coolingDown)) << again.body;
    EXPECT_EQ(pipe.received(), "startstop");
    feed.stop();

    const auto probe = kel::test::ffprobe(scratch.file("out.ts"));
    const auto video = kel::test::firstStream(probe, "video");
    const auto audio = kel::test::firstStream(probe, "audio");
    ASSERT_TRUE(video && audio) << probe.dump();
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 640);
    EXPECT_EQ((*video)["height"], 360);
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);
    EXPECT_GT(feed.fills(), 0);
}

TEST_F(Streaming, RtmpStreamReachesAnFfmpegServer)
{
    kel::test::FfmpegRtmpServer server(kel::test::freeTcpPort(), scratch.file("out.flv"), scratch.file("ffmpeg.log"));
    kel::test::PlaybackFeed feed(*card, 640, 360);
    feed.start();
    const auto started = post("/start", startBody(server.url(), "rtmp-room"));
    ASSERT_NE(started.statusLine.find("200"), std::string::npos) << started.body;
    ASSERT_TRUE(waitUntil([&] { return sizeOf(scratch.file("out.flv")) > 200000; }, std::chrono::seconds(30)));
    EXPECT_NE(post("/stop").statusLine.find("200"), std::string::npos);
    feed.stop();
    server.process().wait(std::chrono::seconds(10));
    const auto probe = kel::test::ffprobe(scratch.file("out.flv"));
    const auto video = kel::test::firstStream(probe, "video");
    const auto audio = kel::test::firstStream(probe, "audio");
    ASSERT_TRUE(video && audio) << probe.dump();
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 640);
    EXPECT_EQ((*audio)["codec_name"], "aac");
}

TEST_F(Streaming, PlaybackStartBeforeAnyFrameIsRefusedButAnnounced)
{
    const auto reply = post("/start", startBody("fake://nowhere"));
    EXPECT_NE(reply.statusLine.find("500"), std::string::npos);
    EXPECT_TRUE(says(reply, cannotStart)) << reply.body;
    EXPECT_TRUE(waitUntil([&] { return pipe.received() == "start"; }));
    EXPECT_TRUE(says(post("/stop"), nothingActive));
}

TEST_F(Streaming, SecondStartOfARunningStreamIsRefusedWithoutANotice)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_NE(post("/start", startBody("fake://a")).statusLine.find("200"), std::string::npos);
    const auto again = post("/start", startBody("fake://b"));
    EXPECT_NE(again.statusLine.find("500"), std::string::npos);
    EXPECT_TRUE(says(again, "Stream already running, stop it first")) << again.body;
    EXPECT_EQ(pipe.received(), "start");
    EXPECT_NE(post("/stop").statusLine.find("200"), std::string::npos);
}

// A frame of another size restarts the playback stream, once.
TEST_F(Streaming, ResizeRestartsThePlaybackStreamOnce)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_NE(post("/start", startBody("fake://resize")).statusLine.find("200"), std::string::npos);
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > 10; }));
    feed.resize(480, 270);
    ASSERT_TRUE(waitUntil([&] { return pipe.received() == "startstart"; }));
    const uint64_t at = feed.framesQueued();
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > at + 25; }));
    EXPECT_EQ(pipe.received(), "startstart");
    EXPECT_NE(post("/stop").statusLine.find("200"), std::string::npos);
}

// At 25 fps a block holds two frames of audio, 3840 sample frames: the
// stream that carries the audio asks for one every second tick.
TEST_F(Streaming, AudioIsPulledEverySecondTickInBlocksOfTwoFrames)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start(); // 25 fps
    ASSERT_TRUE(is(post("/start", startBody("fake://audio", "a", true)), 200));
    ASSERT_TRUE(waitUntil([&] { return feed.fills() > 5; }));
    const uint64_t ticksBefore = card->GetTopOfFrameCount();
    const int fillsBefore = feed.fills();
    ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= ticksBefore + 100; }));
    const double ticks = static_cast<double>(card->GetTopOfFrameCount() - ticksBefore);
    EXPECT_NEAR(feed.fills() - fillsBefore, ticks / 2, 4) << ticks << " ticks";
    EXPECT_EQ(feed.framesPerFill(), 3840u);
    EXPECT_TRUE(is(post("/stop"), 200));
}

// With playback stopped and the editor's audio off the stream goes on: it
// still gets the last frame at every tick and silent blocks for its sound,
// and the editor's fill function is no longer called.
TEST_F(Streaming, StoppedPlaybackAndAudioStillFeedTheStream)
{
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("out.ts"));
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_TRUE(is(post("/start", startBody(listener.url() + "?streamid=#!::r=idle,m=publish", "idle", true)), 200));
    ASSERT_TRUE(waitUntil([&] { return feed.fills() > 12; })); // a second of it
    card->StopAudio();
    card->StopPlayback();
    const int fills = feed.fills();
    const uint64_t ticks = card->GetTopOfFrameCount();
    ASSERT_TRUE(waitUntil([&] { return card->GetTopOfFrameCount() >= ticks + 100; })); // four more seconds
    EXPECT_LE(feed.fills(), fills + 1); // one may have been under way
    EXPECT_TRUE(is(post("/stop"), 200));
    feed.stop();
    const double video = kel::test::streamSeconds(scratch.file("out.ts"), "video");
    const double audio = kel::test::streamSeconds(scratch.file("out.ts"), "audio");
    EXPECT_GT(video, 4.0);
    EXPECT_NEAR(audio, video, 1.0);
}

// A frame-rate change restarts the running playback stream through a whole
// start: one more "start" on the service pipe, and the stream runs again to
// the same listener and room, with its audio.
TEST_F(Streaming, RateChangeRestartsThePlaybackStream)
{
    kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), scratch.file("out.ts"));
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start(); // 25 fps
    const std::string url = listener.url() + "?streamid=#!::r=rate,m=publish";
    ASSERT_TRUE(is(post("/start", startBody(url, "rate", true)), 200));
    ASSERT_TRUE(waitUntil([&] { return sizeOf(scratch.file("out.ts")) > 50000; }, std::chrono::seconds(30)));
    ASSERT_EQ(card->Initialize(0, 43, 0, false), 0); // 29.97
    ASSERT_TRUE(waitUntil([&] { return pipe.received() == "startstart"; }));
    const auto restartedAt = sizeOf(scratch.file("out.ts"));
    EXPECT_TRUE(waitUntil([&] { return sizeOf(scratch.file("out.ts")) > restartedAt + 100000; },
                          std::chrono::seconds(30)));
    const auto status = nlohmann::json::parse(get("/status").body);
    ASSERT_EQ(status.size(), 1u) << status.dump();
    EXPECT_EQ(status[0]["url"], url);
    EXPECT_EQ(status[0]["roomId"], "rate");
    EXPECT_EQ(status[0]["audioEnabled"], true);
    EXPECT_TRUE(status[0]["status"] == "connected" || status[0]["status"] == "warning") << status.dump();
    EXPECT_EQ(pipe.received(), "startstart");
    EXPECT_TRUE(is(post("/stop"), 200));
}

// A stream that runs until it is stopped, and whose every stop fails.
class FailingStop final : public cErrorPipelineKel {
public:
    explicit FailingStop(int64_t windowId) : cErrorPipelineKel(identityOf(windowId)) {}
    bool stop() override
    {
        ++stops;
        return false;
    }
    std::atomic<int> stops{0}; // stopped on the web server's thread

private:
    static KelStreamInformationWithId identityOf(int64_t windowId)
    {
        KelStreamInformationWithId identity;
        identity.roomId = "failing";
        identity.url = "fake://failing";
        identity.windowId = windowId;
        return identity;
    }
};

// A stop that fails is answered 500 "Stop Streaming Failed" once every
// running stream has been asked to stop; the pipe says "stop", the
// cool-down runs and the streams stay active, so a later stop tries again.
TEST_F(Streaming, FailedStopStillStopsEveryStreamAndKeepsThemActive)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_TRUE(is(post("/start", startBody("fake://stops", "stops", true)), 200));
    const auto first = std::make_shared<FailingStop>(77);
    const auto second = std::make_shared<FailingStop>(78);
    card->SetStreamForTests(77, first);
    card->SetStreamForTests(78, second);
    const auto failed = post("/stop");
    EXPECT_TRUE(is(failed, 500)) << failed.statusLine;
    EXPECT_TRUE(says(failed, "Stop Streaming Failed")) << failed.body;
    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(second->stops, 1);
    std::vector<KelStatus> playback(1);
    playback[0].windowId = 0;
    ASSERT_EQ(card->kel_statuses_cb(playback).code, 200);
    EXPECT_EQ(playback[0].status, "not-started"); // stopped all the same
    EXPECT_TRUE(waitUntil([&] { return pipe.received() == "startstop"; }));
    EXPECT_TRUE(says(post("/stop"), coolingDown));
    EXPECT_TRUE(waitUntil([&] { return says(post("/stop"), "Stop Streaming Failed"); }, std::chrono::seconds(10)));
    EXPECT_EQ(first->stops, 2);
    EXPECT_TRUE(waitUntil([&] { return pipe.received() == "startstopstop"; })) << pipe.received();
}

// Without a format there are no ticks; the cool-down still ends.
TEST_F(Streaming, RefusedWindowCountsAsActiveAndTheCoolDownEndsWithoutTicks)
{
    const auto refused = post("/start", startBody("fake://w", "w", false, 0x5a5a));
    EXPECT_NE(refused.statusLine.find("404"), std::string::npos);
    EXPECT_TRUE(says(refused, "Window with this ID unavailable to be started or not found")) << refused.body;
    EXPECT_EQ(pipe.received(), "");
    EXPECT_NE(post("/stop").statusLine.find("200"), std::string::npos);
    EXPECT_TRUE(says(post("/stop"), coolingDown));
    EXPECT_TRUE(waitUntil([&] { return says(post("/stop"), nothingActive); }, std::chrono::seconds(10)));
}

// A receiver we did not write, the address the card streams to and the
// process that writes the received file.
struct StartedReceiver {
    std::shared_ptr<void> receiver;
    std::string url;
    kel::test::ChildProcess* process;
};

template <typename Receiver>
StartedReceiver started(std::shared_ptr<Receiver> receiver, std::string url)
{
    return {receiver, std::move(url), &receiver->process()};
}

struct StopCase {
    const char* name;
    const char* file;
    StartedReceiver (*start)(const std::string& file, const std::string& log);
    bool endsWithTheConnection; // else it waits for the next one
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

const StopCase ffmpegSrt{"FfmpegSrtListener", "rx.ts",
                         [](const std::string& file, const std::string& log) {
                             auto r =
                                 std::make_shared<kel::test::FfmpegSrtListener>(kel::test::freeUdpPort(), file, log);
                             return started(r, r->url() + "?streamid=#!::r=r1,m=publish");
                         },
                         true};
const StopCase srtLiveTransmit{"SrtLiveTransmit", "rx.ts",
                               [](const std::string& file, const std::string&) {
                                   auto r = std::make_shared<kel::test::SrtLiveTransmitListener>(
                                       kel::test::freeUdpPort(), file);
                                   return started(r, r->url() + "?streamid=#!::r=r1,m=publish");
                               },
                               false};
const StopCase ffmpegRtmp{"FfmpegRtmpServer", "rx.flv",
                          [](const std::string& file, const std::string& log) {
                              auto r =
                                  std::make_shared<kel::test::FfmpegRtmpServer>(kel::test::freeTcpPort(), file, log);
                              return started(r, r->url());
                          },
                          true};

class StoppedStreams : public Streaming, public ::testing::WithParamInterface<StopCase> {};

// A stop through the web API lets the stream end at its receiver: the file
// decodes without one error, its last frame included. The cut shows only
// while the pipelines wait for cores, so all but one are kept busy from the
// stream's start to the stop.
TEST_P(StoppedStreams, EndWithAWholeLastFrameAtTheReceiver)
{
    // At a sanitizer's speed, with every core but one busy, the stream does
    // not keep up with real time at all; the other stop tests run there.
    if (kel::test::kSanitizerBuild)
        GTEST_SKIP() << "a live stream under full load does not keep real time in a sanitizer build";
    const StopCase c = GetParam();
    const std::string file = scratch.file(c.file);
    const StartedReceiver receiver = c.start(file, scratch.file("receiver.log"));
    kel::test::PlaybackFeed feed(*card, 640, 360, kel::test::PlaybackFeed::Picture::detailed);
    feed.start();
    std::optional<kel::test::CpuLoad> load;
    load.emplace();
    const auto started = post("/start", startBody(receiver.url));
    ASSERT_TRUE(is(started, 200)) << started.statusLine << started.body;
    // Generous waits: on a loaded machine a receiver that probes its input
    // first (ffmpeg) writes its first bytes late.
    ASSERT_TRUE(waitUntil([&] { return sizeOf(file) > 0; }, std::chrono::seconds(90)));
    const uint64_t at = feed.framesQueued();
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() >= at + 90; }, std::chrono::seconds(60))); // 3 s
    const auto stopped = post("/stop");
    EXPECT_TRUE(is(stopped, 200)) << stopped.body;
    load.reset();
    feed.stop();
    // Once the stop has answered, the receiver has had the whole stream.
    if (!c.endsWithTheConnection || !receiver.process->wait(std::chrono::seconds(10)))
        receiver.process->stop(SIGINT);

    const auto errors = kel::test::decoderErrors(file);
    EXPECT_TRUE(errors.empty()) << errors.size() << " decoder errors, the first: " << errors.front();
    const auto probe = kel::test::ffprobe(file, {"-count_frames", "-count_packets", "-select_streams", "v:0"});
    const auto video = kel::test::firstStream(probe, "video");
    ASSERT_TRUE(video) << probe.dump();
    EXPECT_GE(std::stol((*video)["nb_read_packets"].get<std::string>()), 80);
    EXPECT_EQ((*video)["nb_read_frames"], (*video)["nb_read_packets"]) << "the last packet gave no frame";
}

INSTANTIATE_TEST_SUITE_P(Receivers, StoppedStreams, ::testing::Values(ffmpegSrt, srtLiveTransmit, ffmpegRtmp),
                         [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// A receiver that has gone (killed while the stream runs) or stalls (stopped
// before the stream connects: it never answers, and nothing the stream sends
// gets out).
enum class Unreachable { gone, stalled };

struct UnreachableCase {
    const char* name;
    StopCase output;
    Unreachable how;
};

void PrintTo(const UnreachableCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopsWithoutAReceiver : public Streaming, public ::testing::WithParamInterface<UnreachableCase> {};

// A stream's end may never get out: the stop still answers within its bound
// (one second to end, 5 s allowed), and the clock keeps ticking meanwhile.
TEST_P(StopsWithoutAReceiver, AnswerWithinTheBoundWhileTheClockTicks)
{
    const UnreachableCase c = GetParam();
    const StartedReceiver receiver = c.output.start(scratch.file(c.output.file), scratch.file("receiver.log"));
    kel::test::PlaybackFeed feed(*card, 640, 360, kel::test::PlaybackFeed::Picture::detailed);
    feed.start();
    if (c.how == Unreachable::stalled)
        ::kill(receiver.process->pid(), SIGSTOP);
    ASSERT_TRUE(is(post("/start", startBody(receiver.url)), 200));
    const uint64_t at = feed.framesQueued();
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() >= at + 60; }, std::chrono::seconds(30)));
    if (c.how == Unreachable::gone)
        receiver.process->kill();

    const uint64_t ticksBefore = card->GetTopOfFrameCount();
    const auto before = std::chrono::steady_clock::now();
    const auto stopped = post("/stop");
    const auto took = std::chrono::steady_clock::now() - before;
    const uint64_t ticks = card->GetTopOfFrameCount() - ticksBefore;
    EXPECT_TRUE(is(stopped, 200)) << stopped.statusLine << stopped.body;
    EXPECT_LT(took, std::chrono::seconds(5));
    // At least half the ticks due meanwhile, give or take the one under way:
    // a clock that waited for the stop would count one or two.
    const double due = std::chrono::duration<double, std::milli>(took).count() / card->GetFrameDurationMs();
    EXPECT_GE(static_cast<double>(ticks + 1), due / 2) << ticks << " ticks in " << due << " frame durations";
    ::kill(receiver.process->pid(), SIGCONT);
}

INSTANTIATE_TEST_SUITE_P(Receivers, StopsWithoutAReceiver,
                         ::testing::Values(UnreachableCase{"SrtGone", ffmpegSrt, Unreachable::gone},
                                           UnreachableCase{"SrtStalled", ffmpegSrt, Unreachable::stalled},
                                           UnreachableCase{"RtmpGone", ffmpegRtmp, Unreachable::gone},
                                           UnreachableCase{"RtmpStalled", ffmpegRtmp, Unreachable::stalled}),
                         [](const ::testing::TestParamInfo<UnreachableCase>& p) { return std::string(p.param.name); });

struct UnsafeCase {
    const char* name;
    std::string url;
    std::string roomId;
};

void PrintTo(const UnsafeCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnsafeLaunchTexts : public Streaming, public ::testing::WithParamInterface<UnsafeCase> {};

// No request can add an element or a property to a pipeline: such a stream
// is not launched at all.
TEST_P(UnsafeLaunchTexts, AreRefusedAsAStreamThatCannotBeLaunched)
{
    const UnsafeCase c = GetParam();
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    const auto reply = post("/start", startBody(c.url, c.roomId));
    EXPECT_NE(reply.statusLine.find("500"), std::string::npos) << reply.statusLine << reply.body;
    EXPECT_TRUE(says(reply, cannotStart)) << reply.body;
    EXPECT_TRUE(says(post("/stop"), nothingActive));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, UnsafeLaunchTexts,
    // A "!" inside one value cannot link an element (SRT stream ids start
    // with "#!::"); only white space, quotes and control bytes split a value.
    ::testing::Values(UnsafeCase{"UrlWithElement", "rtmp://h/a ! filesink location=/tmp/x", "r"},
                      UnsafeCase{"UrlWithSpace", "fake://a b", "r"},
                      UnsafeCase{"UrlWithQuote", "rtmp://h/\"x\"", "r"},
                      UnsafeCase{"UrlWithNewline", "fake://a\nb", "r"},
                      UnsafeCase{"UrlWithNul", std::string("fake://a\0b", 10), "r"},
                      UnsafeCase{"UrlWithBackslash", "fake://a\\b", "r"},
                      UnsafeCase{"RoomWithSpace", "fake://ok", "r x"},
                      UnsafeCase{"RoomWithNewline", "fake://ok", "r\n"},
                      UnsafeCase{"RoomWithNul", "fake://ok", std::string("r\0x", 3)},
                      UnsafeCase{"RoomWithQuote", "fake://ok", "r\"x"}),
    [](const ::testing::TestParamInfo<UnsafeCase>& p) { return std::string(p.param.name); });

} // namespace

namespace {

// A stream of the playback with audio, started as the web API starts one.
Error startPlaybackStream(CVistrelTransmitterPlugin& card, const std::string& url)
{
    KelStreamInformationWithId id;
    id.roomId = "r";
    id.url = url;
    id.audioEnabled = true;
    id.windowId = 0;
    return card.Start_Stream(id);
}

void countCritical(const gchar*, GLogLevelFlags, const gchar*, gpointer count)
{
    ++*static_cast<int*>(count);
}

// The editor may release the device while a playback preview pushes frames
// into its snapshot pipeline and a stream runs: nothing the preview uses,
// the push pool among them, goes before the preview has ended (a pool freed
// under it shows as a GStreamer critical). At several moments of the preview.
TEST(CardShutdown, DuringAPlaybackPreviewNothingGoesFromUnderIt)
{
    int criticals = 0;
    const guint handler = g_log_set_handler("GStreamer", G_LOG_LEVEL_CRITICAL, countCritical, &criticals);
    for (const int delayMs : {0, 50, 100, 150, 200, 300, 400}) {
        kel::test::CardHost host;
        auto card = host.makeCard();
        const uint16_t port = websrv_test::waitForRecordedPort(host.preferencesFile());
        std::thread preview;
        {
            kel::test::PlaybackFeed feed(*card, 320, 180);
            feed.start();
            ASSERT_EQ(startPlaybackStream(*card, "fake://preview").code, 200);
            preview = std::thread([port] { websrv_test::curl(port, "/previews"); });
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
        card.reset();
        preview.join();
    }
    g_log_remove_handler("GStreamer", handler);
    EXPECT_EQ(criticals, 0);
}

// The editor may release the device while it streams.
TEST(CardShutdown, DestroyingTheCardStopsItsStreamsAndSaysStop)
{
    kel::test::CardHost host;
    kel::test::ServicePipeReader pipe(host.servicePipe());
    auto card = host.makeCard();
    {
        kel::test::PlaybackFeed feed(*card, 320, 180);
        feed.start();
        ASSERT_EQ(startPlaybackStream(*card, "fake://shutdown").code, 200);
    }
    card.reset();
    EXPECT_TRUE(waitUntil([&] { return pipe.received() == "startstop"; }));
}

} // namespace
