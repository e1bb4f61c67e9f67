// The main component: set-up, the one hardware instance, the device control.

#include "DeviceFixture.h"
#include "HWSDK_Generic/HWSDK_Generic.h"

namespace {

using simhost::SimHwInstance;

class MainComponent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("APPDATA", scratch.path().c_str(), 1);
        // A free port for each test keeps the plug-in's web server from clashing with another
        // process or test.
        CVistrelTransmitterPlugin::SetWebServerBasePortForTests(
            static_cast<uint16_t>(kel::test::freeTcpPort()));
        ASSERT_EQ(HWSDK_Generic_MainComponent::CreateInstance(host.get(), nullptr, IID_IACFUnknown,
                                                              component.putVoid()),
                  ACF_OK);
        ASSERT_EQ(component->QueryInterface(HWSDK::IID_IPlugin_Setup, setup.putVoid()), ACF_OK);
        ASSERT_EQ(component->QueryInterface(HWcommon::IID_IHw_InstanceEnumeration, instances.putVoid()),
                  ACF_OK);
    }
    void TearDown() override
    {
        // All three pointers are views of one component, so it ends only when the last is reset.
        // That happens before the log holder is emptied, while the component can still write to
        // the log.
        setup.reset();
        instances.reset();
        component.reset();
        ReleaseGenericHostLog();
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so a test may run on
    // after a failure here.
    void constructAndSelect()
    {
        ASSERT_EQ(setup->Construct(log.get()), ACF_OK);
        ACFPtr<HWcommon::IHw_Instance> first;
        ASSERT_EQ(instances->GetHwInstance(0, first.put()), ACF_OK);
        ASSERT_EQ(instances->SelectHwInstance(first.get(), 0), ACF_OK);
    }

    kel::test::ScratchDir scratch;
    ACFPtr<simhost::SimHostObject> host = simhost::make<simhost::SimHostObject>();
    ACFPtr<simhost::SimHostLog> log = simhost::make<simhost::SimHostLog>();
    ACFPtr<IACFUnknown> component;
    ACFPtr<HWSDK::IPlugin_Setup> setup;
    ACFPtr<HWcommon::IHw_InstanceEnumeration> instances;
};

TEST_F(MainComponent, ConstructRegistersTheOneInstance)
{
    // The missing list is reported through the count itself: the return value is either a number
    // of instances or an error code.
    EXPECT_EQ(instances->GetNumHwInstances(), ACF_E_POINTER); // no list before Construct
    // A refused Construct does not use up the registration, since the next call with a log still
    // registers the instance.
    EXPECT_EQ(setup->Construct(nullptr), ACF_E_POINTER);
    ASSERT_EQ(setup->Construct(log.get()), ACF_OK);
    EXPECT_EQ(instances->GetNumHwInstances(), 1);
    ACFPtr<HWcommon::IHw_Instance> first;
    ASSERT_EQ(instances->GetHwInstance(0, first.put()), ACF_OK);
    // The cast holds because the simulated editor's factory makes the instance objects; it gives
    // access to the recorded values behind the interface.
    auto* registered = static_cast<SimHwInstance*>(first.get());
    EXPECT_STREQ(registered->GetFamilyName(), "VistrelPlusFamily");
    EXPECT_STREQ(registered->GetModelName(), "Vistrel Plus");
    EXPECT_EQ(registered->moduleFileName, "DizeDE_zolv.acf");
    EXPECT_EQ(registered->value, 0u);
    EXPECT_EQ(registered->classId, kComponentUID);
    EXPECT_EQ(instances->IsHwInstanceSelected(), ACF_FALSE);

    // The editor's log is now the plug-in's.
    EXPECT_EQ(GenericLogText("through the holder"), ACF_OK);
    EXPECT_TRUE(log->contains("through the holder"));

    // A second Construct makes a new list but registers nothing in it.
    ASSERT_EQ(setup->Construct(log.get()), ACF_OK);
    // The count drops from 1 to 0, so an editor that constructs twice on one component finds no
    // device to select.
    EXPECT_EQ(instances->GetNumHwInstances(), 0);
}

TEST_F(MainComponent, AFailedInstanceListIsReported)
{
    // The editor's factory refuses only the list class, so Construct gets as far as creating the
    // list and fails there.
    host->factory().failClass(HWcommon::CLSID_HwInstanceEnumeration, ACF_E_OUTOFMEMORY);
    EXPECT_EQ(setup->Construct(log.get()), ACF_E_OUTOFMEMORY);
    // The text shows the spelling of the reported expression, here a variable called result. The
    // log had already been taken over before the list failed, otherwise this entry could not
    // arrive.
    EXPECT_TRUE(log->contains("Error Code: result"));
    // After the failure the component is in the same state as before Construct: there is no list,
    // not an empty one.
    EXPECT_EQ(instances->GetNumHwInstances(), ACF_E_POINTER);
}

