#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"

#include "Capture/WindowEnumeration.h"
#include "System/cGstPtr.h"

#include "kel/platform/DesktopWindows.h"

#include <gst/gst.h>

#include <atomic>

namespace zolv::kel {

namespace {

// What the capture element's pad probe knows: the window, and whether its
// end has been reported (once per pipeline).
struct cWindowGuard {
    int64_t window;
    std::shared_ptr<void> contentsHold;
    std::shared_ptr<void> captureStart;
    std::atomic<bool> reported{false};
};

// A capture element asked for a window that is not there captures the whole
// desktop instead, and one whose window has closed keeps repeating stale
// pixels: only pictures taken while the window is shown go on. The window
// existed when the stream was built, so it existed when the element looked
// for it too if it still does now.
GstPadProbeReturn guardWindow(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* guard = static_cast<cWindowGuard*>(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        // The first picture follows; no capture may open its display until
        // it is taken.
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_STREAM_START) {
            guard->captureStart.reset();
            guard->captureStart = ::kel::platform::holdCaptureStart();
        }
        return GST_PAD_PROBE_OK;
    }
    guard->captureStart.reset();
    if (::kel::platform::isWindowShown(guard->window))
        return GST_PAD_PROBE_OK;
    // A hidden window only pauses the picture; a closed one ends the stream.
    if (!::kel::platform::windowExists(guard->window) && !guard->reported.exchange(true)) {
        const cGstPtr<GstElement> element(gst_pad_get_parent_element(pad));
        if (element)
            GST_ELEMENT_ERROR(element.get(), RESOURCE, NOT_FOUND, ("The captured window is gone."),
                ("window %" G_GINT64_FORMAT, guard->window));
    }
    return GST_PAD_PROBE_DROP;
}

void releaseGuard(gpointer data)
{
    delete static_cast<cWindowGuard*>(data);
}

} // namespace

cCaptureVideoWindowCaptureWinSrc::cCaptureVideoWindowCaptureWinSrc(int64_t handle) : windowHandle(handle) {}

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
    // The capture element's own display connection must survive a window
    // that closes under it.
    ::kel::platform::prepareWindowAccess();
    captureStart.reset();
    captureStart = ::kel::platform::holdCaptureStart();
    return describeWindowCapture(ePlatform::linuxHost, windowHandle, captureApi, showCursor);
#endif
}

std::string cCaptureVideoWindowCaptureWinSrc::describeWindowCapture(
    ePlatform platform, int64_t handle, int32_t api, bool cursor)
{
    const std::string window = std::to_string(static_cast<uint64_t>(handle));
    const std::string shown = cursor ? "1" : "0";
    if (platform == ePlatform::linuxHost)
        return "ximagesrc xid=" + window + " show-pointer=" + shown + " use-damage=false";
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

void cCaptureVideoWindowCaptureWinSrc::onPipelineParsed(GstElement* pipeline)
{
    // The element has opened its display.
    captureStart.reset();
    if (!pipeline || !GST_IS_BIN(pipeline))
        return;
    const cGstPtr<GstElement> element(
        gst_bin_get_by_name(GST_BIN(pipeline), videoCaptureElementInfo.getName().c_str()));
    const cGstPtr<GstPad> pad(element ? gst_element_get_static_pad(element.get(), "src") : nullptr);
    if (!pad)
        return;
    // The window's own pixels, also where others cover it, for as long as
    // the pipeline keeps the probe.
    gst_pad_add_probe(pad.get(),
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM), guardWindow,
        new cWindowGuard{windowHandle, ::kel::platform::holdWindowContents(windowHandle), {}}, releaseGuard);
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

bool cCaptureVideoWindowCaptureWinSrc::setCaptureMouseClicks(bool) { return false; }

bool cCaptureVideoWindowCaptureWinSrc::getCaptureMouseClicks() const { return captureMouseClicks; }

bool cCaptureVideoWindowCaptureWinSrc::setWindowHandle(int64_t handle)
{
    windowHandle = handle;
    return true;
}

int64_t cCaptureVideoWindowCaptureWinSrc::getWindowHandle() const { return windowHandle; }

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

std::shared_ptr<cCaptureVideoWindowCaptureWinSrc> createWindowCaptureSourceByTitle(
    const std::string& title, bool showCursor, int32_t captureApi)
{
    auto source = std::make_shared<cCaptureVideoWindowCaptureWinSrc>(title);
    source->setCaptureApi(captureApi);
    source->setShowCursor(showCursor);
    return source;
}

} // namespace zolv::kel
