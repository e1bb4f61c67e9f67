// NDI frames to GStreamer video: format, colorimetry (defaults, large
// pictures, sender metadata) and the copies into a buffer.
#include "NdiTestSupport.h"
#include "pelndiutil.h"
#include "pelndivideosrc.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kel::test::packedFrame;
using kel::test::semiPlanarFrame;
namespace ndi = kel::test::ndi;

// The view borrows the frame's sample memory and metadata text, so the frame must outlive it, and
// neither may be resized or reassigned while the view is in use. The non-const reference also
// keeps a temporary frame from being passed in.
NDIlib_video_frame_v2_t viewOf(ndi::VideoFrame& frame)
{
    // The braces give fields not set below a defined value instead of whatever was on the stack.
    NDIlib_video_frame_v2_t view{};
    view.xres = frame.width;
    view.yres = frame.height;
    view.FourCC = static_cast<NDIlib_FourCC_video_type_e>(frame.fourcc);
    view.frame_rate_N = frame.rateN;
    view.frame_rate_D = frame.rateD;
    view.frame_format_type = NDIlib_frame_format_type_progressive;
    view.timecode = PEL_NDI_NO_TIME;
    view.line_stride_in_bytes = frame.stride;
    view.p_data = frame.data.data();
    // Empty metadata becomes a null pointer, so a frame without any reaches the converter as null
    // and not as an empty string.
    view.p_metadata = frame.metadata.empty() ? nullptr : frame.metadata.c_str();
    return view;
}

// GStreamer hands back an allocated string, or null when it cannot describe the colorimetry. It is
// copied and freed here, and null becomes an empty text, so the result can be streamed straight
// into a failure message.
std::string colorimetryOf(const GstVideoInfo& info)
{
    gchar* text = gst_video_colorimetry_to_string(&info.colorimetry);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

struct FormatCase {
    const char* fourcc;
    GstVideoFormat format;
};

// GoogleTest prints a failing parameter through this operator; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const FormatCase& c) { return out << c.fourcc; }

class NdiFormatMapping : public ::testing::TestWithParam<FormatCase> {};

TEST_P(NdiFormatMapping, FourccGivesTheFormat)
{
    const char* f = GetParam().fourcc;
    // In this table a leading P marks the two FourCCs with separate luma and chroma planes, P216
    // and PA16. The others start with U, R or B and are packed.
    const bool planar = f[0] == 'P';
    const uint32_t fourcc = PEL_NDI_FOURCC(f[0], f[1], f[2], f[3]);
    auto frame = planar ? semiPlanarFrame(fourcc, 64, 32, 1) : packedFrame(fourcc, 64, 32, 1);
    // A fractional rate shows that numerator and denominator both arrive. 60000 and 1001 have no
    // common factor, so the pair would read the same even after being reduced.
    frame.rateN = 60000;
    frame.rateD = 1001;
    auto view = viewOf(frame);
    // Left uninitialised, so it may be read only once the conversion has succeeded; the ASSERT
    // ends the test before the reads below otherwise.
    GstVideoInfo info;
    ASSERT_TRUE(gst_ndivideosrc_video_info_from_frame(nullptr, &view, &info));
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GetParam().format);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 64);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&info), 32);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 60000);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&info), 1001);
}

// Eight FourCCs fold into four formats: an alpha variant gives the same format as its opaque
// partner, as PA16 and P216 both give v216. The FourCC doubles as the test name, so it has to be
// unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, NdiFormatMapping,
    ::testing::Values(FormatCase{"UYVY", GST_VIDEO_FORMAT_UYVY}, FormatCase{"UYVA", GST_VIDEO_FORMAT_UYVY},
                      FormatCase{"P216", GST_VIDEO_FORMAT_v216}, FormatCase{"PA16", GST_VIDEO_FORMAT_v216},
                      FormatCase{"RGBA", GST_VIDEO_FORMAT_RGBx}, FormatCase{"RGBX", GST_VIDEO_FORMAT_RGBx},
                      FormatCase{"BGRA", GST_VIDEO_FORMAT_BGRx}, FormatCase{"BGRX", GST_VIDEO_FORMAT_BGRx}),
    [](const auto& p) { return std::string(p.param.fourcc); });

