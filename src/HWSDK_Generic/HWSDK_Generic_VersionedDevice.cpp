// Placeholder, to be replaced as a whole by the versioned resources.

#include "HWSDK_Generic/HWSDK_Generic_VersionedDevice.h"

uint32_t GetNumOfVersionedResources() { return 0; }
ACFRESULT GetVersionedResource(uint32_t, CVistrelTransmitterPlugin*, IACFUnknown*,
                               HWSDK::IHw_VersionedResource**)
{
    return ACF_E_NOTIMPL;
}
