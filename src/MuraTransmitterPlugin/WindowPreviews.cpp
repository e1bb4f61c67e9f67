#include "MuraTransmitterPlugin/WindowPreviews.h"

#include "Capture/cWindowPreview.h"

namespace kel::card {

namespace {

// The capture interface the previews use (the first, as for the streams).
constexpr int32_t previewCaptureApi = 0;

} // namespace

std::vector<WindowPicture> ownWindowPictures()
{
    std::vector<WindowPicture> pictures;
    const auto previews =
        zolv::kel::getWindowListWithPreviews(zolv::kel::windowsOfThisProcess, "", true, true, true);
    if (!previews)
        return pictures;
    for (auto& [windowId, preview] : *previews)
        pictures.push_back({windowId, preview.getPreview(false)});
    return pictures;
}

std::string windowPicture(int64_t windowId)
{
    return zolv::kel::makeWindowPreview(windowId, true, previewCaptureApi).getPreview(false);
}

} // namespace kel::card