// Frames the element cannot output: an unknown FourCC, and frames that would
// divide by zero or make the copy read past their rows.
TEST(NdiFormatMapping, UnusableFramesAreRefused)
{
    struct Case {
        // Label printed when a spoiled frame is accepted after all.
        const char* what;
        // Puts one defect into an otherwise usable view. The lambdas capture nothing, which is
        // what lets them convert to a plain function pointer.
        void (*spoil)(NDIlib_video_frame_v2_t&);
    };
    // Each entry changes one field, so a refusal can be put down to that field. For the stride, a
    // 64-pixel UYVY row takes 128 bytes and the case offers 64 * 2 - 2 = 126.
    const Case cases[] = {
        {"unknown fourcc", [](NDIlib_video_frame_v2_t& f) { f.FourCC = NDIlib_FourCC_video_type_e(PEL_NDI_FOURCC('N', 'V', '1', '2')); }},
        {"zero rate numerator", [](NDIlib_video_frame_v2_t& f) { f.frame_rate_N = 0; }},
        {"zero rate denominator", [](NDIlib_video_frame_v2_t& f) { f.frame_rate_D = 0; }},
        {"stride below a row", [](NDIlib_video_frame_v2_t& f) { f.line_stride_in_bytes = f.xres * 2 - 2; }},
        {"zero width", [](NDIlib_video_frame_v2_t& f) { f.xres = 0; }},
        {"no data", [](NDIlib_video_frame_v2_t& f) { f.p_data = nullptr; }},
    };
    for (const Case& c : cases) {
        // Frame and view are rebuilt for each case, so a defect does not carry over into the next
        // one.
        auto frame = packedFrame(NDIlib_FourCC_video_type_UYVY, 64, 32, 1);
        auto view = viewOf(frame);
        c.spoil(view);
        GstVideoInfo info;
        EXPECT_FALSE(gst_ndivideosrc_video_info_from_frame(nullptr, &view, &info)) << c.what;
    }
}

struct ColorCase {
    const char* name;
    const char* fourcc;
    int width, height;
    // An empty text means no metadata, since viewOf turns it into a null pointer.
    const char* metadata;
    GstVideoColorPrimaries primaries;
    GstVideoTransferFunction transfer;
    GstVideoColorMatrix matrix;
    GstVideoColorRange range;
};

std::ostream& operator<<(std::ostream& out, const ColorCase& c) { return out << c.name; }

class NdiColorimetry : public ::testing::TestWithParam<ColorCase> {};

TEST_P(NdiColorimetry, FromSizeAndMetadata)
{
    const ColorCase& c = GetParam();
    const uint32_t fourcc = PEL_NDI_FOURCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
    auto frame = packedFrame(fourcc, c.width, c.height, 3);
    // Has to be set before viewOf, which stores a pointer to this string's characters; assigning
    // afterwards could leave the view pointing at freed memory.
    frame.metadata = c.metadata;
    auto view = viewOf(frame);
    GstVideoInfo info;
    ASSERT_TRUE(gst_ndivideosrc_video_info_from_frame(nullptr, &view, &info));
    // The four parts are checked separately because metadata can replace some of them and leave
    // the rest at the default. The full colorimetry is printed with each, to show the combination
    // that came out.
    EXPECT_EQ(info.colorimetry.primaries, c.primaries) << colorimetryOf(info);
    EXPECT_EQ(info.colorimetry.transfer, c.transfer) << colorimetryOf(info);
    EXPECT_EQ(info.colorimetry.matrix, c.matrix) << colorimetryOf(info);
    EXPECT_EQ(info.colorimetry.range, c.range) << colorimetryOf(info);
}

