/*
 * Exercises the pipeline runner with small launch texts: its start and stop, the thread that reads
 * the bus, the keepalive, and the draining before NULL. cLaunchTextPipeline supplies the element
 * and records keepalive times and runs. The usual path is build(), start(), waiting for a status
 * or for the thread to end, then stop(). The bus decides how a run ends: end of stream keeps the
 * status, an error changes it. The tests also pin down which calls keep the element for another
 * start and which release it.
 */
#include "CaseText.h"
#include "FfProbe.h"
#include "LaunchTextPipeline.h"
#include "ScratchDir.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <ostream>
#include <thread>

namespace zolv::kel::test {
namespace {

// In microseconds, the unit of g_get_monotonic_time().
constexpr gint64 secondUs = 1'000'000;

// Needs a built pipeline. The bus comes with a new reference, which the returned pointer owns.
cGstPtr<GstBus> busOf(const cLaunchTextPipeline& pipeline)
{
    return cGstPtr<GstBus>(gst_element_get_bus(pipeline.element().get()));
}

// Runs on the posting thread, before a message is queued. A dropped error therefore never reaches
// the loop, while other messages pass as usual.
GstBusSyncReply dropErrors(GstBus*, GstMessage* message, gpointer)
{
    return GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? GST_BUS_DROP : GST_BUS_PASS;
}

TEST(cPipeline, KeepaliveRunsOnceASecondOnThePipelineThread)
{
    cLaunchTextPipeline pipeline("videotestsrc is-live=true ! fakesink sync=true");
    std::atomic<bool> onCallerThread{false};
    const auto caller = std::this_thread::get_id();
    // Runs on the pipeline thread, hence the atomic. Once true it stays true, so a single call on
    // the wrong thread is enough to fail the test.
    pipeline.onKeepalive = [&](size_t) { onCallerThread = onCallerThread || std::this_thread::get_id() == caller; };
    ASSERT_TRUE(pipeline.build());
    // Taken before the start and so no later than PLAYING, which makes before plus k seconds a
    // true lower limit for the k-th call, however slow the start is.
    const gint64 before = g_get_monotonic_time();
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return pipeline.keepaliveTimes().size() >= 3; }));
    EXPECT_EQ(pipeline.getStatusName(), "Running");
    // Stopped before the times are read, so no call can be added during the checks.
    pipeline.stop();

    const auto times = pipeline.keepaliveTimes();
    EXPECT_FALSE(onCallerThread);
    // Never early: the k-th call waits for the k-th second after PLAYING.
    for (size_t k = 0; k < times.size(); ++k)
        EXPECT_GE(times[k], before + gint64(k + 1) * secondUs) << "call " << k + 1;
    // Without bus traffic nothing wakes the loop between deadlines.
    for (size_t k = 1; k < times.size(); ++k)
        EXPECT_GT(times[k] - times[k - 1], secondUs / 2) << "call " << k + 1;
}

TEST(cPipeline, BlockingKeepaliveIsCaughtUpThenStaysOnItsGrid)
{
    cLaunchTextPipeline pipeline("videotestsrc is-live=true ! fakesink sync=true");
    // Worked through with PLAYING at 0 s: the first call is due at 1 s and blocks until 4.3 s, so
    // the deadlines at 2, 3 and 4 s are missed. Calls 2 to 4 follow directly after the block, and
    // calls 5, 6 and 7 come at 5, 6 and 7 s again.
    pipeline.onKeepalive = [](size_t call) {
        if (call == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(3300));
    };
    ASSERT_TRUE(pipeline.build());
    const gint64 before = g_get_monotonic_time();
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return pipeline.keepaliveTimes().size() >= 7; }));
    pipeline.stop();

    const auto t = pipeline.keepaliveTimes();
    // Every call stays on the grid of the first deadline: never early.
    for (size_t k = 0; k < t.size(); ++k)
        EXPECT_GE(t[k], before + gint64(k + 1) * secondUs) << "call " << k + 1;
    // The deadlines missed during the block are caught up once the next bus
    // wait ends, one call per pass in immediate succession...
    EXPECT_GE(t[1], t[0] + 3'300'000);
    // Calls 2 to 4 are the ones caught up, so they lie close together instead of a second apart.
    EXPECT_LT(t[3] - t[1], secondUs / 2);
    // ...and the last call waits for its own second again.
    EXPECT_GT(t[6] - t[5], secondUs / 2);
}

