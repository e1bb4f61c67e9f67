#pragma once

// The component model's standard unknown: the base that keeps a component's
// one reference count, its outer object (itself when not aggregated) and its
// private unknown, and the module's count of live components.

#include <atomic>

#include "hostsdk/ACF.h"

class CACFUnknown
{
public:
    // `outer` null: not aggregated, the private unknown is the outer object.
    explicit CACFUnknown(IACFUnknown* outer);
    CACFUnknown(const CACFUnknown&) = delete;
    CACFUnknown& operator=(const CACFUnknown&) = delete;
    virtual ~CACFUnknown();

    virtual ACFRESULT InitializeInstance(IACFUnknown* host);
    virtual uint32_t NondelegatingAddRef();
    virtual uint32_t NondelegatingRelease();
    // IACFUnknown gives the private unknown; anything else ACF_E_NOINTERFACE
    // with a null out argument.
    virtual ACFRESULT NondelegatingQueryInterface(const acfIID& iid, void** ppOut);

    // What every interface view's slots 0 to 2 delegate to.
    IACFUnknown* GetOuterUnknown() const { return outerUnknown; }
    IACFUnknown* GetPrivateUnknown() { return &privateUnknown; }

    // Components alive in this module.
    static uint32_t GetActiveObjectCount();

private:
    class PrivateUnknown final : public IACFUnknown
    {
    public:
        explicit PrivateUnknown(CACFUnknown& owner) : owner(owner) {}
        ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override
        {
            return owner.NondelegatingQueryInterface(iid, ppOut);
        }
        uint32_t AddRef() override { return owner.NondelegatingAddRef(); }
        uint32_t Release() override { return owner.NondelegatingRelease(); }

    private:
        CACFUnknown& owner;
    };

    ACFRefCount refCount{0};
    PrivateUnknown privateUnknown{*this};
    IACFUnknown* outerUnknown;
};

// The exports a plug-in module offers the framework, by their plain names.
class IACFPluginDefinition;
class IACFComponentDefinition;
extern "C" {
using ACFRegisterPluginFn = ACFRESULT (*)(IACFUnknown* host, IACFPluginDefinition** ppDefinition);
using ACFRegisterComponentFn = ACFRESULT (*)(IACFUnknown* host, uint32_t index,
                                             IACFComponentDefinition** ppDefinition);
using ACFGetClassFactoryFn = ACFRESULT (*)(IACFUnknown* host, const acfCLSID& classId, const acfIID& iid,
                                           void** ppOut);
using ACFCanUnloadNowFn = ACFRESULT (*)(IACFUnknown* host);
using ACFStartupFn = ACFRESULT (*)(IACFUnknown* host);
using ACFShutdownFn = ACFRESULT (*)(IACFUnknown* host);
}