constexpr auto P709 = GST_VIDEO_COLOR_PRIMARIES_BT709;
constexpr auto P2020 = GST_VIDEO_COLOR_PRIMARIES_BT2020;
constexpr auto T709 = GST_VIDEO_TRANSFER_BT709;
// GStreamer's named "bt2020" colorimetry, which large pictures get.
constexpr auto T2020 = GST_VIDEO_TRANSFER_BT2020_12;
constexpr auto M709 = GST_VIDEO_COLOR_MATRIX_BT709;
constexpr auto M2020 = GST_VIDEO_COLOR_MATRIX_BT2020;
// Metadata in the table does not alter the range: the UYVY rows expect 16-235 with or without it,
// and the small BGRA row keeps 0-255.
constexpr auto R16 = GST_VIDEO_COLOR_RANGE_16_235;

// The size rule switches between 1920 and 1921 pixels of width at the same height, and it applies
// to RGB too: 2048x1080 RGBA gets BT.2020 with the 16-235 range. Metadata then replaces attributes
// one by one, in whatever order they are written. A value that is not valid for its attribute is
// skipped alone: bt_2100 is taken as primaries, but as transfer it leaves BT.709 in place.
// Transfer bt_2020 from metadata gives the 10-bit function, while the size rule gives the 12-bit
// one.
INSTANTIATE_TEST_SUITE_P(
    Table, NdiColorimetry,
    ::testing::Values(
        ColorCase{"hd_default", "UYVY", 1920, 1080, "", P709, T709, M709, R16},
        ColorCase{"one_wider_is_bt2020", "UYVY", 1921, 1080, "", P2020, T2020, M2020, R16},
        ColorCase{"uhd_is_bt2020", "UYVY", 3840, 2160, "", P2020, T2020, M2020, R16},
        ColorCase{"rgb_large_is_bt2020", "RGBA", 2048, 1080, "", P2020, T2020, M2020, R16},
        ColorCase{"metadata_mixed", "UYVY", 1920, 1080,
                  R"(<ndi_color_info primaries="bt_709" transfer="bt_2100_pq" matrix="bt_2020"/>)",
                  P709, GST_VIDEO_TRANSFER_SMPTE2084, M2020, R16},
        ColorCase{"metadata_overrides_bt2020", "UYVY", 3840, 2160,
                  R"(<ndi_color_info transfer="bt_2100_hlg" primaries="bt_601" matrix="bt_601" />)",
                  GST_VIDEO_COLOR_PRIMARIES_SMPTE170M, GST_VIDEO_TRANSFER_ARIB_STD_B67,
                  GST_VIDEO_COLOR_MATRIX_BT601, R16},
        ColorCase{"kel_element_name", "UYVY", 1920, 1080,
                  R"(<ndi_color_info_kel primaries="bt_2020" transfer="bt_2020" matrix="bt_2100"/>)",
                  P2020, GST_VIDEO_TRANSFER_BT2020_10, M2020, R16},
        ColorCase{"no_space_after_name_ignored", "UYVY", 1920, 1080,
                  R"(<ndi_color_infoprimaries="bt_2020"/>)", P709, T709, M709, R16},
        ColorCase{"bt2100_transfer_invalid_others_apply", "UYVY", 1920, 1080,
                  R"(<ndi_color_info primaries="bt_2100" transfer="bt_2100" matrix="bt_2020"/>)",
                  P2020, T709, M2020, R16},
        ColorCase{"inside_other_metadata", "BGRA", 1280, 720,
                  R"(<meta><ndi_color_info matrix="bt_2020"/></meta>)",
                  P709, GST_VIDEO_TRANSFER_SRGB, M2020, GST_VIDEO_COLOR_RANGE_0_255}),
    [](const auto& p) { return std::string(p.param.name); });

