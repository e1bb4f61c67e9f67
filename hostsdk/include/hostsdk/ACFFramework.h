#pragma once

// The framework objects the plug-in calls: component factory, plug-in and
// component definitions, singleton manager, the singleton interface the main
// component implements, and the editor's text object. Slots the plug-in never
// calls are kept as placeholders so that the ones it calls sit where the
// framework has them.

#include "hostsdk/ACF.h"

// Creates editor-side objects (slot 3).
class IACFComponentFactory : public IACFUnknown
{
public:
    virtual ACFRESULT CreateInstance(const acfCLSID& classId, IACFUnknown* outer,
                                     const acfIID& iid, void** ppOut) = 0;

protected:
    ~IACFComponentFactory() = default;
};
constexpr acfIID IID_IACFComponentFactory = acfUIDFromText("{382B6A96-7FD0-11D6-BCFE-00306542A024}");

class IACFPluginDefinition : public IACFUnknown
{
public:
    // Slot 3. A size of 0xFFFFFFFF lets the framework measure a text value.
    virtual ACFRESULT SetAttribute(const acfUID& attributeId, const acfUID& valueTypeId,
                                   const void* value, uint32_t size) = 0;
    virtual ACFRESULT UnusedSlot4() = 0;
    virtual ACFRESULT UnusedSlot5() = 0;
    // Slot 6.
    virtual ACFRESULT DefinePlugin(const acfUID& pluginId, uint32_t major, uint32_t minor,
                                   const acfUniChar* name, const acfUID& makerId,
                                   const acfUniChar* makerName, uint32_t value1,
                                   uint32_t value2) = 0;

protected:
    ~IACFPluginDefinition() = default;
};
constexpr acfCLSID CLSID_ACFPluginDefinition = acfUIDFromText("{6F8508AE-7295-11D6-8952-0030658A6504}");
constexpr acfIID IID_IACFPluginDefinition = acfUIDFromText("{00EEF015-7FD0-11D6-8485-00306542A024}");

class IACFComponentDefinition : public IACFUnknown
{
public:
    virtual ACFRESULT UnusedSlot3() = 0;
    virtual ACFRESULT UnusedSlot4() = 0;
    virtual ACFRESULT UnusedSlot5() = 0;
    // Slot 6.
    virtual ACFRESULT DefineComponent(const acfUID& componentId, const acfUID& componentTypeId,
                                      uint32_t major, uint32_t minor, const acfUID& classId,
                                      const acfUniChar* name) = 0;

protected:
    ~IACFComponentDefinition() = default;
};
constexpr acfCLSID CLSID_ACFComponentDefinition = acfUIDFromText("{6C422BFA-70E5-11D6-8CDD-0030658A6504}");
constexpr acfIID IID_IACFComponentDefinition = acfUIDFromText("{1718A226-7FD0-11D6-BD1D-00306542A024}");

class IACFSingletonManager : public IACFUnknown
{
public:
    virtual ACFRESULT UnusedSlot3() = 0;
    virtual ACFRESULT UnusedSlot4() = 0;
    virtual ACFRESULT UnusedSlot5() = 0;
    // Slot 6: the manager keeps its own reference on the object.
    virtual ACFRESULT RegisterSingleton(const acfUID& componentId, const acfCLSID& classId,
                                        IACFUnknown* object) = 0;

protected:
    ~IACFSingletonManager() = default;
};
constexpr acfIID IID_IACFSingletonManager = acfUIDFromText("{C965741F-39A9-3707-BA90-9C3E1F163F6A}");

// Implemented by a singleton component.
class IACFSingleton : public IACFUnknown
{
public:
    virtual int32_t GetSingletonState() = 0;
    virtual ACFRESULT InitializeSingleton() = 0;
    virtual ACFRESULT FinalizeSingleton() = 0;

protected:
    ~IACFSingleton() = default;
};
constexpr acfIID IID_IACFSingleton = acfUIDFromText("{645D4784-5606-3461-A0BF-56FCDF67BA86}");

// The editor's text object. The leading argument selects the character
// encoding; the plug-in always passes 8-bit characters.
constexpr int32_t kACFTextEncoding8Bit = 1;

class IACFString : public IACFUnknown
{
public:
    // Slot 3: copies the text of another text object.
    virtual ACFRESULT CopyFrom(int32_t encoding, IACFString* source) = 0;
    // Slot 4: sets the text from characters and their count (no terminator).
    virtual ACFRESULT SetText(int32_t encoding, const char* characters, uint32_t length) = 0;

protected:
    ~IACFString() = default;
};
constexpr acfCLSID CLSID_ACFString = acfUIDFromText("{6920B1B9-0A9F-40DB-8DEA-6BD845CF8AD2}");
constexpr acfIID IID_IACFString = acfUIDFromText("{3D11F1B5-C5D5-4A0D-8347-57BD8525B6DE}");
