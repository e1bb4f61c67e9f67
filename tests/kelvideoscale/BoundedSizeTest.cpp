#include "gstkelvideoscale.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct SizeCase {
    int width, height;       // picture in
    int maxWidth, maxHeight; // limits, 0: none
    int outWidth, outHeight;
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c)
{
    return out << c.width << "x" << c.height << " within " << c.maxWidth << "x"
               << c.maxHeight;
}

class BoundedSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BoundedSize, FitsWithinLimitsKeepingAspectRatio)
{
    const SizeCase& c = GetParam();
    int width = c.width;
    int height = c.height;
    gst_kelvideoscale_bounded_size(&width, &height, c.maxWidth, c.maxHeight);
    EXPECT_EQ(width, c.outWidth);
    EXPECT_EQ(height, c.outHeight);
}

INSTANTIATE_TEST_SUITE_P(
    SizeRule, BoundedSize,
    ::testing::Values(
        // shrink to the stronger of the two reductions
        SizeCase{3840, 2160, 1920, 1080, 1920, 1080},
        SizeCase{1920, 1200, 1920, 1080, 1728, 1080},
        SizeCase{2560, 1600, 1920, 1080, 1728, 1080},
        SizeCase{3840, 1600, 1920, 1080, 1920, 800},
        SizeCase{3840, 2400, 3840, 2160, 3456, 2160},
        // rounding: to nearest, no alignment, odd results stay odd
        SizeCase{4096, 2160, 1920, 1080, 1920, 1013},
        SizeCase{1921, 1081, 1920, 1080, 1919, 1080},
        // within bounds, at a bound, or smaller: unchanged, never enlarged
        SizeCase{1280, 720, 1920, 1080, 1280, 720},
        SizeCase{1920, 1080, 1920, 1080, 1920, 1080},
        SizeCase{1920, 1079, 1920, 1080, 1920, 1079},
        SizeCase{1, 1, 1920, 1080, 1, 1},
        // 0 means no limit in that direction
        SizeCase{7680, 4320, 0, 0, 7680, 4320},
        SizeCase{1920, 1080, 1280, 0, 1280, 720},
        SizeCase{720, 576, 640, 0, 640, 512},
        SizeCase{1920, 1080, 0, 720, 1280, 720},
        SizeCase{1080, 1920, 0, 1080, 608, 1080},
        // a long strip keeps at least one line instead of vanishing
        SizeCase{10000, 2, 1920, 1080, 1920, 1},
        SizeCase{2, 10000, 1920, 1080, 1, 1080}));

} // namespace
