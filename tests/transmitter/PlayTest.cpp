// "play://" and the local audio pipeline on this computer: the picture in a
// window on the test's X server, the sound in a PulseAudio null sink; what a
// "play://" launch leaves to later streams, and "PLAY://" in capitals.
#include "CardWebApi.h"
#include "PlaybackFeed.h"
#include "PulseNullSink.h"

#include "ChildProcess.h"
#include "FfProbe.h"
#include "FreePort.h"
#include "Receivers.h"
#include "TestWindow.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

using kel::test::waitUntil;

namespace {

// The ids of the root window's children. Other tests open and close windows
// on the same server meanwhile: a new window is an id that was not there.
std::set<std::string> topLevelWindows()
{
    std::istringstream lines(kel::test::runAndCapture({"xwininfo", "-root", "-children"}));
    std::set<std::string> ids;
    for (std::string line; std::getline(lines, line);)
        if (line.find("  0x") == 0 || line.find("     0x") == 0)
            ids.insert(line.substr(0, line.find(' ', line.find("0x"))));
    return ids;
}

bool anyNew(const std::set<std::string>& now, const std::set<std::string>& before)
{
    return std::any_of(now.begin(), now.end(), [&](const std::string& id) { return before.count(id) == 0; });
}

class Play : public kel::test::CardWebApi {
protected:
    void SetUp() override
    {
        if (!kel::test::TestWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(pulse.running());
    }
    // An SRT stream of the playback with audio, run until the listener has
    // some of it (stopped once the cool-down allows): its sound's codec.
    std::string srtStreamAudioCodec(const std::string& file)
    {
        kel::test::SrtLiveTransmitListener listener(kel::test::freeUdpPort(), file);
        const auto started = post("/start", startBody(listener.url() + "?streamid=#!::r=srt,m=publish", "srt", true));
        if (!is(started, 200)) {
            ADD_FAILURE() << started.statusLine << started.body;
            return "";
        }
        EXPECT_TRUE(waitUntil([&] { return sizeOf(file) > 100000; }, std::chrono::seconds(30)));
        EXPECT_TRUE(waitUntil([&] { return is(post("/stop"), 200); }, std::chrono::seconds(10)));
        const auto audio = kel::test::firstStream(kel::test::ffprobe(file), "audio");
        return audio ? (*audio)["codec_name"].get<std::string>() : "";
    }
    kel::test::PulseNullSink pulse;
};

TEST_F(Play, LocalAudioPlaysTheEditorsSoundFromPlaybackStart)
{
    auto recorder = pulse.record(scratch.file("local.raw"));
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_TRUE(waitUntil([&] { return pulse.playingStreams() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > 150; }));
    recorder->stop();
    EXPECT_GT(kel::test::peakOf(scratch.file("local.raw")), 3000) << feed.fills() << " fills"; // the 440 Hz tone at 0.3
}

TEST_F(Play, PlayUrlShowsThePictureAndPlaysTheSound)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_TRUE(waitUntil([&] { return pulse.playingStreams() == 1; })); // the local audio
    const auto windowsBefore = topLevelWindows();
    auto recorder = pulse.record(scratch.file("play.raw"));
    const auto started = post("/start", startBody("play://", "local", true, 0));
    ASSERT_TRUE(is(started, 200)) << started.body;
    EXPECT_TRUE(waitUntil([&] { return pulse.playingStreams() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return anyNew(topLevelWindows(), windowsBefore); }));
    ASSERT_TRUE(waitUntil([&] { return feed.framesQueued() > 60; }));
    EXPECT_TRUE(is(post("/stop"), 200));
    recorder->stop();
    EXPECT_GT(kel::test::peakOf(scratch.file("play.raw")), 3000);
    EXPECT_TRUE(waitUntil([&] { return pulse.playingStreams() == 1; }));
}

// "PLAY://" in capitals is not the local-playback case for the card: the
// stream keeps the H.264 picture, which the engine's local display (chosen
// from the lower-cased address) cannot show, and the transmitter's audio
// encoding stays as it was for later streams.
TEST_F(Play, CapitalPlayUrlKeepsTheEncodingsAndTheAudioConfiguration)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_TRUE(is(post("/start", startBody("PLAY://caps", "caps", true)), 200));
    EXPECT_TRUE(waitUntil([&] { return get("/status").body.find(R"("status":"error")") != std::string::npos; }))
        << get("/status").body;
    ASSERT_TRUE(is(post("/stop"), 200));
    EXPECT_EQ(srtStreamAudioCodec(scratch.file("after-caps.ts")), "aac");
}

// A "play://" launch with audio leaves its conversion-only audio encoding
// for the launches after it: an SRT stream with audio cannot be built with
// it, until a configuration update names a codec again.
TEST_F(Play, PlayUrlWithAudioLeavesItsAudioEncodingToLaterStreams)
{
    kel::test::PlaybackFeed feed(*card, 320, 180);
    feed.start();
    ASSERT_TRUE(is(post("/start", startBody("play://", "local", true)), 200));
    ASSERT_TRUE(is(post("/stop"), 200));
    const auto refused = post("/start", startBody("srt://127.0.0.1:9?streamid=#!::r=after,m=publish", "srt", true));
    EXPECT_TRUE(is(refused, 500)) << refused.statusLine;
    EXPECT_TRUE(says(refused, "Could not stop start stream")) << refused.body;
    ASSERT_TRUE(is(post("/avConfig", R"({"audio":{"bandwidth":"","codec":"aac","frameSize":0},"video":{"width":320,"height":180}})"), 200));
    EXPECT_EQ(srtStreamAudioCodec(scratch.file("after-play.ts")), "aac");
}

} // namespace
