// The frame copy against the simulated editor's video buffers.
#include "pipelines/cVideoBufferCopy.h"

#include "SimHost.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Fresh buffers, as the card's pool gives them.
const cVideoBufferCopy::Allocate fresh = [](uint32_t bytes) { return gst_buffer_new_allocate(nullptr, bytes, nullptr); };

std::vector<uint8_t> bytesOf(GstBuffer* buffer)
{
    std::vector<uint8_t> bytes(buffer ? gst_buffer_get_size(buffer) : 0);
    if (buffer)
        gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    return bytes;
}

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
    EXPECT_FALSE(copy.getFrame());
}

TEST(VideoBufferCopy, CopiesBytesAndTheBufferDescription)
{
    auto buffer = frame(1920, 1080, 0x5a);
    buffer->bytes()[0] = 1;
    buffer->bytes().back() = 2;
    buffer->setAttribute(0x1122334455667788ull);
    cVideoBufferCopy copy;
    EXPECT_TRUE(copy.copyFrom(*buffer.get(), fresh));
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(copy.getWidth(), 1920);
    EXPECT_EQ(copy.getHeight(), 1080);
    EXPECT_EQ(copy.getSize(), 5529600u);
    EXPECT_EQ(copy.getBitDepth(), 10);
    EXPECT_EQ(copy.getBufferAttribute(), 0x1122334455667788ull);
    EXPECT_EQ(bytesOf(copy.getFrame()), buffer->bytes());
}

TEST(VideoBufferCopy, FailedDataQueryGivesAValidBlackFrame)
{
    cVideoBufferCopy copy;
    copy.copyFrom(*frame(64, 4, 0x77).get(), fresh); // something to overwrite
    auto broken = frame(48, 2, 0x33);
    broken->failDataQuery(ACF_E_FAIL);
    EXPECT_TRUE(copy.copyFrom(*broken.get(), fresh));
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(copy.getWidth(), 48);
    EXPECT_EQ(copy.getHeight(), 2);
    ASSERT_EQ(copy.getSize(), 256u);
    EXPECT_EQ(bytesOf(copy.getFrame()), std::vector<uint8_t>(256, 0));
}

// Each frame goes into a buffer of its own size: one already given to a
// stream is never written again.
TEST(VideoBufferCopy, NextFrameLeavesTheFrameAStreamHoldsAlone)
{
    cVideoBufferCopy copy;
    copy.copyFrom(*frame(96, 2, 0xaa).get(), fresh);
    GstBuffer* const pushed = gst_buffer_ref(copy.getFrame());
    copy.copyFrom(*frame(48, 1, 0x11).get(), fresh);
    EXPECT_EQ(copy.getSize(), 128u);
    EXPECT_EQ(bytesOf(copy.getFrame()), std::vector<uint8_t>(128, 0x11));
    EXPECT_EQ(bytesOf(pushed), std::vector<uint8_t>(512, 0xaa));
    gst_buffer_unref(pushed);
}

// Without an allocator the description alone is taken, as the queue call
// does while playing.
TEST(VideoBufferCopy, DescriptionAloneHoldsNoBytes)
{
    cVideoBufferCopy copy;
    copy.copyFrom(*frame(96, 2, 0xaa).get(), fresh);
    EXPECT_TRUE(copy.copyFrom(*frame(48, 1, 0x11).get(), nullptr));
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(copy.getWidth(), 48);
    EXPECT_EQ(copy.getSize(), 128u);
    EXPECT_FALSE(copy.getFrame());
}

TEST(VideoBufferCopy, LargestFormatFits)
{
    auto uhd = frame(3840, 2160, 0x42);
    ASSERT_EQ(uhd->bytes().size(), 22118400u);
    cVideoBufferCopy copy;
    EXPECT_TRUE(copy.copyFrom(*uhd.get(), fresh));
    EXPECT_EQ(copy.getSize(), 22118400u);
    EXPECT_EQ(bytesOf(copy.getFrame()), uhd->bytes());
}

struct OversizeCase {
    uint32_t reported;
    bool accepted;
    bool bufferToBeHad = true;
};

void PrintTo(const OversizeCase& c, std::ostream* os)
{
    *os << c.reported << " bytes" << (c.bufferToBeHad ? "" : ", no buffer");
}


class VideoBufferCopyCapacity : public ::testing::TestWithParam<OversizeCase> {};

// The buffer's byte count decides how much is written: a count past the
// capacity, or a frame no buffer can be had for, is refused and the copy
// stays as it was.
TEST_P(VideoBufferCopyCapacity, RefusesABufferThatReportsMoreThanTheBlock)
{
    const OversizeCase c = GetParam();
    cVideoBufferCopy copy;
    copy.copyFrom(*frame(48, 1, 0x21).get(), fresh);
    GstBuffer* const before = copy.getFrame();
    // Holds only a little; with a failing data query nothing is read from it.
    auto liar = frame(7680, 4320, 0x00);
    liar->setReportedSize(c.reported);
    liar->failDataQuery(ACF_E_FAIL);
    const cVideoBufferCopy::Allocate none = [](uint32_t) -> GstBuffer* { return nullptr; };
    EXPECT_EQ(copy.copyFrom(*liar.get(), c.bufferToBeHad ? fresh : none), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(copy.getSize(), c.reported);
        EXPECT_EQ(copy.getWidth(), 7680);
    } else {
        EXPECT_EQ(copy.getSize(), 128u);
        EXPECT_EQ(copy.getWidth(), 48);
        EXPECT_EQ(copy.getFrame(), before);
        EXPECT_EQ(bytesOf(copy.getFrame()), std::vector<uint8_t>(128, 0x21));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoBufferCopyCapacity,
                         ::testing::Values(OversizeCase{35000000, true}, OversizeCase{35000001, false},
                                           OversizeCase{0xffffffffu, false}, OversizeCase{512, false, false}));

} // namespace

namespace {

TEST(VideoBufferCopy, TakesOverAnotherCopysFrame)
{
    cVideoBufferCopy source;
    source.copyFrom(*frame(96, 2, 0x3c).get(), fresh);
    cVideoBufferCopy target;
    target.takeFrom(source);
    EXPECT_TRUE(target.isValid());
    EXPECT_EQ(target.getWidth(), 96);
    EXPECT_EQ(target.getSize(), 512u);
    EXPECT_EQ(bytesOf(target.getFrame()), std::vector<uint8_t>(512, 0x3c));
    // The source keeps the description for a launch, not the bytes.
    EXPECT_TRUE(source.isValid());
    EXPECT_EQ(source.getWidth(), 96);
    EXPECT_FALSE(source.getFrame());
}

} // namespace
