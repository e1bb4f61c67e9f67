// The plug-in library as the editor loads it: its exports and the six entry
// points, through dlopen.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "ScratchDir.h"
#include "SimHost.h"
#include "hostsdk/ACFUnknown.h"
#include "hostsdk/HWSDK_Device.h"

namespace {

using simhost::SimComponentDefinition;
using simhost::SimPluginDefinition;

constexpr acfUID kComponentUID = acfUIDFromText("{7BD8B637-58F8-771C-C7E0-D2F958185017}");

struct PluginLibrary {
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not at some later
    // call. RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded later.
    PluginLibrary() : handle(dlopen(KEL_DEVICE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor. The lookups below therefore have to cope with a null handle.
        EXPECT_NE(handle, nullptr) << dlerror();
        registerPlugin = find<ACFRegisterPluginFn>("ACFRegisterPlugin");
        registerComponent = find<ACFRegisterComponentFn>("ACFRegisterComponent");
        getClassFactory = find<ACFGetClassFactoryFn>("ACFGetClassFactory");
        canUnloadNow = find<ACFCanUnloadNowFn>("ACFCanUnloadNow");
        startup = find<ACFStartupFn>("ACFStartup");
        shutdown = find<ACFShutdownFn>("ACFShutdown");
    }
    // After this the function pointers are no longer to be called, so the object must outlive
    // every use of them.
    ~PluginLibrary()
    {
        if (handle)
            dlclose(handle);
    }
    template <class Fn>
    Fn find(const char* name)
    {
        // A null handle must not reach dlsym: on common platforms it stands for the default search
        // order, which would look through the test program itself.
        auto fn = reinterpret_cast<Fn>(handle ? dlsym(handle, name) : nullptr);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    void* handle;
    ACFRegisterPluginFn registerPlugin;
    ACFRegisterComponentFn registerComponent;
    ACFGetClassFactoryFn getClassFactory;
    ACFCanUnloadNowFn canUnloadNow;
    ACFStartupFn startup;
    ACFShutdownFn shutdown;
};

// Reads the dynamic symbol table with nm, so a helper function or a C++ symbol that becomes
// visible by accident fails the test just as a missing entry point does.
TEST(PluginLibrary, ExportsTheSixEntryPointsAndNothingElse)
{
    const std::string command = std::string("nm -D --defined-only ") + KEL_DEVICE_PLUGIN_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        // Each width in the scan format is one less than its array, leaving room for the
        // terminator.
        char address[64], type[8], name[400];
        // A defined symbol prints as address, type and name; a line without all three is skipped.
        if (sscanf(line, "%63s %7s %399s", address, type, name) == 3)
            names.insert(name);
    }
    // A failing nm would otherwise look like a library with no exports.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(names, (std::set<std::string>{"ACFRegisterPlugin", "ACFRegisterComponent",
                                            "ACFGetClassFactory", "ACFCanUnloadNow", "ACFStartup",
                                            "ACFShutdown"}));
}

TEST(PluginLibrary, RegistersThePluginAndItsOneComponent)
{
    PluginLibrary library;
    auto host = simhost::make<simhost::SimHostObject>();

    IACFPluginDefinition* plugin = nullptr;
    ASSERT_EQ(library.registerPlugin(host.get(), &plugin), ACF_OK);
    // Adopting takes over the reference the call returned without adding another, which is why the
    // count below is 1.
    auto pluginDef = ACFPtr<IACFPluginDefinition>::adopt(plugin);
    // The definition object comes from the simulated editor's own factory, so the cast reaches the
    // fields in which it recorded the plug-in's calls.
    auto* def = static_cast<SimPluginDefinition*>(plugin);
    EXPECT_EQ(def->pluginId, acfUIDFromText("{758C3E48-AF84-E6C1-01AC-4D7C75B5F662}"));
    EXPECT_EQ(def->name, u"Vistrel Plus plugin");
    EXPECT_EQ(def->makerId, acfUIDFromText("{DB45712C-D257-FC6D-BB01-2FFF2D5D53EB}"));
    EXPECT_EQ(def->makerName, u"Zolv");
    EXPECT_EQ(def->numbers[0], 2u);
    EXPECT_EQ(def->numbers[1], 0u);
    EXPECT_EQ(def->numbers[2], 1u);
    EXPECT_EQ(def->numbers[3], 1u);
    EXPECT_EQ(def->attributeId, acfUIDFromText("{3C099C4A-7FD2-11D6-9AEF-00306542A024}"));
    EXPECT_EQ(def->attributeTypeId, acfUIDFromText("{40C6B9BA-7103-11D6-BB30-0030658A6504}"));
    EXPECT_EQ(def->attributeText, u"Transmitter plugin to stream video to a Vistrel room");
    EXPECT_EQ(def->attributeSize, 0xFFFFFFFFu);
    EXPECT_EQ(def->refCount(), 1u); // the caller holds the only reference

    IACFComponentDefinition* component = nullptr;
    // Components are asked for by index, and 0 is the only valid one.
    ASSERT_EQ(library.registerComponent(host.get(), 0, &component), ACF_OK);
    auto componentDef = ACFPtr<IACFComponentDefinition>::adopt(component);
    auto* cdef = static_cast<SimComponentDefinition*>(component);
    EXPECT_EQ(cdef->componentId, kComponentUID);
    EXPECT_EQ(cdef->componentTypeId, acfUIDFromText("{1A3EF282-F3AB-414C-95DA-1BC2748110E9}"));
    EXPECT_EQ(cdef->classId, acfUIDFromText("{A305BF76-725C-9F81-A3B7-C14F8F403D20}"));
    EXPECT_EQ(cdef->major, 2u);
    EXPECT_EQ(cdef->minor, 0u);
    EXPECT_EQ(cdef->name, u"SimpleSingletonWithoutFactory");
}

