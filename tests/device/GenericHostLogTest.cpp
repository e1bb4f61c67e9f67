// The editor's log as the plug-in writes to it.

#include <gtest/gtest.h>

#include <string>

#include "Generic/GenericHostLog.h"
#include "SimHost.h"

namespace {

using simhost::SimHostLog;

// The holder is process-wide: each test starts and ends with it empty.
class HostLog : public ::testing::Test
{
protected:
    void SetUp() override { ReleaseGenericHostLog(); }
    void TearDown() override { ReleaseGenericHostLog(); }
    // A log of its own for each test, starting at one reference, so the counts below show only
    // what the plug-in's holder adds.
    ACFPtr<SimHostLog> log = simhost::make<SimHostLog>();
};

// With the holder empty, plain text, error and error-object writes give up their own result and
// answer HWSDK_E_NO_HOST_LOG.
TEST_F(HostLog, WithoutAnInterfaceEveryWriteAnswersTheMissingLog)
{
    EXPECT_EQ(GenericLogText("x"), HWSDK_E_NO_HOST_LOG);
    EXPECT_EQ(GenericLogError(ACF_E_POINTER, "file", 1, "Error Code: ACF_E_POINTER"),
              HWSDK_E_NO_HOST_LOG);
    EXPECT_EQ(GenericLogErrorObject(ACF_E_FAIL, "file", 1, nullptr), HWSDK_E_NO_HOST_LOG);
    // The formatted error write is the exception: it answers the code passed in even with no log,
    // so a caller can return its result directly.
    EXPECT_EQ(GenericLogErrorPrintf(ACF_E_FAIL, "file", 1, "%d", 1), ACF_E_FAIL);
    HWSDK::IHostLog* out = nullptr;
    EXPECT_EQ(GetGenericHostLog(&out), HWSDK_E_NO_HOST_LOG);
    // The null argument is what gets reported here, although the log is missing too.
    EXPECT_EQ(GetGenericHostLog(nullptr), ACF_E_POINTER);
    EXPECT_EQ(SetGenericHostLog(nullptr), ACF_E_POINTER);
}

TEST_F(HostLog, WritesReachTheEditorAndAnswerTheirCode)
{
    ASSERT_EQ(SetGenericHostLog(log.get()), ACF_OK);
    // One reference is the fixture's and one the holder's, so the log survives even if the editor
    // lets go first.
    EXPECT_EQ(log->refCount(), 2u);
    EXPECT_EQ(GenericLogText("Used default frame rate\n"), ACF_OK);
    // The macro answers the code it was given and builds the text from the spelling of its
    // argument, which is why the entry reads "Error Code: ACF_E_POINTER".
    EXPECT_EQ(GENERIC_REPORT(ACF_E_POINTER, "HWSDK_Generic_DeviceControl"), ACF_E_POINTER);
    const ACFRESULT l_acfErr = ACF_E_FAIL;
    EXPECT_EQ(GENERIC_REPORT(l_acfErr, "HWSDK_Generic"), ACF_E_FAIL);
    EXPECT_EQ(GenericLogErrorObject(ACF_E_UNEXPECTED, "f", 7, log.get()), ACF_E_UNEXPECTED);

    const auto entries = log->entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].text, "Used default frame rate\n");
    EXPECT_EQ(entries[1].kind, SimHostLog::Entry::Error);
    EXPECT_EQ(entries[1].code, ACF_E_POINTER);
    EXPECT_EQ(entries[1].sourceFile, "HWSDK_Generic_DeviceControl");
    EXPECT_GT(entries[1].line, 0);
    EXPECT_EQ(entries[1].text, "Error Code: ACF_E_POINTER");
    // The variable's name appears, not the name of its value ACF_E_FAIL, so renaming a variable at
    // a report site changes the logged text.
    EXPECT_EQ(entries[2].text, "Error Code: l_acfErr");
    EXPECT_EQ(entries[3].kind, SimHostLog::Entry::ErrorObject);

    HWSDK::IHostLog* held = nullptr;
    ASSERT_EQ(GetGenericHostLog(&held), ACF_OK);
    EXPECT_EQ(held, log.get());
    // The getter adds a reference for its caller. Without this release the count would still be 2
    // after the holder is emptied.
    held->Release();

    ReleaseGenericHostLog();
    EXPECT_EQ(log->refCount(), 1u);
    EXPECT_EQ(GenericLogText("later"), HWSDK_E_NO_HOST_LOG);
}

