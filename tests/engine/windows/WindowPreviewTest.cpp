// Window previews as the plug-in's chooser takes them: JPEG pictures of
// real windows, decoded by ffmpeg.
#include "Capture/cWindowPreview.h"

#include "Pipeline/cAutoAppCaptureAndAppStreamingPipeline.h"
#include "System/EngineLog.h"

#include "FfProbe.h"
#include "WindowTestSupport.h"

#include <glib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

using namespace zolv::kel;
using kel::test::TestWindow;

namespace {

// All zeros stand for a picture that ffprobe did not take for a JPEG, so a failed decode shows up
// in the callers' size, frame and colour checks.
struct cDecoded {
    int width = 0;
    int height = 0;
    int frames = 0;
    // Packed as 0xRRGGBB. It stays 0, which reads as black, unless ffmpeg gave exactly one pixel.
    unsigned long rgb = 0; // the picture's mean colour
};

// Writes the Base64 JPEG to a file and has ffprobe and ffmpeg decode it.
cDecoded decodePreview(const std::string& base64)
{
    // The decoded buffer belongs to the caller and is freed once it is on disk.
    gsize length = 0;
    guchar* bytes = g_base64_decode(base64.c_str(), &length);
    kel::test::ScratchDir dir;
    const std::string file = dir.file("preview.jpg");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before ffprobe opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(length));
    g_free(bytes);