TEST_F(MainComponent, HwControlNeedsASelectedInstance)
{
    ASSERT_EQ(setup->Construct(log.get()), ACF_OK);
    ACFPtr<HWSDK::IHw_Control> control;
    // An instance is registered but not selected, and registration alone is not enough.
    EXPECT_EQ(setup->GetHwControl(control.put()), ACF_E_POINTER);
    EXPECT_TRUE(log->contains("Can't get Hw Control because there is no Selected HwInstance."));
    EXPECT_EQ(setup->GetHwControl(nullptr), ACF_E_POINTER);
}

TEST_F(MainComponent, HwControlIsCachedUntilReleased)
{
    constructAndSelect();
    ACFPtr<HWSDK::IHw_Control> first, second;
    ASSERT_EQ(setup->GetHwControl(first.put()), ACF_OK);
    ASSERT_EQ(setup->GetHwControl(second.put()), ACF_OK);
    EXPECT_EQ(first.get(), second.get());
    auto* device = static_cast<Generic_DeviceControl*>(first.get());
    // Both calls gave out the cached object, each with a reference of its own: one for the cache,
    // one for first, one for second.
    EXPECT_EQ(device->GetRefCount(), 3u); // the cache and the two callers
    second.reset();

    ASSERT_EQ(setup->ReleaseHwControl(), ACF_OK);
    // Starting from 3, resetting second leaves 2 and emptying the cache leaves 1. The caller's
    // control stays valid after ReleaseHwControl.
    EXPECT_EQ(device->GetRefCount(), 1u);
    first.reset(); // the control and its card go here

    ACFPtr<HWSDK::IHw_Control> fresh;
    ASSERT_EQ(setup->GetHwControl(fresh.put()), ACF_OK);
    // The new control has a card of its own. Comparing its address with the old one would prove
    // nothing, as freed memory can be used again.
    EXPECT_NE(static_cast<Generic_DeviceControl*>(fresh.get())->GetCard(), nullptr);
}

TEST_F(MainComponent, ASelectionOfAnotherDeviceIsRefused)
{
    constructAndSelect();
    ACFPtr<HWSDK::IHw_Control> control;
    ASSERT_EQ(setup->GetHwControl(control.put()), ACF_OK);
    // The family is the same and only the model differs, which is enough for a refusal.
    auto otherModel = simhost::make<SimHwInstance>("VistrelPlusFamily", "Another Model");
    ASSERT_EQ(instances->SelectHwInstance(otherModel.get(), 0), ACF_OK);
    ACFPtr<HWSDK::IHw_Control> refused;
    // A control is already cached at this point, so the selection has to be checked before the
    // cache is used; otherwise the old control would be handed out for the wrong device.
    EXPECT_EQ(setup->GetHwControl(refused.put()), ACF_E_UNEXPECTED);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(log->contains("Error Code: ACF_E_UNEXPECTED"));
}

TEST_F(MainComponent, LookupAndSingletonState)
{
    ACFPtr<IACFSingleton> singleton;
    ASSERT_EQ(component->QueryInterface(IID_IACFSingleton, singleton.putVoid()), ACF_OK);
    EXPECT_EQ(singleton->GetSingletonState(), 0);
    EXPECT_EQ(singleton->InitializeSingleton(), ACF_OK);
    EXPECT_EQ(singleton->GetSingletonState(), 2);
    EXPECT_EQ(singleton->FinalizeSingleton(), ACF_OK);
    EXPECT_EQ(singleton->GetSingletonState(), 4);

    // A value that is not null shows that a failed lookup clears the out argument instead of
    // leaving it.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(component->QueryInterface(HWSDK::IID_IHw_Control, &out), ACF_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(component->QueryInterface(IID_IACFUnknown, nullptr), ACF_E_POINTER);

    // Every view leads to the one object.
    ACFPtr<IACFUnknown> unknown;
    // The lookup for IACFUnknown has to give the same pointer from whichever interface it starts,
    // since callers compare those pointers to tell objects apart.
    ASSERT_EQ(singleton->QueryInterface(IID_IACFUnknown, unknown.putVoid()), ACF_OK);
    EXPECT_EQ(unknown.get(), component.get());
}

TEST_F(MainComponent, LiveComponentsAreCounted)
{
    // The counter covers the whole process, so the test compares against a starting value instead
    // of a fixed number.
    const uint32_t alive = CACFUnknown::GetActiveObjectCount();
    EXPECT_GE(alive, 1u);
    setup.reset();
    instances.reset();
    component.reset();
    // Three pointers are gone but the count falls by one, because they all belonged to one object.
    EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), alive - 1);
    ACFPtr<IACFUnknown> none;
    EXPECT_EQ(HWSDK_Generic_MainComponent::CreateInstance(nullptr, nullptr, IID_IACFUnknown, none.putVoid()),
              ACF_E_INVALIDARG);
    // A refused creation leaves no half-made object behind in the count, which would otherwise
    // keep the library from being unloaded.
    EXPECT_EQ(CACFUnknown::GetActiveObjectCount(), alive - 1);
}

} // namespace
