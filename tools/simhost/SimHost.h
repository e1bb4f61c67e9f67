#pragma once

// A simulated editor host: the framework and hardware SDK objects that the
// editor hands the plug-in (host object, component factory and what it
// creates, log, notify sink, hardware instances, video buffers, audio
// callbacks). The tests and the simulated editor program build on it.
//
// Every object counts its references; liveObjects() tells whether any
// reference handed out was never given back.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "hostsdk/HWSDK_Device.h"

namespace simhost {

// Simulated objects alive in the process.
int64_t liveObjects();
std::atomic<int64_t>& simLiveCount();

// Reference counting and lookup for one or more interfaces. The object
// starts with one reference, owned by its creator.
template <class... Interfaces>
class SimObject : public Interfaces...
{
public:
    SimObject() { simLiveCount().fetch_add(1); }
    SimObject(const SimObject&) = delete;
    SimObject& operator=(const SimObject&) = delete;

    uint32_t AddRef() override { return refs.add(); }
    uint32_t Release() override
    {
        const uint32_t left = refs.drop();
        if (left == 0)
            delete this;
        return left;
    }
    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override
    {
        if (!ppOut)
            return ACF_E_POINTER;
        void* view = iid == IID_IACFUnknown ? firstView() : queryView(iid);
        if (!view)
            return ACF_E_NOINTERFACE;
        AddRef();
        *ppOut = view;
        return ACF_OK;
    }
    uint32_t refCount() const { return refs.value(); }

protected:
    virtual ~SimObject() { simLiveCount().fetch_sub(1); }
    // The view for an interface ID other than IACFUnknown, or null.
    virtual void* queryView(const acfIID& iid) = 0;

private:
    template <class First, class... Rest>
    static First* firstOf(SimObject* self) { return static_cast<First*>(self); }
    void* firstView() { return static_cast<IACFUnknown*>(firstOf<Interfaces...>(this)); }