    cDecoded decoded;
    const auto video = kel::test::firstStream(kel::test::ffprobe(file), "video");
    // ffprobe lists a still JPEG as a video stream of codec mjpeg; another image format ends here
    // with the zeros.
    if (!video || (*video)["codec_name"] != "mjpeg")
        return decoded;
    decoded.width = (*video)["width"];
    decoded.height = (*video)["height"];
    decoded.frames = static_cast<int>(kel::test::countVideoFrames(file));
    // Scaling to 1x1 boils the whole picture down to one pixel, and raw rgb24 writes it as three
    // bytes in the order red, green, blue.
    const std::string pixel = kel::test::runAndCapture({"ffmpeg", "-v", "error", "-i", file, "-vf", "scale=1:1",
        "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    // Each byte goes through unsigned char first: where char is signed, 0xd0 would otherwise widen
    // to a negative number and spill ones over the other channels.
    if (pixel.size() == 3)
        decoded.rgb = (static_cast<unsigned long>(static_cast<unsigned char>(pixel[0])) << 16) |
                      (static_cast<unsigned long>(static_cast<unsigned char>(pixel[1])) << 8) |
                      static_cast<unsigned char>(pixel[2]);
    return decoded;
}

// Compares channel by channel with room for 24 steps, since JPEG compression and colour conversion
// shift values a little. 0xd02020 against 0xc82828 differs by 8 in each channel and passes;
// against 0x2040d0 the red alone differs by 176 and fails.
bool closeColour(unsigned long a, unsigned long b)
{
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > 24)
            return false;
    return true;
}

// Adds nothing to its base; it gives these tests a suite name and the skip when no display is
// there.
class WindowPreview : public kel::test::WindowTest {};

TEST_F(WindowPreview, EveryWindowOfTheProcessGetsAJpegOfItsOwnPictureAndAspect)
{
    struct Shape {
        int w, h;
        unsigned long rgb;
    };
    // Wide, square and tall, each with a different strongest channel, so a stretched picture or
    // one swapped between windows cannot pass.
    const Shape shapes[] = {{640, 360, 0xd02020}, {300, 300, 0x20b040}, {240, 480, 0x2040d0}};
    std::vector<std::unique_ptr<TestWindow>> windows;
    int x = 0;
    for (const auto& shape : shapes) {
        windows.push_back(openWindow("kel preview " + std::to_string(shape.w) + "x" + std::to_string(shape.h),
            shape.w, shape.h, shape.rgb, x, 0));
        // Places the windows side by side at x 0, 650 and 960, so none covers another.
        x += shape.w + 10;
    }

    const auto map = getWindowListWithPreviews(windowsOfThisProcess, "", true, true, true);
    ASSERT_TRUE(map);
    // The sizes must match exactly, so a window left open by an earlier test of this process would
    // fail here.
    ASSERT_EQ(map->size(), windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto found = map->find(windows[i]->id());
        ASSERT_NE(found, map->end()) << i;
        cWindowPreview preview = found->second;
        EXPECT_EQ(preview.getWindowId(), windows[i]->id());
        // With false a getter answers what the object already holds; with true it reads the window
        // again first.
        EXPECT_EQ(preview.getTitle(false),
            "kel preview " + std::to_string(shapes[i].w) + "x" + std::to_string(shapes[i].h));
        // This is the name of the test executable, so renaming that breaks the check.
        EXPECT_EQ(preview.getProcessName(false), "engine_tests");
        EXPECT_EQ(preview.getSize(false), (cWindowSize{shapes[i].w, shapes[i].h}));
        const std::string text = preview.getPreview(false);
        ASSERT_FALSE(text.empty()) << i;
        const cDecoded picture = decodePreview(text);
        EXPECT_EQ(picture.frames, 1);
        // The picture keeps the window's own size.
        EXPECT_EQ(picture.width, shapes[i].w);
        EXPECT_EQ(picture.height, shapes[i].h);
        EXPECT_TRUE(closeColour(picture.rgb, shapes[i].rgb)) << std::hex << picture.rgb << " for " << shapes[i].rgb;
        gsize length = 0;
        // Decoded only for its length: the preview size counts JPEG bytes, not Base64 characters.
        // 300 bytes, for example, make 400 characters.
        g_free(g_base64_decode(text.c_str(), &length));
        EXPECT_EQ(preview.getPreviewSize(false), length);
    }
}

TEST_F(WindowPreview, ACoveredWindowShowsItsOwnPixels)
{
    const auto covered = openWindow("kel covered", 400, 300, 0xd02020, 50, 50);
    // Same place and size as the first window and opened after it, so it hides that one
    // completely. A picture cut from the screen would come out blue for both.
    const auto cover = openWindow("kel cover", 400, 300, 0x2040d0, 50, 50);
    for (const auto* window : {covered.get(), cover.get()}) {
        const cDecoded picture = decodePreview(makeWindowPreview(window->id(), false, 0).getPreview(false));
        const unsigned long expected = window == covered.get() ? 0xd02020 : 0x2040d0;
        EXPECT_TRUE(closeColour(picture.rgb, expected)) << std::hex << picture.rgb << " for " << expected;
    }
}

TEST_F(WindowPreview, AWindowThatIsNotThereHasAnEmptyPreview)
{
    auto window = openWindow("kel preview gone", 320, 240, 0xd02020);
    // The id is read before the window goes. The TestWindow object stays alive to the end of the
    // test, so its connection stays open and the id is not handed to another window.
    const int64_t gone = window->id();
    window->destroy();
    {
        // A preview's capture shows in the engine's log.
        const auto shown = openWindow("kel preview shown", 320, 240, 0xd02020);
        // The counterpart to the loop below: it proves that a capture does write the launch line,
        // without which the loop's search for no such line would pass for the wrong reason.
        std::stringstream log;
        setEngineLogDestination(log.rdbuf());
        makeWindowPreview(shown->id(), false, 0);
        // The engine was given a pointer to this local stream's buffer, so the destination is
        // reset before the stream goes out of scope.
        setEngineLogDestination(nullptr);
        EXPECT_NE(log.str().find("launch: kelwindowsrc xid=" + std::to_string(shown->id())), std::string::npos)
            << log.str();
    }
    // A destroyed window, no window, a negative id, and 1 << 40, which is beyond the 32 bits of an
    // X id and would turn into 0 if cut down to them.
    for (int64_t id : {gone, int64_t{0}, int64_t{-1}, int64_t{1} << 40}) {
        // Known to be no capturable window, it is not asked for a picture.
        std::stringstream log;
        setEngineLogDestination(log.rdbuf());
        cWindowPreview preview = makeWindowPreview(id, true, 0);
        setEngineLogDestination(nullptr);
        EXPECT_EQ(log.str().find("launch:"), std::string::npos) << id << ": " << log.str();
        EXPECT_EQ(preview.getPreview(false), "") << id;
        EXPECT_EQ(preview.getPreviewSize(false), 0u) << id;
        EXPECT_EQ(preview.getTitle(false), "") << id;
        EXPECT_EQ(preview.getSize(false), (cWindowSize{0, 0})) << id;
        EXPECT_EQ(preview.getProcessName(false), "unknown") << id;
        EXPECT_FALSE(preview.capturePreview()) << id;
    }
    // Built anyway, the capture element gives no picture either (the
    // whole desktop would be none of the window's).
    const auto pipeline = makeWindowPreviewPipeline(gone, 0);
    uint64_t bytes = 0;
    EXPECT_EQ(pipeline->getSnapshot(bytes, true), "");
    EXPECT_EQ(bytes, 0u);
}

TEST_F(WindowPreview, APreviewOfOneWindowAndItsTitle)
{
    const auto window = openWindow("kel single preview", 400, 200, 0x20b040);
    cWindowPreview titled = makeWindowPreview(window->id(), true, 0);
    EXPECT_EQ(titled.getTitle(false), "kel single preview");
    EXPECT_EQ(decodePreview(titled.getPreview(false)).width, 400);
    cWindowPreview untitled = makeWindowPreview(window->id(), false, 0);
    // A title that was not asked for stays empty until a getter is told to refresh.
    EXPECT_EQ(untitled.getTitle(false), "");
    EXPECT_EQ(untitled.getTitle(true), "kel single preview");
    // Each capture builds and releases a pipeline of its own.
    EXPECT_TRUE(untitled.capturePreview());
    EXPECT_TRUE(untitled.capturePreview());
    EXPECT_EQ(decodePreview(untitled.getPreview(false)).frames, 1);
}

TEST_F(WindowPreview, WithoutCaptureThePreviewIsTakenOnlyOnRefresh)
{
    const auto window = openWindow("kel lazy preview", 320, 240, 0x2040d0);
    // Without a given title the constructor reads the window's own; the false leaves the picture
    // untaken.
    cWindowPreview preview(window->id(), std::nullopt, false, 0);
    EXPECT_EQ(preview.getTitle(false), "kel lazy preview");
    EXPECT_EQ(preview.getPreview(false), "");
    EXPECT_EQ(preview.getPreviewSize(false), 0u);
    // The refresh stores what it captures, which is why the size below is above zero without a
    // refresh of its own.
    EXPECT_NE(preview.getPreview(true), "");
    EXPECT_GT(preview.getPreviewSize(false), 0u);

    const cWindowPreview copy = preview;
    // A getter may refresh the object and so needs one that is not const. Copying twice also shows
    // that picture and size travel with a copy.
    cWindowPreview copied = copy;
    EXPECT_EQ(copied.getPreview(false), preview.getPreview(false));
    EXPECT_EQ(copied.getPreviewSize(false), preview.getPreviewSize(false));
}

TEST_F(WindowPreview, WithoutCaptureEveryListedWindowIsInTheMap)
{
    const auto a = openWindow("kel uncaptured a", 320, 240, 0xd02020);
    const auto b = openWindow("kel uncaptured b", 320, 240, 0xd02020);
    // An entry that was never captured has an empty picture but did not fail, so asking to exclude
    // failures must not drop it.
    for (bool exclude : {false, true}) {
        const auto map = getWindowListWithPreviews(windowsOfThisProcess, "kel uncaptured", false, false, exclude);
        ASSERT_EQ(map->size(), 2u);
        for (const auto& [id, preview] : *map) {
            cWindowPreview entry = preview;
            EXPECT_EQ(entry.getPreview(false), "");
            EXPECT_EQ(entry.getPreviewSize(false), 0u);
            // rfind from position 0 tries only the start of the text, so 0 means the title begins
            // with the prefix and npos that it does not.
            EXPECT_EQ(entry.getTitle(false).rfind("kel uncaptured ", 0), 0u); // read for the filter
        }
    }
}

TEST_F(WindowPreview, AProcessWithoutWindowsGivesAnEmptyMap)
{
    // The test runner has no window.
    const auto map = getWindowListWithPreviews(static_cast<uint32_t>(getppid()), "", true, true, true);
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->empty());
}

