/*
 * Plays the editor's side of the plug-in framework and keeps a record of what the plug-in does
 * with it. SimHostObject answers interface lookups and passes on its component factory and
 * singleton manager; the factory then builds text, format, notice, list and definition objects by
 * class id. The log, the notice sink, the video buffers and the audio callbacks store the calls
 * they receive, and a test reads these back as copies, counts or timed waits. Adjustable failures
 * in the factory, buffers, audio callbacks and lookup let a test exercise the plug-in's error
 * paths.
 */
#include "SimHost.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace simhost {

// The counter is a function-local static, so it is initialised on first use, even when that
// happens while other static objects are still being constructed.
std::atomic<int64_t>& simLiveCount()
{
    static std::atomic<int64_t> count{0};
    return count;
}

int64_t liveObjects()
{
    return simLiveCount().load();
}

// SimHostLog -------------------------------------------------------------------

SimHostLog::SimHostLog(std::string filePath)
{
    // An empty path keeps the log in memory only, and so does a file that cannot be opened, since
    // add checks is_open. Append mode preserves the lines of earlier runs.
    if (!filePath.empty())
        file.open(filePath, std::ios::out | std::ios::app);
}

void SimHostLog::add(Entry entry, const std::string& line)
{
    std::lock_guard lock(mutex);
    kept.push_back(std::move(entry));
    if (file.is_open()) {
        file << line;
        // Text that already ends in a newline gets no second one, so the file has no blank lines
        // between entries.
        if (line.empty() || line.back() != '\n')
            file << '\n';
        // Flushing after each entry keeps the lines written so far on hand if the plug-in brings
        // the process down.
        file.flush();
    }
}

namespace {
std::string errorLine(ACFRESULT code, const char* sourceFile, int32_t line, const std::string& text)
{
    char head[160];
    std::snprintf(head, sizeof head, "%s(%d): 0x%08" PRIX32 " ", sourceFile ? sourceFile : "?", line,
                  static_cast<uint32_t>(code));
    return head + text;
}
} // namespace

ACFRESULT SimHostLog::LogText(const char* text)
{
    const std::string value = text ? text : "";
    add({Entry::Text, ACF_OK, {}, 0, value}, value);
    return ACF_OK;
}

// The entry in memory holds the bare text with code, file and line in fields of their own; only
// the log file gets the combined line. A search with count() therefore sees the text but not the
// source file name or the code.
ACFRESULT SimHostLog::LogError(ACFRESULT code, const char* sourceFile, int32_t line, const char* text)
{
    const std::string value = text ? text : "";
    add({Entry::Error, code, sourceFile ? sourceFile : "", line, value},
        errorLine(code, sourceFile, line, value));
    return ACF_OK;
}

ACFRESULT SimHostLog::LogErrorObject(ACFRESULT code, const char* sourceFile, int32_t line,
                                     const void* object)
{
    // Only the address is written down. The object is neither called nor kept, so it may be gone
    // by the time the entry is read.
    char text[40];
    std::snprintf(text, sizeof text, "object %p", object);
    add({Entry::ErrorObject, code, sourceFile ? sourceFile : "", line, text},
        errorLine(code, sourceFile, line, text));
    return ACF_OK;
}

ACFRESULT SimHostLog::LogPerformance1(intptr_t a, intptr_t b, uint32_t c)
{
    const std::string text = "performance " + std::to_string(a) + " " + std::to_string(b) + " " +
                             std::to_string(c);
    add({Entry::Performance, ACF_OK, {}, 0, text}, text);
    return ACF_OK;
}

ACFRESULT SimHostLog::LogPerformance2(intptr_t a, intptr_t b)
{
    const std::string text = "performance " + std::to_string(a) + " " + std::to_string(b);
    add({Entry::Performance, ACF_OK, {}, 0, text}, text);
    return ACF_OK;
}

