// The video fragments run in real GStreamer pipelines, checked by ffprobe.
#include "Capture/cCaptureVideoSrc.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Encoding/cEncodingVideoJpegCfg.h"
#include "Encoding/cEncodingVideoRawCfg.h"
#include "FfProbe.h"
#include "RunLaunch.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zolv::kel;

namespace {

// A v210 test picture of the given size as the capture source's element.
class TestPictureSrc : public cCaptureVideoSrc
{
public:
    // The frame count is also the running time, at 30 frames per second: 61 frames reach just past
    // two seconds.
    TestPictureSrc(unsigned w, unsigned h, unsigned frames) : width(w), height(h), count(frames) {}

    std::string description() override
    {
        // num-buffers makes the source end the stream by itself, which the runs below wait for.
        // v210 is packed 10-bit 4:2:2, so the picture has to be converted before a 4:2:0 encoder
        // can take it.
        return "videotestsrc pattern=smpte num-buffers=" + std::to_string(count) +
               " ! capsfilter caps=video/x-raw,format=v210,width=" + std::to_string(width) +
               ",height=" + std::to_string(height) + ",framerate=30/1";
    }

private:
    unsigned width;
    unsigned height;
    unsigned count;
};

// The path goes into the launch text unquoted, so it must not contain white space.
std::string tsFileSink(const std::string& path) { return " ! mpegtsmux ! filesink location=" + path; }

// Returns a reference into the caller's JSON. Either keep the probe in a variable or copy the
// stream in the same statement; a reference taken from a temporary probe would dangle.
const nlohmann::json& onlyVideoStream(const nlohmann::json& probe)
{
    const auto& streams = probe.at("streams");
    EXPECT_EQ(streams.size(), 1u);
    return streams.at(0);
}

// Frame numbers of the key frames ffprobe finds in the file.
std::vector<int> keyFrames(const std::string& path)
{
    const auto probe = kel::test::ffprobe(path, {"-select_streams", "v:0", "-show_frames"});
    std::vector<int> keys;
    int index = 0;
    for (const auto& frame : probe.at("frames")) {
        // The index counts every frame, key frame or not, so the results are positions in the
        // file.
        if (frame.value("key_frame", 0) == 1)
            keys.push_back(index);
        ++index;
    }
    return keys;
}

} // namespace

TEST(VideoStagesRun, DefaultH264BoundsALargePictureAndKeysOncePerSecond)
{
    kel::test::ScratchDir dir;
    const std::string out = dir.file("bounded.ts");
    // 2400 lines have to shrink to 2160, a factor of 0.9, and the width follows: 3840 becomes
    // 3456. The 61st frame has index 60 and is there to show the third key frame.
    TestPictureSrc source(3840, 2400, 61);
    cEncodingVideoH264Cfg h264;
    h264.setBitrate(5000);
    h264.setFramerate(30, 1);
    h264.setResolution(0, 0);
    h264.setMaxResolution(3840, 2160);

    const auto run = kel::test::runLaunchToEos(source.build() + " ! " + h264.build() + tsFileSink(out));
    // Fatal, because a file from a run that did not finish may be incomplete and the probe would
    // say nothing useful.
    ASSERT_TRUE(run.reachedEos) << run.error;

    const auto stream = onlyVideoStream(kel::test::ffprobe(out));
    EXPECT_EQ(stream.at("codec_name"), "h264");
    EXPECT_EQ(stream.at("width"), 3456);
    EXPECT_EQ(stream.at("height"), 2160);
    EXPECT_EQ(stream.at("r_frame_rate"), "30/1");
    EXPECT_EQ(keyFrames(out), (std::vector<int>{0, 30, 60}));
}

TEST(VideoStagesRun, H264WithAnExplicitSizeScalesWithoutTheBoundedScaler)
{
    kel::test::ScratchDir dir;
    const std::string out = dir.file("sized.ts");
    TestPictureSrc source(1920, 1080, 30);
    cEncodingVideoH264Cfg h264;
    // The source delivers 30 frames per second, so the stage has to convert the rate as well as
    // the size.
    h264.setFramerate(25, 1);
    h264.setResolution(1280, 720);
    const std::string fragment = h264.build();
    ASSERT_EQ(fragment.find("kelvideoscale"), std::string::npos);

    const auto run = kel::test::runLaunchToEos(source.build() + " ! " + fragment + tsFileSink(out));
    ASSERT_TRUE(run.reachedEos) << run.error;

    const auto stream = onlyVideoStream(kel::test::ffprobe(out));
    EXPECT_EQ(stream.at("codec_name"), "h264");
    EXPECT_EQ(stream.at("width"), 1280);
    EXPECT_EQ(stream.at("height"), 720);
    EXPECT_EQ(stream.at("r_frame_rate"), "25/1");
}

