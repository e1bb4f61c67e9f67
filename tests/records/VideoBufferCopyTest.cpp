// The frame copy against the simulated editor's video buffers.
#include "pipelines/cVideoBufferCopy.h"

#include "SimHost.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <memory>

namespace {

// A v210 frame: 128 bytes for every 48 pixels of a row.
uint32_t v210Bytes(int32_t width, int32_t height)
{
    return static_cast<uint32_t>((width + 47) / 48 * 128 * height);
}

ACFPtr<simhost::SimVideoBuffer> frame(int32_t width, int32_t height, uint8_t fill)
{
    auto buffer = simhost::make<simhost::SimVideoBuffer>(width, height, v210Bytes(width, height));
    std::fill(buffer->bytes().begin(), buffer->bytes().end(), fill);
    return buffer;
}

TEST(VideoBufferCopy, NewCopyHoldsNoFrame)
{
    cVideoBufferCopy copy;
    EXPECT_FALSE(copy.isValid());
    EXPECT_EQ(copy.getWidth(), 0);
    EXPECT_EQ(copy.getHeight(), 0);
    EXPECT_EQ(copy.getSize(), 0u);
}

TEST(VideoBufferCopy, CopiesBytesAndTheBufferDescription)
{
    auto buffer = frame(1920, 1080, 0x5a);
    buffer->bytes()[0] = 1;
    buffer->bytes().back() = 2;
    buffer->setAttribute(0x1122334455667788ull);
    cVideoBufferCopy copy;
    EXPECT_TRUE(copy.copyFrom(*buffer.get()));
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(copy.getWidth(), 1920);
    EXPECT_EQ(copy.getHeight(), 1080);
    EXPECT_EQ(copy.getSize(), 5529600u);
    EXPECT_EQ(copy.getBitDepth(), 10);
    EXPECT_EQ(copy.getBufferAttribute(), 0x1122334455667788ull);
    EXPECT_TRUE(std::equal(buffer->bytes().begin(), buffer->bytes().end(), copy.getData()));
}

TEST(VideoBufferCopy, FailedDataQueryGivesAValidBlackFrame)
{
    cVideoBufferCopy copy;
    copy.copyFrom(*frame(64, 4, 0x77).get()); // something to overwrite
    auto broken = frame(48, 2, 0x33);
    broken->failDataQuery(ACF_E_FAIL);
    EXPECT_TRUE(copy.copyFrom(*broken.get()));
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(copy.getWidth(), 48);
    EXPECT_EQ(copy.getHeight(), 2);
    ASSERT_EQ(copy.getSize(), 256u);
    EXPECT_TRUE(std::all_of(copy.getData(), copy.getData() + 256, [](uint8_t b) { return b == 0; }));
    // Beyond the new size the earlier frame stays.
    EXPECT_EQ(copy.getData()[256], 0x77);
}

TEST(VideoBufferCopy, SmallerFrameLeavesTheBytesBeyondItsSize)
{
    cVideoBufferCopy copy;
    copy.copyFrom(*frame(96, 2, 0xaa).get());
    copy.copyFrom(*frame(48, 1, 0x11).get());
    EXPECT_EQ(copy.getSize(), 128u);
    EXPECT_EQ(copy.getData()[127], 0x11);
    EXPECT_EQ(copy.getData()[128], 0xaa);
    EXPECT_EQ(copy.getData()[511], 0xaa);
}

TEST(VideoBufferCopy, LargestFormatFits)
{
    auto uhd = frame(3840, 2160, 0x42);
    ASSERT_EQ(uhd->bytes().size(), 22118400u);
    cVideoBufferCopy copy;
    EXPECT_TRUE(copy.copyFrom(*uhd.get()));
    EXPECT_EQ(copy.getSize(), 22118400u);
    EXPECT_EQ(copy.getData()[22118399], 0x42);
}

struct OversizeCase {
    uint32_t reported;
    bool accepted;
};

void PrintTo(const OversizeCase& c, std::ostream* os)
{
    *os << c.reported << " bytes";
}


class VideoBufferCopyCapacity : public ::testing::TestWithParam<OversizeCase> {};

// The buffer's byte count decides how much is written: a count past the
// block is refused and the copy stays as it was.
TEST_P(VideoBufferCopyCapacity, RefusesABufferThatReportsMoreThanTheBlock)
{
    const OversizeCase c = GetParam();
    cVideoBufferCopy copy;
    copy.copyFrom(*frame(48, 1, 0x21).get());
    // Holds only a little; with a failing data query nothing is read from it.
    auto liar = frame(7680, 4320, 0x00);
    liar->setReportedSize(c.reported);
    liar->failDataQuery(ACF_E_FAIL);
    EXPECT_EQ(copy.copyFrom(*liar.get()), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(copy.getSize(), c.reported);
        EXPECT_EQ(copy.getWidth(), 7680);
    } else {
        EXPECT_EQ(copy.getSize(), 128u);
        EXPECT_EQ(copy.getWidth(), 48);
        EXPECT_EQ(copy.getData()[0], 0x21);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoBufferCopyCapacity,
                         ::testing::Values(OversizeCase{35000000, true}, OversizeCase{35000001, false},
                                           OversizeCase{0xffffffffu, false}));

} // namespace

namespace {

TEST(VideoBufferCopy, TakesOverAnotherCopysFrame)
{
    cVideoBufferCopy source;
    source.copyFrom(*frame(96, 2, 0x3c).get());
    cVideoBufferCopy target;
    target.copyFrom(source);
    EXPECT_TRUE(target.isValid());
    EXPECT_EQ(target.getWidth(), 96);
    EXPECT_EQ(target.getSize(), 512u);
    EXPECT_EQ(target.getData()[511], 0x3c);
}

} // namespace