ACFRESULT SimHostLog::LogPerformance3(intptr_t a)
{
    const std::string text = "performance " + std::to_string(a);
    add({Entry::Performance, ACF_OK, {}, 0, text}, text);
    return ACF_OK;
}

// Returns a copy, so the caller can walk through it while other threads go on logging.
std::vector<SimHostLog::Entry> SimHostLog::entries() const
{
    std::lock_guard lock(mutex);
    return kept;
}

// Counts entries, not occurrences: an entry that contains the text twice adds 1. An empty text
// matches every entry.
size_t SimHostLog::count(const std::string& text) const
{
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count_if(kept.begin(), kept.end(), [&](const Entry& entry) {
        return entry.text.find(text) != std::string::npos;
    }));
}

void SimHostLog::clear()
{
    std::lock_guard lock(mutex);
    kept.clear();
}

// SimNotifyParams ---------------------------------------------------------------

ACFRESULT SimNotifyParams::SetValues(uint64_t tofTime, uint64_t tofCount, int32_t value1, int32_t value2)
{
    // The four values change under one lock, so GetValues cannot pair the time of one tick with
    // the count of another.
    std::lock_guard lock(mutex);
    time = tofTime;
    count = tofCount;
    first = value1;
    second = value2;
    return ACF_OK;
}

ACFRESULT SimNotifyParams::GetValues(uint64_t* tofTime, uint64_t* tofCount, int32_t* value1,
                                     int32_t* value2)
{
    std::lock_guard lock(mutex);
    if (tofTime)
        *tofTime = time;
    if (tofCount)
        *tofCount = count;
    if (value1)
        *value1 = first;
    if (value2)
        *value2 = second;
    return ACF_OK;
}

void* SimNotifyParams::queryView(const acfIID& iid)
{
    return iid == HWSDK::IID_INotifyParams_TOFCallback
               ? static_cast<HWSDK::INotifyParams_TOFCallback*>(this)
               : nullptr;
}

// SimNotifySink -------------------------------------------------------------------

ACFRESULT SimNotifySink::Notify(uint32_t code, uint64_t value, IACFUnknown* object)
{
    // The arrival time is taken on entry, before the object is queried and before the lock is
    // waited for, so those delays do not shift it.
    Notice notice{code, value, false, 0, 0, 0, 0, std::chrono::steady_clock::now()};
    ACFPtr<HWSDK::INotifyParams_TOFCallback> params;
    // The values are copied out at once, since the parameter object can be refilled through
    // SetValues later on. A notice without an object, or with one that lacks this interface, is
    // still recorded, with hasParams false and zeros.
    if (object && ACFSUCCEEDED(object->QueryInterface(HWSDK::IID_INotifyParams_TOFCallback,
                                                      params.putVoid())) && params) {
        notice.hasParams = true;
        params->GetValues(&notice.tofTime, &notice.tofCount, &notice.value1, &notice.value2);
    }
    {
        std::lock_guard lock(mutex);
        kept.push_back(notice);
    }
    // Waiters are woken after the lock is released; otherwise they would wake only to block on it
    // again.
    arrived.notify_all();
    return ACF_OK;
}

std::vector<SimNotifySink::Notice> SimNotifySink::notices() const
{
    std::lock_guard lock(mutex);
    return kept;
}

size_t SimNotifySink::count(uint32_t code) const
{
    std::lock_guard lock(mutex);
    return static_cast<size_t>(
        std::count_if(kept.begin(), kept.end(), [&](const Notice& n) { return n.code == code; }));
}

// Counts everything kept since the last clear(), not just what arrives during the call. With 3
// matching notices kept and atLeast 5, it waits for two more; with atLeast 3 it returns true at
// once. On timeout the result is whether the count has been reached by then.
bool SimNotifySink::waitForCount(uint32_t code, size_t atLeast, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(kept.begin(), kept.end(), [&](const Notice& n) {
                   return n.code == code;
               })) >= atLeast;
    });
}

