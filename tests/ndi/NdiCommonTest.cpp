// What both NDI sources share: finding the sender, and runs that start and
// stop again (also under valgrind).
#include "ChildProcess.h"
#include "NdiTestSupport.h"
#include "Sanitizers.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kel::test::NdiPipeline;
using kel::test::packedFrame;
using kel::test::sampleBytes;
namespace ndi = kel::test::ndi;

class NdiSources : public kel::test::NdiTest {};

// A separate class because a value-parameterised test needs the parameter interface and cannot
// share a suite with the plain tests above. The parameter is the element's factory name.
class NdiSearch : public kel::test::NdiTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NdiSearch, NameMustMatchExactly)
{
    // Differs from the requested name in upper and lower case only, so a comparison that ignores
    // case would wrongly connect.
    ndi::addSender("Studio (camera 1)");
    NdiPipeline pipeline(std::string(GetParam()) +
                         " ndi-name=\"STUDIO (Camera 1)\" connect-timeout=0 ! fakesink");
    EXPECT_EQ(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    const auto error = pipeline.error();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "Requested NDI source [STUDIO (Camera 1)] not found");
}

// Runs the search test once for each of the two source elements.
INSTANTIATE_TEST_SUITE_P(Both, NdiSearch, ::testing::Values("pelndivideosrc", "pelndiaudiosrc"));

TEST_F(NdiSources, FinderOrReceiverThatCannotBeCreatedFailsStart)
{
    ndi::addSender("HOST (one)");
    struct Case {
        void (*fail)(bool);
        const char* error;
    };
    // Each case pairs the switch that makes one creation fail with the error the element must post
    // for it.
    for (const Case& c : {Case{ndi::setFinderCreationFails, "Impossible to create the NDI finder"},
                          Case{ndi::setReceiverCreationFails, "Impossible to create the NDI receiver"}}) {
        SCOPED_TRACE(c.error);
        c.fail(true);
        NdiPipeline pipeline("pelndiaudiosrc ndi-name=\"HOST (one)\" ! fakesink");
        EXPECT_EQ(pipeline.play(), GST_STATE_CHANGE_FAILURE);
        const auto error = pipeline.error();
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, c.error);
        // When the receiver fails, a finder has already been created and must have been released;
        // when the finder itself fails, the count was never raised.
        EXPECT_EQ(ndi::counters().liveFinders, 0) << "the finder is destroyed";
        // Switched off before the next case, since a finder that still failed would end the start
        // before a receiver is tried.
        c.fail(false);
    }
}

TEST_F(NdiSources, WithoutANameStartFailsWithoutElementError)
{
    NdiPipeline pipeline("pelndivideosrc ! fakesink");
    EXPECT_EQ(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    const auto error = pipeline.error(std::chrono::seconds(2));
    // Only the base class's own report of the failed start.
    ASSERT_TRUE(error.has_value());
    // The search is case-sensitive, so an element name containing "ndi" in lower case does not
    // count as a match.
    EXPECT_EQ(error->find("NDI"), std::string::npos) << *error;
}

TEST_F(NdiSources, LaterSenderOfTheSameNameIsUsed)
{
    const int earlier = ndi::addSender("HOST (twin)", "10.0.0.1:5961");
    const int later = ndi::addSender("HOST (twin)", "10.0.0.2:5961");
    // The seeds differ, so the picture that arrives shows which of the two senders was connected.
    const auto fromEarlier = packedFrame(NDIlib_FourCC_video_type_UYVY, 32, 16, 1);
    const auto fromLater = packedFrame(NDIlib_FourCC_video_type_UYVY, 32, 16, 2);
    for (int i = 0; i < 3; ++i) {
        ndi::queueVideo(earlier, fromEarlier);
        ndi::queueVideo(later, fromLater);
    }
    NdiPipeline pipeline(
        "pelndivideosrc ndi-name=\"HOST (twin)\" ! appsink name=sink sync=false max-buffers=2");
    ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
    auto sample = pipeline.pull();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sampleBytes(sample.get()), fromLater.data);
    // The address is checked as well as the picture, because the name is the same for both
    // senders.
    EXPECT_EQ(ndi::counters().sourceUrl, "10.0.0.2:5961");
}