// The limit of 1022 characters includes the newline: 1021 letters plus newline fill it exactly,
// 1022 letters leave no room for the newline, and 3000 are cut to 1022.
TEST_F(HostLog, FormattedMessagesKeep1022CharactersAndANewlineWhenItFits)
{
    ASSERT_EQ(SetGenericHostLog(log.get()), ACF_OK);
    struct Case {
        size_t length;
        std::string expected;
    };
    for (const Case& c : {Case{5, std::string(5, 'a') + "\n"},
                          Case{1021, std::string(1021, 'a') + "\n"},
                          Case{1022, std::string(1022, 'a')},
                          Case{3000, std::string(1022, 'a')}}) {
        // Emptied for each case, so the two writes below are the only entries and their indexes
        // stay fixed.
        log->clear();
        const std::string message(c.length, 'a');
        EXPECT_EQ(GenericLogPrintf("%s", message.c_str()), ACF_OK);
        EXPECT_EQ(GenericLogErrorPrintf(ACF_E_FAIL, "f", 3, "%s", message.c_str()), ACF_E_FAIL);
        const auto entries = log->entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].text, c.expected) << c.length;
        EXPECT_EQ(entries[1].text, c.expected) << c.length;
    }
}

// The answer is the number of characters kept, without the terminator, and not the length the full
// text would have had as with the standard snprintf.
TEST_F(HostLog, BoundedFormattingAnswersWhatItKept)
{
    char buffer[8];
    EXPECT_EQ(GenericSnprintf(buffer, sizeof buffer, static_cast<size_t>(-1), "%d", 123), 3);
    EXPECT_STREQ(buffer, "123");
    // "too long" has 8 characters and the buffer 8 bytes; one goes to the terminator, so 7 are
    // kept.
    EXPECT_EQ(GenericSnprintf(buffer, sizeof buffer, static_cast<size_t>(-1), "%s", "too long"), 7);
    EXPECT_STREQ(buffer, "too lon");
    // One byte holds just the terminator, so nothing is kept and the buffer becomes an empty
    // string.
    EXPECT_EQ(GenericSnprintf(buffer, 1, static_cast<size_t>(-1), "x"), 0);
    EXPECT_STREQ(buffer, "");
}

// Error reports still hand back the code they were given, while the performance calls have no code
// to pass on and answer ACF_E_POINTER.
TEST_F(HostLog, ErrorLogWithoutAnInterfaceAnswersWithoutCalling)
{
    GenericErrorLog errorLog(nullptr);
    EXPECT_EQ(errorLog.ReportError(ACF_E_FAIL, "f", 1, "%s", "x"), ACF_E_FAIL);
    EXPECT_EQ(errorLog.ReportErrorObject(ACF_E_UNEXPECTED, "f", 1, nullptr), ACF_E_UNEXPECTED);
    EXPECT_EQ(errorLog.GetErrorState(), ACF_OK);
    EXPECT_EQ(errorLog.LogPerformance1(1, 2, 3), ACF_E_POINTER);
    EXPECT_EQ(errorLog.LogPerformance2(1, 2), ACF_E_POINTER);
    EXPECT_EQ(errorLog.LogPerformance3(1), ACF_E_POINTER);
}

TEST_F(HostLog, ErrorLogFormatsRuntimeReportsIntoTheEditorsLog)
{
    {
        GenericErrorLog errorLog(log.get());
        EXPECT_EQ(log->refCount(), 2u);
        // The calls go through the base class references, as the runtime would make them, and must
        // still reach the one log.
        HWcommon::ErrLog_unowned& runtimeView = errorLog;
        EXPECT_EQ(runtimeView.ReportError(ACF_E_OUTOFMEMORY, "HWcommon", 12, "lock %s", "failed"),
                  ACF_E_OUTOFMEMORY);
        // With a log present this member answers ACF_OK, not the code passed in, unlike the case
        // with no interface and unlike GenericLogErrorObject.
        EXPECT_EQ(runtimeView.ReportErrorObject(ACF_E_FAIL, "HWcommon", 13, &errorLog), ACF_OK);
        GenericPerformanceLogger& performance = errorLog;
        EXPECT_EQ(performance.LogPerformance2(4, 5), ACF_OK);

        const auto entries = log->entries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].code, ACF_E_OUTOFMEMORY);
        EXPECT_EQ(entries[0].sourceFile, "HWcommon");
        EXPECT_EQ(entries[0].line, 12);
        EXPECT_EQ(entries[0].text, "lock failed\n");
        EXPECT_EQ(entries[1].kind, SimHostLog::Entry::ErrorObject);
        EXPECT_EQ(entries[2].text, "performance 4 5");
    }
    EXPECT_EQ(log->refCount(), 1u); // the error log gave its reference back
}

} // namespace