// The return value is true when at least one attribute was accepted, not when the element was
// merely present.
TEST(NdiColorMetadata, ResultSaysWhetherAnythingWasTaken)
{
    GstVideoInfo info;
    // Fills the info with a valid format and its default colorimetry, so the updates below start
    // from defined values.
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_UYVY, 64, 64);
    EXPECT_FALSE(gst_ndivideosrc_update_video_info_with_metadata(nullptr, &info, "<other/>"));
    // The element is found here, but xyz is no known name and bt_2100 is not accepted as a
    // transfer, so nothing is taken and the result is still false.
    EXPECT_FALSE(gst_ndivideosrc_update_video_info_with_metadata(
        nullptr, &info, R"(<ndi_color_info primaries="xyz" transfer="bt_2100"/>)"));
    EXPECT_TRUE(gst_ndivideosrc_update_video_info_with_metadata(
        nullptr, &info, R"(<ndi_color_info matrix="bt_709"/>)"));

    // The helper returns the text of the pattern's capture group as a new string that the caller
    // frees. The literal needs its own delimiter because the pattern contains a closing
    // parenthesis followed by a quote, which would end a plain raw string.
    gchar* value = gst_ndivideosrc_get_metadata_colorimetry_prop(
        R"re((?:x)="(\w+)")re", R"(x="abc")");
    EXPECT_STREQ(value, "abc");
    g_free(value);
    // The PQ and HLG names describe transfers, so as primaries or matrix they come back unknown.
    EXPECT_EQ(gst_ndivideosrc_metadata_to_color_primaries("bt_2100_pq"), GST_VIDEO_COLOR_PRIMARIES_UNKNOWN);
    EXPECT_EQ(gst_ndivideosrc_metadata_to_color_matrix("bt_2100_hlg"), GST_VIDEO_COLOR_MATRIX_UNKNOWN);
}

// P216 to v216 against a pixel-by-pixel reference, at odd widths and with
// padded source strides.
struct RepackCase {
    const char* fourcc;
    // The stride is in bytes per source row; 0 asks semiPlanarFrame for tightly packed rows of
    // width * 2.
    int width, height, stride;
};

std::ostream& operator<<(std::ostream& out, const RepackCase& c)
{
    return out << c.fourcc << " " << c.width << "x" << c.height << " stride " << c.stride;
}

class NdiRepack : public ::testing::TestWithParam<RepackCase> {};

TEST_P(NdiRepack, MatchesReference)
{
    const RepackCase& c = GetParam();
    const uint32_t fourcc = PEL_NDI_FOURCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
    auto frame = semiPlanarFrame(fourcc, c.width, c.height, 7, c.stride);
    auto view = viewOf(frame);
    GstVideoInfo info;
    ASSERT_TRUE(gst_ndivideosrc_video_info_from_frame(nullptr, &view, &info));
    ASSERT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_v216);
    // The target's row length comes from GStreamer and can exceed width * 4, so both the copy and
    // the reference must step by it.
    const int targetStride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    // The fill is a visible non-zero value, so a picture byte the copy skipped will in general
    // differ from the reference.
    std::vector<uint8_t> out(info.size, 0xEE);
    ASSERT_TRUE(ndiutil_copy_video_frame(&view, &info, out.data()));

    const auto expected = kel::test::v216Reference(frame, targetStride);
    // Compares the picture part of each row, four bytes per pixel. The reference leaves zeros
    // behind it while the copy repeats pixels there, so whole strides would not match; NdiRowEnds
    // covers that part.
    for (int row = 0; row < c.height; ++row)
        ASSERT_EQ(0, std::memcmp(out.data() + size_t(row) * size_t(targetStride),
                                 expected.data() + size_t(row) * size_t(targetStride),
                                 size_t(c.width) * 4))
            << "row " << row;
}

// Tight rows for widths 33, 64 and 20 take 66, 128 and 40 bytes, so strides of 80, 256 and 48 add
// padding that has to be skipped. Widths 17, 33 and 31 end in half a pixel pair. PA16 brings a
// third plane, which the reference does not read.
INSTANTIATE_TEST_SUITE_P(Table, NdiRepack,
                         ::testing::Values(RepackCase{"P216", 16, 16, 0}, RepackCase{"P216", 17, 5, 0},
                                           RepackCase{"P216", 33, 9, 80}, RepackCase{"P216", 64, 4, 256},
                                           RepackCase{"PA16", 31, 7, 0}, RepackCase{"PA16", 20, 3, 48}));