void SimNotifySink::clear()
{
    std::lock_guard lock(mutex);
    kept.clear();
}

// SimText --------------------------------------------------------------------------

ACFRESULT SimText::CopyFrom(int32_t encoding, IACFString* source)
{
    if (encoding != kACFTextEncoding8Bit)
        return ACF_E_INVALIDARG;
    if (!source)
        return ACF_E_POINTER;
    // The source is read before this object's lock is taken, because reading locks the source.
    // Copying a text onto itself would otherwise lock the same mutex twice.
    const std::string copied = textOf(source);
    std::lock_guard lock(mutex);
    value = copied;
    return ACF_OK;
}

ACFRESULT SimText::SetText(int32_t encoding, const char* characters, uint32_t length)
{
    if (encoding != kACFTextEncoding8Bit)
        return ACF_E_INVALIDARG;
    if (!characters && length)
        return ACF_E_POINTER;
    std::lock_guard lock(mutex);
    // The length decides how much is copied, so the characters need no terminator and may contain
    // zero bytes. Null characters get this far only with length 0 and give an empty text.
    value.assign(characters ? characters : "", length);
    return ACF_OK;
}

std::string SimText::text() const
{
    std::lock_guard lock(mutex);
    return value;
}

void* SimText::queryView(const acfIID& iid)
{
    // The cast to the interface has to come before the conversion to void*: the caller treats the
    // pointer as an IACFString, whose address inside the object can differ from that of the object
    // itself.
    return iid == IID_IACFString ? static_cast<IACFString*>(this) : nullptr;
}

std::string textOf(IACFString* text)
{
    // Every text object the plug-in sees comes from the simulated factory.
    const auto* simulated = dynamic_cast<SimText*>(text);
    // A null pointer or a text object of another class fails the cast and reads as empty.
    return simulated ? simulated->text() : std::string();
}

// SimVideoFormat ---------------------------------------------------------------------

void* SimVideoFormat::queryView(const acfIID& iid)
{
    return iid == HWSDK::IID_IVideo_BasicFormat ? static_cast<HWSDK::IVideo_BasicFormat*>(this)
                                                : nullptr;
}

// SimVideoBuffer ---------------------------------------------------------------------

SimVideoBuffer::SimVideoBuffer(int32_t w, int32_t h, uint32_t bytes, int32_t depth)
    : width(w), height(h), bitDepth(depth), reportedSize(bytes), data(bytes)
{
}

ACFRESULT SimVideoBuffer::GetBufferData(void** out)
{
    if (!out)
        return ACF_E_POINTER;
    // A failure code set in dataFailure makes the buffer refuse access to its memory, and the
    // caller's pointer is cleared so that no old address remains in it.
    if (ACFFAILED(dataFailure)) {
        *out = nullptr;
        return dataFailure;
    }
    *out = data.data();
    return ACF_OK;
}

ACFRESULT SimVideoBuffer::GetDimensions(int32_t* w, int32_t* h)
{
    if (w)
        *w = width;
    if (h)
        *h = height;
    return ACF_OK;
}

ACFRESULT SimVideoBuffer::GetBufferSize(uint32_t* bytes)
{
    if (!bytes)
        return ACF_E_POINTER;
    *bytes = reportedSize;
    return ACF_OK;
}

ACFRESULT SimVideoBuffer::GetBufferAttribute(uint64_t* out)
{
    if (!out)
        return ACF_E_POINTER;
    *out = attribute;
    return ACF_OK;
}

ACFRESULT SimVideoBuffer::SetProgress(int32_t value)
{
    progress = value;
    return ACF_OK;
}

// Every state is appended, not just the latest kept, so a test can check the whole sequence as
// well as the end. The other two arguments are ignored.
ACFRESULT SimVideoBuffer::SetBufferState(int32_t state, int32_t, int32_t)
{
    {
        std::lock_guard lock(mutex);
        stateLog.push_back(state);
    }
    changed.notify_all();
    return ACF_OK;
}