// Three buffers and then the end. The thread finishes by itself, but it neither takes the element
// down nor resets the status, so "Running" here does not mean that the loop still runs;
// isRunning() answers that.
TEST(cPipeline, EndOfStreamEndsTheLoopAndKeepsTheStatus)
{
    cLaunchTextPipeline pipeline("videotestsrc num-buffers=3 ! fakesink");
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    EXPECT_EQ(pipeline.getStatusName(), "Running");
    EXPECT_EQ(pipeline.isPlaying(), 1);
    EXPECT_TRUE(pipeline.stop());
}

TEST(cPipeline, BusErrorEndsTheLoopWithStatusError)
{
    // identity lets a few buffers through and then posts an error, so the pipeline fails while
    // streaming and not during its start.
    cLaunchTextPipeline pipeline("videotestsrc ! identity error-after=3 ! fakesink");
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    EXPECT_EQ(pipeline.getStatus(), cPipeline::statusError);
    EXPECT_EQ(pipeline.getStatusName(), "Error");
    EXPECT_TRUE(pipeline.stop());
}

TEST(cPipeline, StopFromTheCallerEndsTheLoopAndKeepsTheElement)
{
    cLaunchTextPipeline pipeline("videotestsrc is-live=true ! fakesink sync=true");
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return pipeline.getStatus() == cPipeline::statusRunning; }));
    EXPECT_TRUE(pipeline.stop());
    EXPECT_FALSE(pipeline.isRunning());
    // stop() takes the element to NULL but keeps it, which is what makes the second start below
    // possible without a build.
    ASSERT_TRUE(pipeline.element());
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline.element().get(), &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);

    // Runs again without a new build.
    ASSERT_TRUE(pipeline.start());
    EXPECT_TRUE(waitUntil([&] { return pipeline.getStatus() == cPipeline::statusRunning; }));
    EXPECT_TRUE(pipeline.stop());
}

struct cStartFailureCase {
    const char* name;
    const char* launchText;
    bool dropErrors;      // hide the element's own error from the bus
    const char* preposted; // an error already waiting on the bus
    // One message stands for the failed state change, and a second follows when an error is found
    // on the bus.
    const char* expectedOutput;
    int32_t expectedCode;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const cStartFailureCase& c, std::ostream* os)
{
    *os << ::kel::test::quoted(c.launchText);
}

class cPipelineStartFailure : public ::testing::TestWithParam<cStartFailureCase> {};

TEST_P(cPipelineStartFailure, ReportsStatusCodeAndOutput)
{
    const auto& c = GetParam();
    cLaunchTextPipeline pipeline(c.launchText);
    ASSERT_TRUE(pipeline.build());
    // The bus belongs to the element, so this has to come after build(). The message takes a copy
    // of the error, so the local one may be freed right away.
    if (c.preposted) {
        auto element = pipeline.element();
        cGstPtr<GError> error(g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS, c.preposted));
        gst_bus_post(busOf(pipeline).get(),
            gst_message_new_error(GST_OBJECT(element.get()), error.get(), nullptr));
    }
    // Installed after the prepared error was posted. That one is already in the queue and stays
    // there; just the element's own errors from the failing start are dropped.
    if (c.dropErrors)
        gst_bus_set_sync_handler(busOf(pipeline).get(), dropErrors, nullptr, nullptr);

    // A caller reading the element while the thread fails to start must not
    // see it freed underneath.
    std::atomic<bool> reading{true};
    // No name is set, so getName() has to ask the element, over and over, while the pipeline
    // thread releases it.
    std::thread reader([&] {
        while (reading)
            (void)pipeline.getName();
    });

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(pipeline.start());
    const bool ended = waitUntil([&] { return !pipeline.isRunning(); });
    const std::string output = ::testing::internal::GetCapturedStdout();
    reading = false;
    reader.join();

    // Checked after stdout is given back and the reader is joined. A fatal assertion returns at
    // once, and leaving with a joinable thread would end the process.
    ASSERT_TRUE(ended);
    EXPECT_EQ(output, c.expectedOutput);
    EXPECT_EQ(pipeline.getStatus(), cPipeline::statusError);
    EXPECT_EQ(pipeline.getStatusName(), "Error");
    EXPECT_EQ(pipeline.getStatusCode(), c.expectedCode);
    EXPECT_FALSE(pipeline.element()); // released on the pipeline thread
    EXPECT_EQ(pipeline.getName(), "null");
    EXPECT_TRUE(pipeline.stop());
}

