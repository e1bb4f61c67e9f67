/*
 * Pins down small helpers of the pipeline text: how a queue is written as a launch fragment, what
 * an element record holds, and which texts may be put into a launch line. The tests work on
 * strings and plain values and start no pipeline.
 */
#include "CaseText.h"
#include "Pipeline/LaunchText.h"
#include "Pipeline/cElementInfo.h"
#include "Pipeline/cQueue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace zolv::kel;
using namespace std::string_literals;

TEST(Queue, FreshQueueRendersZeroBuffersLeakyNoAndNameLast)
{
    // The fragment brings its own leading " ! ", so it can be appended directly to the element
    // before it.
    EXPECT_EQ(cQueue("q1").toString(), " ! queue max-size-buffers=0 max-size-bytes=0 leaky=no name=q1");
}

TEST(Queue, NegativeStageCountIsWrittenAsUnsigned32)
{
    // -1 is reinterpreted modulo 2^32, which gives 4294967295.
    EXPECT_EQ(cQueue::render("q", -1, "no"), " ! queue max-size-buffers=4294967295 max-size-bytes=0 leaky=no name=q");
}

TEST(Queue, AnyLeakyTextReachesTheFragmentUnchanged)
{
    // The mode is not checked against the values GStreamer knows; an empty one leaves "leaky="
    // with nothing behind it.
    for (const std::string mode : {"", "downstream", "sideways"}) {
        cQueue queue("q");
        EXPECT_TRUE(queue.setLeaky(mode));
        EXPECT_TRUE(queue.setBuffers(7));
        EXPECT_EQ(queue.toString(), " ! queue max-size-buffers=7 max-size-bytes=0 leaky=" + mode + " name=q");
    }
}

TEST(ElementInfo, FreshRecordHasEmptyNameAndKind10)
{
    const cElementInfo info;
    EXPECT_EQ(info.getName(), "");
    EXPECT_EQ(info.getKind(), 10);
}

TEST(ElementInfo, SettersStore)
{
    cElementInfo info;
    EXPECT_TRUE(info.setName("streaming-out-element"));
    EXPECT_TRUE(info.setKind(cElementInfo::kindSrtSink));
    EXPECT_EQ(info.getName(), "streaming-out-element");
    // Compares with the bare number so that renumbering the constant would be noticed.
    EXPECT_EQ(info.getKind(), 3);
}

struct LaunchSafeCase {
    std::string text;
    bool safe;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const LaunchSafeCase& c, std::ostream* os)
{
    *os << ::kel::test::quoted(c.text) << (c.safe ? " safe" : " unsafe");
}

class LaunchSafe : public ::testing::TestWithParam<LaunchSafeCase> {};

TEST_P(LaunchSafe, RefusesWhiteSpaceQuotesBackslashesAndControlCharacters)
{
    EXPECT_EQ(isLaunchSafe(GetParam().text), GetParam().safe) << GetParam().text;
}

// Bytes above 0x7f pass, as the UTF-8 text shows, while 0x7f itself is refused. The literals are
// split after \x01, \x1f and \x7f because a hex escape would swallow the following b as another
// digit. The s suffix keeps the text behind the embedded zero, where a plain C string would end.
INSTANTIATE_TEST_SUITE_P(Texts, LaunchSafe,
                         ::testing::Values(LaunchSafeCase{"srt://host:9000?streamid=#!::r=live", true},
                                           LaunchSafeCase{"", true},
                                           LaunchSafeCase{"caf\xc3\xa9", true},
                                           LaunchSafeCase{"a b", false},
                                           LaunchSafeCase{"a\tb", false},
                                           LaunchSafeCase{"a\nb", false},
                                           LaunchSafeCase{"a\rb", false},
                                           LaunchSafeCase{"a\"b", false},
                                           LaunchSafeCase{"a\\b", false},
                                           LaunchSafeCase{"a\x01" "b", false},
                                           LaunchSafeCase{"a\x1f" "b", false},
                                           LaunchSafeCase{"a\x7f" "b", false},
                                           LaunchSafeCase{"a\0b"s, false}));
