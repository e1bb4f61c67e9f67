// The interfaces' operations sit in the slots the editor calls them by.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostsdk/HWSDK_Device.h"
#include "hostsdk/HWcommon.h"

namespace {

// The vtable slot of a virtual member function (Itanium C++ ABI: the pointer
// holds 1 + the byte offset of the slot).
struct MemberPointerBits {
    // For a virtual function this is the byte offset of its slot plus 1; for any other function it
    // is the address of its code.
    uintptr_t ptr;
    // The correction applied to the object pointer on a call. It is here to give the struct the
    // full size of a member pointer; slotOf does not look at it.
    ptrdiff_t adjust;
};
// Works out the slot from the member pointer alone, without an object or a call, so abstract
// interfaces can be checked too. With 8-byte pointers a function in slot 3 is held as 3 x 8 + 1 =
// 25, and (25 - 1) / 8 gives 3 again.
template <class Method>
size_t slotOf(Method method)
{
    // Stops the build on an ABI whose member pointers have another size, where the copy below
    // would read the wrong bytes.
    static_assert(sizeof(Method) == sizeof(MemberPointerBits));
    MemberPointerBits bits;
    // C++ has no cast from a member pointer to an integer, so the bytes are copied out.
    std::memcpy(&bits, &method, sizeof bits);
    // The odd value marks a virtual function. This holds for the x86-64 form of the ABI; the ARM
    // form keeps the mark in the other field, so there the test would need a different reading.
    EXPECT_EQ(bits.ptr % 2, 1u) << "not a virtual function";
    return (bits.ptr - 1) / sizeof(void*);
}

// One row of the table: the slot the compiler gave the function, next to the one the caller on the
// other side of the binary interface uses.
struct Slot {
    // Points to a string literal, so the row need not own it.
    const char* name;
    size_t actual;
    size_t expected;
};
// Makes the row and its label from the same two names, so they cannot drift apart: SLOT(IHostLog,
// LogText, 3) is labelled "IHostLog::LogText". An overloaded function cannot go through it,
// because its name alone does not say which one is meant.
#define SLOT(cls, method, n) Slot{#cls "::" #method, slotOf(&cls::method), n}

using namespace HWSDK;
using namespace HWcommon;

// Slots follow the order of declaration, so adding, removing or moving a virtual function shifts
// those declared after it, and a binary caller would then land in the wrong one. IACFUnknown takes
// slots 0 to 2, which is why the interfaces built on it begin at 3; ErrLog_unowned does not have
// those three, and its ReportErrorV sits in slot 1. The casts to LtcMode4 and LtcMode3 pick one
// overload each and pin their order: the one with four arguments in slot 4, the one with three in
// slot 5.
TEST(SlotOrder, EveryInterfaceOperationSitsInItsSlot)
{
    using LtcMode4 = ACFRESULT (ILTC_Output::*)(intptr_t, uint32_t, uint32_t, intptr_t*);
    using LtcMode3 = ACFRESULT (ILTC_Output::*)(uint32_t, uint32_t, uint32_t);
    // The slots are worked out while this list is built, so a function that is no longer virtual
    // is reported here, before the loop and without its label. The table has gaps, such as slot 3
    // of IHw_Instance; a shift there still shows in the later slots that are listed.
    const std::vector<Slot> slots{
        SLOT(IACFUnknown, QueryInterface, 0), SLOT(IACFUnknown, AddRef, 1),
        SLOT(IACFUnknown, Release, 2),
        SLOT(IACFComponentFactory, CreateInstance, 3),
        SLOT(IACFPluginDefinition, SetAttribute, 3), SLOT(IACFPluginDefinition, DefinePlugin, 6),
        SLOT(IACFComponentDefinition, DefineComponent, 6),
        SLOT(IACFSingletonManager, RegisterSingleton, 6),
        SLOT(IACFSingleton, GetSingletonState, 3), SLOT(IACFSingleton, InitializeSingleton, 4),
        SLOT(IACFSingleton, FinalizeSingleton, 5),
        SLOT(IACFString, CopyFrom, 3), SLOT(IACFString, SetText, 4),
        SLOT(IHw_Instance, GetFamilyName, 4), SLOT(IHw_Instance, GetModelName, 5),
        SLOT(IHw_InstanceEnumeration, GetNumHwInstances, 3),
        SLOT(IHw_InstanceEnumeration, GetHwInstance, 4),
        SLOT(IHw_InstanceEnumeration, SelectHwInstance, 5),
        SLOT(IHw_InstanceEnumeration, GetSelectedHwInstance, 6),
        SLOT(IHw_InstanceEnumeration, IsHwInstanceSelected, 7),
        SLOT(IHw_InstanceRegistration, AddHwInstance, 3),
        SLOT(IHostLog, LogText, 3), SLOT(IHostLog, LogError, 4), SLOT(IHostLog, LogErrorObject, 5),
        SLOT(IHostLog, LogPerformance1, 6), SLOT(IHostLog, LogPerformance2, 7),
        SLOT(IHostLog, LogPerformance3, 8),
        SLOT(INotifyCallback, Notify, 3),
        SLOT(INotifyParams_TOFCallback, SetValues, 3), SLOT(INotifyParams_TOFCallback, GetValues, 4),
        SLOT(IVideo_Buffer, SetProgress, 8), SLOT(IVideo_Buffer, SetBufferState, 10),
        SLOT(IVideo_Buffer, GetBitDepth, 16),
        SLOT(IVideo_BasicFormat, SetPixelFormat, 3), SLOT(IVideo_BasicFormat, GetPixelFormat, 4),
        SLOT(IVideo_BasicFormat, SetColorSpace, 5), SLOT(IVideo_BasicFormat, GetColorSpace, 6),
        SLOT(IVideo_BasicFormat, SetChromaSubsampling, 7),
        SLOT(IVideo_BasicFormat, GetChromaSubsampling, 8),
        SLOT(IVideo_BasicFormat, SetComponentType, 9), SLOT(IVideo_BasicFormat, GetComponentType, 10),
        SLOT(IVideo_BasicFormat, SetTemporalFieldOrder, 11),
        SLOT(IVideo_BasicFormat, GetTemporalFieldOrder, 12),
        SLOT(IVideo_BasicFormat, SetSecondFieldOrder, 13),
        SLOT(IVideo_BasicFormat, GetSecondFieldOrder, 14),
        SLOT(IVideo_BasicFormat, SetExtraValue, 15),
        SLOT(IVideo_BasicFormat, SetWidth, 16), SLOT(IVideo_BasicFormat, GetWidth, 17),
        SLOT(IVideo_BasicFormat, SetHeight, 18), SLOT(IVideo_BasicFormat, GetHeight, 19),
        SLOT(IVideo_BasicFormat, SetSecondWidth, 20), SLOT(IVideo_BasicFormat, GetSecondWidth, 21),
        SLOT(IVideo_BasicFormat, SetSecondHeight, 22), SLOT(IVideo_BasicFormat, GetSecondHeight, 23),
        SLOT(IVideo_BasicFormat, SetFrameRateCode, 24), SLOT(IVideo_BasicFormat, GetFrameRateCode, 25),
        SLOT(IVideo_BasicFormat, SetLastValue, 26),
        SLOT(IAudio_Callbacks, ExchangePlayRecord, 3), SLOT(IAudio_Callbacks, FirstCallback, 4),
        SLOT(IAudio_Callbacks, ProcessPlayBuffer, 5), SLOT(IAudio_Callbacks, FillPlayBuffer, 7),
        SLOT(IPlugin_Setup, Construct, 3), SLOT(IPlugin_Setup, GetHwControl, 4),
        SLOT(IPlugin_Setup, ReleaseHwControl, 5),
        SLOT(IHw_Control, SetNotificationCallback, 3), SLOT(IHw_Control, GetHwInstance, 4),
        SLOT(IHw_Control, GetHardwareCapabilities, 5), SLOT(IHw_Control, OpenYourControlPanel, 6),
        SLOT(IHw_Control, ConfigureStream, 7), SLOT(IHw_Control, RegisterStreamForSyncStart, 8),
        SLOT(IHw_Control, SyncStartRegisteredStreams, 9), SLOT(IHw_Control, RegisterStreamForStop, 10),
        SLOT(IHw_Control, StopRegisteredStreams, 11), SLOT(IHw_Control, GetSourceName, 12),
        SLOT(IHw_Control, GetControlValue, 13), SLOT(IHw_Control, Reset, 14),
        SLOT(IVideo_Stream, SendVideoToCapture, 3), SLOT(IVideo_Stream, GetVideoOverrunCount, 4),
        SLOT(IVideo_Stream, GetCurrentVideoInputName, 5), SLOT(IVideo_Stream, SendVideoToPlayback, 6),
        SLOT(IVideo_Stream, GetVideoUnderrunCount, 7), SLOT(IVideo_Stream, EnumVideoFormat, 8),
        SLOT(IVideo_Stream, SetInputFormat, 9), SLOT(IVideo_Stream, SetOutputFormat, 10),
        SLOT(IAudio_Stream, SetAudioStreamOption, 3), SLOT(IAudio_Stream, GetAudioStreamOption, 4),
        SLOT(IAudio_Stream, GetAudioStreamKind, 5), SLOT(IAudio_Stream, GetAudioSampleRate, 6),
        SLOT(IAudio_Stream, GetAudioStreamChannelCount, 7), SLOT(IAudio_Stream, GetAudioStreamInfo, 8),
        SLOT(IAudio_Stream, EnumSampleRates, 9), SLOT(IAudio_Stream, SetAudioStreamValue, 10),
        SLOT(IAudio_Stream, InitializeCallbacks, 11),
        SLOT(IAudio_Stream, ConfigureAudioPlayRecordBuffers, 12),
        SLOT(IAudio_Stream, StartPlayRecCallbacks, 13), SLOT(IAudio_Stream, StopPlayRecCallbacks, 14),
        SLOT(IAudio_Stream, GetEventCounters, 15), SLOT(IAudio_Stream, GetSamplePosition, 16),
        SLOT(IAudio_Stream, GetAudioCallbackInfo, 17),
        SLOT(IAudio_Stream, GetPassthroughCapabilities, 18),
        SLOT(IAudio_Stream, SetPassthroughLatency, 19),
        SLOT(IAudio_Stream, SetPassthroughMixerGains, 20),
        SLOT(IAudio_Stream, GetPassthroughMixerGains, 21),
        SLOT(IAudio_Stream, UnimplementedSlot22, 22), SLOT(IAudio_Stream, UnimplementedSlot25, 25),
        SLOT(IHw_Capabilities, GetStringCapability, 3), SLOT(IHw_Capabilities, GetUInt32Capability, 4),
        SLOT(IHw_Capabilities, GetSInt32Capability, 5), SLOT(IHw_Capabilities, GetBoolCapability, 6),
        SLOT(IHw_Check, EnumVersionedResources, 3), SLOT(IHw_Check, GetCheckValue, 4),
        SLOT(IHw_Sharing, QueryHardwareSharing, 3), SLOT(IHw_Sharing, AcquireHardware, 4),
        SLOT(IHw_Sharing, ReleaseHardware, 5),
        SLOT(ILTC_Input, GetLTC, 3),
        SLOT(ILTC_Output, GetLTCOutputCapability, 3),
        Slot{"ILTC_Output::SetLTCPlaybackMode (4 arguments)",
             slotOf(static_cast<LtcMode4>(&ILTC_Output::SetLTCPlaybackMode)), 4},
        Slot{"ILTC_Output::SetLTCPlaybackMode (3 arguments)",
             slotOf(static_cast<LtcMode3>(&ILTC_Output::SetLTCPlaybackMode)), 5},
        SLOT(ILTC_Output, QueueNextLTC, 6),
        SLOT(IVideo_FormatEnumerator, GetFormatCount, 3), SLOT(IVideo_FormatEnumerator, NextFormat, 4),
        SLOT(IAudio_SampleRateEnumerator, GetSampleRateCount, 3),
        SLOT(IAudio_SampleRateEnumerator, NextSampleRate, 4),
        SLOT(IHw_VersionedResourceEnumerator, GetResourceCount, 3),
        SLOT(IHw_VersionedResourceEnumerator, NextResource, 4),
        SLOT(IHw_VersionedResource, GetResourceDescription, 3), SLOT(IHw_VersionedResource, GetStatus, 4),
        SLOT(IHw_VersionedResource, GetVersionInfo, 5), SLOT(IHw_VersionedResource, GetName, 6),
        SLOT(ErrLog_unowned, ReportErrorV, 1), SLOT(ErrLog_unowned, ReportErrorObject, 2),
        SLOT(ErrLog_unowned, GetErrorState, 3),
    };
    // Expectations and not assertions, so one run names every function that moved. A whole run of
    // neighbours off by one points to a single insertion or removal ahead of the first of them.
    for (const Slot& slot : slots)
        EXPECT_EQ(slot.actual, slot.expected) << slot.name;
}

TEST(SlotOrder, IdentifierTextsGiveTheirFields)
{
    // Being constexpr, the text is parsed during compilation, so identifiers can be constants that
    // need no set-up at run time.
    constexpr acfUID uid = acfUIDFromText("{4B1CA746-6FDC-4B92-B9C8-4056ABD336B3}");
    // The first three groups are numbers and are compared as such, whatever the byte order of the
    // machine.
    EXPECT_EQ(uid.Data1, 0x4B1CA746u);
    EXPECT_EQ(uid.Data2, 0x6FDCu);
    EXPECT_EQ(uid.Data3, 0x4B92u);
    // The last two groups are not numbers but eight single bytes in the order written: B9C8 gives
    // the first two and 4056ABD336B3 the other six.
    const uint8_t tail[8]{0xB9, 0xC8, 0x40, 0x56, 0xAB, 0xD3, 0x36, 0xB3};
    EXPECT_EQ(std::memcmp(uid.Data4, tail, 8), 0);
    // Ties the text above to the interface's own identifier, so changing that constant fails here
    // as well.
    EXPECT_EQ(uid, HWSDK::IID_IHw_Control);
    // Shows that the comparison can also answer no; one that called everything equal would pass
    // the line above.
    EXPECT_FALSE(uid == HWSDK::IID_IVideo_Stream);
    // Checked at compile time. Codes are signed 32-bit values, so 0x8000FFFF has to come out as
    // the negative -2147418113 and not as a large positive number. ACF_FALSE counts as a success,
    // so a caller that compares with ACF_OK is asking something narrower than ACFSUCCEEDED.
    static_assert(ACF_E_UNEXPECTED == static_cast<int32_t>(0x8000FFFF) && ACFFAILED(ACF_E_POINTER) &&
                  ACFSUCCEEDED(ACF_FALSE));
}

} // namespace
