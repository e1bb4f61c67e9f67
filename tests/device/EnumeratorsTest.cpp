// The format, sample-rate and versioned-resource enumerators, as the editor
// gets them from the device control.

#include "DeviceFixture.h"

#include "HWSDK_Generic/HWSDK_Generic_Enumerators.h"

using device_test::DeviceFixture;

namespace {

// Obtains the three enumerators from the device control and walks them, checking formats against
// the card's own list, the sample rate against one fixed code and the resources against two fixed
// names. The lookup helpers return owning pointers, so an enumerator lives as long as the test's
// variable. Formats are compared by value, the expected side being built from the card's generic
// format. Later tests read the device control's reference count around an enumerator's life, or
// create enumerators directly to see how they behave before they are given a card or control.
class EnumeratorsTest : public DeviceFixture
{
protected:
    ACFPtr<HWSDK::IVideo_FormatEnumerator> formats()
    {
        // The lookup is checked with EXPECT, not ASSERT, because googletest's ASSERT macros return
        // without a value and so cannot stand in a function that returns one. After a failed
        // lookup the caller may get an empty pointer.
        ACFPtr<HWSDK::IVideo_FormatEnumerator> found;
        EXPECT_EQ(view<HWSDK::IVideo_Stream>(HWSDK::IID_IVideo_Stream)->EnumVideoFormat(found.put()), ACF_OK);
        return found;
    }
    ACFPtr<HWSDK::IAudio_SampleRateEnumerator> sampleRates()
    {
        ACFPtr<HWSDK::IAudio_SampleRateEnumerator> found;
        EXPECT_EQ(view<HWSDK::IAudio_Stream>(HWSDK::IID_IAudio_Stream)->EnumSampleRates(found.put()), ACF_OK);
        return found;
    }
    ACFPtr<HWSDK::IHw_VersionedResourceEnumerator> resources()
    {
        ACFPtr<HWSDK::IHw_VersionedResourceEnumerator> found;
        EXPECT_EQ(view<HWSDK::IHw_Check>(HWSDK::IID_IHw_Check)->EnumVersionedResources(found.put()), ACF_OK);
        return found;
    }

