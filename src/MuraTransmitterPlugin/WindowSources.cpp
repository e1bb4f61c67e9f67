#include "MuraTransmitterPlugin/WindowSources.h"

#include "Capture/cCaptureVideoSrc.h"

namespace kel::card {

// Until the engine can capture windows, no window is offered: a start for a
// window is refused as for one that is gone.
bool isCapturableWindow(int64_t)
{
    return false;
}

std::shared_ptr<zolv::kel::cCaptureVideoSrc> createWindowSource(int64_t)
{
    return nullptr;
}

} // namespace kel::card
