// The desktop of an X server: EWMH properties published by window managers
// where present, the core protocol otherwise.
#include "kel/platform/DesktopWindows.h"

#include "kel/platform/SigPipe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>

namespace kel::platform {

namespace {

// Xlib's default handler ends the process on any protocol error, and a
// window that closes between two requests causes one (BadWindow). Every
// call here checks its own result instead, so errors are only swallowed.
// The handler is process-wide.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// Xlib ends the process when a connection breaks (the server was killed or
// its session ended): first its I/O error handler, then the connection's
// exit handler (SIGPIPE of a write to it is blocked around each query). On our connection both return, the connection is dropped and
// the next query opens one again. The I/O error handler is process-wide:
// other connections of the process keep Xlib's own, which ends it.
std::atomic<Display*> sharedDisplay{nullptr};
XIOErrorHandler xlibIOErrorHandler = nullptr;

int onIOError(Display* display)
{
    if (display == sharedDisplay.load())
        return 0;
    return xlibIOErrorHandler ? xlibIOErrorHandler(display) : 0;
}

std::once_flag errorHandlerOnce;

void installErrorHandler()
{
    std::call_once(errorHandlerOnce, [] {
        XInitThreads();
        XSetErrorHandler(ignoreXError);
        xlibIOErrorHandler = XSetIOErrorHandler(onIOError);
    });
}

struct cXFree {
    void operator()(void* data) const
    {
        if (data)
            XFree(data);
    }
};
template <typename T>
using cXPtr = std::unique_ptr<T, cXFree>;

// One connection for every query of the process, used under one lock.
class cDesktop
{
public:
    // Never destroyed: queries may come from any thread until the end.
    static cDesktop& instance()
    {
        static cDesktop* const desktop = new cDesktop;
        return *desktop;
    }

    // Runs query with the open display, or answers fallback when there is
    // no display to open or it broke during the query.
    template <typename Query, typename Result>
    Result withDisplay(Query query, Result fallback)
    {
        installErrorHandler();
        // A write to a server that has just gone would raise it.
        const SigPipeBlock unsignalled;
        std::lock_guard lock(mutex);
        if (!display)
            open();
        if (!display)
            return fallback;
        Result result = query(display);
        if (!lost)
            return result;
        drop();
        return fallback;
    }

private:
    cDesktop() = default;

    void open()
    {
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        lost = false;
        sharedDisplay = display;
        XSetIOErrorExitHandler(display, [](Display*, void* data) { static_cast<cDesktop*>(data)->lost = true; }, this);
    }

    // A broken display answers every call at once; closing it only frees it.
    void drop()
    {
        sharedDisplay = nullptr;
        XCloseDisplay(display);
        display = nullptr;
    }

    std::mutex mutex;
    Display* display = nullptr;
    bool lost = false; // set by Xlib's exit handler during a query
};

// A window of this display other than the root; the protocol's ids are
// 32-bit, so anything wider names no window rather than a truncated one.
std::optional<Window> asWindow(Display* display, WindowId id)
{
    if (id <= 0 || id > WindowId{0xffffffff})
        return std::nullopt;
    const auto window = static_cast<Window>(id);
    for (int screen = 0; screen < ScreenCount(display); ++screen)
        if (window == RootWindow(display, screen))
            return std::nullopt;
    return window;
}

Atom existingAtom(Display* display, const char* name)
{
    return XInternAtom(display, name, True);
}

struct cProperty {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    cXPtr<unsigned char> data;
};

// The whole of a property of any type; nothing when the window or the
// property does not exist.
std::optional<cProperty> readProperty(Display* display, Window window, Atom name)
{
    if (name == None)
        return std::nullopt;
    cProperty property;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int result = XGetWindowProperty(display, window, name, 0, LONG_MAX / 4, False, AnyPropertyType,
        &property.type, &property.format, &property.count, &remaining, &data);
    property.data.reset(data);
    if (result != Success || property.type == None)
        return std::nullopt;
    return property;
}

// A property of 32-bit items; Xlib hands those out as longs.
std::optional<std::vector<unsigned long>> readLongs(Display* display, Window window, const char* name, Atom type)
{
    auto property = readProperty(display, window, existingAtom(display, name));
    if (!property || property->type != type || property->format != 32)
        return std::nullopt;
    const auto* items = reinterpret_cast<const unsigned long*>(property->data.get());
    return std::vector<unsigned long>(items, items + property->count);
}

std::string bytesOf(const cProperty& property)
{
    if (property.format != 8 || !property.data)
        return {};
    return std::string(reinterpret_cast<const char*>(property.data.get()), property.count);
}

std::string latin1ToUtf8(const std::string& text)
{
    std::string utf8;
    for (unsigned char c : text) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xc0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return utf8;
}

std::optional<XWindowAttributes> attributesOf(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    return attributes;
}

// WM_NAME in UTF-8: Latin-1 (STRING) and UTF8_STRING directly, any other
// encoding (COMPOUND_TEXT) through Xlib's converter.
std::string legacyTitleAsUtf8(Display* display, Window window)
{
    auto property = readProperty(display, window, XA_WM_NAME);
    if (!property)
        return {};
    const std::string bytes = bytesOf(*property);
    if (property->type == XA_STRING)
        return latin1ToUtf8(bytes);
    if (property->type == existingAtom(display, "UTF8_STRING"))
        return bytes;
    XTextProperty text{property->data.get(), property->type, property->format, property->count};
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &text, &list, &count) < Success || !list)
        return bytes;
    std::string utf8;
    for (int i = 0; i < count; ++i)
        utf8 += list[i];
    XFreeStringList(list);
    return utf8;
}

} // namespace