// Stop and start again: a new run whose offsets start at 0 again, and every
// captured frame handed back (checked by the fixture).
void startStopStart()
{
    const int videoSender = ndi::addSender("HOST (video)");
    const int audioSender = ndi::addSender("HOST (audio)");
    // No link joins the first appsink to pelndiaudiosrc, so one pipeline holds two independent
    // branches that start and stop together. With max-buffers=2 each sink holds back its source
    // once two buffers are waiting.
    NdiPipeline pipeline(
        "pelndivideosrc ndi-name=\"HOST (video)\" timeout=200 ! appsink name=sink sync=false max-buffers=2 "
        "pelndiaudiosrc ndi-name=\"HOST (audio)\" timeout=200 ! appsink name=asink sync=false max-buffers=2");
    ASSERT_TRUE(pipeline.parsed());
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        // Frames are queued anew for each run. Those a run leaves uncaptured stay with the sender
        // and reach the next one, which is why offsets are checked below and not picture contents.
        for (int i = 0; i < 4; ++i)
            ndi::queueVideo(videoSender, packedFrame(NDIlib_FourCC_video_type_UYVY, 64, 32, unsigned(i)));
        for (int i = 0; i < 4; ++i)
            ndi::queueAudio(audioSender, kel::test::rampAudio(48000, 2, 1600, 1600 * i));
        ASSERT_NE(pipeline.play(), GST_STATE_CHANGE_FAILURE);
        for (int i = 0; i < 3; ++i) {
            auto sample = pipeline.pull();
            ASSERT_TRUE(sample);
            EXPECT_EQ(GST_BUFFER_OFFSET(gst_sample_get_buffer(sample.get())), guint64(i));
        }
        pipeline.stop();
        // Checked after each stop and before the next start: by then the receivers must be
        // destroyed and every captured frame freed, including any that were still waiting in a
        // sink.
        EXPECT_EQ(ndi::counters().liveReceivers, 0);
        EXPECT_EQ(ndi::counters().outstandingVideo, 0);
        EXPECT_EQ(ndi::counters().outstandingAudio, 0);
    }
}

// The valgrind test selects this test by its full name, so renaming it means changing the filter
// there too.
TEST_F(NdiSources, StartStopStart)
{
    startStopStart();
}

std::string selfPath()
{
    // On Linux this link leads to the running test program. If it cannot be read the result is an
    // empty string.
    gchar* path = g_file_read_link("/proc/self/exe", nullptr);
    std::string result = path ? path : "";
    g_free(path);
    return result;
}

// The valgrind reports (errors and definitely lost blocks) whose stack runs
// through the NDI sources or the test runtime. GStreamer's and GLib's own
// start-up leave a few blocks behind that are none of ours.
std::vector<std::string> reportsOfOurs(const std::string& log)
{
    std::vector<std::string> found;
    std::istringstream lines(log);
    std::string line, record;
    // Ends the current record, keeping it only if it describes a problem and names our code. The
    // record is cleared either way, so one report's text cannot count towards the next.
    auto flush = [&] {
        const bool problem = record.find("definitely lost") != std::string::npos ||
                             record.find("Invalid") != std::string::npos ||
                             record.find("uninitialised") != std::string::npos;
        const bool ours = record.find("pelndi") != std::string::npos ||
                          record.find("gst_ndi") != std::string::npos ||
                          record.find("ndiutil") != std::string::npos ||
                          record.find("TestNdiRuntime") != std::string::npos;
        if (problem && ours)
            found.push_back(record);
        record.clear();
    };
    while (std::getline(lines, line)) {
        // Valgrind starts its lines with the process id, as in "==123== Invalid read"; the first
        // "== " is at 5 and the text begins at 8. A line with no text after that, or without the
        // prefix, separates two records.
        const size_t text = line.find("== ");
        if (text == std::string::npos || line.find_first_not_of(' ', text + 3) == std::string::npos)
            flush();
        else
            record += line + "\n";
    }
    // The log may end without a separating line, so the last record is closed here.
    flush();
    return found;
}

// The same runs in a child process under valgrind: no invalid access, and
// nothing of ours lost.
TEST_F(NdiSources, StartStopStartUnderValgrind)
{
    KEL_SKIP_UNDER_SANITIZER();
    // The variable is set for the child below and keeps it from starting valgrind again.
    if (g_getenv("KEL_NDI_UNDER_VALGRIND"))
        GTEST_SKIP() << "already the child";
    kel::test::ScratchDir dir;
    const std::string log = dir.file("valgrind.log");
    kel::test::ChildProcess child({"/usr/bin/env", "KEL_NDI_UNDER_VALGRIND=1", "valgrind",
                                   "--leak-check=full", "--show-leak-kinds=definite",
                                   "--log-file=" + log, selfPath(),
                                   "--gtest_filter=NdiSources.StartStopStart"},
                                  dir.file("child.out"), dir.file("child.err"));
    // Empty when the child has not finished within four minutes.
    const auto exit = child.wait(std::chrono::seconds(240));
    ASSERT_TRUE(exit.has_value()) << "child under valgrind did not finish";
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    std::ifstream out(dir.file("child.out"));
    std::stringstream printed;
    printed << out.rdbuf();
    // Without an error exit code option valgrind passes on the program's own status, so 0 says
    // that the test passed and nothing about memory errors. Those have to be read from the log.
    EXPECT_EQ(*exit, 0) << printed.str();
    // A filter that matches no test also exits with 0, so the output must show that one test
    // really ran.
    EXPECT_NE(printed.str().find("[  PASSED  ] 1 test"), std::string::npos) << printed.str();
    // This line shows that valgrind finished its log; a missing or cut-off log would otherwise
    // look like one without reports.
    EXPECT_NE(text.str().find("ERROR SUMMARY"), std::string::npos) << text.str();
    for (const std::string& report : reportsOfOurs(text.str()))
        ADD_FAILURE() << report;
}

} // namespace
