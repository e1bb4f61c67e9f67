/*
 * Forwards window checks and capture source creation to the engine, always with the same capture
 * options, so callers need no engine headers.
 */
#include "MuraTransmitterPlugin/WindowSources.h"

#include "Capture/WindowEnumeration.h"
#include "Capture/cCaptureVideoWindowCaptureWinSrc.h"

namespace kel::card {

bool isCapturableWindow(int64_t windowId)
{
    return zolv::kel::isCapturableWindow(windowId);
}

std::shared_ptr<zolv::kel::cCaptureVideoSrc> createWindowSource(int64_t windowId)
{
    return zolv::kel::createWindowCaptureSource(windowId, false, 0);
}

} // namespace kel::card