ACFRESULT SimVideoBuffer::GetBitDepth(int32_t* bits)
{
    if (!bits)
        return ACF_E_POINTER;
    *bits = bitDepth;
    return ACF_OK;
}

std::vector<int32_t> SimVideoBuffer::states() const
{
    std::lock_guard lock(mutex);
    return stateLog;
}

bool SimVideoBuffer::returned() const
{
    std::lock_guard lock(mutex);
    // Only the last state counts: a buffer that is given back and then put into another state is
    // no longer returned.
    return !stateLog.empty() && stateLog.back() == HWSDK::kVideoBufferReturned;
}

bool SimVideoBuffer::waitReturned(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] {
        return !stateLog.empty() && stateLog.back() == HWSDK::kVideoBufferReturned;
    });
}

// Call this before a buffer is used again. If the old "returned" state stayed in the log,
// waitReturned would succeed at once for the new round.
void SimVideoBuffer::clearStates()
{
    std::lock_guard lock(mutex);
    stateLog.clear();
    progress = 0;
}

// SimInstanceList ----------------------------------------------------------------------

ACFRESULT SimInstanceList::GetNumHwInstances()
{
    std::lock_guard lock(mutex);
    // The count travels as the result code itself, so 3 instances give 3 and an empty list gives
    // 0; it is not a status to be tested for success.
    return static_cast<ACFRESULT>(instances.size());
}

// Valid indexes run from 0 to the count minus 1. detach leaves the pointer's reference with the
// caller, who has to release it.
ACFRESULT SimInstanceList::GetHwInstance(uint32_t index, HWcommon::IHw_Instance** ppInstance)
{
    if (!ppInstance)
        return ACF_E_POINTER;
    std::lock_guard lock(mutex);
    if (index >= instances.size())
        return ACF_E_INVALIDARG;
    *ppInstance = ACFPtr<HWcommon::IHw_Instance>::copy(instances[index].get()).detach();
    return ACF_OK;
}

// The instance is not looked up in the list, so an object that was never added can be selected as
// well.
ACFRESULT SimInstanceList::SelectHwInstance(HWcommon::IHw_Instance* instance, uint32_t)
{
    std::lock_guard lock(mutex);
    selected = ACFPtr<HWcommon::IHw_Instance>::copy(instance);
    return ACF_OK;
}

// Works on a copy of the selected pointer, so detaching hands over a reference while the selection
// stays in place. With nothing selected the caller gets null and still ACF_OK.
ACFRESULT SimInstanceList::GetSelectedHwInstance(HWcommon::IHw_Instance** ppInstance)
{
    if (!ppInstance)
        return ACF_E_POINTER;
    std::lock_guard lock(mutex);
    *ppInstance = ACFPtr<HWcommon::IHw_Instance>(selected).detach();
    return ACF_OK;
}

ACFRESULT SimInstanceList::IsHwInstanceSelected()
{
    std::lock_guard lock(mutex);
    // The answer is in the code itself: compare it with ACF_OK, since ACF_FALSE is an answer and
    // not an error.
    return selected ? ACF_OK : ACF_FALSE;
}

ACFRESULT SimInstanceList::AddHwInstance(const char* familyName, const char* modelName,
                                         const char* moduleFileName, uint32_t value,
                                         const acfCLSID& classId)
{
    if (!familyName || !modelName)
        return ACF_E_POINTER;
    auto instance = make<SimHwInstance>(familyName, modelName);
    instance->moduleFileName = moduleFileName ? moduleFileName : "";
    instance->value = value;
    instance->classId = classId;
    // The instance is filled in before the lock is taken, so other threads see it in the list only
    // when it is complete.
    std::lock_guard lock(mutex);
    instances.push_back(std::move(instance));
    return ACF_OK;
}

