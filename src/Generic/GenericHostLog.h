#pragma once

// The editor's log as the plug-in writes to it: one process-wide holder of
// the editor's log interface, the functions that write texts and error
// reports through it, and the error-log object handed to the SDK runtime.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "hostsdk/HWSDK_Host.h"
#include "hostsdk/HWcommon.h"

// Holder of the editor's log interface.
ACFRESULT SetGenericHostLog(HWSDK::IHostLog* hostLog);
void ReleaseGenericHostLog();
// A reference to the held interface; HWSDK_E_NO_HOST_LOG while none is held.
ACFRESULT GetGenericHostLog(HWSDK::IHostLog** ppHostLog);

// Write through the holder. They answer HWSDK_E_NO_HOST_LOG while none is
// held; otherwise GenericLogText answers 0 and the others the given code.
ACFRESULT GenericLogText(const char* text);
ACFRESULT GenericLogError(ACFRESULT code, const char* sourceFile, int32_t line, const char* text);
ACFRESULT GenericLogErrorObject(ACFRESULT code, const char* sourceFile, int32_t line,
                                const void* object);
// Formatted into 1022 characters at most, with a newline when it fits.
ACFRESULT GenericLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
ACFRESULT GenericLogErrorPrintf(ACFRESULT code, const char* sourceFile, int32_t line,
                                const char* format, ...) __attribute__((format(printf, 4, 5)));

// Bounded formatting into `size` bytes, always zero-terminated; answers the
// number of characters kept (size - 1 when cut or when formatting fails).
int GenericVsnprintf(char* buffer, size_t size, size_t count, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
int GenericSnprintf(char* buffer, size_t size, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Hooks without effect: per-operation trace texts and status changes.
void Trace(const char* text);
void OnDualAudioStatusChanged(const char* status);
void OnPlaybackStreamStatusChanged(const char* status);
void ShutdownHook1();
void ShutdownHook2();
void ShutdownHook3();

// The plug-in's performance-value view of the editor's log.
class GenericPerformanceLogger
{
public:
    virtual ACFRESULT LogPerformance1(intptr_t a, intptr_t b, uint32_t c) = 0;
    virtual ACFRESULT LogPerformance2(intptr_t a, intptr_t b) = 0;
    virtual ACFRESULT LogPerformance3(intptr_t a) = 0;

protected:
    ~GenericPerformanceLogger() = default;
};

// The error log the device control hands to the card and the SDK runtime;
// the runtime's reports reach the editor's log as the plug-in's own do.
class GenericErrorLog : public HWcommon::ErrLog_unowned, public GenericPerformanceLogger
{
public:
    // Keeps its own reference on `hostLog` (may be null).
    explicit GenericErrorLog(HWSDK::IHostLog* hostLog);
    ~GenericErrorLog() override;

    ACFRESULT ReportError(ACFRESULT code, const char* sourceFile, int32_t line, const char* format,
                          ...) override __attribute__((format(printf, 5, 6)));
    ACFRESULT ReportErrorV(ACFRESULT code, const char* sourceFile, int32_t line, const char* format,
                           va_list args) override __attribute__((format(printf, 5, 0)));
    ACFRESULT ReportErrorObject(ACFRESULT code, const char* sourceFile, int32_t line,
                                const void* object) override;
    ACFRESULT GetErrorState() override;

    ACFRESULT LogPerformance1(intptr_t a, intptr_t b, uint32_t c) override;
    ACFRESULT LogPerformance2(intptr_t a, intptr_t b) override;
    ACFRESULT LogPerformance3(intptr_t a) override;

private:
    ACFPtr<HWSDK::IHostLog> hostLog;
};

// Reports `code` with the source file, the line and "Error Code: <name>".
#define GENERIC_REPORT(code, file) GenericLogError((code), (file), __LINE__, "Error Code: " #code)
