/*
 * Finds out by a runtime cast whether a capture source also produces its own buffers.
 */
#include "Pipeline/cCaptureAutoAppSrc.h"

#include "Capture/cCaptureSrc.h"

namespace zolv::kel {

bool cCaptureSrc::isAutoAppSource() const
{
    return dynamic_cast<const cCaptureAutoAppSrc*>(this) != nullptr;
}

} // namespace zolv::kel