TEST(PluginLibrary, RefusalsAndFixedAnswersOfTheEntryPoints)
{
    PluginLibrary library;
    auto host = simhost::make<simhost::SimHostObject>();
    IACFPluginDefinition* plugin = nullptr;
    EXPECT_EQ(library.registerPlugin(nullptr, &plugin), ACF_E_POINTER);
    EXPECT_EQ(library.registerPlugin(host.get(), nullptr), ACF_E_POINTER);

    // A made-up address that is never followed, only compared, to show whether the call wrote to
    // the out argument.
    auto* untouched = reinterpret_cast<IACFComponentDefinition*>(0x10);
    IACFComponentDefinition* component = untouched;
    // Index 1 is one past the single component. The refusal leaves the out argument as it was,
    // whereas a failure of the editor sets it to null.
    EXPECT_EQ(library.registerComponent(host.get(), 1, &component), ACF_E_INVALIDARG);
    EXPECT_EQ(component, untouched);
    EXPECT_EQ(library.registerComponent(host.get(), 0, nullptr), ACF_E_POINTER);

    void* factory = reinterpret_cast<void*>(0x20);
    // The component's own class id is refused as well: the plug-in offers no factory, and the
    // editor gets the component through ACFStartup and its singleton manager instead.
    EXPECT_EQ(library.getClassFactory(host.get(), kComponentUID, IID_IACFUnknown, &factory),
              ACF_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, reinterpret_cast<void*>(0x20));
    // The missing out argument is answered before the class, so the result differs from the call
    // above.
    EXPECT_EQ(library.getClassFactory(host.get(), kComponentUID, IID_IACFUnknown, nullptr),
              ACF_E_INVALIDARG);

    // The three calls treat a null host differently: the unload question answers ACF_E_POINTER,
    // startup ACF_E_INVALIDARG, and shutdown succeeds.
    EXPECT_EQ(library.canUnloadNow(nullptr), ACF_E_POINTER);
    EXPECT_EQ(library.startup(nullptr), ACF_E_INVALIDARG);
    EXPECT_EQ(library.shutdown(nullptr), ACF_OK); // also with no log held

    // The editor's own failures come back unchanged, with nothing handed out.
    host->factory().failClass(CLSID_ACFPluginDefinition, ACF_E_OUTOFMEMORY);
    // Starts as a value that is not null, so the check for null proves that the failed call
    // cleared it.
    plugin = reinterpret_cast<IACFPluginDefinition*>(0x30);
    EXPECT_EQ(library.registerPlugin(host.get(), &plugin), ACF_E_OUTOFMEMORY);
    EXPECT_EQ(plugin, nullptr);
    // The host now gives out no factory at all, a step earlier than the failing class above, and
    // the answer changes to ACF_E_NOINTERFACE.
    host->answerFactory(false);
    EXPECT_EQ(library.registerComponent(host.get(), 0, &component), ACF_E_NOINTERFACE);
    EXPECT_EQ(component, nullptr);
}

TEST(PluginLibrary, StartupWithoutASingletonManagerCreatesNothing)
{
    PluginLibrary library;
    auto host = simhost::make<simhost::SimHostObject>();
    host->answerSingletonManager(false);
    // A missing singleton manager is no error to startup. Since no component was made, nothing
    // keeps the library busy afterwards.
    EXPECT_EQ(library.startup(host.get()), ACF_OK);
    EXPECT_EQ(library.canUnloadNow(host.get()), ACF_OK);
}

