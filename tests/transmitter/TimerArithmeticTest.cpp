// The clock's arithmetic at its limits: long runs on a fine-grained timer,
// rate changes within a tick, the cool-down without ticks, timecode.
#include "MuraTransmitterPlugin/TimerArithmetic.h"

#include <gtest/gtest.h>

#include <ostream>

#include <limits>

using namespace kel::card;

namespace {

TEST(TimerArithmetic, MicrosecondsNearTheCountLimit)
{
    constexpr uint64_t ns = 1000000000ull; // the runtime counts nanoseconds
    EXPECT_EQ(countsToMicroseconds(1234567, ns), 1234u);
    // 10^6 x count would have overflowed after about 5 hours of counts.
    const uint64_t fiveHours = 5ull * 3600 * ns;
    EXPECT_EQ(countsToMicroseconds(fiveHours, ns), 5ull * 3600 * 1000000);
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(countsToMicroseconds(max, ns), max / 1000);
    EXPECT_EQ(countsToMicroseconds(max, 1000000), max);
    EXPECT_EQ(countsToMicroseconds(123, 0), 0u);
}

struct DeadlineCase {
    double rate;
    uint64_t frame1, frame2, frame3, frame25;
};

void PrintTo(const DeadlineCase& c, std::ostream* os)
{
    *os << c.rate << " fps";
}


class Deadlines : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(Deadlines, FromTheClockStartCutToWholeMilliseconds)
{
    const DeadlineCase c = GetParam();
    const uint64_t milli = milliRate(c.rate);
    EXPECT_EQ(frameDeadlineOffsetMs(1, milli), c.frame1);
    EXPECT_EQ(frameDeadlineOffsetMs(2, milli), c.frame2);
    EXPECT_EQ(frameDeadlineOffsetMs(3, milli), c.frame3);
    EXPECT_EQ(frameDeadlineOffsetMs(25, milli), c.frame25);
}

INSTANTIATE_TEST_SUITE_P(Rates, Deadlines,
                         ::testing::Values(DeadlineCase{23.98, 41, 83, 125, 1042}, DeadlineCase{24, 41, 83, 125, 1041},
                                           DeadlineCase{25, 40, 80, 120, 1000}, DeadlineCase{29.97, 33, 66, 100, 834},
                                           DeadlineCase{30, 33, 66, 100, 833}, DeadlineCase{50, 20, 40, 60, 500},
                                           DeadlineCase{59.94, 16, 33, 50, 417}, DeadlineCase{60, 16, 33, 50, 416}));

TEST(TimerArithmetic, DeadlineOfAFrameCountNearTheLimit)
{
    // 10^12 x frame number overflows 64 bits from frame 18,447 on.
    EXPECT_EQ(frameDeadlineOffsetMs(18447, 25000), 737880u);
    EXPECT_EQ(frameDeadlineOffsetMs(1000000000ull, 59940), 16683350016ull);
    EXPECT_EQ(frameDeadlineOffsetMs(5, 0), 0u);
}

TEST(TimerArithmetic, LagIsSignedAndClampedAtZero)
{
    EXPECT_EQ(clockLag(1000, 1000, 25.0, 1), 0);
    EXPECT_EQ(clockLag(1130, 1000, 25.0, 1), 3);       // 130 ms late at 25 fps
    EXPECT_EQ(clockLag(1000 + 40, 1000, 25.0, 10), 0); // ahead: no negative lag
    // A rate raised mid-tick used to give 4 x 10^9 frames of lag.
    EXPECT_EQ(clockLag(1000, 1000, 59.94, 2), 0);
    EXPECT_EQ(clockLag(900, 1000, 25.0, 1), 0); // a clock start after now
    EXPECT_EQ(clockLag(5000, 1000, 0.0, 1), 0);
}

TEST(TimerArithmetic, CoolDownLastsOneFramePeriodMoreThanItsLength)
{
    EXPECT_EQ(coolDownMs(50, 25.0), 2040u);
    EXPECT_EQ(coolDownMs(50, 0.0), 2040u); // no rate yet: 25/1
    EXPECT_EQ(coolDownMs(119, 59.94), 2003u);
    EXPECT_EQ(coolDownMs(0, 25.0), 40u);
}

struct TimecodeCase {
    uint64_t elapsedMs;
    double rate;
    uint16_t hours, minutes, seconds, frames;
};

void PrintTo(const TimecodeCase& c, std::ostream* os)
{
    *os << c.elapsedMs << " ms at " << c.rate;
}


class Timecodes : public ::testing::TestWithParam<TimecodeCase> {};

TEST_P(Timecodes, FromTheElapsedTime)
{
    const TimecodeCase c = GetParam();
    const cTimecode tc = timecodeOf(c.elapsedMs * 1000000ull, c.rate);
    EXPECT_EQ(tc.hours, c.hours);
    EXPECT_EQ(tc.minutes, c.minutes);
    EXPECT_EQ(tc.seconds, c.seconds);
    EXPECT_EQ(tc.frames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Cases, Timecodes,
                         ::testing::Values(TimecodeCase{3723500, 25.0, 1, 2, 3, 13},
                                           TimecodeCase{25ull * 3600 * 1000, 25.0, 1, 0, 0, 0},
                                           TimecodeCase{980, 25.0, 0, 0, 0, 24},   // last half frame
                                           TimecodeCase{999, 29.97, 0, 0, 0, 29},  // never the rate itself
                                           TimecodeCase{500, 0.0, 0, 0, 0, 0}));   // no rate yet

} // namespace
