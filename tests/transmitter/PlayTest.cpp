// "play://" and the local audio pipeline on this computer: the picture in a
// window on the test's X server, the sound in a PulseAudio null sink.
#include "CardWebApi.h"
#include "PlaybackFeed.h"
#include "PulseNullSink.h"

#include "ChildProcess.h"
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

} // namespace
