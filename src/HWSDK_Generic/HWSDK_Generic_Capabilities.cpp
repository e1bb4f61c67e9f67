// The device control's smaller views: fixed capability answers, taking and
// giving back the device, timecode forwarded to the card, and the control
// panel, which is the companion application.

#include "HWSDK_Generic/HWSDK_Generic_Companion.h"
#include "HWSDK_Generic/HWSDK_Generic_DeviceControl.h"
#include "HWSDK_Generic/HWSDK_Generic_Report.h"
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

namespace {

constexpr int64_t kOpenControlPanelRequest = 64;
constexpr int32_t kSInt32CapabilityValue = 8;

enum class BoolAnswer { True, False, Unknown };

BoolAnswer boolCapability(int32_t type)
{
    switch (type) {
    case 2:
    case 9:
    case 11:
        return BoolAnswer::True;
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
        return BoolAnswer::False;
    default:
        return BoolAnswer::Unknown;
    }
}

template <class T>
void answer(T* out, T value)
{
    if (out)
        *out = value;
}

} // namespace

// ---- IHw_Capabilities: 1 when the type is answered, 0 when it is not ----------

int32_t Generic_DeviceControl::GetStringCapability(int32_t, uint32_t*)
{
    return 0;
}

int32_t Generic_DeviceControl::GetUInt32Capability(int32_t, uint32_t*)
{
    return 0;
}

int32_t Generic_DeviceControl::GetSInt32Capability(int32_t type, int32_t* out)
{
    answer(out, 0);
    if (type != 1)
        return 0;
    if (card)
        answer(out, kSInt32CapabilityValue);
    return 1;
}

int32_t Generic_DeviceControl::GetBoolCapability(int32_t type, int32_t* out)
{
    answer(out, 0);
    switch (boolCapability(type)) {
    case BoolAnswer::True:
        answer(out, 1);
        return 1;
    case BoolAnswer::False:
        return 1;
    case BoolAnswer::Unknown:
        break;
    }
    return 0;
}

// ---- IHw_Sharing ------------------------------------------------------------------

ACFRESULT Generic_DeviceControl::QueryHardwareSharing()
{
    return 1;
}

ACFRESULT Generic_DeviceControl::AcquireHardware()
{
    DEVICE_TRACE("AcquireHardware");
    if (card) {
        card->SetHardwareInUse(true);
        card->initializeWebsrv();
    }
    return ACF_OK;
}

// Only marks the device free and silences the local audio: streams, the
// clock and the web server keep running.
ACFRESULT Generic_DeviceControl::ReleaseHardware()
{
    DEVICE_TRACE("ReleaseHardware");
    GenericLogText("Simulating Hardware RELEASE\n");
    if (card) {
        card->SetHardwareInUse(false);
        card->StopDualAudioPipeline();
    }
    return ACF_OK;
}

// ---- ILTC_Input and ILTC_Output: the card's timecode operations ----------------------

ACFRESULT Generic_DeviceControl::GetLTC(uint64_t* wallClockMs, uint64_t* value2, uint32_t* value3,
                                        uint16_t* hours, uint16_t* minutes, uint16_t* seconds,
                                        uint16_t* frames, uint8_t* value8, uint32_t* value9,
                                        uint32_t* value10, uint32_t* value11, uint32_t* value12)
{
    DEVICE_TRACE("GetLTC");
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (!card->GetLTC(wallClockMs, value2, value3, hours, minutes, seconds, frames, value8, value9,
                      value10, value11, value12))
        return DEVICE_REPORT(ACF_E_FAIL);
    return ACF_OK;
}

// The card speaks of the same 32-bit values as signed ones; they pass unchanged.
ACFRESULT Generic_DeviceControl::GetLTCOutputCapability(uint32_t* values, uint32_t length, uint32_t* out1,
                                                        uint32_t* out2)
{
    DEVICE_TRACE("GetLTCOutputCapability");
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (!card->GetLTCOutputCapability(reinterpret_cast<int32_t*>(values), length,
                                      reinterpret_cast<int32_t*>(out1), reinterpret_cast<int32_t*>(out2)))
        return DEVICE_REPORT(ACF_E_FAIL);
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::SetLTCPlaybackMode(intptr_t mode, uint32_t value1, uint32_t value2,
                                                    intptr_t* out)
{
    DEVICE_TRACE("SetLTCPlaybackMode");
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (!card->SetLTCPlaybackMode(mode, static_cast<int32_t>(value1), static_cast<int32_t>(value2), out))
        return DEVICE_REPORT(ACF_E_FAIL);
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::SetLTCPlaybackMode(uint32_t value1, uint32_t value2, uint32_t value3)
{
    DEVICE_TRACE("SetLTCPlaybackMode");
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (!card->SetLTCPlaybackMode(static_cast<int32_t>(value1), static_cast<int32_t>(value2),
                                  static_cast<int32_t>(value3)))
        return DEVICE_REPORT(ACF_E_FAIL);
    return ACF_OK;
}

ACFRESULT Generic_DeviceControl::QueueNextLTC(uint32_t value1, uint16_t hours, uint16_t minutes,
                                              uint16_t seconds, uint16_t frames, uint8_t value6,
                                              uint32_t value7, uint32_t value8, uint32_t value9,
                                              uint32_t* out)
{
    DEVICE_TRACE("QueueNextLTC");
    if (!card)
        return DEVICE_REPORT(ACF_E_UNEXPECTED);
    if (!card->QueueNextLTC(value1, hours, minutes, seconds, frames, value6, value7, value8, value9, out))
        return DEVICE_REPORT(ACF_E_FAIL);
    return ACF_OK;
}

// ---- IHw_Control: the control panel ---------------------------------------------------

// Request 64 starts the companion application (a failure to find or start
// it is not the editor's concern); every request makes sure the web API it
// talks to is up.
ACFRESULT Generic_DeviceControl::OpenYourControlPanel(intptr_t, int64_t requestCode)
{
    DEVICE_TRACE("OpenYourControlPanel");
    if (requestCode == kOpenControlPanelRequest)
        StartCompanionApplication();
    if (card)
        card->initializeWebsrv();
    return ACF_OK;
}
