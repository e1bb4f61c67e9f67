/*
 * Gathers what a window chooser shows and takes pictures of windows through snapshot pipelines. A
 * single preview reads its values in the constructor and again whenever a getter is asked to
 * refresh. For a list, the windows are enumerated first, then each gets a worker that builds its
 * preview and stores it in a shared map under a lock. The map is handed out only after the workers
 * have been joined, so the caller needs no lock.
 */
#include "Capture/cWindowPreview.h"

#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"
#include "Pipeline/cWindowCaptureAndSnapshotPipelineBuilder.h"
#include "System/EngineLog.h"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace zolv::kel {

namespace {

constexpr auto workerSpacing = std::chrono::milliseconds(100);

std::thread startThread(std::function<void()> work)
{
    return std::thread(std::move(work));
}

// Waits on the steady clock, whatever the wall clock does meanwhile.
void waitSteady(std::chrono::milliseconds span)
{
    // The deadline is fixed once and checked after each wake-up, so an early return from the sleep
    // does not shorten the pause.
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until(until);
}

std::shared_ptr<cWindowPreviewMap> previewsOfListed(int32_t captureApi, uint32_t processId,
    const std::string& titleFilter, bool capture, bool withTitles, bool excludeNoPreview,
    std::chrono::milliseconds spacing)
{
    return detail::collectWindowPreviews(enumerateWindows(processId, titleFilter, withTitles), capture, captureApi,
        excludeNoPreview, spacing, startThread);
}

} // namespace

cWindowPreview::cWindowPreview(int64_t id, std::optional<std::string> givenTitle, bool capture, int32_t api)
    : windowId(id), captureApi(api)
{
    // A given title is taken even when empty; only a missing one triggers the lookup.
    // makeWindowPreview relies on this to skip reading the title.
    if (givenTitle)
        title = std::move(*givenTitle);
    else
        updateTitle();
    size = getWindowSize(windowId);
    updateProcessName();
    // Without capture the picture stays empty and its size 0 until a getter is called with refresh
    // set.
    if (capture)
        capturePreview();
}

cWindowPreview::~cWindowPreview() = default;

int64_t cWindowPreview::getWindowId() const { return windowId; }

std::string cWindowPreview::getTitle(bool refresh)
{
    if (refresh)
        updateTitle();
    return title;
}

std::string cWindowPreview::getPreview(bool refresh)
{
    if (refresh)
        capturePreview();
    return preview;
}

// A refresh here takes a new picture, just as in getPreview. To get a matching picture and size,
// refresh through one getter and read the other without refresh.
uint64_t cWindowPreview::getPreviewSize(bool refresh)
{
    if (refresh)
        capturePreview();
    return previewSize;
}

std::string cWindowPreview::getProcessName(bool refresh)
{
    if (refresh)
        updateProcessName();
    return processName;
}

cWindowSize cWindowPreview::getSize(bool refresh)
{
    if (refresh)
        updateSize();
    return size;
}

void cWindowPreview::updateTitle() { title = getWindowTitle(windowId); }

bool cWindowPreview::updateProcessName()
{
    processName = getWindowProcessName(windowId);
    return true;
}

bool cWindowPreview::updateSize()
{
    size = getWindowSize(windowId);
    return true;
}

bool cWindowPreview::capturePreview()
{
    // Cleared before anything can fail, so a failed attempt leaves no picture instead of an
    // outdated one.
    preview.clear();
    previewSize = 0;
    // A window that cannot be captured has no picture; asking the capture
    // element for it anyway would picture something else.
    if (!isCapturableWindow(windowId))
        return false;
    const auto pipeline = makeWindowPreviewPipeline(windowId, captureApi);
    uint64_t bytes = 0;
    preview = pipeline->getSnapshot(bytes, true);
    // The size is forced to 0 when no picture came, because collectWindowPreviews recognises a
    // missing picture by its size.
    previewSize = preview.empty() ? 0 : bytes;
    return !preview.empty();
}

std::shared_ptr<cAutoAppCaptureAndAppStreamingPipeline> makeWindowPreviewPipeline(int64_t windowId, int32_t captureApi)
{
    auto pipeline = cWindowCaptureAndSnapshotPipelineBuilder(windowId, captureApi).buildDefault();
    pipeline->setName("windowpreview-" + std::to_string(windowId));
    return pipeline;
}

cWindowPreview makeWindowPreview(int64_t windowId, bool lookUpTitle, int32_t captureApi)
{
    return cWindowPreview(
        windowId, lookUpTitle ? std::nullopt : std::optional<std::string>(std::string()), true, captureApi);
}

std::shared_ptr<cWindowPreviewMap> getWindowListWithPreviews(
    uint32_t processId, const std::string& titleFilter, bool capture, bool withTitles, bool excludeNoPreview)
{
    return previewsOfListed(
        0, processId, titleFilter, capture, withTitles, excludeNoPreview, workerSpacing);
}

std::shared_ptr<cWindowPreviewMap> getWindowListWithPreviewsForApi(int32_t captureApi, uint32_t processId,
    const std::string& titleFilter, bool capture, bool withTitles, bool excludeNoPreview)
{
    return previewsOfListed(captureApi, processId, titleFilter, capture, withTitles, excludeNoPreview,
        std::chrono::milliseconds(0));
}

namespace detail {

std::shared_ptr<cWindowPreviewMap> collectWindowPreviews(const cWindowList& windows, bool capture,
    int32_t captureApi, bool excludeNoPreview, std::chrono::milliseconds spacing, const cWorkerStart& start)
{
    auto map = std::make_shared<cWindowPreviewMap>();
    std::mutex mapLock;
    std::vector<std::thread> workers;
    // With room reserved, push_back does not have to allocate once a thread is running. A failed
    // allocation there would destroy a joinable thread, which ends the process.
    workers.reserve(windows.size());
    for (const auto& [windowId, title] : windows) {
        // The lock is captured by reference, which holds only because the threads are joined
        // before this function returns. The id and title are copied into the worker.
        auto worker = [map, &mapLock, windowId = windowId, title = title, capture, captureApi, excludeNoPreview] {
            // A window whose preview cannot be made is only left out.
            try {
                cWindowPreview preview(windowId, title, capture, captureApi);
                // The size counts only when a picture was asked for; without capture it is 0 for
                // every window and the whole list would be dropped.
                if (capture && excludeNoPreview && preview.getPreviewSize(false) == 0)
                    return;
                // Taken only after the slow capture is done, so workers take pictures in parallel
                // and wait for each other just for the insertion.
                std::lock_guard lock(mapLock);
                map->insert_or_assign(windowId, preview);
            } catch (const std::exception& error) {
                engineLog() << "preview of window " << windowId << " failed: " << error.what() << "\n";
            }
        };
        // A failed start must not leave this function early: the threads already running use
        // mapLock and still have to be joined below.
        try {
            workers.push_back(start(std::move(worker)));
        } catch (const std::exception& error) {
            engineLog() << "no worker for the preview of window " << windowId << ": " << error.what() << "\n";
        }
        // The pause follows every window, the last one and failed starts included, so five windows
        // at 100 ms spend at least 500 ms in this loop.
        if (spacing.count() > 0)
            waitSteady(spacing);
    }
    // A start function may return a thread that is not joinable, for example after running the
    // work itself; joining that would throw.
    for (auto& worker : workers)
        if (worker.joinable())
            worker.join();
    return map;
}

} // namespace detail

} // namespace zolv::kel