TEST_F(WindowPreview, AFailedPictureIsKeptOrLeftOutAsAsked)
{
    const auto window = openWindow("kel kept preview", 320, 240, 0xd02020);
    auto gone = openWindow("kel failed preview", 320, 240, 0xd02020);
    const int64_t goneId = gone->id();
    gone->destroy();
    // Written by hand so that it can name a window already destroyed, as when a window closes
    // between listing and capture.
    const cWindowList list{{window->id(), "kept"}, {goneId, "failed"}};
    const detail::cWorkerStart start = [](std::function<void()> work) { return std::thread(std::move(work)); };

    const auto kept = detail::collectWindowPreviews(list, true, 0, false, std::chrono::milliseconds(0), start);
    ASSERT_EQ(kept->size(), 2u);
    cWindowPreview failed = kept->at(goneId);
    EXPECT_EQ(failed.getPreview(false), "");
    EXPECT_EQ(failed.getTitle(false), "failed"); // the listed title, not read again
    EXPECT_NE(cWindowPreview(kept->at(window->id())).getPreview(false), "");

    // The same list with the exclude flag set: the window without a picture now has no entry at
    // all.
    const auto excluded = detail::collectWindowPreviews(list, true, 0, true, std::chrono::milliseconds(0), start);
    ASSERT_EQ(excluded->size(), 1u);
    EXPECT_EQ(excluded->count(window->id()), 1u);
}

