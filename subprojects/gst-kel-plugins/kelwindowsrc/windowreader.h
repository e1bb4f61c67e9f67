/* The pixels of one X window, read on an X connection of its own through
 * libxcb. Nothing here can wait on anything of the rest of the process:
 * libxcb shares no lock with Xlib, the server is never grabbed, an error is
 * the answer to one request, and a server that goes away only breaks this
 * connection (SIGPIPE is blocked while the connection is written to). */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace kel::windowsrc {

enum class eReadResult {
    done,        // the picture (or the size) was read
    hidden,      // the window exists but shows nothing now
    gone,        // no such window (any more)
    broken,      // the connection to the server is lost
    unsupported, // the window's pixels are in a format we cannot hand out
    interrupted, // interrupt() was called
};

// A BGRx picture of `width` x `height` pixels, `stride` bytes a row.
struct cPicture {
    uint8_t *data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

class cWindowReader {
public:
    // An empty display name is the DISPLAY of the environment. Nothing talks
    // to the server before the first call.
    cWindowReader(std::string displayName, uint64_t window, bool withPointer);
    ~cWindowReader();
    cWindowReader(const cWindowReader &) = delete;
    cWindowReader &operator=(const cWindowReader &) = delete;

    // The window's size now (also while it is hidden). The first call
    // connects; a connection cut by interrupt() is made again.
    eReadResult size(int &width, int &height);
    // The window's own pixels (also where other windows cover it) into the
    // picture from its top left corner; what the window does not fill is
    // black. The pointer is drawn in when asked for.
    eReadResult read(const cPicture &picture);

    // From any thread: a call blocked on the server returns interrupted at
    // once (its connection is cut and made anew later), and so does every
    // call until resume().
    void interrupt();
    void resume();

    struct cConnectAttempt;

private:
    eReadResult connect();
    eReadResult setUp();
    // Brackets every exchange with the server, so that interrupt() can cut
    // the connection under a blocked call.
    bool beginExchange();
    eReadResult endExchange(eReadResult result);
    // Connected, the window is one, and the exchange has begun: done.
    eReadResult beginWindowExchange();
    void dropConnection();
    bool ensureSegment(size_t bytes);
    void releasePixmap();
    eReadResult readInto(const cPicture &picture);

    const std::string displayName;
    const uint64_t windowId;
    const bool withPointer;

    std::mutex lock; // guards the members up to `attempt`
    std::atomic<bool> interrupted{false};
    bool exchanging = false;
    bool cut = false;
    int fd = -1;
    std::shared_ptr<cConnectAttempt> attempt;

    xcb_connection_t *connection = nullptr;
    uint32_t window = 0;
    uint32_t root = 0;
    std::vector<uint8_t> readableDepths; // depths stored in 32 bits a pixel
    bool composite = false;
    bool xfixes = false;
    bool shm = false;
    uint32_t segment = 0;
    uint8_t *segmentData = nullptr;
    size_t segmentSize = 0;
    // The window's pixmap, named at the geometry it had then.
    uint32_t pixmap = 0;
    int pixmapWidth = 0;
    int pixmapHeight = 0;
    int pixmapBorder = 0;
};

} // namespace kel::windowsrc