// The two interfaces are separate bases, so each needs a cast of its own; returning one's pointer
// for the other would send calls through the wrong function table.
void* SimInstanceList::queryView(const acfIID& iid)
{
    if (iid == HWcommon::IID_IHw_InstanceEnumeration)
        return static_cast<HWcommon::IHw_InstanceEnumeration*>(this);
    if (iid == HWcommon::IID_IHw_InstanceRegistration)
        return static_cast<HWcommon::IHw_InstanceRegistration*>(this);
    return nullptr;
}

// Definitions ------------------------------------------------------------------------------

namespace {
std::u16string textOf(const acfUniChar* text)
{
    return text ? std::u16string(text) : std::u16string();
}
} // namespace

// Keeps only the most recent attribute. The value is read as zero-terminated acfUniChar text
// whatever valueType says, and size is recorded but does not limit the read; null gives an empty
// text.
ACFRESULT SimPluginDefinition::SetAttribute(const acfUID& attribute, const acfUID& valueType,
                                            const void* value, uint32_t size)
{
    attributeId = attribute;
    attributeTypeId = valueType;
    attributeSize = size;
    attributeText = textOf(static_cast<const acfUniChar*>(value));
    return ACF_OK;
}

ACFRESULT SimPluginDefinition::DefinePlugin(const acfUID& plugin, uint32_t major, uint32_t minor,
                                            const acfUniChar* pluginName, const acfUID& maker,
                                            const acfUniChar* maker_, uint32_t value1,
                                            uint32_t value2)
{
    pluginId = plugin;
    makerId = maker;
    name = textOf(pluginName);
    makerName = textOf(maker_);
    numbers[0] = major;
    numbers[1] = minor;
    numbers[2] = value1;
    numbers[3] = value2;
    // A repeated definition overwrites the fields above, so this counter is what shows that it was
    // called more than once.
    ++defineCalls;
    return ACF_OK;
}

void* SimPluginDefinition::queryView(const acfIID& iid)
{
    return iid == IID_IACFPluginDefinition ? static_cast<IACFPluginDefinition*>(this) : nullptr;
}

ACFRESULT SimComponentDefinition::DefineComponent(const acfUID& component, const acfUID& componentType,
                                                  uint32_t major_, uint32_t minor_,
                                                  const acfUID& classUid, const acfUniChar* name_)
{
    componentId = component;
    componentTypeId = componentType;
    major = major_;
    minor = minor_;
    classId = classUid;
    name = textOf(name_);
    ++defineCalls;
    return ACF_OK;
}

void* SimComponentDefinition::queryView(const acfIID& iid)
{
    return iid == IID_IACFComponentDefinition ? static_cast<IACFComponentDefinition*>(this) : nullptr;
}

// SimSingletonManager ------------------------------------------------------------------------

ACFRESULT SimSingletonManager::RegisterSingleton(const acfUID& componentId, const acfCLSID& classId,
                                                 IACFUnknown* object)
{
    if (!object)
        return ACF_E_POINTER;
    std::lock_guard lock(mutex);
    // The registry holds a reference to the object until releaseAll, so a registered singleton
    // outlives the plug-in's own use of it.
    registered.push_back({componentId, classId, ACFPtr<IACFUnknown>::copy(object)});
    return ACF_OK;
}

// When a component id was registered twice, the earlier entry wins. The returned pointer holds its
// own reference and stays valid after releaseAll.
ACFPtr<IACFUnknown> SimSingletonManager::singleton(const acfUID& componentId) const
{
    std::lock_guard lock(mutex);
    for (const auto& entry : registered)
        if (entry.componentId == componentId)
            return entry.object;
    return nullptr;
}

void SimSingletonManager::releaseAll()
{
    // Declared outside the locked block, so the references are dropped after the lock is released.
    // Releasing can run the plug-in's destructors, and one that called back into this manager
    // would otherwise block on the mutex.
    std::vector<Registration> dropped;
    {
        std::lock_guard lock(mutex);
        dropped.swap(registered);
    }
}