TEST(NdiRowCopy, RowsAreCutToTheShorterStride)
{
    // Source rows wider than the target's: each row cut at the target stride.
    auto frame = packedFrame(NDIlib_FourCC_video_type_BGRA, 16, 8, 5, 16 * 4 + 12);
    // The source stride is 16 * 4 + 12 = 76 bytes against 64 in the target, so the last 12 bytes
    // of each source row have to be dropped.
    auto view = viewOf(frame);
    GstVideoInfo info;
    ASSERT_TRUE(gst_ndivideosrc_video_info_from_frame(nullptr, &view, &info));
    // Sized by the target layout, 8 rows of 64 bytes. Stepping through it by the source stride of
    // 76 would run past the end.
    std::vector<uint8_t> out(info.size, 0);
    ASSERT_TRUE(ndiutil_copy_packed_video_frame(&view, &info, out.data()));
    const int targetStride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    // The loop below uses 64 as a literal, so this has to hold first.
    ASSERT_EQ(targetStride, 64);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(0, std::memcmp(out.data() + row * 64, frame.data.data() + row * frame.stride, 64));

    // An odd-width UYVY picture: the target pads its rows, the source does not.
    auto odd = packedFrame(NDIlib_FourCC_video_type_UYVY, 17, 4, 6);
    auto oddView = viewOf(odd);
    // The same info is filled again for the second picture, so size and stride must be read from
    // it after this call.
    ASSERT_TRUE(gst_ndivideosrc_video_info_from_frame(nullptr, &oddView, &info));
    std::vector<uint8_t> oddOut(info.size, 0);
    ASSERT_TRUE(ndiutil_copy_video_frame(&oddView, &info, oddOut.data()));
    // Seventeen UYVY pixels take 34 bytes, the length compared below. The source steps by exactly
    // 34, the target by its own larger stride.
    const int oddStride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(0, std::memcmp(oddOut.data() + row * oddStride, odd.data.data() + row * odd.stride, 34));
}

// Every byte of the target is the copy's, whatever the allocator left there
// (an odd width leaves half a pixel pair, a stride is rounded up): copies
// into targets filled differently come out the same, and a row ends in its
// last whole pixel group repeated.
struct RowEndCase {
    const char* fourcc;
    int width, height;
};

std::ostream& operator<<(std::ostream& out, const RowEndCase& c)
{
    return out << c.fourcc << " " << c.width << "x" << c.height;
}

class NdiRowEnds : public ::testing::TestWithParam<RowEndCase> {};

