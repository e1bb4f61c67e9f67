/*
 * Builds the simulated host, log and hardware instance as members, then has SetUp acquire a
 * control from them before each test body. The smart pointer `control` holds the acquired object,
 * while `device` and `card` are plain pointers reached through it and usable only until TearDown.
 * Tests ask the control for its other interfaces through `view` and make their input with `frame`
 * and `sdkFormat`.
 */
#pragma once

// A device control acquired from a simulated editor, with its card's web
// server on a free port and the preferences file in a scratch folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "FreePort.h"
#include "Generic/GenericHostLog.h"
#include "HWSDK_Generic/HWSDK_Generic_DeviceControl.h"
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"
#include "ScratchDir.h"
#include "SimHost.h"

namespace device_test {

// A small v210 frame: 48 × 2 pixels, 128 bytes a row.
constexpr int32_t kFrameWidth = 48;
constexpr int32_t kFrameHeight = 2;
// v210 packs 6 pixels into 16 bytes, so 48 pixels take 8 × 16 = 128 bytes, and two rows take 256.
constexpr uint32_t kFrameBytes = 256;

class DeviceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("APPDATA", scratch.path().c_str(), 1);
        CVistrelTransmitterPlugin::SetWebServerBasePortForTests(
            static_cast<uint16_t>(kel::test::freeTcpPort()));
        ASSERT_EQ(SetGenericHostLog(log.get()), ACF_OK);
        HWSDK::IHw_Control* acquired = nullptr;
        // A failed assertion leaves SetUp here with `device` and `card` still null; GoogleTest
        // then skips the test body but still runs TearDown.
        ASSERT_EQ(Generic_DeviceControl::AcquireDeviceControl(instance.get(), log.get(), host.get(), &acquired),
                  ACF_OK);
        control = ACFPtr<HWSDK::IHw_Control>::adopt(acquired);
        device = static_cast<Generic_DeviceControl*>(acquired);
        card = device->GetCard();
        card->SetServicePipePath(scratch.file("service_pipe"));
    }
    void TearDown() override
    {
        // The borrowed pointers are cleared first, and the host log is released last, so it stays
        // set while `control` lets go.
        device = nullptr;
        card = nullptr;
        control.reset();
        ReleaseGenericHostLog();
    }

    template <class View>
    ACFPtr<View> view(const acfIID& iid)
    {
        ACFPtr<View> found;
        // `putVoid` drops the type, so the compiler can't check that `iid` belongs to `View`; the
        // caller must pair them.
        EXPECT_EQ(control->QueryInterface(iid, found.putVoid()), ACF_OK);
        return found;
    }

    static ACFPtr<simhost::SimVideoBuffer> frame(int32_t bitDepth = 10)
    {
        return simhost::make<simhost::SimVideoBuffer>(kFrameWidth, kFrameHeight, kFrameBytes, bitDepth);
    }

    // An output format of the editor for `number`, converted the SDK way.
    static ACFPtr<simhost::SimVideoFormat> sdkFormat(GenericFormat format)
    {
        auto sdk = simhost::make<simhost::SimVideoFormat>();
        GenericFormatToHWSDKVideoFormat(format, sdk.get());
        return sdk;
    }

    // Members are destroyed in reverse order, so the folder and the simulated objects outlast
    // `control`.
    kel::test::ScratchDir scratch;
    ACFPtr<simhost::SimHostObject> host = simhost::make<simhost::SimHostObject>();
    ACFPtr<simhost::SimHostLog> log = simhost::make<simhost::SimHostLog>();
    ACFPtr<simhost::SimHwInstance> instance =
        simhost::make<simhost::SimHwInstance>("VistrelPlusFamily", "Vistrel Plus");
    ACFPtr<HWSDK::IHw_Control> control;
    Generic_DeviceControl* device = nullptr;
    CVistrelTransmitterPlugin* card = nullptr;
};

} // namespace device_test
