#pragma once

#include "Capture/WindowEnumeration.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace zolv::kel {

class cAutoAppCaptureAndAppStreamingPipeline;

// A desktop window as a chooser shows it: title, owner process, outer size
// and one small JPEG picture of its content as Base64 text, taken by a
// short-lived snapshot pipeline of its own.
class cWindowPreview
{
public:
    // Without a title, the window's own is read; capture takes the picture now.
    cWindowPreview(int64_t windowId, std::optional<std::string> title, bool capture, int32_t captureApi);
    cWindowPreview(const cWindowPreview&) = default;
    cWindowPreview& operator=(const cWindowPreview&) = default;
    virtual ~cWindowPreview();

    // With refresh set, each getter reads its value anew first.
    int64_t getWindowId() const;
    std::string getTitle(bool refresh);
    std::string getPreview(bool refresh);
    uint64_t getPreviewSize(bool refresh);
    std::string getProcessName(bool refresh);
    cWindowSize getSize(bool refresh);

    void updateTitle();
    bool updateProcessName();
    bool updateSize();
    // True when a picture came.
    bool capturePreview();

private:
    int64_t windowId;
    std::string title;
    std::string preview;
    uint64_t previewSize = 0;
    int32_t captureApi;
    cWindowSize size;
    std::string processName = "unknown";
};

using cWindowPreviewMap = std::unordered_map<int64_t, cWindowPreview>;

// The previews of the windows enumerateWindows lists, taken in parallel on
// one thread per window, the threads started 100 ms apart and all joined
// before the map is returned. With capture and excludeNoPreview set, a
// window whose picture did not come is left out.
std::shared_ptr<cWindowPreviewMap> getWindowListWithPreviews(
    uint32_t processId, const std::string& titleFilter, bool capture, bool withTitles, bool excludeNoPreview);
// The same through one capture interface, the threads started at once.
std::shared_ptr<cWindowPreviewMap> getWindowListWithPreviewsForApi(int32_t captureApi, uint32_t processId,
    const std::string& titleFilter, bool capture, bool withTitles, bool excludeNoPreview);
// A preview with its picture taken; the title is read only when asked.
cWindowPreview makeWindowPreview(int64_t windowId, bool lookUpTitle, int32_t captureApi);

// The built snapshot pipeline of one window, named "windowpreview-<id>".
std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> makeWindowPreviewPipeline(int64_t windowId, int32_t captureApi);

namespace detail {

// Starts one worker thread; throws std::system_error when it cannot.
using cWorkerStart = std::function<std::thread(std::function<void()>)>;

// The previews of a listed set of windows, each worker started by start,
// spacing apart. A worker that cannot be started leaves its window out;
// those already started are still joined.
std::shared_ptr<cWindowPreviewMap> collectWindowPreviews(const cWindowList& windows, bool capture,
    int32_t captureApi, bool excludeNoPreview, std::chrono::milliseconds spacing, const cWorkerStart& start);

} // namespace detail

} // namespace zolv::kel
