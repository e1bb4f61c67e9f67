/*
 * Pins the defaults, copying and assignment of the Error record, and the text that belongs to each
 * engine status code.
 */
#include "records/EngineStatusCodes.h"
#include "records/Error.h"

#include <gtest/gtest.h>

TEST(ErrorTest, DefaultIsSuccessWithoutMessage)
{
    const Error error;
    EXPECT_EQ(error.code, 200);
    EXPECT_EQ(error.message, "");
}

TEST(ErrorTest, CopyAndSetterCarryBothFields)
{
    Error error;
    error.set(404, "requested operation doesn't exist");
    const Error copy(error);
    EXPECT_EQ(copy.code, 404);
    EXPECT_EQ(copy.message, "requested operation doesn't exist");

    Error assigned;
    assigned = copy;
    EXPECT_EQ(assigned.code, 404);
    EXPECT_EQ(assigned.message, copy.message);
}

TEST(EngineStatusCodesTest, EveryCodeHasItsText)
{
    // The last five rows sit just outside the known ranges 0 to 3, 100 to 104 and 200 to 201, so a
    // lookup that clamps to the nearest code would fail.
    const std::pair<int, const char*> cases[] = {
        {0, "No error was reported"},
        {1, "Failed to start the pipeline"},
        {2, "Failed to parse the pipeline configuration"},
        {3, "An error occured while configuring the pipeline"},
        {100, "An error occured during streaming"},
        {101, "Invalid streaming URL"},
        {102, "Failed to connect to the streaming server"},
        {103, "Got an End-of-stream signal"},
        {104, "Invalid snapshot URL"},
        {200, "An error occured during capture"},
        {201, "An invalid screen index was provided"},
        {4, "Unknown status"},
        {99, "Unknown status"},
        {105, "Unknown status"},
        {202, "Unknown status"},
        {-1, "Unknown status"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(engineStatusText(code), text) << code;
    }
    // The known codes number 4 + 5 + 2 = 11. A new entry in the table needs a row above and a new
    // count here.
    EXPECT_EQ(engineStatusTexts().size(), 11u);
}