// The first row fails with an error of its own on the bus, hence two messages. The second hides
// that error, so one remains. The last two fail in the same way as the second and differ in the
// waiting error alone, so it is the text of that error that turns the general start failure into
// the capture index code.
INSTANTIATE_TEST_SUITE_P(Cases, cPipelineStartFailure,
    ::testing::Values(
        cStartFailureCase{"ErrorOnTheBus", "filesrc location=/nonexistent/kel ! fakesink", false, nullptr,
            "An error occurred!An error occurred!", cPipeline::codeStartFailed},
        cStartFailureCase{"NoErrorOnTheBus", "fakesrc ! fakesink state-error=ready-to-paused", true, nullptr,
            "An error occurred!", cPipeline::codeStartFailed},
        cStartFailureCase{"InvalidCaptureIndex", "fakesrc ! fakesink state-error=ready-to-paused", true,
            "Invalid screen capture device index 7", "An error occurred!An error occurred!",
            cPipeline::codeInvalidCaptureIndex},
        cStartFailureCase{"InvalidMonitorIndex", "fakesrc ! fakesink state-error=ready-to-paused", true,
            "Failed to prepare capture object with given configuration, monitor-index: 3",
            "An error occurred!An error occurred!", cPipeline::codeInvalidCaptureIndex}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// stop() is allowed at any time: before a build, after it, and twice in a row. With no thread to
// end it reports success and keeps both the status and the element.
TEST(cPipeline, StopWithoutAThreadChangesNothing)
{
    cLaunchTextPipeline pipeline("fakesrc ! fakesink");
    EXPECT_TRUE(pipeline.stop());
    ASSERT_TRUE(pipeline.build());
    EXPECT_TRUE(pipeline.stop());
    EXPECT_TRUE(pipeline.stop());
    EXPECT_EQ(pipeline.getStatusName(), "Not started");
    EXPECT_TRUE(pipeline.element());
}

// A name given by setName() wins over the element's own, and without either the text "null" is
// returned, not an empty one.
TEST(cPipeline, NameIsExplicitOrTheElementsOrNull)
{
    cLaunchTextPipeline pipeline("fakesrc ! fakesink");
    EXPECT_EQ(pipeline.getName(), "null");
    ASSERT_TRUE(pipeline.build());
    cGstPtr<gchar> elementName(gst_object_get_name(GST_OBJECT(pipeline.element().get())));
    EXPECT_EQ(pipeline.getName(), elementName.get());
    pipeline.setName("preview-42");
    EXPECT_EQ(pipeline.getName(), "preview-42");
}

TEST(cPipeline, SecondStartWhileRunningStartsNoThread)
{
    cLaunchTextPipeline pipeline("videotestsrc is-live=true ! fakesink sync=true");
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    // Waits until the first thread is really inside run(), so the count below cannot miss it.
    ASSERT_TRUE(waitUntil([&] { return pipeline.runCalls() == 1; }));
    // A start on a running pipeline counts as success but changes nothing; the run count after the
    // stop shows that no second thread came in.
    EXPECT_TRUE(pipeline.start());
    EXPECT_TRUE(pipeline.stop());
    EXPECT_EQ(pipeline.runCalls(), 1);
}

// The bus also carries state changes of the elements inside the pipeline. Only those of the
// pipeline element itself may move the status, or a sink going to READY would look like the end of
// the whole run.
TEST(cPipeline, ChildStateChangeLeavesStatusAlone)
{
    cLaunchTextPipeline pipeline("videotestsrc is-live=true ! fakesink name=sink sync=true");
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return pipeline.getStatus() == cPipeline::statusRunning; }));

    auto element = pipeline.element();
    cGstPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(element.get()), "sink"));
    // A made-up message: the sink stays in PLAYING and merely claims to have left it.
    gst_element_post_message(sink.get(),
        gst_message_new_state_changed(GST_OBJECT(sink.get()), GST_STATE_PLAYING, GST_STATE_READY,
            GST_STATE_VOID_PENDING));
    // Bus messages are handled in order: once the loop has seen this end of
    // stream, it has seen the child's state change too.
    gst_bus_post(busOf(pipeline).get(), gst_message_new_eos(GST_OBJECT(element.get())));
    ASSERT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    EXPECT_EQ(pipeline.getStatus(), cPipeline::statusRunning);
    EXPECT_EQ(pipeline.isPlaying(), 1);
    EXPECT_EQ(pipeline.isTerminated(), 0);
    pipeline.stop();
}