void* SimSingletonManager::queryView(const acfIID& iid)
{
    return iid == IID_IACFSingletonManager ? static_cast<IACFSingletonManager*>(this) : nullptr;
}

// SimComponentFactory ----------------------------------------------------------------------------

namespace {
template <class T>
ACFRESULT createAs(const acfIID& iid, void** ppOut)
{
    // The local pointer keeps the new object alive during the query. On success the caller's
    // reference remains after it goes; on an unsupported interface the object is destroyed on
    // return.
    ACFPtr<T> object = make<T>();
    return object->QueryInterface(iid, ppOut);
}
} // namespace

ACFRESULT SimComponentFactory::CreateInstance(const acfCLSID& classId, IACFUnknown* outer,
                                              const acfIID& iid, void** ppOut)
{
    if (!ppOut)
        return ACF_E_POINTER;
    *ppOut = nullptr;
    if (outer)
        return ACF_E_INVALIDARG; // no aggregation here
    {
        // Failures set by a test come before any creation, and the first entry for a class wins.
        // The block ends this lock before the same mutex is locked again further down.
        std::lock_guard lock(mutex);
        for (const auto& [failing, failure] : failures)
            if (failing == classId)
                return failure;
    }
    ACFRESULT result = ACF_CLASS_E_CLASSNOTAVAILABLE;
    if (classId == CLSID_ACFString)
        result = createAs<SimText>(iid, ppOut);
    else if (classId == HWSDK::CLSID_Video_BasicFormat)
        result = createAs<SimVideoFormat>(iid, ppOut);
    else if (classId == HWSDK::CLSID_NotifyParams_TOFCallback)
        result = createAs<SimNotifyParams>(iid, ppOut);
    else if (classId == HWcommon::CLSID_HwInstanceEnumeration)
        result = createAs<SimInstanceList>(iid, ppOut);
    else if (classId == CLSID_ACFPluginDefinition)
        result = createAs<SimPluginDefinition>(iid, ppOut);
    else if (classId == CLSID_ACFComponentDefinition)
        result = createAs<SimComponentDefinition>(iid, ppOut);
    // Only successful creations are noted, so created() leaves out refused classes and unsupported
    // interfaces.
    if (ACFSUCCEEDED(result)) {
        std::lock_guard lock(mutex);
        createdClasses.push_back(classId);
    }
    return result;
}

void SimComponentFactory::failClass(const acfCLSID& classId, ACFRESULT failure)
{
    std::lock_guard lock(mutex);
    failures.emplace_back(classId, failure);
}

void SimComponentFactory::clearFailures()
{
    std::lock_guard lock(mutex);
    failures.clear();
}

size_t SimComponentFactory::created(const acfCLSID& classId) const
{
    std::lock_guard lock(mutex);
    return static_cast<size_t>(std::count(createdClasses.begin(), createdClasses.end(), classId));
}

void* SimComponentFactory::queryView(const acfIID& iid)
{
    return iid == IID_IACFComponentFactory ? static_cast<IACFComponentFactory*>(this) : nullptr;
}

// SimHostObject ---------------------------------------------------------------------------------

SimHostObject::SimHostObject()
    : componentFactory(make<SimComponentFactory>()), singletonManager(make<SimSingletonManager>())
{
}

// With factoryAnswered or singletonAnswered off, the lookup reports ACF_E_NOINTERFACE although the
// object exists, which lets a test play an editor that lacks that service.
ACFRESULT SimHostObject::QueryInterface(const acfIID& iid, void** ppOut)
{
    // Comes before the argument check, so a raising lookup throws even for a null ppOut.
    if (lookupRaises)
        throw std::runtime_error("the editor's lookup raised");
    if (!ppOut)
        return ACF_E_POINTER;
    // The factory and the manager are objects of their own: the reference
    // goes to them.
    if (iid == IID_IACFComponentFactory)
        return factoryAnswered ? componentFactory->QueryInterface(iid, ppOut) : ACF_E_NOINTERFACE;
    if (iid == IID_IACFSingletonManager)
        return singletonAnswered ? singletonManager->QueryInterface(iid, ppOut) : ACF_E_NOINTERFACE;
    return SimObject::QueryInterface(iid, ppOut);
}

