/*
 * Copies one X window's pixels into a caller's picture, connecting on demand and keeping the
 * connection for later calls. size() and read() pass through beginWindowExchange(), which connects
 * if needed, and finish in endExchange(), which turns a cut or lost connection into the final
 * result. One thread at a time makes these calls and owns the connection, pixmap and segment
 * without locking; interrupt() may come from another thread, so the state it touches is guarded by
 * `lock`. After dropConnection() everything learned from the server is forgotten, and the next
 * call starts over through connect() and setUp().
 */
#include "windowreader.h"

#include "kel/platform/SigPipe.h"

#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace kel::windowsrc {

namespace {

// Replies and errors of libxcb are malloc'ed.
struct cFree {
    void operator()(void *data) const { std::free(data); }
};
template <typename T>
using cReply = std::unique_ptr<T, cFree>;

// Takes ownership at the call itself, with the type deduced. A null reply is fine: it simply tests
// false.
template <typename T>
cReply<T> owned(T *reply)
{
    return cReply<T>(reply);
}

// Without the upper bound, 0x100000005 would be cut to 5 and might name somebody else's window.
bool isWindowId(uint64_t id)
{
    // Protocol ids are 32-bit: a wider one names no window rather than a
    // truncated one.
    return id != 0 && id <= 0xffffffffu;
}

// Tells by the address family of our own end of the socket; a failing getsockname() counts as not
// local, which merely rules out shared memory.
bool isLocal(int socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

// Premultiplied ARGB over BGRx.
void blend(uint8_t *pixel, uint32_t argb)
{
    // Example: a channel of 200 under argb 0x80402010 has alpha 128, so keep is 127; the lowest
    // channel becomes 16 + (200 * 127 + 127) / 255 = 16 + 100 = 116. Adding 127 rounds the
    // division to nearest.
    const uint32_t alpha = argb >> 24;
    if (alpha == 0)
        return;
    const uint32_t keep = 255 - alpha;
    for (int channel = 0; channel < 3; ++channel) {
        const uint32_t over = (argb >> (8 * channel)) & 0xff;
        // The clamp matters when a colour exceeds its alpha, where the sum could pass 255 and wrap
        // around. The fourth byte of the pixel is left alone.
        pixel[channel] = static_cast<uint8_t>(std::min<uint32_t>(255, over + (pixel[channel] * keep + 127) / 255));
    }
}

} // namespace

// xcb_connect blocks until the server answers, and a stopped server never
// does: the connection is made on a thread of its own, which the reader
// stops waiting for when interrupted. The attempt outlives both.
struct cWindowReader::cConnectAttempt {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
    // Set by the reader's destructor: from then on nobody will collect the connection, so the
    // connecting thread has to close it itself.
    bool abandoned = false;
    // Null until the attempt has finished, and again once someone has taken the connection;
    // whoever takes it out under the mutex owns it.
    xcb_connection_t *connection = nullptr;
};

cWindowReader::cWindowReader(std::string name, uint64_t id, bool pointer)
    : displayName(std::move(name)), windowId(id), withPointer(pointer)
{
}

// The attempt's mutex decides who closes a connection still being made: if the thread has already
// stored it, it is closed here, otherwise the thread finds `abandoned` set and closes it. The
// destructor therefore never waits for the server.
cWindowReader::~cWindowReader()
{
    std::shared_ptr<cConnectAttempt> pending;
    {
        std::lock_guard guard(lock);
        pending = std::move(attempt);
    }
    if (pending) {
        std::lock_guard guard(pending->mutex);
        pending->abandoned = true;
        if (pending->connection)
            xcb_disconnect(std::exchange(pending->connection, nullptr));
    }
    dropConnection();
}

void cWindowReader::interrupt()
{
    // Set before `lock` is taken, so no exchange slips through: beginExchange() either sees the
    // flag under the lock, or has already set `exchanging`, and the socket is shut down below.
    interrupted = true;
    std::shared_ptr<cConnectAttempt> pending;
    {
        std::lock_guard guard(lock);
        // The fd stays open (the streaming thread closes it). Reads end, so
        // does a wait to write; writes still go out, so that none raises
        // SIGPIPE.
        if (exchanging && fd >= 0 && !cut) {
            ::shutdown(fd, SHUT_RD);
            cut = true;
        }
        pending = attempt;
    }
    if (pending) {
        // Holding the mutex here keeps the wakeup from falling between the waiter's check of
        // `interrupted` and its going to sleep.
        std::lock_guard guard(pending->mutex);
        pending->changed.notify_all();
    }
}

void cWindowReader::resume()
{
    // Leaves `cut` alone: a connection already cut cannot be read again, so endExchange() still
    // drops it even if resume() comes first.
    interrupted = false;
}

eReadResult cWindowReader::connect()
{
    std::shared_ptr<cConnectAttempt> pending;
    {
        std::lock_guard guard(lock);
        if (interrupted)
            return eReadResult::interrupted;
        // An attempt left behind by an interrupted call is picked up again, so repeated
        // interruptions and retries against a stopped server do not pile up threads.
        if (!attempt) {
            auto made = std::make_shared<cConnectAttempt>();
            try {
                // The thread captures only the shared attempt and a copy of the name, never the
                // reader, which may be destroyed while xcb_connect() is still blocked.
                std::thread([made, name = displayName] {
                    const kel::platform::SigPipeBlock unsignalled;
                    xcb_connection_t *opened = xcb_connect(name.empty() ? nullptr : name.c_str(), nullptr);
                    std::lock_guard done(made->mutex);
                    if (made->abandoned)
                        xcb_disconnect(opened);
                    else
                        made->connection = opened;
                    made->finished = true;
                    made->changed.notify_all();
                }).detach();
            } catch (const std::system_error &) {
                // No thread could be started. `attempt` is still empty, so a later call tries
                // afresh.
                return eReadResult::broken;
            }
            attempt = made;
        }
        pending = attempt;
    }
    xcb_connection_t *opened = nullptr;
    {
        std::unique_lock wait(pending->mutex);
        pending->changed.wait(wait, [&] { return pending->finished || interrupted.load(); });
        // A finished attempt is taken even if an interruption arrived too; setUp() then notices
        // the interruption and drops the connection. An unfinished one stays in `attempt` for the
        // next call.
        if (!pending->finished)
            return eReadResult::interrupted;
        opened = std::exchange(pending->connection, nullptr);
    }
    {
        std::lock_guard guard(lock);
        attempt.reset();
    }
    if (!opened)
        return eReadResult::broken;
    // xcb_connect() reports failure through an error connection rather than null, and that object
    // must be disconnected as well.
    if (xcb_connection_has_error(opened)) {
        xcb_disconnect(opened);
        return eReadResult::broken;
    }
    connection = opened;
    {
        std::lock_guard guard(lock);
        // Published under the lock because interrupt() reads it from another thread.
        fd = xcb_get_file_descriptor(connection);
    }
    return setUp();
}

eReadResult cWindowReader::setUp()
{
    if (!beginExchange()) {
        // Set up or nothing: the next call connects again.
        dropConnection();
        return eReadResult::interrupted;
    }
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // Zero stands for an id that can name no window; beginWindowExchange() answers it with gone,
    // without asking the server.
    window = isWindowId(windowId) ? static_cast<uint32_t>(windowId) : 0;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens))
        if (screens.data->root == window)
            window = 0; // the whole desktop is no window
    // Only depths stored in 32 bits a pixel are kept, since readInto() copies rows without
    // converting them.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->bits_per_pixel == 32 && (formats.data->depth == 24 || formats.data->depth == 32))
            readableDepths.push_back(formats.data->depth);

    // Sends the extension queries together, so that the lookups below share a round trip instead
    // of waiting one by one.
    xcb_prefetch_extension_data(connection, &xcb_composite_id);
    xcb_prefetch_extension_data(connection, &xcb_shm_id);
    if (withPointer)
        xcb_prefetch_extension_data(connection, &xcb_xfixes_id);
    if (const auto *extension = xcb_get_extension_data(connection, &xcb_composite_id); extension && extension->present) {
        const auto version = owned(
            xcb_composite_query_version_reply(connection, xcb_composite_query_version(connection, 0, 2), nullptr));
        // Naming a window's pixmap came with Composite 0.2. Without it, readInto() reads from the
        // window itself.
        composite = version && (version->major_version > 0 || version->minor_version >= 2);
    }
    if (const auto *extension = xcb_get_extension_data(connection, &xcb_shm_id);
        extension && extension->present && isLocal(xcb_get_file_descriptor(connection))) {
        // Segments handed over as file descriptors (which only a local
        // socket carries): no System V segment that could outlive us or sit
        // in another IPC namespace.
        const auto version = owned(xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
        // Attaching a segment by file descriptor needs MIT-SHM 1.2.
        shm = version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
    }
    if (withPointer) {
        if (const auto *extension = xcb_get_extension_data(connection, &xcb_xfixes_id); extension && extension->present) {
            const auto version = owned(
                xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr));
            xfixes = version && version->major_version >= 1;
        }
    }
    if (composite && window != 0) {
        // The window's pixels in a pixmap of its own, also where others
        // cover it, while the server still shows it. Automatic redirections
        // of several clients coexist, and the server drops ours when this
        // connection closes.
        owned(xcb_request_check(connection,
            xcb_composite_redirect_window_checked(connection, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    }
    // BGRx in memory needs 32-bit pixels stored low byte first. endExchange() may still replace
    // either result with interrupted or broken.
    return endExchange(readableDepths.empty() || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
                           ? eReadResult::unsupported
                           : eReadResult::done);
}

// Check and mark happen under one lock, as interrupt() relies on. Each success must be matched by
// one endExchange(), or a later interrupt() would cut an idle connection.
bool cWindowReader::beginExchange()
{
    std::lock_guard guard(lock);
    if (interrupted)
        return false;
    exchanging = true;
    return true;
}

// Has the last word on a result: a missing reply looks like a missing window to the callers, so
// gone is only believed when the connection was neither cut nor lost.
eReadResult cWindowReader::endExchange(eReadResult result)
{
    bool wasCut = false;
    {
        std::lock_guard guard(lock);
        exchanging = false;
        wasCut = std::exchange(cut, false);
    }
    if (wasCut) {
        // The read side was shut down, so the connection is useless even if all the replies
        // arrived in time.
        dropConnection();
        return eReadResult::interrupted;
    }
    if (connection && xcb_connection_has_error(connection)) {
        dropConnection();
        return eReadResult::broken;
    }
    // Errors of requests nobody checks arrive as events; none are wanted.
    while (connection)
        if (auto event = owned(xcb_poll_for_event(connection)); !event)
            break;
    return result;
}

// Leaves the reader as before its first connection, apart from an attempt still pending. It takes
// `lock` itself, so it must not be called with the lock held.
void cWindowReader::dropConnection()
{
    {
        std::lock_guard guard(lock);
        // Forgotten before the disconnect closes it: interrupt() could otherwise shut down an
        // unrelated descriptor that was given the same number.
        fd = -1;
    }
    if (segmentData)
        munmap(segmentData, segmentSize);
    segmentData = nullptr;
    segmentSize = 0;
    segment = 0;
    // Ids belong to the connection they were made on. The remembered pixmap geometry may stay,
    // since a zero pixmap alone makes readInto() name a new one.
    pixmap = 0;
    readableDepths.clear();
    composite = xfixes = shm = false;
    // Never waits for the server; it frees what this connection held.
    if (connection)
        xcb_disconnect(std::exchange(connection, nullptr));
}

void cWindowReader::releasePixmap()
{
    if (pixmap != 0)
        xcb_free_pixmap(connection, pixmap);
    pixmap = 0;
}

// Makes the shared segment at least `bytes` long, and returns false when pixels must come through
// the socket instead. A failure clears `shm`, so this is not tried again until a new connection is
// set up.
bool cWindowReader::ensureSegment(size_t bytes)
{
    if (!shm)
        return false;
    if (segmentData && segmentSize >= bytes)
        return true;
    // The server's mapping and ours both go before a larger one is made; from here a failure
    // leaves `segmentData` null, which marks that there is no segment.
    if (segmentData) {
        xcb_shm_detach(connection, segment);
        munmap(segmentData, segmentSize);
        segmentData = nullptr;
    }
    const int memory = memfd_create("kelwindowsrc", MFD_CLOEXEC);
    void *data = MAP_FAILED;
    // The file must have its full length before it is used, as touching mapped pages beyond its
    // end raises SIGBUS.
    if (memory >= 0 && ftruncate(memory, static_cast<off_t>(bytes)) == 0)
        data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    // xcb_generate_id() returns 0xffffffff when it fails; the same value stands here for a failed
    // mapping, so one branch cleans up after both.
    const uint32_t id = data != MAP_FAILED ? xcb_generate_id(connection) : 0xffffffffu;
    if (id == 0xffffffffu) {
        if (data != MAP_FAILED)
            munmap(data, bytes);
        if (memory >= 0)
            close(memory);
        shm = false;
        return false;
    }
    // libxcb closes the descriptor once it is sent.
    if (owned(xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, id, memory, 0)))) {
        munmap(data, bytes);
        shm = false;
        return false;
    }
    // A connection lost meanwhile gives no error from the check, so it also gets here; the image
    // request then fails and endExchange() reports broken.
    segment = id;
    segmentData = static_cast<uint8_t *>(data);
    segmentSize = bytes;
    return true;
}

