// The driver and firmware resources the device control lists.

#include "DeviceFixture.h"

#include "HWSDK_Generic/HWSDK_Generic_VersionedDevice.h"

using device_test::DeviceFixture;

namespace {

class VersionedResourceTest : public DeviceFixture
{
protected:
    // Goes through the device control's list, as the editor does. A failed lookup gives a null
    // pointer, so callers check it before use.
    ACFPtr<HWSDK::IHw_VersionedResource> resource(uint32_t index)
    {
        ACFPtr<HWSDK::IHw_VersionedResource> found;
        EXPECT_EQ(device->GetVersionedResourceByIndex(index, found.put()), ACF_OK);
        return found;
    }
    // Calls the creating function directly with the fixture's card and host, so nothing but the
    // returned pointer needs to hold the resource.
    ACFPtr<HWSDK::IHw_VersionedResource> created(uint32_t type)
    {
        ACFPtr<HWSDK::IHw_VersionedResource> made;
        EXPECT_EQ(GetVersionedResource(type, card, host.get(), made.put()), ACF_OK);
        return made;
    }
};

struct Expected {
    const char* name;
    const char* version;
    int32_t kind;
};
// The position in the table is both the list index and the creation type. The kind is a separate
// number: index 1 has kind 4.
const Expected kTable[] = {
    {"Generic Driver", "1.2.1", 1},
    {"Generic Firmware", "7", 4},
};

TEST_F(VersionedResourceTest, ResourceTable)
{
    EXPECT_EQ(GetNumOfVersionedResources(), 2u);
    uint32_t count = 0;
    ASSERT_EQ(device->GetVersionedResourceCount(&count), ACF_OK);
    // Stops the test here if the count differs, since the loop reads a fixed two rows.
    ASSERT_EQ(count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const Expected& want = kTable[i];
        auto entry = resource(i);
        ASSERT_TRUE(entry);

        ACFPtr<IACFString> name;
        ASSERT_EQ(entry->GetName(name.put()), ACF_OK);
        EXPECT_EQ(simhost::textOf(name.get()), want.name);

        ACFPtr<IACFString> version, second;
        int ignored = 0;
        ASSERT_EQ(entry->GetVersionInfo(version.put(), second.put(), &ignored), ACF_OK);
        EXPECT_EQ(simhost::textOf(version.get()), want.version);
        EXPECT_EQ(simhost::textOf(second.get()), want.version);
        // Each out argument gets a text of its own, so the caller releases both separately.
        EXPECT_NE(version.get(), second.get()); // two objects, the same text

        ACFPtr<IACFString> description;
        int32_t kind = -1;
        ASSERT_EQ(entry->GetResourceDescription(description.put(), &kind), ACF_OK);
        EXPECT_EQ(kind, want.kind);
        EXPECT_EQ(simhost::textOf(description.get()), want.name);
        // The description repeats the name's text but is made anew, while the name itself is one
        // shared object.
        EXPECT_NE(description.get(), name.get());

        int32_t status = -1;
        // Any value that is not null will do; it is never followed and only shows that GetStatus
        // sets the message to null.
        IACFString* message = reinterpret_cast<IACFString*>(&status);
        ASSERT_EQ(entry->GetStatus(&status, &message), ACF_OK);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(message, nullptr);
    }
}

TEST_F(VersionedResourceTest, OptionalOutArgumentsAreSkipped)
{
    for (uint32_t i = 0; i < 2; ++i) {
        auto entry = resource(i);
        // The factory's count of created texts is taken first, to prove that a skipped out
        // argument costs no text object that could leak.
        const size_t textsBefore = host->factory().created(CLSID_ACFString);
        int32_t kind = -1;
        EXPECT_EQ(entry->GetResourceDescription(nullptr, &kind), ACF_OK); // only the kind
        EXPECT_EQ(kind, kTable[i].kind);
        EXPECT_EQ(entry->GetResourceDescription(nullptr, nullptr), ACF_OK);
        EXPECT_EQ(host->factory().created(CLSID_ACFString), textsBefore);

        ACFPtr<IACFString> second;
        // The two version texts are independent: leaving out the first must not stop the second
        // from being filled.
        EXPECT_EQ(entry->GetVersionInfo(nullptr, second.put(), nullptr), ACF_OK);
        EXPECT_EQ(simhost::textOf(second.get()), kTable[i].version);
        EXPECT_EQ(entry->GetVersionInfo(nullptr, nullptr, nullptr), ACF_OK);

        int32_t status = -1;
        EXPECT_EQ(entry->GetStatus(&status, nullptr), ACF_OK);
        EXPECT_EQ(status, 2);
        // The status itself is required, only the message is optional. A missing name argument
        // gets a different code, ACF_E_INVALIDARG.
        EXPECT_EQ(entry->GetStatus(nullptr, nullptr), ACF_E_POINTER);
        EXPECT_EQ(entry->GetName(nullptr), ACF_E_INVALIDARG);
    }
}

TEST_F(VersionedResourceTest, NameIsTheSameObjectEachTimeWithAReference)
{
    auto entry = resource(0);
    IACFString* first = nullptr;
    IACFString* again = nullptr;
    ASSERT_EQ(entry->GetName(&first), ACF_OK);
    ASSERT_EQ(entry->GetName(&again), ACF_OK);
    EXPECT_EQ(first, again);
    // The resource holds one reference, each call added one more.
    EXPECT_EQ(first->Release(), 2u);
    EXPECT_EQ(again->Release(), 1u);
}

TEST_F(VersionedResourceTest, OnlyItsOwnInterfaceIsAnswered)
{
    auto entry = resource(1);
    // The pointer holds its own address, a value no lookup would produce, so any write to it
    // shows.
    void* out = &out;
    // Even IACFUnknown is refused, so a caller cannot get from a resource to the base interface by
    // lookup.
    EXPECT_EQ(entry->QueryInterface(IID_IACFUnknown, &out), ACF_E_NOINTERFACE);
    EXPECT_EQ(entry->QueryInterface(HWSDK::IID_IHw_VersionedResourceEnumerator, &out), ACF_E_NOINTERFACE);
    // Two failed lookups left the out argument alone, unlike the main component, which clears it.
    EXPECT_EQ(out, &out);
    EXPECT_EQ(entry->QueryInterface(HWSDK::IID_IHw_VersionedResource, nullptr), ACF_E_POINTER);
    ASSERT_EQ(entry->QueryInterface(HWSDK::IID_IHw_VersionedResource, &out), ACF_OK);
    EXPECT_EQ(out, entry.get());
    // The successful lookup added a reference to the raw pointer, and it has to be given back by
    // hand.
    entry->Release();
}

TEST_F(VersionedResourceTest, CreationRefusesBadArguments)
{
    HWSDK::IHw_VersionedResource* out = nullptr;
    // All five calls run while the array is built and share one out pointer, so the single null
    // check at the end covers each call that was given it.
    const std::pair<const char*, ACFRESULT> cases[] = {
        {"type 2", GetVersionedResource(2, card, host.get(), &out)},
        {"type max", GetVersionedResource(UINT32_MAX, card, host.get(), &out)},
        {"no card", GetVersionedResource(0, nullptr, host.get(), &out)},
        {"no host", GetVersionedResource(0, card, nullptr, &out)},
        {"no out", GetVersionedResource(1, card, host.get(), nullptr)},
    };
    for (const auto& [name, result] : cases)
        EXPECT_EQ(result, ACF_E_INVALIDARG) << name;
    EXPECT_EQ(out, nullptr);
}

TEST_F(VersionedResourceTest, CreationHandsOutOneReferenceAndReleasesItsEditorObjects)
{
    // The count takes in the fixture's own objects too, so only the difference to this value says
    // something.
    const int64_t before = simhost::liveObjects();
    {
        auto driver = created(0);
        ASSERT_TRUE(driver);
        EXPECT_EQ(driver->AddRef(), 2u); // the creation's reference was the only one
        EXPECT_EQ(driver->Release(), 1u);
        EXPECT_GT(simhost::liveObjects(), before); // its name text
    }
    // Back at the starting value: the resource released its name text and whatever else it took
    // from the editor.
    EXPECT_EQ(simhost::liveObjects(), before);
}

TEST_F(VersionedResourceTest, EditorFailuresDuringSetUpArePassedOn)
{
    host->answerFactory(false);
    HWSDK::IHw_VersionedResource* out = nullptr;
    // Without a factory the set-up cannot make the name text, so the creation fails as a whole and
    // returns the lookup's result.
    EXPECT_EQ(GetVersionedResource(0, card, host.get(), &out), ACF_E_NOINTERFACE);
    host->answerFactory(true);
    // The factory answers again and only the making of texts fails, which tests the next step of
    // the set-up with the other type.
    host->factory().failClass(CLSID_ACFString, ACF_E_OUTOFMEMORY);
    EXPECT_EQ(GetVersionedResource(1, card, host.get(), &out), ACF_E_OUTOFMEMORY);
    EXPECT_EQ(out, nullptr);
}

// Text creation failing after set-up: the result is the editor's failure.
TEST_F(VersionedResourceTest, TextFailuresAfterSetUpArePassedOn)
{
    // Made before the failure is switched on, so that the set-up succeeds and only later calls
    // meet it.
    auto driver = created(0);
    host->factory().failClass(CLSID_ACFString, ACF_E_OUTOFMEMORY);
    IACFString* text = nullptr;
    int32_t kind = 0;
    EXPECT_EQ(driver->GetVersionInfo(&text, nullptr, nullptr), ACF_E_OUTOFMEMORY);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(driver->GetResourceDescription(&text, &kind), ACF_E_OUTOFMEMORY);
    // The kind went from 0 to 1 although the call failed, so it is filled in whether or not the
    // text can be made.
    EXPECT_EQ(kind, 1);
    // The name was made at set-up and is still there.
    ACFPtr<IACFString> name;
    // GetName hands out the stored text and makes nothing new, so it still works while the factory
    // refuses texts.
    EXPECT_EQ(driver->GetName(name.put()), ACF_OK);
    EXPECT_EQ(simhost::textOf(name.get()), "Generic Driver");
}

} // namespace
