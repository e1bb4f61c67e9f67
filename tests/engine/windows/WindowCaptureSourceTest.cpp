/*
 * Checks the element text that a window capture stage produces, and the window lookup and size
 * queries behind it. The text comes from a static function that takes the platform as an argument,
 * so the Windows forms can be compared while running on an X11 host. Stage objects built here use
 * the host's own element, wrapped in the common video capture chain. The fixture tests open real
 * windows, because title lookup and size need something to find.
 */
#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"

#include "WindowTestSupport.h"

#include <gtest/gtest.h>

using namespace zolv::kel;
using ePlatform = cCaptureVideoWindowCaptureWinSrc::ePlatform;

namespace {

TEST(cCaptureVideoWindowCaptureWinSrc, RendersEachCaptureInterface)
{
    struct Case {
        ePlatform platform;
        int64_t handle;
        int32_t api;
        bool cursor;
        const char* text;
    };
    // Interface 1 selects dxgi and 2 selects GDI, while any other value, such as 0, 7 or -1, falls
    // back to wgc. The Linux element is the same for 0 and 2. Handles print as unsigned 64-bit
    // numbers, so -1 becomes 2^64 - 1, which is 18446744073709551615.
    const Case cases[] = {
        {ePlatform::windows, 1234, 0, false, "d3d11screencapturesrc capture-api=wgc window-handle=1234 show-cursor=0"},
        {ePlatform::windows, 1234, 7, false, "d3d11screencapturesrc capture-api=wgc window-handle=1234 show-cursor=0"},
        {ePlatform::windows, 1234, -1, true, "d3d11screencapturesrc capture-api=wgc window-handle=1234 show-cursor=1"},
        {ePlatform::windows, 99, 1, true, "d3d11screencapturesrc capture-api=dxgi window-handle=99 show-cursor=1"},
        {ePlatform::windows, 99, 2, true, "gdiscreencapsrc window-handle=99 cursor=1"},
        {ePlatform::windows, -1, 2, false, "gdiscreencapsrc window-handle=18446744073709551615 cursor=0"},
        {ePlatform::linuxHost, 4194305, 0, false, "kelwindowsrc xid=4194305 show-pointer=0"},
        {ePlatform::linuxHost, 4194305, 2, true, "kelwindowsrc xid=4194305 show-pointer=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cCaptureVideoWindowCaptureWinSrc::describeWindowCapture(c.platform, c.handle, c.api, c.cursor), c.text);
}

TEST(cCaptureVideoWindowCaptureWinSrc, TheStageIsTheVideoCaptureBuildAroundTheWindowElement)
{
    // The cursor flag comes before the interface here, the reverse of describeWindowCapture, and
    // both convert silently if swapped.
    const auto source = createWindowCaptureSource(1234, false, 0);
    // The queue holds at most three buffers with its byte limit switched off. When full it drops
    // the oldest ones, so a slow consumer loses frames instead of stalling the capture.
    EXPECT_EQ(source->build(),
        "kelwindowsrc xid=1234 show-pointer=0 name=video-capture-element"
        " ! identity name=video-capture-identity ! videoconvert"
        " ! queue max-size-buffers=3 max-size-bytes=0 leaky=downstream name=video-capture-queue-out");
    EXPECT_EQ(source->getVideoCaptureElementInfo().getKind(), cElementInfo::kindVideoSource);
    EXPECT_TRUE(source->getUseScaler());
}

TEST(cCaptureVideoWindowCaptureWinSrc, SettersAndRefusals)
{
    const auto source = createWindowCaptureSource(77, true, 2);
    EXPECT_EQ(source->getCaptureApi(), 2);
    EXPECT_TRUE(source->getShowCursor());
    EXPECT_FALSE(source->setFramerate(30, 1));
    EXPECT_FALSE(source->setCaptureMouseClicks(true));
    EXPECT_FALSE(source->getCaptureMouseClicks());
    EXPECT_TRUE(source->setCaptureApi(1));
    EXPECT_TRUE(source->setWindowHandle(88));
    EXPECT_EQ(source->getWindowHandle(), 88);
    // Taken after the accepted setters, so only the refused frame rate could change the text. That
    // call must leave no trace.
    const std::string before = source->description();
    source->setFramerate(60, 1);
    EXPECT_EQ(source->description(), before);
}

class WindowCaptureSource : public kel::test::WindowTest {};

TEST_F(WindowCaptureSource, ByTitleFindsTheWindowOrCarriesMinusOne)
{
    const auto window = openWindow("kel capture by title 51a", 300, 200);
    EXPECT_EQ(createWindowCaptureSourceByTitle("capture by title 51a", false, 0)->getWindowHandle(), window->id());
    // Differs from the open window's title only in the case of the last letter, so a match that
    // ignored case would find it.
    const auto missing = createWindowCaptureSourceByTitle("capture by title 51A", false, 0);
    EXPECT_EQ(missing->getWindowHandle(), -1);
    EXPECT_EQ(cCaptureVideoWindowCaptureWinSrc::describeWindowCapture(ePlatform::windows, missing->getWindowHandle(),
                  0, false),
        "d3d11screencapturesrc capture-api=wgc window-handle=18446744073709551615 show-cursor=0");
}

TEST_F(WindowCaptureSource, WindowSizeIsReadEachTime)
{
    auto window = openWindow("kel sized", 300, 200);
    cCaptureVideoWindowCaptureWinSrc source(window->id());
    EXPECT_EQ(source.getWindowWidth(), 300);
    EXPECT_EQ(source.getWindowHeight(), 200);
    // The same source object is asked again after its window is gone. A size cached at
    // construction would still read 300 by 200; a fresh query gives 0 by 0.
    window->destroy();
    EXPECT_EQ(source.getWindowWidth(), 0);
    EXPECT_EQ(source.getWindowHeight(), 0);
}

} // namespace