TEST_P(NdiRowEnds, EveryByteOfTheTargetIsWritten)
{
    const RowEndCase& c = GetParam();
    const uint32_t fourcc = PEL_NDI_FOURCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
    const bool planar = c.fourcc[0] == 'P';
    auto frame = planar ? semiPlanarFrame(fourcc, c.width, c.height, 9) : packedFrame(fourcc, c.width, c.height, 9);
    auto view = viewOf(frame);
    GstVideoInfo info;
    ASSERT_TRUE(gst_ndivideosrc_video_info_from_frame(nullptr, &view, &info));
    // A byte the copy leaves alone keeps its fill and so differs between the two targets, while a
    // written byte is the same in both. This finds gaps without knowing what value belongs there.
    std::vector<uint8_t> zeros(info.size, 0x00), ones(info.size, 0xff);
    ASSERT_TRUE(ndiutil_copy_video_frame(&view, &info, zeros.data()));
    ASSERT_TRUE(ndiutil_copy_video_frame(&view, &info, ones.data()));
    // Differences are counted, not asserted one by one, so a failure reports how much was missed.
    size_t unwritten = 0;
    for (size_t i = 0; i < info.size; ++i)
        unwritten += zeros[i] != ones[i];
    EXPECT_EQ(unwritten, 0u) << "of " << info.size << " bytes";

    // The frame's own bytes of a row: two per pixel in UYVY, four in v216
    // and RGB; a group is a pair in UYVY and v216, one RGB pixel.
    const bool uyvy = c.fourcc[0] == 'U';
    const size_t covered = size_t(c.width) * (uyvy ? 2 : 4);
    // For UYVY at width 17, covered is 34 and group is 4, so with a stride of 36 bytes 34 and 35
    // must equal bytes 30 and 31. For P216 at width 17, covered is 68 and group is 8, so byte 68
    // must equal byte 60.
    const size_t group = planar ? 8 : 4;
    const size_t stride = size_t(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
    // A UYVY row one pixel wide holds 2 bytes, less than one group of 4, so there is nothing whole
    // to repeat and i - group would fall before the row. The check for unwritten bytes above has
    // still been made.
    if (covered < group)
        return;
    for (int row = 0; row < c.height; ++row)
        for (size_t i = covered; i < stride; ++i)
            ASSERT_EQ(zeros[size_t(row) * stride + i], zeros[size_t(row) * stride + i - group])
                << "row " << row << " byte " << i;
}

// Mostly odd widths, since these leave a pair unfinished. BGRA has whole pixels at any width and
// stands for the RGB case.
INSTANTIATE_TEST_SUITE_P(Table, NdiRowEnds,
                         ::testing::Values(RowEndCase{"UYVY", 17, 4}, RowEndCase{"UYVA", 5, 3},
                                           RowEndCase{"UYVY", 1, 2}, RowEndCase{"P216", 17, 5},
                                           RowEndCase{"PA16", 31, 7}, RowEndCase{"BGRA", 7, 3}));

TEST(NdiUtil, SixteenBitAccessIsLittleEndian)
{
    // Three bytes leave room for a 16-bit value at offset 1. The stored bytes are checked before
    // the value is read back, because a write and a read that both used the wrong order would
    // still agree with each other.
    uint8_t bytes[3] = {0, 0, 0};
    ndiutil_write_u16(bytes + 1, 0xBEEF); // unaligned on purpose
    EXPECT_EQ(bytes[1], 0xEF);
    EXPECT_EQ(bytes[2], 0xBE);
    EXPECT_EQ(ndiutil_read_u16(bytes + 1), 0xBEEF);
}

TEST(NdiUtil, NdiTimesAndAutoMode)
{
    EXPECT_EQ(pelndi_time_to_ns(PEL_NDI_NO_TIME), GST_CLOCK_TIME_NONE);
    // NDI counts time in units of 100 ns, so 12345 becomes 1234500 ns. The no-time marker above is
    // mapped to GStreamer's own and not scaled.
    EXPECT_EQ(pelndi_time_to_ns(12345), 1234500u);
    struct Case {
        const char* name;
        PelNdiTimestampMode mode;
    };
    // Matching ignores case, and the camera marker wins: the second name also contains the word
    // that gives the third its timecode mode, yet it resolves to timestamp. NDI HX without Camera
    // is not enough and falls back to the received time, as does an empty name.
    for (const Case& c : {Case{"HOST (NDI HX Camera 2)", PEL_NDI_TIMESTAMP_TIMESTAMP},
                          Case{"mevo (ndi hx camera)", PEL_NDI_TIMESTAMP_TIMESTAMP},
                          Case{"STUDIO (MeVo Start)", PEL_NDI_TIMESTAMP_TIMECODE},
                          Case{"HOST (NDI HX)", PEL_NDI_TIMESTAMP_RECEIVED_TIME},
                          Case{"", PEL_NDI_TIMESTAMP_RECEIVED_TIME}})
        EXPECT_EQ(pelndi_resolve_auto_mode(c.name), c.mode) << c.name;
    // TIMECODE picks the second argument and TIMESTAMP the fourth; distinct numbers make a mix-up
    // visible. AUTO selects no time at all, so a caller has to turn it into a concrete mode with
    // pelndi_resolve_auto_mode first.
    EXPECT_EQ(pelndi_time_for_mode(PEL_NDI_TIMESTAMP_TIMECODE, 5, GST_CLOCK_TIME_NONE, 7), 5u);
    EXPECT_EQ(pelndi_time_for_mode(PEL_NDI_TIMESTAMP_TIMESTAMP, 5, 6, 7), 7u);
    EXPECT_EQ(pelndi_time_for_mode(PEL_NDI_TIMESTAMP_AUTO, 5, 6, 7), GST_CLOCK_TIME_NONE);
}

} // namespace