// SimAudioCallbacks ---------------------------------------------------------------------------------

SimAudioCallbacks::SimAudioCallbacks(Generator generator) : generate(std::move(generator)) {}

ACFRESULT SimAudioCallbacks::ExchangePlayRecord(void* play, uint32_t playFramesLeft,
                                                uint32_t* playFramesDone, void* record,
                                                uint32_t recordFramesLeft, uint32_t* recordFramesDone)
{
    {
        // The call is recorded first, with the frame counts as the caller passed them in; the code
        // below may lower or replace them, or return a failure.
        std::lock_guard lock(mutex);
        kept.push_back({reinterpret_cast<uintptr_t>(play), playFramesLeft,
                        playFramesDone ? *playFramesDone : 0, reinterpret_cast<uintptr_t>(record),
                        recordFramesLeft, recordFramesDone ? *recordFramesDone : 0});
    }
    if (ACFFAILED(failure_.load()))
        return failure_.load();
    // The done counts serve as input and output. A limit of 0 means no limit; with 512 frames
    // offered and a limit of 128, 128 are reported as done. A count already below the limit stays
    // as it is.
    const uint32_t limit = exchangeLimit.load();
    if (playFramesDone && limit)
        *playFramesDone = std::min(*playFramesDone, limit);
    if (recordFramesDone && limit)
        *recordFramesDone = std::min(*recordFramesDone, limit);
    // Applied after the limit, so it overrides it. A negative value switches it off, and 0 is a
    // real setting that reports no frames played. The record count is not affected.
    if (const int64_t forced = forcedDone.load(); forced >= 0 && playFramesDone)
        *playFramesDone = static_cast<uint32_t>(forced);
    return ACF_OK;
}

ACFRESULT SimAudioCallbacks::FirstCallback()
{
    ++firstCalls;
    return ACF_OK;
}

ACFRESULT SimAudioCallbacks::ProcessPlayBuffer(void*, void*, uint32_t)
{
    // Counted before the failure check, so failed calls are included.
    ++processes;
    return ACFFAILED(failure_.load()) ? failure_.load() : ACF_OK;
}

ACFRESULT SimAudioCallbacks::FillPlayBuffer(void* play, uint32_t frames, uint32_t channels, void* infoBlock)
{
    if (ACFFAILED(failure_.load()))
        return failure_.load();
    if (play && frames && channels) {
        auto* samples = static_cast<int32_t*>(play);
        // The generator receives the number of frames given so far, so it can continue its signal
        // across calls: after two fills of 512 frames the third starts at 1024. Without a
        // generator the buffer is filled with silence.
        if (generate)
            generate(samples, frames, channels, given.load());
        else
            std::memset(samples, 0, size_t{frames} * channels * sizeof(int32_t));
    }
    if (infoBlock)
        std::memset(infoBlock, 0, 32);
    // Advances even when there was no buffer to write to, so the position follows the frames asked
    // for.
    given += frames;
    {
        // fills can be read without the lock, but it is raised under it so that waitForFills
        // cannot test the old count, miss the wake-up and then sleep on.
        std::lock_guard lock(mutex);
        ++fills;
    }
    filled.notify_all();
    return ACF_OK;
}

std::vector<SimAudioCallbacks::Exchange> SimAudioCallbacks::exchanges() const
{
    std::lock_guard lock(mutex);
    return kept;
}

// Counts fills since the object was made, not since the call, so a test waiting for new ones has
// to add the number already seen.
bool SimAudioCallbacks::waitForFills(int atLeast, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex);
    return filled.wait_for(lock, timeout, [&] { return fills.load() >= atLeast; });
}

} // namespace simhost
