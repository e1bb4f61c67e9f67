/*
 * Puts a real X11 window on the display for tests to find, capture or change. The constructor
 * opens a private connection, creates the window, sets its properties and maps it last, so it
 * appears with its title and process id in place. Each change ends with XSync, so the server has
 * handled it when the call returns and other connections can see it.
 */
#include "TestWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kel::test {

namespace {

void setUtf8Property(Display* display, Window window, const char* name, const std::string& text)
{
    XChangeProperty(display, window, XInternAtom(display, name, False), XInternAtom(display, "UTF8_STRING", False),
        8, PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

} // namespace

TestWindow::TestWindow(const Options& options)
{
    // A server busy with many clients connecting at once may refuse one.
    for (int attempt = 0; attempt < 50 && !display; ++attempt) {
        // Up to 50 tries with 20 ms between them, so about a second of waiting before giving up.
        display = XOpenDisplay(nullptr);
        if (!display)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!display)
        throw std::runtime_error("no X display");
    const Window root = DefaultRootWindow(display);
    if (options.inputOnly) {
        XSetWindowAttributes attributes{};
        // An input-only window must have depth 0 and no border, or the server rejects it. It has
        // no pixels, so the colour is unused.
        window = XCreateWindow(display, root, options.x, options.y, static_cast<unsigned>(options.width),
            static_cast<unsigned>(options.height), 0, 0, InputOnly, CopyFromParent, 0, &attributes);
    } else {
        window = XCreateSimpleWindow(display, root, options.x, options.y, static_cast<unsigned>(options.width),
            static_cast<unsigned>(options.height), 0, 0, options.rgb);
    }
    if (!options.title.empty()) {
        setUtf8Property(display, window, "_NET_WM_NAME", options.title);
        XStoreName(display, window, options.title.c_str());
    }
    // Runs after the UTF-8 title and replaces only WM_NAME; if both titles are set, _NET_WM_NAME
    // keeps the UTF-8 one.
    if (!options.latin1Title.empty())
        XStoreName(display, window, options.latin1Title.c_str());
    if (options.withProcessId) {
        // Xlib reads 32-bit property items from an array of long, even where long has 64 bits, so
        // the id is widened first.
        const long pid = getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
            PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    if (options.mapped)
        XMapWindow(display, window);
    XSync(display, False);
}

TestWindow::~TestWindow()
{
    destroy();
    XCloseDisplay(display);
}

void TestWindow::map()
{
    XMapWindow(display, window);
    XSync(display, False);
}

void TestWindow::unmap()
{
    XUnmapWindow(display, window);
    XSync(display, False);
}

void TestWindow::raise()
{
    XRaiseWindow(display, window);
    XSync(display, False);
}

void TestWindow::resize(int width, int height)
{
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display, False);
}

void TestWindow::movePointerTo(int x, int y)
{
    // With no source window the move is unconditional, and x and y count from this window's
    // corner.
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    XSync(display, False);
}

// Clearing the id makes a second call, including the destructor's, do nothing; id() then returns
// 0.
void TestWindow::destroy()
{
    if (!window)
        return;
    XDestroyWindow(display, window);
    XSync(display, False);
    window = 0;
}

// Tries just once, unlike the constructor.
bool TestWindow::displayAvailable()
{
    Display* probe = XOpenDisplay(nullptr);
    if (!probe)
        return false;
    XCloseDisplay(probe);
    return true;
}

} // namespace kel::test