// restart() gives up the element and starts a thread again. That thread finds nothing to play and
// ends at once, which explains two runs, the reset status and the empty element. A new build() is
// needed before the pipeline can play again.
TEST(cPipeline, RestartReleasesTheElementAndItsThreadEndsAtOnce)
{
    cLaunchTextPipeline pipeline("videotestsrc is-live=true ! fakesink sync=true");
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return pipeline.getStatus() == cPipeline::statusRunning; }));
    EXPECT_TRUE(pipeline.restart());
    EXPECT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    EXPECT_FALSE(pipeline.element());
    EXPECT_EQ(pipeline.getStatusName(), "Not started");
    EXPECT_EQ(pipeline.runCalls(), 2);
}

// play() works on the calling thread, so the failure is its return value. fakesink is told to
// refuse the step from READY to PAUSED, and the element is released just as after a failed
// start().
TEST(cPipeline, PlayThatFailsReleasesTheElement)
{
    cLaunchTextPipeline pipeline("fakesrc ! fakesink state-error=ready-to-paused");
    ASSERT_TRUE(pipeline.build());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(pipeline.play());
    // One message, for the failed state change alone.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "An error occurred!");
    EXPECT_FALSE(pipeline.element());
    EXPECT_FALSE(pipeline.isRunning());
    ::testing::internal::CaptureStdout();
    // The element is gone after the failed play(), so replay() fails too and reports it in the
    // same way.
    EXPECT_FALSE(pipeline.replay()); // nothing left to play
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "An error occurred!");
}

TEST(cPipeline, ReplayBringsTheElementBackAndClearsSourceEnded)
{
    cLaunchTextPipeline pipeline("videotestsrc is-live=true ! fakesink sync=true");
    ASSERT_TRUE(pipeline.build());
    // Sets the flag by hand, so that its being cleared below is the work of replay().
    pipeline.markSourceEnded();
    // No start() comes before this: replay() brings a freshly built element up by itself.
    EXPECT_TRUE(pipeline.replay());
    EXPECT_TRUE(pipeline.isRunning());
    EXPECT_FALSE(pipeline.hasSourceEnded());
    // halt() returns false although the pipeline is down afterwards, so the result must not be
    // read as a failure.
    EXPECT_FALSE(pipeline.halt());
    EXPECT_FALSE(pipeline.isRunning());
}

struct cDrainCase {
    const char* name;
    const char* source; // named "src" when the test feeds it
    // Whether the test pushes the pictures itself, from a thread of its own, until the source has
    // refused one.
    bool fed;
    bool window = false; // the source captures a test window (its id follows)
};

void PrintTo(const cDrainCase& c, std::ostream* os)
{
    *os << c.name;
}

class cPipelineDrain : public ::testing::TestWithParam<cDrainCase> {};