std::vector<WindowId> topLevelWindows()
{
    return cDesktop::instance().withDisplay(
        [](Display* display) {
            const Window root = DefaultRootWindow(display);
            std::vector<WindowId> windows;
            // Both lists run bottom to top.
            if (auto stacking = readLongs(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW)) {
                windows.assign(stacking->begin(), stacking->end());
            } else {
                Window rootReturn = 0, parent = 0;
                Window* children = nullptr;
                unsigned int count = 0;
                if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
                    const cXPtr<Window> owned(children);
                    windows.assign(children, children + count);
                }
            }
            std::reverse(windows.begin(), windows.end());
            return windows;
        },
        std::vector<WindowId>{});
}

bool isWindowShown(WindowId id)
{
    return cDesktop::instance().withDisplay(
        [id](Display* display) {
            const auto window = asWindow(display, id);
            const auto attributes = window ? attributesOf(display, *window) : std::nullopt;
            // X has no disabled windows: a mapped, viewable window that can
            // draw is one a user sees and uses.
            return attributes && attributes->map_state == IsViewable && attributes->c_class == InputOutput;
        },
        false);
}

std::uint32_t windowProcessId(WindowId id)
{
    return cDesktop::instance().withDisplay(
        [id](Display* display) -> std::uint32_t {
            const auto window = asWindow(display, id);
            const auto pid = window ? readLongs(display, *window, "_NET_WM_PID", XA_CARDINAL) : std::nullopt;
            return pid && !pid->empty() ? static_cast<std::uint32_t>(pid->front()) : 0;
        },
        std::uint32_t{0});
}

std::string windowTitleUtf8(WindowId id)
{
    return cDesktop::instance().withDisplay(
        [id](Display* display) -> std::string {
            const auto window = asWindow(display, id);
            if (!window)
                return {};
            const Atom utf8String = existingAtom(display, "UTF8_STRING");
            auto property = readProperty(display, *window, existingAtom(display, "_NET_WM_NAME"));
            if (property && utf8String != None && property->type == utf8String)
                return bytesOf(*property);
            return legacyTitleAsUtf8(display, *window);
        },
        std::string{});
}

std::string windowTitleLegacy(WindowId id)
{
    return cDesktop::instance().withDisplay(
        [id](Display* display) -> std::string {
            const auto window = asWindow(display, id);
            auto property = window ? readProperty(display, *window, XA_WM_NAME) : std::nullopt;
            return property ? bytesOf(*property) : std::string{};
        },
        std::string{});
}

WindowSize windowOuterSize(WindowId id)
{
    return cDesktop::instance().withDisplay(
        [id](Display* display) -> WindowSize {
            const auto window = asWindow(display, id);
            const auto attributes = window ? attributesOf(display, *window) : std::nullopt;
            if (!attributes)
                return {};
            WindowSize size{attributes->width, attributes->height};
            // Left, right, top, bottom of the frame a window manager drew.
            const auto extents = readLongs(display, *window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
            if (extents && extents->size() == 4) {
                size.width += static_cast<std::int32_t>((*extents)[0] + (*extents)[1]);
                size.height += static_cast<std::int32_t>((*extents)[2] + (*extents)[3]);
            }
            return size;
        },
        WindowSize{});
}

} // namespace kel::platform