    ACFRefCount refs{1};
};

// Creates a simulated object with its first reference held by the pointer.
template <class T, class... Args>
ACFPtr<T> make(Args&&... args)
{
    return ACFPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// The editor's log: every line goes to a file (when a path is given) and is
// kept for the tests.
class SimHostLog final : public SimObject<HWSDK::IHostLog>
{
public:
    explicit SimHostLog(std::string filePath = {});

    ACFRESULT LogText(const char* text) override;
    ACFRESULT LogError(ACFRESULT code, const char* sourceFile, int32_t line,
                       const char* text) override;
    ACFRESULT LogErrorObject(ACFRESULT code, const char* sourceFile, int32_t line,
                             const void* object) override;
    ACFRESULT LogPerformance1(intptr_t a, intptr_t b, uint32_t c) override;
    ACFRESULT LogPerformance2(intptr_t a, intptr_t b) override;
    ACFRESULT LogPerformance3(intptr_t a) override;

    struct Entry {
        enum Kind { Text, Error, ErrorObject, Performance } kind;
        ACFRESULT code;
        std::string sourceFile;
        int32_t line;
        std::string text; // exactly as written, with any newline
    };
    std::vector<Entry> entries() const;
    // Lines holding `text` (text lines and error texts alike).
    size_t count(const std::string& text) const;
    bool contains(const std::string& text) const { return count(text) > 0; }
    void clear();

private:
    ~SimHostLog() override = default;
    void* queryView(const acfIID&) override { return nullptr; }
    void add(Entry entry, const std::string& line);

    mutable std::mutex mutex;
    std::vector<Entry> kept;
    std::ofstream file;
};

// The top-of-frame parameters object.
class SimNotifyParams final : public SimObject<HWSDK::INotifyParams_TOFCallback>
{
public:
    ACFRESULT SetValues(uint64_t tofTime, uint64_t tofCount, int32_t value1, int32_t value2) override;
    ACFRESULT GetValues(uint64_t* tofTime, uint64_t* tofCount, int32_t* value1,
                        int32_t* value2) override;

private:
    ~SimNotifyParams() override = default;
    void* queryView(const acfIID& iid) override;

    std::mutex mutex;
    uint64_t time = 0;
    uint64_t count = 0;
    int32_t first = 0;
    int32_t second = 0;
};

// Records every notice with the parameters it carried. Notify only appends
// under a short lock and wakes waiters; it never waits itself.
class SimNotifySink final : public SimObject<HWSDK::INotifyCallback>
{
public:
    struct Notice {
        uint32_t code;
        uint64_t value;
        bool hasParams;
        uint64_t tofTime;
        uint64_t tofCount;
        int32_t value1;
        int32_t value2;
        std::chrono::steady_clock::time_point arrival;
    };

    ACFRESULT Notify(uint32_t code, uint64_t value, IACFUnknown* object) override;

    std::vector<Notice> notices() const;
    size_t count(uint32_t code) const;
    // Waits until `code` has arrived `atLeast` times; false on time-out.
    bool waitForCount(uint32_t code, size_t atLeast, std::chrono::milliseconds timeout) const;
    void clear();

private:
    ~SimNotifySink() override = default;
    void* queryView(const acfIID&) override { return nullptr; }

    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::vector<Notice> kept;
};

// The editor's text object.
class SimText final : public SimObject<IACFString>
{
public:
    ACFRESULT CopyFrom(int32_t encoding, IACFString* source) override;
    ACFRESULT SetText(int32_t encoding, const char* characters, uint32_t length) override;
    std::string text() const;

private:
    ~SimText() override = default;
    void* queryView(const acfIID& iid) override;

    mutable std::mutex mutex;
    std::string value;
};
// The text of a text object made by the simulated host ("" for null).
std::string textOf(IACFString* text);

// The SDK's basic video format object: plain stored values.
class SimVideoFormat final : public SimObject<HWSDK::IVideo_BasicFormat>
{
public:
    struct Values {
        int32_t pixelFormat = 0, colorSpace = 0, chromaSubsampling = 0, componentType = 0;
        int32_t fieldOrder = 0, secondFieldOrder = 0, extraValue = 0;
        int32_t width = 0, height = 0, secondWidth = 0, secondHeight = 0;
        int32_t rateCode = 0, lastValue = -1;
    };
    SimVideoFormat() = default;
    explicit SimVideoFormat(const Values& initial) : v(initial) {}
    Values values() const { return v; }

    ACFRESULT SetPixelFormat(int32_t value) override { v.pixelFormat = value; return ACF_OK; }
    int32_t GetPixelFormat() override { return v.pixelFormat; }
    ACFRESULT SetColorSpace(int32_t value) override { v.colorSpace = value; return ACF_OK; }
    int32_t GetColorSpace() override { return v.colorSpace; }
    ACFRESULT SetChromaSubsampling(int32_t value) override { v.chromaSubsampling = value; return ACF_OK; }
    int32_t GetChromaSubsampling() override { return v.chromaSubsampling; }
    ACFRESULT SetComponentType(int32_t value) override { v.componentType = value; return ACF_OK; }
    int32_t GetComponentType() override { return v.componentType; }
    ACFRESULT SetTemporalFieldOrder(int32_t value) override { v.fieldOrder = value; return ACF_OK; }
    int32_t GetTemporalFieldOrder() override { return v.fieldOrder; }
    ACFRESULT SetSecondFieldOrder(int32_t value) override { v.secondFieldOrder = value; return ACF_OK; }
    int32_t GetSecondFieldOrder() override { return v.secondFieldOrder; }
    ACFRESULT SetExtraValue(int32_t value) override { v.extraValue = value; return ACF_OK; }
    ACFRESULT SetWidth(int32_t value) override { v.width = value; return ACF_OK; }
    int32_t GetWidth() override { return v.width; }
    ACFRESULT SetHeight(int32_t value) override { v.height = value; return ACF_OK; }
    int32_t GetHeight() override { return v.height; }
    ACFRESULT SetSecondWidth(int32_t value) override { v.secondWidth = value; return ACF_OK; }
    int32_t GetSecondWidth() override { return v.secondWidth; }
    ACFRESULT SetSecondHeight(int32_t value) override { v.secondHeight = value; return ACF_OK; }
    int32_t GetSecondHeight() override { return v.secondHeight; }
    ACFRESULT SetFrameRateCode(int32_t value) override { v.rateCode = value; return ACF_OK; }
    int32_t GetFrameRateCode() override { return v.rateCode; }
    ACFRESULT SetLastValue(int32_t value) override { v.lastValue = value; return ACF_OK; }

private:
    ~SimVideoFormat() override = default;
    void* queryView(const acfIID& iid) override;

    Values v;
};

// One played frame. It records the states the device gives it, so a test
// can tell whether it came back.
class SimVideoBuffer final : public SimObject<HWSDK::IVideo_Buffer>
{
public:
    SimVideoBuffer(int32_t width, int32_t height, uint32_t bytes, int32_t bitDepth = 10);

    ACFRESULT GetBufferData(void** data) override;
    ACFRESULT GetDimensions(int32_t* width, int32_t* height) override;
    ACFRESULT GetBufferSize(uint32_t* bytes) override;
    ACFRESULT GetBufferAttribute(uint64_t* attribute) override;
    ACFRESULT UnusedSlot7() override { return ACF_E_NOTIMPL; }
    ACFRESULT SetProgress(int32_t value) override;
    ACFRESULT UnusedSlot9() override { return ACF_E_NOTIMPL; }
    ACFRESULT SetBufferState(int32_t state, int32_t value1, int32_t value2) override;
    ACFRESULT UnusedSlot11() override { return ACF_E_NOTIMPL; }
    ACFRESULT UnusedSlot12() override { return ACF_E_NOTIMPL; }
    ACFRESULT UnusedSlot13() override { return ACF_E_NOTIMPL; }
    ACFRESULT UnusedSlot14() override { return ACF_E_NOTIMPL; }
    ACFRESULT UnusedSlot15() override { return ACF_E_NOTIMPL; }
    ACFRESULT GetBitDepth(int32_t* bits) override;

    // The frame's bytes, to be written by the editor before queueing.
    std::vector<uint8_t>& bytes() { return data; }
    // The size the buffer reports; may differ from the bytes it holds.
    void setReportedSize(uint32_t bytes) { reportedSize = bytes; }
    void setAttribute(uint64_t value) { attribute = value; }
    // The data query answers this failure instead of the bytes.
    void failDataQuery(ACFRESULT failure) { dataFailure = failure; }

    // The states given through slot 10, oldest first.
    std::vector<int32_t> states() const;
    int32_t lastProgress() const { return progress.load(); }
    // True once the device took the buffer (state 2) and gave it back (3).
    bool returned() const;
    // Waits until the buffer was given back; false on time-out.
    bool waitReturned(std::chrono::milliseconds timeout) const;
    // Makes the buffer reusable for another frame.
    void clearStates();

private:
    ~SimVideoBuffer() override = default;
    void* queryView(const acfIID&) override { return nullptr; }

    int32_t width, height, bitDepth;
    uint32_t reportedSize;
    uint64_t attribute = 0;
    ACFRESULT dataFailure = ACF_OK;
    std::vector<uint8_t> data;
    std::atomic<int32_t> progress{0};
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<int32_t> stateLog;
};

class SimHwInstance final : public SimObject<HWcommon::IHw_Instance>
{
public:
    SimHwInstance(std::string family, std::string model)
        : family(std::move(family)), model(std::move(model)) {}
    ACFRESULT UnusedSlot3() override { return ACF_E_NOTIMPL; }
    const char* GetFamilyName() override { return family.c_str(); }
    const char* GetModelName() override { return model.c_str(); }

    std::string moduleFileName;
    uint32_t value = 0;
    acfCLSID classId{};

private:
    ~SimHwInstance() override = default;
    void* queryView(const acfIID&) override { return nullptr; }
    std::string family, model;
};

// The editor's instance list: instances the plug-in registered, and the one
// the editor selected.
class SimInstanceList final
    : public SimObject<HWcommon::IHw_InstanceEnumeration, HWcommon::IHw_InstanceRegistration>
{
public:
    ACFRESULT GetNumHwInstances() override;
    ACFRESULT GetHwInstance(uint32_t index, HWcommon::IHw_Instance** ppInstance) override;
    ACFRESULT SelectHwInstance(HWcommon::IHw_Instance* instance, uint32_t value) override;
    ACFRESULT GetSelectedHwInstance(HWcommon::IHw_Instance** ppInstance) override;
    ACFRESULT IsHwInstanceSelected() override;
    ACFRESULT AddHwInstance(const char* familyName, const char* modelName,
                            const char* moduleFileName, uint32_t value,
                            const acfCLSID& classId) override;

private:
    ~SimInstanceList() override = default;
    void* queryView(const acfIID& iid) override;

    std::mutex mutex;
    std::vector<ACFPtr<SimHwInstance>> instances;
    ACFPtr<HWcommon::IHw_Instance> selected;
};

class SimPluginDefinition final : public SimObject<IACFPluginDefinition>
{
public:
    ACFRESULT SetAttribute(const acfUID& attributeId, const acfUID& valueTypeId, const void* value,
                           uint32_t size) override;
    ACFRESULT UnusedSlot4() override { return ACF_E_NOTIMPL; }
    ACFRESULT UnusedSlot5() override { return ACF_E_NOTIMPL; }
    ACFRESULT DefinePlugin(const acfUID& pluginId, uint32_t major, uint32_t minor,
                           const acfUniChar* name, const acfUID& makerId,
                           const acfUniChar* makerName, uint32_t value1, uint32_t value2) override;

    acfUID pluginId{}, makerId{}, attributeId{}, attributeTypeId{};
    std::u16string name, makerName, attributeText;
    uint32_t numbers[4]{};
    uint32_t attributeSize = 0;
    int defineCalls = 0;

private:
    ~SimPluginDefinition() override = default;
    void* queryView(const acfIID& iid) override;
};

class SimComponentDefinition final : public SimObject<IACFComponentDefinition>
{
public:
    ACFRESULT UnusedSlot3() override { return ACF_E_NOTIMPL; }
    ACFRESULT UnusedSlot4() override { return ACF_E_NOTIMPL; }
    ACFRESULT UnusedSlot5() override { return ACF_E_NOTIMPL; }
    ACFRESULT DefineComponent(const acfUID& componentId, const acfUID& componentTypeId,
                              uint32_t major, uint32_t minor, const acfUID& classId,
                              const acfUniChar* name) override;

    acfUID componentId{}, componentTypeId{}, classId{};
    uint32_t major = 0, minor = 0;
    std::u16string name;
    int defineCalls = 0;

private:
    ~SimComponentDefinition() override = default;
    void* queryView(const acfIID& iid) override;
};

class SimSingletonManager final : public SimObject<IACFSingletonManager>
{
public:
    ACFRESULT UnusedSlot3() override { return ACF_E_NOTIMPL; }
    ACFRESULT UnusedSlot4() override { return ACF_E_NOTIMPL; }
    ACFRESULT UnusedSlot5() override { return ACF_E_NOTIMPL; }
    ACFRESULT RegisterSingleton(const acfUID& componentId, const acfCLSID& classId,
                                IACFUnknown* object) override;

    // The registered singleton (a new reference), or null.
    ACFPtr<IACFUnknown> singleton(const acfUID& componentId) const;
    // Drops every singleton, as the editor does before unloading.
    void releaseAll();

private:
    ~SimSingletonManager() override = default;
    void* queryView(const acfIID& iid) override;

    struct Registration {
        acfUID componentId;
        acfCLSID classId;
        ACFPtr<IACFUnknown> object;
    };
    mutable std::mutex mutex;
    std::vector<Registration> registered;
};

// Creates the editor-side objects by class ID. A class can be made to fail.
class SimComponentFactory final : public SimObject<IACFComponentFactory>
{
public:
    ACFRESULT CreateInstance(const acfCLSID& classId, IACFUnknown* outer, const acfIID& iid,
                             void** ppOut) override;
    void failClass(const acfCLSID& classId, ACFRESULT failure);
    // Drops every failure failClass set.
    void clearFailures();
    // Objects created so far, per class.
    size_t created(const acfCLSID& classId) const;

private:
    ~SimComponentFactory() override = default;
    void* queryView(const acfIID& iid) override;

    mutable std::mutex mutex;
    std::vector<std::pair<acfCLSID, ACFRESULT>> failures;
    std::vector<acfCLSID> createdClasses;
};

// The host object: answers the component factory and, unless told not to,
// the singleton manager.
class SimHostObject final : public SimObject<IACFUnknown>
{
public:
    SimHostObject();
    SimComponentFactory& factory() { return *componentFactory.get(); }
    SimSingletonManager& singletons() { return *singletonManager.get(); }
    void answerSingletonManager(bool answer) { singletonAnswered = answer; }
    void answerFactory(bool answer) { factoryAnswered = answer; }
    // Every lookup throws instead of answering: an editor whose code raises.
    void raiseOnLookup(bool raise) { lookupRaises = raise; }
    ACFRESULT QueryInterface(const acfIID& iid, void** ppOut) override;

private:
    ~SimHostObject() override = default;
    void* queryView(const acfIID&) override { return nullptr; }

    ACFPtr<SimComponentFactory> componentFactory;
    ACFPtr<SimSingletonManager> singletonManager;
    std::atomic<bool> singletonAnswered{true};
    std::atomic<bool> factoryAnswered{true};
    std::atomic<bool> lookupRaises{false};
};

// The editor's audio-callback object. It fills the play buffer through a
// generator of interleaved 32-bit samples and records how it was called.
class SimAudioCallbacks final : public SimObject<HWSDK::IAudio_Callbacks>
{
public:
    // (samples, frames, channels, frames already given): writes frames × channels samples.
    using Generator = std::function<void(int32_t* samples, uint32_t frames, uint32_t channels,
                                         uint64_t framesBefore)>;
    explicit SimAudioCallbacks(Generator generator = {});

    ACFRESULT ExchangePlayRecord(void* play, uint32_t playFramesLeft, uint32_t* playFramesDone,
                                 void* record, uint32_t recordFramesLeft,
                                 uint32_t* recordFramesDone) override;
    ACFRESULT FirstCallback() override;
    ACFRESULT ProcessPlayBuffer(void* play, void* playAgain, uint32_t sampleCount) override;
    ACFRESULT UnusedSlot6() override { return ACF_E_NOTIMPL; }
    ACFRESULT FillPlayBuffer(void* play, uint32_t frames, uint32_t channels, void* infoBlock) override;

    // The most frames one exchange takes (0: all it is offered).
    void limitExchange(uint32_t frames) { exchangeLimit = frames; }
    // Answers this many frames done, whatever was offered (a faulty editor).
    void reportDone(uint32_t frames) { forcedDone = int64_t{frames}; }
    void failWith(ACFRESULT failure) { failure_ = failure; }

    struct Exchange {
        uintptr_t play;
        uint32_t playLeft;
        uint32_t playDoneIn;
        uintptr_t record;
        uint32_t recordLeft;
        uint32_t recordDoneIn;
    };
    std::vector<Exchange> exchanges() const;
    int firstCallbacks() const { return firstCalls.load(); }
    int processCalls() const { return processes.load(); }
    int fillCalls() const { return fills.load(); }
    uint64_t framesGiven() const { return given.load(); }
    // Waits for `atLeast` fill calls; false on time-out.
    bool waitForFills(int atLeast, std::chrono::milliseconds timeout) const;

private:
    ~SimAudioCallbacks() override = default;
    void* queryView(const acfIID&) override { return nullptr; }

    Generator generate;
    std::atomic<uint32_t> exchangeLimit{0};
    std::atomic<int64_t> forcedDone{-1};
    std::atomic<ACFRESULT> failure_{ACF_OK};
    std::atomic<int> firstCalls{0}, processes{0}, fills{0};
    std::atomic<uint64_t> given{0};
    mutable std::mutex mutex;
    mutable std::condition_variable filled;
    std::vector<Exchange> kept;
};

} // namespace simhost
