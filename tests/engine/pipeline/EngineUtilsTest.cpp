/*
 * Checks the small helpers that turn times into text, replace text, cut the version out of an NDI
 * description and probe for the NDI runtime. The cases sit at the edges: the unset time,
 * truncation, empty arguments and texts shorter than expected. They share no state except the
 * process time zone, which one test changes and puts back.
 */
#include "System/EngineUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace zolv::kel {
namespace {

// All bits set, the same value as GST_CLOCK_TIME_NONE. It has to be caught before any arithmetic,
// or it would print as a huge number of hours.
constexpr uint64_t unset = std::numeric_limits<uint64_t>::max();

TEST(EngineUtils, FormatDuration)
{
    // Second row: 3723.45 s is 1 h (3600 s), 2 min (120 s) and 3.45 s.
    const struct {
        uint64_t ns;
        const char* text;
    } cases[] = {
        {0, "0:00:00.00"},
        {3'723'450'000'000, "1:02:03.45"},
        {59'999'999'999, "0:00:59.99"},          // hundredths truncated
        {360'000'000'000'000, "100:00:00.00"},   // no bound on hours
        {unset, "99:99:99.99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDuration(c.ns), c.text) << c.ns;
}

TEST(EngineUtils, FormatSecondsTextGivesSecondsWithinTheMinute)
{
    // Whole minutes are dropped, so 75.5 s gives 15.5. The fraction is cut to hundredths, not
    // rounded: 59.999 s gives 59.99 and never 60.
    EXPECT_FLOAT_EQ(formatSecondsText(75'500'000'000), 15.5f);
    EXPECT_FLOAT_EQ(formatSecondsText(59'999'000'000), 59.99f);
    EXPECT_FLOAT_EQ(formatSecondsText(unset), 0.0f);
}

TEST(EngineUtils, FormatLocalIsoTimeCarriesTheOffsetWithoutColon)
{
    const char* previous = std::getenv("TZ");
    // Copied before setenv(), which may invalidate the text getenv() points to. Afterwards the old
    // pointer only tells "was set" from "was not set".
    const std::string saved = previous ? previous : "";
    // POSIX zone texts count westwards, so CET-1 is one hour ahead of UTC. It has no summer time
    // rule, so 03:00 UTC reads 04:00 with +0100 on any machine.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(formatLocalIsoTime(1'797'562'800), "2026-12-18T04:00:00+0100");
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(EngineUtils, ReplaceAll)
{
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba"); // resumes after each match
    EXPECT_EQ(replaceAll("a.b.c", ".", "::"), "a::b::c");
    // An empty search text matches everywhere, so it has to leave the input as it is.
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("abc", "abc", ""), "");
    EXPECT_EQ(replaceAll("", "a", "b"), "");
}

TEST(EngineUtils, NdiVersionIsTheLastSevenCharacters)
{
    EXPECT_EQ(ndiVersionSuffix("NDI SDK LINUX 6.1.1.0"), "6.1.1.0");
    // Six characters are too few and give an empty text, while exactly seven give the whole input.
    // The content is not checked for looking like a version.
    EXPECT_EQ(ndiVersionSuffix("6.1.10"), "");
    EXPECT_EQ(ndiVersionSuffix("1234567"), "1234567");
}

TEST(EngineUtils, ProbeNdiRuntimeWithoutTheRuntime)
{
    // This machine has no NDI runtime installed.
    std::string version = "untouched";
    // A failed probe leaves the caller's text alone, and the argument may be left out altogether.
    EXPECT_FALSE(probeNdiRuntime(&version));
    EXPECT_EQ(version, "untouched");
    EXPECT_FALSE(probeNdiRuntime());
}

} // namespace
} // namespace zolv::kel
