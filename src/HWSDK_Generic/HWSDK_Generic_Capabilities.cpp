// Placeholder, to be replaced as a whole by the capabilities, sharing,
// timecode and control-panel operations of the device control.

#include "HWSDK_Generic/HWSDK_Generic_DeviceControl.h"

int32_t Generic_DeviceControl::GetStringCapability(int32_t, uint32_t*) { return 0; }
int32_t Generic_DeviceControl::GetUInt32Capability(int32_t, uint32_t*) { return 0; }
int32_t Generic_DeviceControl::GetSInt32Capability(int32_t, int32_t*) { return 0; }
int32_t Generic_DeviceControl::GetBoolCapability(int32_t, int32_t*) { return 0; }
ACFRESULT Generic_DeviceControl::QueryHardwareSharing() { return 1; }
ACFRESULT Generic_DeviceControl::AcquireHardware() { return ACF_OK; }
ACFRESULT Generic_DeviceControl::ReleaseHardware() { return ACF_OK; }
ACFRESULT Generic_DeviceControl::GetLTC(uint64_t*, uint64_t*, uint32_t*, uint16_t*, uint16_t*, uint16_t*,
                                        uint16_t*, uint8_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*)
{
    return ACF_E_NOTIMPL;
}
ACFRESULT Generic_DeviceControl::GetLTCOutputCapability(uint32_t*, uint32_t, uint32_t*, uint32_t*)
{
    return ACF_E_NOTIMPL;
}
ACFRESULT Generic_DeviceControl::SetLTCPlaybackMode(intptr_t, uint32_t, uint32_t, intptr_t*)
{
    return ACF_E_NOTIMPL;
}
ACFRESULT Generic_DeviceControl::SetLTCPlaybackMode(uint32_t, uint32_t, uint32_t) { return ACF_E_NOTIMPL; }
ACFRESULT Generic_DeviceControl::QueueNextLTC(uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint8_t,
                                              uint32_t, uint32_t, uint32_t, uint32_t*)
{
    return ACF_E_NOTIMPL;
}
ACFRESULT Generic_DeviceControl::OpenYourControlPanel(intptr_t, int64_t) { return ACF_OK; }