// An editor whose lookups throw: every entry point that asks it answers
// ACF_E_UNEXPECTED, hands nothing out and lets no exception through.
TEST(PluginLibrary, AnExceptionOfTheEditorNeverLeavesAnEntryPoint)
{
    PluginLibrary library;
    auto host = simhost::make<simhost::SimHostObject>();
    host->raiseOnLookup(true);
    IACFPluginDefinition* plugin = nullptr;
    IACFComponentDefinition* component = nullptr;
    // The calls are wrapped in lambdas so that each one runs inside the exception check in the
    // loop and not while the table is built.
    const std::pair<const char*, std::function<ACFRESULT()>> calls[] = {
        {"ACFRegisterPlugin", [&] { return library.registerPlugin(host.get(), &plugin); }},
        {"ACFRegisterComponent", [&] { return library.registerComponent(host.get(), 0, &component); }},
        {"ACFStartup", [&] { return library.startup(host.get()); }},
    };
    for (const auto& [name, call] : calls) {
        // Set back to success for each call, so a call that threw before giving a result could not
        // pass on the value of the previous one.
        ACFRESULT result = ACF_OK;
        EXPECT_NO_THROW(result = call()) << name;
        EXPECT_EQ(result, ACF_E_UNEXPECTED) << name;
    }
    EXPECT_EQ(plugin, nullptr);
    EXPECT_EQ(component, nullptr);
    EXPECT_EQ(library.canUnloadNow(host.get()), ACF_OK); // no main component was made
}

TEST(PluginLibrary, BusyWhileTheMainComponentLives)
{
    kel::test::ScratchDir scratch;
    ::setenv("APPDATA", scratch.path().c_str(), 1);
    // Declared before the host and therefore destroyed after it: if the test stops early, the
    // host's singleton manager can still release a component whose code is in the library.
    PluginLibrary library;
    auto host = simhost::make<simhost::SimHostObject>();
    ASSERT_EQ(library.startup(host.get()), ACF_OK);
    // ACF_E_FAIL means busy here: the component made by startup is alive, held by the editor's
    // singleton manager.
    EXPECT_EQ(library.canUnloadNow(host.get()), ACF_E_FAIL);
    ACFPtr<IACFUnknown> component = host->singletons().singleton(kComponentUID);
    ASSERT_TRUE(component);
    ACFPtr<HWSDK::IPlugin_Setup> setup;
    EXPECT_EQ(component->QueryInterface(HWSDK::IID_IPlugin_Setup, setup.putVoid()), ACF_OK);
    setup.reset();
    component.reset();
    // The test's own pointers are already gone, but the manager still holds a reference. Only
    // after this does the component end and the unload answer change.
    host->singletons().releaseAll();
    EXPECT_EQ(library.canUnloadNow(host.get()), ACF_OK);
    EXPECT_EQ(library.shutdown(host.get()), ACF_OK);
}

} // namespace

namespace {

TEST(PluginLibrary, UnloadedWhileTheCardStillRunsTheCodeStaysMapped)
{
    kel::test::ScratchDir scratch;
    ::setenv("APPDATA", scratch.path().c_str(), 1);
    // The host, the log and the control are declared outside the inner block because they are used
    // after the library object has closed its handle.
    auto host = simhost::make<simhost::SimHostObject>();
    auto log = simhost::make<simhost::SimHostLog>();
    ACFPtr<HWSDK::IHw_Control> control;
    {
        PluginLibrary library;
        ASSERT_EQ(library.startup(host.get()), ACF_OK);
        ACFPtr<IACFUnknown> component = host->singletons().singleton(kComponentUID);
        ASSERT_TRUE(component);
        ACFPtr<HWSDK::IPlugin_Setup> setup;
        ACFPtr<HWcommon::IHw_InstanceEnumeration> instances;
        ASSERT_EQ(component->QueryInterface(HWSDK::IID_IPlugin_Setup, setup.putVoid()), ACF_OK);
        ASSERT_EQ(component->QueryInterface(HWcommon::IID_IHw_InstanceEnumeration, instances.putVoid()), ACF_OK);
        ASSERT_EQ(setup->Construct(log.get()), ACF_OK);
        ACFPtr<HWcommon::IHw_Instance> device;
        ASSERT_EQ(instances->GetHwInstance(0, device.put()), ACF_OK);
        ASSERT_EQ(instances->SelectHwInstance(device.get(), 0), ACF_OK);
        // Getting the control starts the card, whose threads run the library's code from here on.
        ASSERT_EQ(setup->GetHwControl(control.put()), ACF_OK);
        setup.reset();
        instances.reset();
        component.reset();
        // The component must be gone before the unload question, while the control stays alive on
        // purpose: the answer below is ACF_OK although plug-in code is still in use.
        host->singletons().releaseAll();
        // Only the main component holds the library; the control does not.
        EXPECT_EQ(library.canUnloadNow(host.get()), ACF_OK);
        EXPECT_EQ(library.shutdown(host.get()), ACF_OK);
    } // dlclose while the control's card and its threads live

    // These calls run code of the library after its handle was closed. Had dlclose removed the
    // mapping, the first one would crash the test.
    ACFPtr<HWSDK::IVideo_Stream> video;
    ASSERT_EQ(control->QueryInterface(HWSDK::IID_IVideo_Stream, video.putVoid()), ACF_OK);
    auto frame = simhost::make<simhost::SimVideoBuffer>(48, 2, 256);
    EXPECT_EQ(video->SendVideoToPlayback(frame.get()), ACF_OK);
    video.reset();
    control.reset(); // the card and its threads end in code still mapped
    // The card may hold the frame for some time, but once the control has ended the editor must
    // have its buffer back.
    EXPECT_TRUE(frame->returned());
}

} // namespace