    // The SDK's description of a format, as the device control fills it.
    static simhost::SimVideoFormat::Values sdkValues(HWSDK::IVideo_BasicFormat* sdk)
    {
        // The cast gives null for null or for an object that is not the simulated one. That is
        // recorded as a failure, and default values are returned so that the caller can carry on
        // without dereferencing null.
        auto* simulated = dynamic_cast<simhost::SimVideoFormat*>(sdk);
        EXPECT_NE(simulated, nullptr);
        return simulated ? simulated->values() : simhost::SimVideoFormat::Values{};
    }
    static void expectSameFormat(HWSDK::IVideo_BasicFormat* got, GenericFormat expected, uint32_t index)
    {
        // Both sides end up as simulated objects, so plain field values are compared and not
        // object identity. The index only labels a failure with the format it belongs to.
        const auto a = sdkValues(got);
        const auto b = sdkFormat(expected)->values();
        EXPECT_EQ(a.width, b.width) << index;
        EXPECT_EQ(a.height, b.height) << index;
        EXPECT_EQ(a.rateCode, b.rateCode) << index;
        EXPECT_EQ(a.fieldOrder, b.fieldOrder) << index;
        EXPECT_EQ(a.secondFieldOrder, b.secondFieldOrder) << index;
        EXPECT_EQ(a.pixelFormat, b.pixelFormat) << index;
        EXPECT_EQ(a.componentType, b.componentType) << index;
        EXPECT_EQ(a.chromaSubsampling, b.chromaSubsampling) << index;
        EXPECT_EQ(a.colorSpace, b.colorSpace) << index;
    }
};

// Returns the text as a string of its own, because the name object is released when this function
// ends.
std::string nameOf(HWSDK::IHw_VersionedResource* resource)
{
    ACFPtr<IACFString> name;
    EXPECT_EQ(resource->GetName(name.put()), ACF_OK);
    return simhost::textOf(name.get());
}

TEST_F(EnumeratorsTest, FormatEnumeratorWalksTheCardsSupportedFormats)
{
    auto enumerator = formats();
    ASSERT_TRUE(enumerator);
    uint32_t count = 0;
    ASSERT_EQ(enumerator->GetFormatCount(&count), ACF_OK);
    EXPECT_EQ(count, card->GetNumOfFormatSupported());
    // With a count of 0 the loop below would check nothing and the test would still pass.
    ASSERT_GT(count, 0u);

    // The loop stops at the count and does not ask for a format past the end. The index is then at
    // the count, so only the reset after the loop can bring format 0 back.
    for (uint32_t i = 0; i < count; ++i) {
        ACFPtr<HWSDK::IVideo_BasicFormat> format;
        ASSERT_EQ(enumerator->NextFormat(format.put()), ACF_OK) << i;
        expectSameFormat(format.get(), card->GetSupportedFormat(i), i);
    }
    // A reset starts from the first format again.
    EXPECT_EQ(enumerator->NextFormat(nullptr), ACF_OK);
    ACFPtr<HWSDK::IVideo_BasicFormat> first;
    ASSERT_EQ(enumerator->NextFormat(first.put()), ACF_OK);
    expectSameFormat(first.get(), card->GetSupportedFormat(0), 0);
    // Two formats that were both left unfilled would also compare equal, so a width other than 0
    // is asked for separately.
    EXPECT_NE(sdkValues(first.get()).width, 0);
    // Null is an error for the count, while for NextFormat it is the request to reset.
    EXPECT_EQ(enumerator->GetFormatCount(nullptr), ACF_E_POINTER);
}

TEST_F(EnumeratorsTest, FailedFormatQueryStillMovesTheIndexOn)
{
    // The failed call uses up index 0 and the next one must deliver index 1, so two formats are
    // needed.
    ASSERT_GE(card->GetNumOfFormatSupported(), 2u);
    // The first two formats tell apart which one comes next.
    ASSERT_NE(sdkFormat(card->GetSupportedFormat(0))->values().rateCode,
              sdkFormat(card->GetSupportedFormat(1))->values().rateCode);
    auto enumerator = formats();
    // Makes the creation of the SDK format object fail, which NextFormat needs before it can fill
    // one in.
    host->factory().failClass(HWSDK::CLSID_Video_BasicFormat, ACF_E_OUTOFMEMORY);
    HWSDK::IVideo_BasicFormat* none = nullptr;
    EXPECT_EQ(enumerator->NextFormat(&none), ACF_E_OUTOFMEMORY); // the editor's failure, passed on
    EXPECT_EQ(none, nullptr);
    // Without this the next call would fail in the same way and could not show where the index
    // stands.
    host->factory().clearFailures();

    ACFPtr<HWSDK::IVideo_BasicFormat> format;
    ASSERT_EQ(enumerator->NextFormat(format.put()), ACF_OK);
    // The first call failed at index 0 and the second delivers index 1. Had the failure left the
    // index alone, format 0 would come here, and its different rate code would give it away.
    expectSameFormat(format.get(), card->GetSupportedFormat(1), 1);
}

TEST_F(EnumeratorsTest, SampleRateEnumeratorAlwaysYieldsCode18)
{
    auto enumerator = sampleRates();
    ASSERT_TRUE(enumerator);
    uint32_t count = 0;
    EXPECT_EQ(enumerator->GetSampleRateCount(&count), ACF_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(enumerator->GetSampleRateCount(nullptr), ACF_E_POINTER);
    // Four calls are made against a count of 1, so a caller has to stop by the count and not by
    // waiting for an end.
    for (int i = 0; i < 4; ++i) {
        // Starts at -1 in each round, so the 18 must have been written by this very call.
        int32_t rate = -1;
        EXPECT_EQ(enumerator->NextSampleRate(&rate), ACF_OK) << i; // no end is ever reported
        EXPECT_EQ(rate, 18) << i;
    }
    // Null is accepted here, unlike in GetSampleRateCount.
    EXPECT_EQ(enumerator->NextSampleRate(nullptr), ACF_OK);
}

TEST_F(EnumeratorsTest, ResourceEnumeratorYieldsDriverThenFirmwareThenFalse)
{
    auto enumerator = resources();
    ASSERT_TRUE(enumerator);
    uint32_t count = 0;
    EXPECT_EQ(enumerator->GetResourceCount(&count), ACF_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(enumerator->GetResourceCount(nullptr), ACF_E_POINTER);

    // The second walk proves that the null call at the end of the first really went back to the
    // driver.
    for (int walk = 0; walk < 2; ++walk) {
        // Cleared for each walk, so that the single end-of-list entry expected below is this
        // walk's own.
        log->clear();
        ACFPtr<HWSDK::IHw_VersionedResource> driver, firmware, beyond;
        ASSERT_EQ(enumerator->NextResource(driver.put()), ACF_OK);
        ASSERT_EQ(enumerator->NextResource(firmware.put()), ACF_OK);
        EXPECT_EQ(nameOf(driver.get()), "Generic Driver");
        EXPECT_EQ(nameOf(firmware.get()), "Generic Firmware");
        // The third call is one past the count of 2: it reports the end, hands out nothing and
        // leaves one log entry.
        EXPECT_EQ(enumerator->NextResource(beyond.put()), ACF_FALSE);
        EXPECT_FALSE(beyond);
        EXPECT_EQ(log->count("Error Code: ACF_FALSE"), 1u);
        EXPECT_EQ(enumerator->NextResource(nullptr), ACF_OK); // reset for the next walk
    }
}

TEST_F(EnumeratorsTest, EachEnumeratorAnswersOnlyItsOwnInterface)
{
    auto formatEnum = formats();
    auto rateEnum = sampleRates();
    auto resourceEnum = resources();
    const std::pair<IACFUnknown*, acfIID> enumerators[] = {
        {formatEnum.get(), HWSDK::IID_IVideo_FormatEnumerator},
        {rateEnum.get(), HWSDK::IID_IAudio_SampleRateEnumerator},
        {resourceEnum.get(), HWSDK::IID_IHw_VersionedResourceEnumerator},
    };
    // Holds the three enumerators' own interfaces as well, so for each enumerator one entry
    // matches and the other four must be refused, the base interface IID_IACFUnknown among them.
    const acfIID foreign[] = {IID_IACFUnknown, HWSDK::IID_IVideo_FormatEnumerator,
                              HWSDK::IID_IAudio_SampleRateEnumerator, HWSDK::IID_IHw_VersionedResourceEnumerator,
                              HWSDK::IID_IHw_Control};
    for (const auto& [enumerator, own] : enumerators) {
        for (const acfIID& iid : foreign) {
            // Pointing the variable at itself gives it a known value that is not null, so a
            // refused query that cleared or changed it would show.
            void* out = &out;
            if (iid == own) {
                ASSERT_EQ(enumerator->QueryInterface(iid, &out), ACF_OK);
                EXPECT_EQ(out, enumerator);
                // Gives back the reference that the successful query added. Otherwise the owning
                // pointer's release would not be the last and the enumerator would leak.
                enumerator->Release();
            } else {
                EXPECT_EQ(enumerator->QueryInterface(iid, &out), ACF_E_NOINTERFACE);
                EXPECT_EQ(out, &out); // left as it was
            }
        }
        EXPECT_EQ(enumerator->QueryInterface(own, nullptr), ACF_E_POINTER);
    }
}

// The enumerator counts its own references from 0: the lookup's is the first.
TEST_F(EnumeratorsTest, LastReleaseDestroysAndHoldsTheDeviceControlUntilThen)
{
    // The fixture holds references of its own, so the counts below are compared with this starting
    // value and not with fixed numbers.
    const uint32_t controlRefs = device->GetRefCount();
    // A raw pointer, so that each reference is taken and released by hand and no smart pointer
    // changes the counts.
    HWSDK::IHw_VersionedResourceEnumerator* enumerator = nullptr;
    ASSERT_EQ(view<HWSDK::IHw_Check>(HWSDK::IID_IHw_Check)->EnumVersionedResources(&enumerator), ACF_OK);
    EXPECT_EQ(device->GetRefCount(), controlRefs + 1); // the enumerator holds the control
    EXPECT_EQ(enumerator->AddRef(), 2u);
    EXPECT_EQ(enumerator->Release(), 1u);
    EXPECT_EQ(device->GetRefCount(), controlRefs + 1);
    // The second release matches the lookup's reference. It destroys the enumerator, which then
    // gives back its hold on the control.
    EXPECT_EQ(enumerator->Release(), 0u);
    EXPECT_EQ(device->GetRefCount(), controlRefs);
}

TEST_F(EnumeratorsTest, EnumeratorOutlivesTheEditorsReferenceOnTheControl)
{
    auto enumerator = resources();
    // Both are cleared so that the fixture keeps no pointer to objects that go away with the
    // enumerator.
    device = nullptr;
    card = nullptr;
    control.reset(); // the enumerator now holds the only reference
    uint32_t count = 0;
    EXPECT_EQ(enumerator->GetResourceCount(&count), ACF_OK);
    EXPECT_EQ(count, 2u);
    ACFPtr<HWSDK::IHw_VersionedResource> driver;
    EXPECT_EQ(enumerator->NextResource(driver.put()), ACF_OK);
    EXPECT_EQ(nameOf(driver.get()), "Generic Driver");
    enumerator.reset(); // destroys the control and its card
    // The resource must carry its name itself, since the control it came from is gone by now.
    EXPECT_EQ(nameOf(driver.get()), "Generic Driver");
}

// Set up by hand, before and without the device control's steps.
TEST_F(EnumeratorsTest, EnumeratorsThatWereNeverSetUpFail)
{
    struct Unset {
        Generic_BaseEnum* object;
        IACFUnknown* view;
    };
    auto* formatEnum = new Generic_FBFEnum;
    auto* rateEnum = new Generic_AudioSampleRateEnum;
    auto* resourceEnum = new Generic_VersionedResourceEnum;
    ACFPtr<HWSDK::IVideo_FormatEnumerator> formatView;
    ACFPtr<HWSDK::IAudio_SampleRateEnumerator> rateView;
    ACFPtr<HWSDK::IHw_VersionedResourceEnumerator> resourceView;
    // New enumerators start with a count of 0, so these queries take the first references. From
    // here the views own the objects, and the raw pointers are good only while the views live.
    ASSERT_EQ(formatEnum->QueryInterface(HWSDK::IID_IVideo_FormatEnumerator, formatView.putVoid()), ACF_OK);
    ASSERT_EQ(rateEnum->QueryInterface(HWSDK::IID_IAudio_SampleRateEnumerator, rateView.putVoid()), ACF_OK);
    ASSERT_EQ(resourceEnum->QueryInterface(HWSDK::IID_IHw_VersionedResourceEnumerator, resourceView.putVoid()),
              ACF_OK);

    uint32_t count = 0;
    int32_t rate = 0;
    HWSDK::IVideo_BasicFormat* format = nullptr;
    HWSDK::IHw_VersionedResource* resource = nullptr;
    EXPECT_EQ(formatView->GetFormatCount(&count), ACF_E_FAIL);
    EXPECT_EQ(formatView->NextFormat(&format), ACF_E_FAIL);
    // Even the reset request fails before setup, although it has no format to hand out.
    EXPECT_EQ(formatView->NextFormat(nullptr), ACF_E_FAIL);
    EXPECT_EQ(rateView->GetSampleRateCount(&count), ACF_E_FAIL);
    EXPECT_EQ(rateView->NextSampleRate(&rate), ACF_E_FAIL);
    EXPECT_EQ(resourceView->GetResourceCount(&count), ACF_E_FAIL);
    EXPECT_EQ(resourceView->NextResource(&resource), ACF_E_FAIL);

    // A null card or control is refused when it is set, so it cannot pass for a finished setup.
    EXPECT_EQ(formatEnum->SetSamplePlugin(nullptr), ACF_E_INVALIDARG);
    EXPECT_EQ(formatEnum->SetDeviceControl(nullptr), ACF_E_INVALIDARG);
    EXPECT_EQ(resourceEnum->SetDeviceControl(nullptr), ACF_E_INVALIDARG);
    // A format enumerator with the card but no device control counts, but
    // cannot hand out a format.
    ASSERT_EQ(formatEnum->SetSamplePlugin(card), ACF_OK);
    EXPECT_EQ(formatView->GetFormatCount(&count), ACF_OK);
    EXPECT_EQ(formatView->NextFormat(&format), ACF_E_FAIL);
    EXPECT_FALSE(log->contains("Error Code:")); // enumerators write no log of their own
}

// A second SetDeviceControl gives back the reference on the first.
TEST_F(EnumeratorsTest, SettingTheDeviceControlAgainKeepsOneReference)
{
    const uint32_t controlRefs = device->GetRefCount();
    {
        auto* enumerator = new Generic_VersionedResourceEnum;
        ACFPtr<HWSDK::IHw_VersionedResourceEnumerator> held;
        ASSERT_EQ(enumerator->QueryInterface(HWSDK::IID_IHw_VersionedResourceEnumerator, held.putVoid()), ACF_OK);
        ASSERT_EQ(enumerator->SetDeviceControl(device), ACF_OK);
        ASSERT_EQ(enumerator->SetDeviceControl(device), ACF_OK);
        EXPECT_EQ(device->GetRefCount(), controlRefs + 1);
    }
    // Leaving the block released the only reference on the enumerator, and its destruction gave
    // the control back.
    EXPECT_EQ(device->GetRefCount(), controlRefs);
}

} // namespace
