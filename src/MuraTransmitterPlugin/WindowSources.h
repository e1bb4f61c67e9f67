#pragma once

// The desktop windows a stream may show, as the card asks about them.

#include <cstdint>
#include <memory>

namespace zolv::kel {
class cCaptureVideoSrc;
}

namespace kel::card {

// Enabled and visible.
bool isCapturableWindow(int64_t windowId);
// The capture source of a stream of that window (cursor off, first capture
// API), or null when none can be made.
std::shared_ptr<zolv::kel::cCaptureVideoSrc> createWindowSource(int64_t windowId);

} // namespace kel::card