TEST(VideoStagesRun, JpegFragmentYieldsExactlyOneDecodablePicture)
{
    kel::test::ScratchDir dir;
    TestPictureSrc source(1280, 720, 10);
    // Only the bound is set; 1280 x 720 has the same shape, so it fits 640 x 360 exactly.
    cEncodingVideoJpegCfg jpeg;
    jpeg.setMaxResolution(640, 360);

    // One file per buffer: the number of files is the number of pictures.
    const auto run = kel::test::runLaunchToEos(source.build() + " ! " + jpeg.build() +
                                               " ! multifilesink location=" + dir.file("shot-%05d.jpg"));
    ASSERT_TRUE(run.reachedEos) << run.error;

    // A default-constructed directory_iterator is the end of the range.
    const std::vector<std::filesystem::directory_entry> files{std::filesystem::directory_iterator(dir.path()),
                                                              std::filesystem::directory_iterator()};
    ASSERT_EQ(files.size(), 1u);
    const std::string shot = files.front().path().string();
    // Kept in a variable because the stream below is a reference into it. Without -count_frames
    // ffprobe would not report nb_read_frames, which it writes as a string.
    const auto probe = kel::test::ffprobe(shot, {"-count_frames"});
    const auto& stream = onlyVideoStream(probe);
    EXPECT_EQ(stream.at("codec_name"), "mjpeg");
    EXPECT_EQ(stream.at("width"), 640);
    EXPECT_EQ(stream.at("height"), 360);
    EXPECT_EQ(stream.at("nb_read_frames"), "1");

    std::ifstream in(shot, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 4u);
    // A JPEG starts with the marker FF D8 and ends with FF D9, so both together show that the file
    // was not cut short.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
}

TEST(VideoStagesRun, JpegFromALiveSourceAlsoYieldsOnePicture)
{
    kel::test::ScratchDir dir;
    cEncodingVideoJpegCfg jpeg;
    // A live source produces its pictures in step with the clock instead of as fast as they are
    // taken. The text is written by hand here, so it needs its own videoconvert to get away from
    // v210.
    const auto run = kel::test::runLaunchToEos(
        "videotestsrc is-live=true num-buffers=10 ! capsfilter caps=video/x-raw,format=v210,width=640,height=360,"
        "framerate=30/1 ! videoconvert ! " +
        jpeg.build() + " ! multifilesink location=" + dir.file("live-%05d.jpg"));
    ASSERT_TRUE(run.reachedEos) << run.error;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              1);
}

TEST(VideoStagesRun, RawFragmentWithFlipPassesEveryPictureThrough)
{
    TestPictureSrc source(640, 480, 15);
    source.setFlipVertical(true);
    cEncodingVideoRawCfg raw;
    raw.setFramerate(30, 1);
    raw.setQueueBuffers(1);
    // fakesink discards the pictures; the check is that the end of the stream gets through the
    // flip and the raw stage.
    const auto run = kel::test::runLaunchToEos(source.build() + " ! " + raw.build() + " ! fakesink");
    EXPECT_TRUE(run.reachedEos) << run.error;
}

TEST(VideoStagesRun, EmptyStageLeavesALaunchTextThatDoesNotParse)
{
    TestPictureSrc source(640, 480, 5);
    cEncodingVideoH264Cfg h264;
    // No encoder is selected for this unit, so build() returns an empty string and two "!" follow
    // each other with no element between them. The failure therefore shows up at parsing, before
    // anything runs.
    h264.setProcessingUnit(3);
    const auto run = kel::test::runLaunchToEos(source.build() + " ! " + h264.build() + " ! fakesink");
    EXPECT_FALSE(run.parsed);
    EXPECT_FALSE(run.error.empty());
}