// A stop sends end-of-stream in at the sources and waits for it to come out
// before NULL: the MP4 muxer writes its index only at the end, so the file
// reads back only when the end reached it. An application source refuses
// what is pushed after the end.
TEST_P(cPipelineDrain, StopLetsTheEndReachTheOutput)
{
    const cDrainCase c = GetParam();
    ::kel::test::ScratchDir dir;
    const std::string file = dir.file("out.mp4");
    // Declared outside the branch and before the pipeline, so that the captured window exists
    // until the pipeline is gone.
    std::optional<::kel::test::TestWindow> window;
    std::string launchSource = c.source;
    if (c.window) {
        ::kel::test::TestWindow::Options options;
        options.title = "drained capture";
        window.emplace(options);
        // The id is simply added at the end, so the source text of a window case must finish with
        // its "xid=".
        launchSource += std::to_string(window->id());
    }
    cLaunchTextPipeline pipeline(launchSource +
                                 " ! videoconvert ! videoscale ! video/x-raw,width=320,height=180 ! x264enc "
                                 "tune=zerolatency speed-preset=ultrafast ! mp4mux ! filesink location=" + file);
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    std::atomic<bool> feeding{c.fed};
    std::atomic<int> refused{0};
    std::thread feeder;
    if (c.fed) {
        feeder = std::thread([&] {
            // The thread keeps its own reference to the source, so it can go on pushing while the
            // pipeline is being stopped.
            const cGstPtr<GstElement> source(gst_bin_get_by_name(GST_BIN(pipeline.element().get()), "src"));
            for (uint64_t i = 0; feeding; ++i) {
                // I420 has a full luma plane and two chroma planes of a quarter each: 57,600 + 2 ×
                // 14,400 = 86,400 bytes, which is 320 × 180 × 3 / 2.
                const cGstPtr<GstBuffer> frame(gst_buffer_new_allocate(nullptr, 320 * 180 * 3 / 2, nullptr));
                // The fill value wraps after 256 frames; it just makes neighbouring pictures
                // differ.
                gst_buffer_memset(frame.get(), 0, static_cast<guint8>(i), 320 * 180 * 3 / 2);
                GST_BUFFER_PTS(frame.get()) = i * GST_SECOND / 30;
                GST_BUFFER_DURATION(frame.get()) = GST_SECOND / 30;
                GstFlowReturn flow = GST_FLOW_OK;
                // Unlike gst_app_src_push_buffer(), the signal does not take over the buffer, so
                // the local pointer still has to release it.
                g_signal_emit_by_name(source.get(), "push-buffer", frame.get(), &flow);
                if (flow != GST_FLOW_OK)
                    ++refused;
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
        });
    }
    // The stop drains only a playing pipeline, so PLAYING has to be reached first.
    ASSERT_TRUE(waitUntil([&] { return pipeline.isPlaying() == 1; }));
    std::this_thread::sleep_for(std::chrono::seconds(1)); // a second of pictures
    EXPECT_TRUE(pipeline.stop());
    if (c.fed) {
        // The feeder is deliberately still running after the stop. It is told to finish once a
        // push has been refused, which shows that the source had taken the end.
        EXPECT_TRUE(waitUntil([&] { return refused > 0; }));
        feeding = false;
        feeder.join();
    }
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline.element().get(), &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
    const auto video = ::kel::test::firstStream(::kel::test::ffprobe(file), "video");
    ASSERT_TRUE(video) << "the muxer never saw the end";
    EXPECT_EQ((*video)["codec_name"], "h264");
}

// The end has to pass through three kinds of source: one that makes its own pictures, one that
// captures a window, and one fed by the application. The caps of the last must match the frames
// the feeder makes.
INSTANTIATE_TEST_SUITE_P(
    Sources, cPipelineDrain,
    ::testing::Values(cDrainCase{"LiveSource", "videotestsrc is-live=true", false},
                      cDrainCase{"WindowCapture", "kelwindowsrc show-pointer=0 xid=", false, true},
                      cDrainCase{"ApplicationSource",
                                 "appsrc name=src is-live=true format=time "
                                 "caps=video/x-raw,format=I420,width=320,height=180,framerate=30/1",
                                 true}),
    [](const ::testing::TestParamInfo<cDrainCase>& p) { return std::string(p.param.name); });

// An output that never takes the end (a sink nobody empties) keeps a stop no
// longer than the bound (one second; five allowed).
TEST(cPipeline, StopEndsAnOutputThatNeverTakesTheEndAfterTheBound)
{
    // With one buffer held and dropping switched off, appsink blocks the streaming thread, so an
    // end of stream behind it cannot get through.
    cLaunchTextPipeline pipeline("videotestsrc is-live=true ! appsink max-buffers=1 drop=false");
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    ASSERT_TRUE(waitUntil([&] { return pipeline.isPlaying() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the sink is full
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(pipeline.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5 * cPipeline::drainTimeout);
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline.element().get(), &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
}

// Only a playing pipeline is drained: one never started, or ended by an
// error, goes to NULL at once.
TEST(cPipeline, DrainLeavesAPipelineThatDoesNotPlayAlone)
{
    cLaunchTextPipeline idle("videotestsrc is-live=true ! fakesink");
    ASSERT_TRUE(idle.build());
    // False means that nothing was drained, either because the pipeline never played or, as below,
    // because an error had already ended it.
    EXPECT_FALSE(idle.drain());
    cLaunchTextPipeline failed("videotestsrc ! identity error-after=3 ! fakesink");
    ASSERT_TRUE(failed.build());
    ASSERT_TRUE(failed.start());
    ASSERT_TRUE(waitUntil([&] { return !failed.isRunning(); }));
    EXPECT_FALSE(failed.drain());
    EXPECT_TRUE(failed.stop());
}

// Numbers outside the known states give "Unknown", so a caller can pass on any value without
// checking it first.
TEST(cPipeline, StatusNames)
{
    EXPECT_EQ(cPipeline::statusName(0), "Not started");
    EXPECT_EQ(cPipeline::statusName(1), "Running");
    EXPECT_EQ(cPipeline::statusName(2), "Error");
    EXPECT_EQ(cPipeline::statusName(7), "Unknown");
}

} // namespace
} // namespace zolv::kel::test
