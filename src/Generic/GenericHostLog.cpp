/*
 * Keeps one reference to the editor's log for the whole process and sends plain, formatted and
 * error messages through it. Each write copies that reference under the lock and calls the log
 * after unlocking, so the log stays alive even if ReleaseGenericHostLog runs meanwhile. Formatted
 * text goes through composeMessage, which bounds it and adds the newline. GenericErrorLog works
 * from a reference of its own, so setting or releasing the shared holder does not affect it.
 */
#include "Generic/GenericHostLog.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace {

// The holder is written at set-up and shut-down and read from any thread;
// the lock only covers taking or dropping the reference.
std::mutex holderMutex;
// Built on first use. The caller has to hold holderMutex for as long as it uses the returned
// reference.
ACFPtr<HWSDK::IHostLog>& holder()
{
    static ACFPtr<HWSDK::IHostLog> hostLog;
    return hostLog;
}

ACFPtr<HWSDK::IHostLog> heldLog()
{
    std::lock_guard lock(holderMutex);
    return holder();
}

constexpr size_t kMessageBuffer = 1024;

// The message in the first 1023 bytes, then a newline where room is left.
template <class Format>
void composeMessage(char (&buffer)[kMessageBuffer], Format&& format)
{
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    // The callback is given 1023 bytes, so it keeps at most 1022 characters. It has to answer the
    // count kept, not the length wanted, since that places the newline. With 12 kept, the newline
    // goes to offset 12; with 1022 kept, one byte is left for the terminator and the newline is
    // dropped.
    const int kept = format(buffer, kMessageBuffer - 1);
    const size_t used = static_cast<size_t>(std::max(kept, 0));
    GenericSnprintf(buffer + used, kMessageBuffer - 1 - used, static_cast<size_t>(-1), "\n");
}

void composePrintf(char (&buffer)[kMessageBuffer], const char* format, va_list args)
{
    composeMessage(buffer, [&](char* out, size_t size) {
        return GenericVsnprintf(out, size, static_cast<size_t>(-1), format, args);
    });
}

} // namespace

ACFRESULT SetGenericHostLog(HWSDK::IHostLog* hostLog)
{
    if (!hostLog)
        return ACF_E_POINTER;
    auto added = ACFPtr<HWSDK::IHostLog>::copy(hostLog);
    std::lock_guard lock(holderMutex);
    // The old reference, now in added, is dropped after the unlock, because the lock is declared
    // later and so destroyed first. This keeps calls into the log object out of the non-recursive
    // mutex.
    std::swap(holder(), added);
    return ACF_OK;
}

void ReleaseGenericHostLog()
{
    // Declared outside the inner block so that the old log is released after the unlock.
    ACFPtr<HWSDK::IHostLog> old;
    {
        std::lock_guard lock(holderMutex);
        std::swap(holder(), old);
    }
}

ACFRESULT GetGenericHostLog(HWSDK::IHostLog** ppHostLog)
{
    if (!ppHostLog)
        return ACF_E_POINTER;
    // On success the caller owns the reference handed over by detach and has to release it. The
    // output is left untouched when no log is held.
    ACFPtr<HWSDK::IHostLog> log = heldLog();
    if (!log)
        return HWSDK_E_NO_HOST_LOG;
    *ppHostLog = log.detach();
    return ACF_OK;
}

ACFRESULT GenericLogText(const char* text)
{
    ACFPtr<HWSDK::IHostLog> log;
    if (const ACFRESULT got = GetGenericHostLog(log.put()); ACFFAILED(got))
        return got;
    log->LogText(text);
    return ACF_OK;
}

ACFRESULT GenericLogError(ACFRESULT code, const char* sourceFile, int32_t line, const char* text)
{
    ACFPtr<HWSDK::IHostLog> log;
    if (const ACFRESULT got = GetGenericHostLog(log.put()); ACFFAILED(got))
        return got;
    log->LogError(code, sourceFile, line, text);
    return code;
}