eReadResult cWindowReader::beginWindowExchange()
{
    // connect() closes its own exchange inside setUp(), so a new one is begun below for the
    // caller's requests.
    if (!connection)
        if (const eReadResult connected = connect(); connected != eReadResult::done)
            return connected;
    if (window == 0)
        return eReadResult::gone;
    return beginExchange() ? eReadResult::done : eReadResult::interrupted;
}

eReadResult cWindowReader::size(int &width, int &height)
{
    const kel::platform::SigPipeBlock unsignalled;
    if (const eReadResult ready = beginWindowExchange(); ready != eReadResult::done)
        return ready;
    const auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    // On failure the caller's width and height keep their values.
    if (geometry) {
        width = geometry->width;
        height = geometry->height;
    }
    return endExchange(geometry ? eReadResult::done : eReadResult::gone);
}

eReadResult cWindowReader::read(const cPicture &picture)
{
    const kel::platform::SigPipeBlock unsignalled;
    if (const eReadResult ready = beginWindowExchange(); ready != eReadResult::done)
        return ready;
    return endExchange(readInto(picture));
}

eReadResult cWindowReader::readInto(const cPicture &picture)
{
    // One round trip for all the questions of a picture.
    const auto attributesAsked = xcb_get_window_attributes(connection, window);
    const auto geometryAsked = xcb_get_geometry(connection, window);
    // Set only when the pointer was asked for and the server has XFixes, so it covers both
    // conditions.
    const bool pointer = xfixes;
    xcb_xfixes_get_cursor_image_cookie_t cursorAsked{};
    if (pointer)
        cursorAsked = xcb_xfixes_get_cursor_image(connection);
    const auto attributes = owned(xcb_get_window_attributes_reply(connection, attributesAsked, nullptr));
    const auto geometry = owned(xcb_get_geometry_reply(connection, geometryAsked, nullptr));
    const auto cursor = pointer ? owned(xcb_xfixes_get_cursor_image_reply(connection, cursorAsked, nullptr))
                                : cReply<xcb_xfixes_get_cursor_image_reply_t>();
    // A lost connection ends here too, and endExchange() corrects the answer.
    if (!attributes || !geometry)
        return eReadResult::gone;
    // A mapped window under an unmapped parent is not viewable either, and an input-only window
    // never has pixels.
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
        // A window mapped again gets a new pixmap.
        releasePixmap();
        return eReadResult::hidden;
    }
    if (std::find(readableDepths.begin(), readableDepths.end(), geometry->depth) == readableDepths.end())
        return eReadResult::unsupported;

    // Naming needs a checked round trip, so the pixmap is kept while size and border stay the
    // same. If naming fails, `pixmap` stays 0, this picture is read from the window, and the next
    // one tries again.
    if (composite && (pixmap == 0 || pixmapWidth != geometry->width || pixmapHeight != geometry->height
                         || pixmapBorder != geometry->border_width)) {
        // A resized window has a new pixmap too.
        releasePixmap();
        const uint32_t id = xcb_generate_id(connection);
        if (id != 0xffffffffu
            && !owned(xcb_request_check(connection, xcb_composite_name_window_pixmap_checked(connection, window, id)))) {
            pixmap = id;
            pixmapWidth = geometry->width;
            pixmapHeight = geometry->height;
            pixmapBorder = geometry->border_width;
        }
    }
    // The pixmap holds the border around the window's own pixels.
    const uint32_t drawable = pixmap != 0 ? pixmap : window;
    // With a border of 2, the window's pixel (0, 0) lies at (2, 2) in the pixmap; in the window's
    // own coordinates it is at (0, 0).
    const int16_t offset = pixmap != 0 ? static_cast<int16_t>(geometry->border_width) : 0;
    // The part that window and picture share. For an 800x600 window in a 1024x768 picture this is
    // 800x600, with rowBytes 3200.
    const int width = std::min<int>(geometry->width, picture.width);
    const int height = std::min<int>(geometry->height, picture.height);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t bytes = rowBytes * static_cast<size_t>(height);

    const uint8_t *pixels = nullptr;
    cReply<xcb_get_image_reply_t> plain;
    // Sized by the picture, not the window, so that a window being resized does not cause a new
    // segment each time.
    if (ensureSegment(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)) {
        const auto image = owned(xcb_shm_get_image_reply(connection,
            xcb_shm_get_image(connection, drawable, offset, offset, static_cast<uint16_t>(width),
                static_cast<uint16_t>(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
            nullptr));
        // The size is checked before anything is copied, so the loop below never reads past what
        // the server delivered.
        if (image && image->size >= bytes)
            pixels = segmentData;
    } else {
        plain = owned(xcb_get_image_reply(connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, offset, offset,
                static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
            nullptr));
        if (plain && static_cast<size_t>(xcb_get_image_data_length(plain.get())) >= bytes)
            pixels = xcb_get_image_data(plain.get());
    }
    if (!pixels) {
        // Unmapped or resized between the questions and the picture; the
        // next picture tells which.
        releasePixmap();
        return eReadResult::hidden;
    }

    for (int row = 0; row < picture.height; ++row) {
        uint8_t *line = picture.data + static_cast<ptrdiff_t>(row) * picture.stride;
        // In the 800x600 example, rows 0 to 599 copy 3200 bytes and clear the other 896; rows 600
        // to 767 copy nothing and are cleared whole. Padding between the row's pixels and the
        // stride is not written.
        const size_t copied = row < height ? rowBytes : 0;
        if (copied)
            std::memcpy(line, pixels + row * rowBytes, copied);
        std::memset(line + copied, 0, static_cast<size_t>(picture.width) * 4 - copied);
    }

    if (cursor) {
        const auto translated = owned(xcb_translate_coordinates_reply(connection,
            xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr));
        // If the window's position cannot be had, the picture is still good and goes out without
        // the pointer.
        if (translated) {
            const uint32_t *image = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
            // Positions relative to the window's top left corner.
            const int left = cursor->x - cursor->xhot - translated->dst_x;
            const int top = cursor->y - cursor->yhot - translated->dst_y;
            for (int y = 0; y < cursor->height; ++y) {
                const int row = top + y;
                if (row < 0 || row >= height)
                    continue;
                for (int x = 0; x < cursor->width; ++x) {
                    const int column = left + x;
                    // Clipped to the window's pixels rather than the picture, so the pointer is
                    // not drawn into the black area around them.
                    if (column >= 0 && column < width)
                        blend(picture.data + static_cast<ptrdiff_t>(row) * picture.stride + column * 4,
                            image[y * cursor->width + x]);
                }
            }
        }
    }
    return eReadResult::done;
}

} // namespace kel::windowsrc
