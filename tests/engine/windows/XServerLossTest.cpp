// The X server going away under the process: the window queries answer as
// for no window, a capture ends in error, the process lives on, and a
// server that comes back on the display is used again. Runs in a process of
// its own whose display is a private server.
#include "Capture/WindowEnumeration.h"
#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"
#include "Streaming/cStreamingCfgFactory.h"

#include "ChildTest.h"
#include "PrivateXServer.h"
#include "WindowTestSupport.h"

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zolv::kel;
using kel::test::waitUntil;

namespace {

TEST(XServerLoss, QueriesAnswerNoWindowCapturesEndInErrorAndTheProcessLives)
{
    kel::test::PrivateXServer server;
    EXPECT_TRUE(kel::test::passesInChildProcess("XServerLoss.DISABLED_InAProcessOfThatServer", server.childEnvironment()));
}

TEST(XServerLoss, DISABLED_InAProcessOfThatServer)
{
    const pid_t server = kel::test::PrivateXServer::serverOfParent();
    ASSERT_NE(server, 0);
    // Its own process dies with the server; a window of ours would take
    // this process along (Xlib's handler of that connection ends it).
    kel::test::OtherProcessWindow window("kel window of a lost server", 160, 120);
    ASSERT_NE(window.id(), 0);
    ASSERT_TRUE(isCapturableWindow(window.id()));
    ASSERT_EQ(getWindowTitle(window.id()), "kel window of a lost server");

    cAutoAppCaptureAndAppStreamingPipeline capture;
    capture.setVideoCaptureSrc(createWindowCaptureSource(window.id(), false, 0));
    capture.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
    capture.setStreamingCfg(cStreamingCfgFactory().create("fake://lost-server"));
    capture.setPrintStats(false);
    ASSERT_TRUE(capture.build());
    ASSERT_TRUE(capture.start());
    ASSERT_TRUE(waitUntil([&] { return capture.getStatusName() == "Running"; }));

    ::kill(server, SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return capture.getStatusName() == "Error"; })) << capture.getStatusName();
    // Asked again and again: the shared connection broke at the first.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(isCapturableWindow(window.id()));
        EXPECT_EQ(getWindowTitle(window.id()), "");
        EXPECT_EQ(getWindowSize(window.id()), (cWindowSize{0, 0}));
        EXPECT_TRUE(enumerateWindows(windowsOfAllProcesses, "", true).empty());
    }
    capture.stop();

    // The display has a server again. The lock file of the killed one names
    // a process its parent has not reaped yet, which Xvfb would take for a
    // live server.
    const std::string display = std::getenv("DISPLAY");
    std::filesystem::remove("/tmp/.X" + display.substr(1) + "-lock");
    kel::test::ScratchDir dir;
    kel::test::ChildProcess reborn({"Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp",
                                       "-noreset", "-displayfd", "1"},
        dir.file("displayfd"));
    ASSERT_TRUE(waitUntil([&] {
        std::string number;
        std::ifstream(dir.file("displayfd")) >> number;
        return !number.empty();
    }));
    kel::test::OtherProcessWindow again("kel window of the server again", 160, 120);
    ASSERT_NE(again.id(), 0);
    EXPECT_TRUE(isCapturableWindow(again.id()));
    EXPECT_EQ(getWindowTitle(again.id()), "kel window of the server again");
}

} // namespace