ACFRESULT GenericLogErrorObject(ACFRESULT code, const char* sourceFile, int32_t line,
                                const void* object)
{
    ACFPtr<HWSDK::IHostLog> log;
    if (const ACFRESULT got = GetGenericHostLog(log.put()); ACFFAILED(got))
        return got;
    log->LogErrorObject(code, sourceFile, line, object);
    return code;
}

ACFRESULT GenericLogPrintf(const char* format, ...)
{
    char buffer[kMessageBuffer];
    va_list args;
    va_start(args, format);
    composePrintf(buffer, format, args);
    va_end(args);
    // The answer is dropped, so this function returns ACF_OK even while no log is held.
    GenericLogText(buffer);
    return ACF_OK;
}

ACFRESULT GenericLogErrorPrintf(ACFRESULT code, const char* sourceFile, int32_t line,
                                const char* format, ...)
{
    char buffer[kMessageBuffer];
    va_list args;
    va_start(args, format);
    composePrintf(buffer, format, args);
    va_end(args);
    GenericLogError(code, sourceFile, line, buffer);
    return code;
}

int GenericVsnprintf(char* buffer, size_t size, size_t, const char* format, va_list args)
{
    if (!buffer || size == 0)
        return 0;
    const int written = std::vsnprintf(buffer, size, format ? format : "", args);
    // vsnprintf answers the length the full text would need, so a result of size or more means a
    // cut: twelve characters into 8 bytes keep 7 and answer 7.
    if (written < 0 || static_cast<size_t>(written) >= size) {
        buffer[size - 1] = '\0';
        return static_cast<int>(size - 1);
    }
    return written;
}

int GenericSnprintf(char* buffer, size_t size, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int kept = GenericVsnprintf(buffer, size, count, format, args);
    va_end(args);
    return kept;
}

void Trace(const char*) {}
void OnDualAudioStatusChanged(const char*) {}
void OnPlaybackStreamStatusChanged(const char*) {}
void ShutdownHook1() {}
void ShutdownHook2() {}
void ShutdownHook3() {}

// GenericErrorLog --------------------------------------------------------------

GenericErrorLog::GenericErrorLog(HWSDK::IHostLog* log) : hostLog(ACFPtr<HWSDK::IHostLog>::copy(log)) {}

GenericErrorLog::~GenericErrorLog() = default;

ACFRESULT GenericErrorLog::ReportError(ACFRESULT code, const char* sourceFile, int32_t line,
                                       const char* format, ...)
{
    if (hostLog) {
        va_list args;
        va_start(args, format);
        ReportErrorV(code, sourceFile, line, format, args);
        va_end(args);
    }
    return code;
}

ACFRESULT GenericErrorLog::ReportErrorV(ACFRESULT code, const char* sourceFile, int32_t line,
                                        const char* format, va_list args)
{
    if (!hostLog)
        return ACF_E_POINTER;
    char buffer[kMessageBuffer];
    composeMessage(buffer, [&](char* out, size_t size) {
        return hwc_c_snprintf_va(out, size, static_cast<size_t>(-1), format, args);
    });
    return hostLog->LogError(code, sourceFile, line, buffer);
}

ACFRESULT GenericErrorLog::ReportErrorObject(ACFRESULT code, const char* sourceFile, int32_t line,
                                             const void* object)
{
    // Without a log this answers the given code, where ReportErrorV answers ACF_E_POINTER. With a
    // log, both pass on the log's own answer.
    if (!hostLog)
        return code;
    return hostLog->LogErrorObject(code, sourceFile, line, object);
}

ACFRESULT GenericErrorLog::GetErrorState()
{
    return ACF_OK;
}

ACFRESULT GenericErrorLog::LogPerformance1(intptr_t a, intptr_t b, uint32_t c)
{
    return hostLog ? hostLog->LogPerformance1(a, b, c) : ACF_E_POINTER;
}

ACFRESULT GenericErrorLog::LogPerformance2(intptr_t a, intptr_t b)
{
    return hostLog ? hostLog->LogPerformance2(a, b) : ACF_E_POINTER;
}

ACFRESULT GenericErrorLog::LogPerformance3(intptr_t a)
{
    return hostLog ? hostLog->LogPerformance3(a) : ACF_E_POINTER;
}
