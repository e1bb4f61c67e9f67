// The six entry points through which the editor's framework loads the
// plug-in, by their plain names. Nothing else of the library is exported,
// and no exception leaves them: each runs wholly inside a handler.

#include <exception>

#include "Generic/GenericHostLog.h"
#include "HWSDK_Generic/HWSDK_Generic.h"
#include "HWSDK_Generic/HWSDK_Generic_Companion.h"

#define ACF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr acfUniChar kPluginName[] = u"Vistrel Plus plugin";
constexpr acfUniChar kMakerName[] = u"Zolv";
constexpr acfUniChar kDescription[] = u"Transmitter plugin to stream video to a Vistrel room";
constexpr acfUniChar kComponentName[] = u"SimpleSingletonWithoutFactory";
constexpr uint32_t kMeasureText = 0xFFFFFFFF;

// A failed editor call on the way, carried to the export's one handler.
struct AcfFailure {
    // Returned unchanged by the handler in guarded, so the editor sees the code its own call gave.
    ACFRESULT code;
};
// Throws on a failing code and lets every success code through, so the entry points can list their
// steps without a test after each. It may run only inside guarded or swallowed, since nothing else
// here catches AcfFailure.
void check(ACFRESULT result)
{
    if (ACFFAILED(result))
        throw AcfFailure{result};
}
// Covers an editor call that reports success yet hands out a null pointer. check would pass it,
// and the next use would dereference null.
template <class T>
void checkHeld(const ACFPtr<T>& held)
{
    if (!held)
        throw AcfFailure{ACF_E_POINTER};
}

// Runs an entry point's body and turns whatever leaves it into a result code: an AcfFailure gives
// the code it carries, any other exception ACF_E_UNEXPECTED. Being noexcept, it would end the
// process if something still escaped, so the catch-all has to stay last and complete.
template <class Body>
ACFRESULT guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const AcfFailure& failure) {
        return failure.code;
    } catch (...) {
        return ACF_E_UNEXPECTED;
    }
}

// Shut-down's steps, whose failures are ignored.
template <class Step>
void swallowed(Step&& step) noexcept
{
    try {
        step();
    } catch (...) {
    }
}

// Asks the host for its component factory, which both register functions need to create their
// definition objects. The caller has already ruled out a null host. It throws on failure, so a
// returned pointer is never null.
ACFPtr<IACFComponentFactory> factoryOf(IACFUnknown* host)
{
    ACFPtr<IACFComponentFactory> factory;
    check(host->QueryInterface(IID_IACFComponentFactory, factory.putVoid()));
    checkHeld(factory);
    return factory;
}

} // namespace

// Creates a definition object through the editor's factory, fills it and hands it over as the last
// step. A failure on the way throws past the hand-over, and the half-filled object is let go by
// its holder.
ACF_EXPORT ACFRESULT ACFRegisterPlugin(IACFUnknown* host, IACFPluginDefinition** ppDefinition)
{
    return guarded([&] {
        if (!host || !ppDefinition)
            return ACF_E_POINTER;
        *ppDefinition = nullptr;
        // The out argument is null from here on, so a caller that gets a failure code from the
        // steps below finds null there.
        const ACFPtr<IACFComponentFactory> pFactory = factoryOf(host);
        ACFPtr<IACFPluginDefinition> pPluginDef;
        check(pFactory->CreateInstance(CLSID_ACFPluginDefinition, nullptr, IID_IACFPluginDefinition,
                                       pPluginDef.putVoid()));
        checkHeld(pPluginDef);
        check(pPluginDef->DefinePlugin(kPluginUID, 2, 0, kPluginName, kMakerUID, kMakerName, 1, 1));
        check(pPluginDef->SetAttribute(kDescriptionAttributeUID, kDescriptionValueTypeUID, kDescription,
                                       kMeasureText));
        *ppDefinition = pPluginDef.detach();
        return ACF_OK;
    });
}

// Describes the component at an index, built in the same way as the plug-in's definition. There is
// one component, so index 0 succeeds and index 1 gives ACF_E_INVALIDARG with the out argument
// untouched.
ACF_EXPORT ACFRESULT ACFRegisterComponent(IACFUnknown* host, uint32_t index,
                                          IACFComponentDefinition** ppDefinition)
{
    return guarded([&] {
        if (!host || !ppDefinition)
            return ACF_E_POINTER;
        if (index != 0)
            return ACF_E_INVALIDARG;
        *ppDefinition = nullptr;
        const ACFPtr<IACFComponentFactory> pFactory = factoryOf(host);
        ACFPtr<IACFComponentDefinition> pComponentDef;
        check(pFactory->CreateInstance(CLSID_ACFComponentDefinition, nullptr, IID_IACFComponentDefinition,
                                       pComponentDef.putVoid()));
        checkHeld(pComponentDef);
        // Uses the same component and class ids that ACFStartup registers the singleton under; a
        // change to one needs the same change in the other.
        check(pComponentDef->DefineComponent(kComponentUID, kComponentTypeUID, 2, 0, kComponentClassUID,
                                             kComponentName));
        *ppDefinition = pComponentDef.detach();
        return ACF_OK;
    });
}

ACF_EXPORT ACFRESULT ACFGetClassFactory(IACFUnknown* host, const acfCLSID&, const acfIID&, void** ppOut)
{
    return guarded([&] {
        if (!host || !ppOut)
            return ACF_E_INVALIDARG;
        // The one component is a singleton the editor never makes by factory.
        return ACF_CLASS_E_CLASSNOTAVAILABLE;
    });
}

ACF_EXPORT ACFRESULT ACFCanUnloadNow(IACFUnknown* host)
{
    return guarded([&] {
        if (!host)
            return ACF_E_POINTER;
        // A count of 0 gives ACF_OK; a single object still alive gives ACF_E_FAIL, because its
        // code would vanish with the library.
        return CACFUnknown::GetActiveObjectCount() > 0 ? ACF_E_FAIL : ACF_OK;
    });
}

// Creates the main component and registers it as a singleton with the editor. This is how the
// component comes into being, as ACFGetClassFactory refuses to make one.
ACF_EXPORT ACFRESULT ACFStartup(IACFUnknown* host)
{
    return guarded([&] {
        if (!host)
            return ACF_E_INVALIDARG;
        ACFPtr<IACFSingletonManager> pSingletonManager;
        // A host that offers no singleton manager is no error: start-up succeeds with nothing
        // created or registered.
        if (ACFFAILED(host->QueryInterface(IID_IACFSingletonManager, pSingletonManager.putVoid())) ||
            !pSingletonManager)
            return ACF_OK;
        ACFPtr<IACFUnknown> pSingletonWithoutFactory;
        check(HWSDK_Generic_MainComponent::CreateInstance(host, nullptr, IID_IACFUnknown,
                                                          pSingletonWithoutFactory.putVoid()));
        checkHeld(pSingletonWithoutFactory);
        check(pSingletonManager->RegisterSingleton(kComponentUID, kComponentClassUID,
                                                   pSingletonWithoutFactory.get()));
        return ACF_OK;
    });
}

ACF_EXPORT ACFRESULT ACFShutdown(IACFUnknown*)
{
    // Always 0: a step that fails is dropped and the next one still runs.
    swallowed([] { ReleaseGenericHostLog(); });
    swallowed([] { EndStartedCompanionApplications(); });
    // The three hooks share one step, so an exception from the first skips the other two.
    swallowed([] {
        ShutdownHook1();
        ShutdownHook2();
        ShutdownHook3();
    });
    return ACF_OK;
}