TEST_F(WindowPreview, AWorkerThatCannotStartLeavesOnlyItsWindowOut)
{
    const auto first = openWindow("kel worker 1", 320, 240, 0xd02020);
    const auto second = openWindow("kel worker 2", 320, 240, 0xd02020);
    const auto third = openWindow("kel worker 3", 320, 240, 0xd02020);
    const cWindowList list{{first->id(), "1"}, {second->id(), "2"}, {third->id(), "3"}};
    int started = 0;
    // Stands in for a system out of threads: the second call throws the error std::thread itself
    // throws then, while the first and third start real workers.
    const detail::cWorkerStart failSecond = [&](std::function<void()> work) {
        if (++started == 2)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(work));
    };
    std::shared_ptr<cWindowPreviewMap> map;
    // The first worker may still be running when the second fails to start. Destroying a
    // std::thread that was not joined ends the process, so the collector has to join it on this
    // path too.
    EXPECT_NO_THROW(map = detail::collectWindowPreviews(list, true, 0, false, std::chrono::milliseconds(0), failSecond));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 2u);
    EXPECT_EQ(map->count(first->id()), 1u);
    EXPECT_EQ(map->count(second->id()), 0u);
    EXPECT_EQ(map->count(third->id()), 1u);
    // The failed attempt counts as well: 3 shows that the collector went on to the third window
    // after the failure.
    EXPECT_EQ(started, 3);

    started = 0;
    // An empty list gives an empty map, not a null one, and starts no worker.
    EXPECT_TRUE(detail::collectWindowPreviews({}, true, 0, false, std::chrono::milliseconds(100), failSecond)->empty());
    EXPECT_EQ(started, 0);
}

// A plain test without the window fixture, so it also runs where there is no display.
TEST(cWindowPreview, ThePreviewPipelineIsNamedAfterTheWindow)
{
    EXPECT_EQ(makeWindowPreviewPipeline(1234, 0)->getName(), "windowpreview-1234");
    // The id is printed as a signed decimal after "windowpreview-", hence the two hyphens for -1.
    EXPECT_EQ(makeWindowPreviewPipeline(-1, 2)->getName(), "windowpreview--1");
}

} // namespace
