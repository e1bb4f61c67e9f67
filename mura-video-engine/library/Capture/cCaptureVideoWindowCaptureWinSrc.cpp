/*
 * Renders the source element text for capturing one window, found by handle or by title. The
 * handle, interface and cursor choice are plain state that description passes to a static
 * function, which depends on nothing but its arguments. Window sizes are read from the system on
 * request and play no part in that text.
 */
#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"

#include "Capture/WindowEnumeration.h"

namespace zolv::kel {

cCaptureVideoWindowCaptureWinSrc::cCaptureVideoWindowCaptureWinSrc(int64_t handle) : windowHandle(handle) {}

// The title is looked up once, here; a window that opens or changes its title later is not picked
// up unless setWindowHandle is called.
cCaptureVideoWindowCaptureWinSrc::cCaptureVideoWindowCaptureWinSrc(const std::string& titleText)
    : windowHandle(findWindowHandle(windowsOfAllProcesses, titleText))
{
}

cCaptureVideoWindowCaptureWinSrc::~cCaptureVideoWindowCaptureWinSrc() = default;

std::string cCaptureVideoWindowCaptureWinSrc::description()
{
#ifdef _WIN32
    return describeWindowCapture(ePlatform::windows, windowHandle, captureApi, showCursor);
#else
    return describeWindowCapture(ePlatform::linuxHost, windowHandle, captureApi, showCursor);
#endif
}

std::string cCaptureVideoWindowCaptureWinSrc::describeWindowCapture(
    ePlatform platform, int64_t handle, int32_t api, bool cursor)
{
    // Written as an unsigned number, so negative handles wrap: the -1 of a failed title lookup
    // becomes 18446744073709551615.
    const std::string window = std::to_string(static_cast<uint64_t>(handle));
    const std::string shown = cursor ? "1" : "0";
    // Our own element: it passes only pictures taken while the window is
    // shown, ends with an error once the window is gone, and never talks to
    // the X server before its pipeline streams.
    if (platform == ePlatform::linuxHost)
        return "kelwindowsrc xid=" + window + " show-pointer=" + shown;
    // Only Windows gets this far, so the interface has no effect on the Linux text. The GDI
    // element calls its cursor property "cursor", not "show-cursor", so the branches cannot share
    // one format. An unknown value such as 7 takes the default branch, yet getCaptureApi still
    // reports 7.
    switch (api) {
    case captureApiDxgi:
        return "d3d11screencapturesrc capture-api=dxgi window-handle=" + window + " show-cursor=" + shown;
    case captureApiGdi: return "gdiscreencapsrc window-handle=" + window + " cursor=" + shown;
    default: return "d3d11screencapturesrc capture-api=wgc window-handle=" + window + " show-cursor=" + shown;
    }
}

bool cCaptureVideoWindowCaptureWinSrc::setFramerate(uint64_t, uint64_t)
{
    return false;
}

bool cCaptureVideoWindowCaptureWinSrc::setCaptureApi(int32_t api)
{
    captureApi = api;
    return true;
}

int32_t cCaptureVideoWindowCaptureWinSrc::getCaptureApi() const { return captureApi; }

bool cCaptureVideoWindowCaptureWinSrc::setShowCursor(bool show)
{
    showCursor = show;
    return true;
}

bool cCaptureVideoWindowCaptureWinSrc::getShowCursor() const { return showCursor; }

// The refusal stores nothing, so getCaptureMouseClicks keeps answering false.
bool cCaptureVideoWindowCaptureWinSrc::setCaptureMouseClicks(bool) { return false; }

bool cCaptureVideoWindowCaptureWinSrc::getCaptureMouseClicks() const { return captureMouseClicks; }

bool cCaptureVideoWindowCaptureWinSrc::setWindowHandle(int64_t handle)
{
    windowHandle = handle;
    return true;
}

int64_t cCaptureVideoWindowCaptureWinSrc::getWindowHandle() const { return windowHandle; }

// Width and height come from separate readings, so a window resized between the two calls can
// yield a pair it never had.
int32_t cCaptureVideoWindowCaptureWinSrc::getWindowWidth()
{
    windowWidth = getWindowSize(windowHandle).width;
    return windowWidth;
}

int32_t cCaptureVideoWindowCaptureWinSrc::getWindowHeight()
{
    windowHeight = getWindowSize(windowHandle).height;
    return windowHeight;
}

std::shared_ptr<cCaptureVideoWindowCaptureWinSrc> createWindowCaptureSource(
    int64_t windowHandle, bool showCursor, int32_t captureApi)
{
    auto source = std::make_shared<cCaptureVideoWindowCaptureWinSrc>(windowHandle);
    source->setCaptureApi(captureApi);
    source->setShowCursor(showCursor);
    return source;
}

// A source is returned even when no title matches; the caller can tell by a getWindowHandle of -1.
std::shared_ptr<cCaptureVideoWindowCaptureWinSrc> createWindowCaptureSourceByTitle(
    const std::string& title, bool showCursor, int32_t captureApi)
{
    auto source = std::make_shared<cCaptureVideoWindowCaptureWinSrc>(title);
    source->setCaptureApi(captureApi);
    source->setShowCursor(showCursor);
    return source;
}

} // namespace zolv::kel
