// What a window manager publishes: the stacking list on the root window and
// frame extents on each client. The list is written on a private X server,
// so the other tests' windows on the shared one keep their own order.
#include "Capture/WindowEnumeration.h"

#include "WindowTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <fstream>

using namespace zolv::kel;
using kel::test::TestWindow;

namespace {

void setLongs(Display* display, Window window, const char* name, Atom type, const std::vector<long>& values)
{
    XChangeProperty(display, window, XInternAtom(display, name, False), type, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(display, False);
}

class WindowManagerDesktop : public kel::test::WindowTest {};

TEST_F(WindowManagerDesktop, TheOuterSizeHoldsTheFrameExtents)
{
    const auto window = openWindow("kel framed", 300, 200);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // left, right, top, bottom
    setLongs(display, static_cast<Window>(window->id()), "_NET_FRAME_EXTENTS", XA_CARDINAL, {4, 6, 24, 2});
    EXPECT_EQ(getWindowSize(window->id()), (cWindowSize{310, 226}));
    XCloseDisplay(display);
}

// Runs in a fresh process (re-executed by the death test), whose window
// queries then go to the private server.
int listFollowsTheStackingList()
{
    kel::test::ScratchDir dir;
    const std::string displayFile = dir.file("display");
    kel::test::ChildProcess xvfb({"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"},
        displayFile);
    std::string number;
    kel::test::waitUntil([&] {
        std::ifstream in(displayFile);
        return static_cast<bool>(in >> number);
    });
    setenv("DISPLAY", (":" + number).c_str(), 1);
    TestWindow::Options options;
    options.title = "kel a";
    const TestWindow a(options);
    options.title = "kel b";
    const TestWindow b(options);
    options.title = "kel c";
    const TestWindow c(options);
    // The core protocol's order is c, b, a; the manager's list, bottom to top, says b, c, a.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    setLongs(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW,
        {static_cast<long>(b.id()), static_cast<long>(c.id()), static_cast<long>(a.id())});
    const auto list = enumerateWindows(windowsOfAllProcesses, "", true);
    XCloseDisplay(display);
    const cWindowList expected{{a.id(), "kel a"}, {c.id(), "kel c"}, {b.id(), "kel b"}};
    return list == expected ? 0 : 1;
}

TEST_F(WindowManagerDesktop, TheWalkFollowsTheManagersStackingList)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(listFollowsTheStackingList()), ::testing::ExitedWithCode(0), "");
}

} // namespace
