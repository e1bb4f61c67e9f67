// The push harness from outside: options it cannot honour are refused, and
// every run ends.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

class UndrawableSize : public ::testing::TestWithParam<std::string> {};

// The test picture is drawn in v210 groups of six pixels.
TEST_P(UndrawableSize, IsRefusedWithTheUsage)
{
    kel::test::ChildProcess harness({KEL_PUSH_PATH, "--url", "fake://", "--size", GetParam(), "--seconds", "1"});
    const auto exit = harness.wait(std::chrono::seconds(30));
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, 2); // the usage, not a crash
}

INSTANTIATE_TEST_SUITE_P(Sizes, UndrawableSize, ::testing::Values("2x2", "4x4", "0x8", "-6x8", "6x0"));

// Sixteen pixels is also the smallest picture OpenH264 encodes.
TEST(PushHarness, SmallSizesStream)
{
    int exitStatus = -1;
    const std::string printed = kel::test::runAndCapture(
        {KEL_PUSH_PATH, "--url", "fake://", "--size", "16x16", "--seconds", "1", "--audio", "none"}, &exitStatus);
    EXPECT_EQ(exitStatus, 0) << printed;
    EXPECT_NE(printed.find("pushed frames=30 "), std::string::npos) << printed;
}

// A rate no machine can feed still ends with the requested time.
TEST(PushHarness, ImpossibleRateEndsWithTheRequestedTime)
{
    kel::test::ChildProcess harness(
        {KEL_PUSH_PATH, "--url", "fake://", "--size", "64x36", "--rate", "2147483647/1", "--seconds", "1"});
    const auto exit = harness.wait(std::chrono::seconds(60));
    EXPECT_TRUE(exit.has_value()) << "still pushing a minute later";
}

} // namespace
