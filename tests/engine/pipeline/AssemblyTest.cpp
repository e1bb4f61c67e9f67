/*
 * Checks how the pipeline base joins capture, encoding and streaming stages into one launch text,
 * and how it turns bus errors into status codes and a replay or a halt. Building tests set the
 * stages, build, and compare the text or the created elements. Error tests start a pipeline whose
 * application sources stay empty, post an error in the name of one element and wait for the
 * outcome, because errors are handled away from the test's thread. Posting needs a built pipeline,
 * since the element is looked up by name in it.
 */
#include "AssemblyPipeline.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Capture/cCaptureVideoDeviceSrc.h"
#include "CaseText.h"
#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingAudioOpusCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "FreePort.h"
#include "Pipeline/cRetryHandlerOnce.h"
#include "Streaming/cStreamingCfgFactory.h"
#include "System/EngineUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>

namespace zolv::kel::test {
namespace {

std::shared_ptr<cCaptureVideoAppSrc> videoAppSrc(int32_t w = 1280, int32_t h = 720)
{
    auto src = std::make_shared<cCaptureVideoAppSrc>();
    src->setFormat("v210");
    src->setResolution(w, h);
    src->setFramerate(30, 1);
    return src;
}

std::shared_ptr<cCaptureAudioAppSrc> audioAppSrc()
{
    auto src = std::make_shared<cCaptureAudioAppSrc>();
    src->setChannels(2);
    src->setRate(48000);
    src->setFormat("S32LE");
    return src;
}

std::shared_ptr<cStreamingCfg> output(const std::string& url)
{
    return cStreamingCfgFactory().create(url);
}

std::string srtUrl(int port)
{
    // The stream id uses SRT's access-control form: a marker followed by key=value pairs, here the
    // resource and the publish mode.
    return "srt://127.0.0.1:" + std::to_string(port) + "?streamid=#!::r=live/kel,m=publish";
}

std::string factoryOf(const cGstPtr<GstElement>& element)
{
    // A missing element, or one without a factory, gives an empty string, so a comparison fails
    // with a readable message instead of dereferencing null.
    GstElementFactory* factory = element ? gst_element_get_factory(element.get()) : nullptr;
    return factory ? GST_OBJECT_NAME(factory) : "";
}

// Posts an error as if the named element had raised it.
void postError(const cAssemblyPipeline& pipeline, const char* elementName, const char* text, const char* debug)
{
    auto element = pipeline.child(elementName);
    // A failed assertion leaves only this helper, not the calling test, which then runs on into
    // its own wait.
    ASSERT_TRUE(element) << elementName;
    cGstPtr<GError> error(g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, text));
    // The new message copies the error, which is why the local one is still freed here; posting
    // takes over the message itself. A null debug text is allowed.
    gst_element_post_message(element.get(), gst_message_new_error(GST_OBJECT(element.get()), error.get(), debug));
}

TEST(cCaptureAndStreamingPipelineBase, JoinsBothBranchesTowardsSrt)
{
    auto vsrc = videoAppSrc();
    auto h264 = std::make_shared<cEncodingVideoH264Cfg>();
    auto asrc = audioAppSrc();
    auto aac = std::make_shared<cEncodingAudioAacCfg>();
    auto srt = output(srtUrl(::kel::test::freeUdpPort()));
    // Makes sure the factory chose the SRT output, since the muxer reference and the sink element
    // expected below depend on it.
    ASSERT_EQ(srt->getProtocol(), "srt");

    cAssemblyPipeline pipeline;
    pipeline.setVideoCaptureSrc(vsrc);
    pipeline.setVideoEncodingCfg(h264);
    pipeline.setAudioCaptureSrc(asrc);
    pipeline.setAudioEncodingCfg(aac);
    pipeline.setStreamingCfg(srt);
    ASSERT_TRUE(pipeline.build());
    EXPECT_TRUE(pipeline.hasVideo());
    EXPECT_TRUE(pipeline.hasAudio());
    // In launch syntax "muxer." links to the element of that name, so the audio branch joins the
    // output that already ends the video branch instead of opening a second one. The stages are
    // rendered after the build, so a change that build makes to a shared stage shows on both sides
    // of the comparison.
    EXPECT_EQ(pipeline.description(), vsrc->build() + " ! " + h264->build() + " ! " + srt->sinkDescription()
            + " " + asrc->build() + " ! " + aac->build() + " ! " + "muxer.");
    EXPECT_EQ(pipeline.getStatusCode(), 0);
    EXPECT_EQ(factoryOf(pipeline.child("streaming-out-element")), "srtsink");
}

TEST(cCaptureAndStreamingPipelineBase, AudioOnlyBeginsWithABlankAndEndsInTheSink)
{
    auto asrc = audioAppSrc();
    auto aac = std::make_shared<cEncodingAudioAacCfg>();
    auto sink = output("play://");
    cAssemblyPipeline pipeline;
    pipeline.setAudioCaptureSrc(asrc);
    pipeline.setAudioEncodingCfg(aac);
    pipeline.setStreamingCfg(sink);
    // Only the text matters here, so the result of build is not checked.
    pipeline.build();
    const std::string text = pipeline.description();
    // The blank that separates the branches is written even when no video precedes it. With no
    // video branch to carry the output, audio ends in the sink itself and not in a muxer
    // reference.
    EXPECT_EQ(text, " " + asrc->build() + " ! " + aac->build() + " ! " + sink->sinkDescription());
    EXPECT_FALSE(pipeline.hasVideo());
}

TEST(cCaptureAndStreamingPipelineBase, VideoSourceWithoutEncodingHasNoVideoBranch)
{
    auto asrc = audioAppSrc();
    auto aac = std::make_shared<cEncodingAudioAacCfg>();
    cAssemblyPipeline pipeline;
    pipeline.setVideoCaptureSrc(videoAppSrc());
    EXPECT_TRUE(pipeline.hasVideo()); // the setter's guess
    pipeline.setAudioCaptureSrc(asrc);
    pipeline.setAudioEncodingCfg(aac);
    pipeline.setStreamingCfg(output("srt://127.0.0.1:9?streamid=x"));
    pipeline.build();
    // Build settles the question again from both video stages: the source alone had set the flag
    // to true, and the missing encoding turns it to false.
    EXPECT_FALSE(pipeline.hasVideo());
    // Searching backwards from position 0 can match only at the very start, so this is a "begins
    // with" test: a leading blank means that no video text came first.
    EXPECT_EQ(pipeline.description().rfind(" ", 0), 0u);
}

TEST(cCaptureAndStreamingPipelineBase, NoStagesFailsToParse)
{
    // Having no stages at all is reported as a parse failure, whereas a branch without an output,
    // in the next test, leaves the code at 0.
    cAssemblyPipeline pipeline;
    EXPECT_FALSE(pipeline.build());
    EXPECT_EQ(pipeline.description(), "");
    EXPECT_EQ(pipeline.getStatusCode(), cCaptureAndStreamingPipelineBase::codeParseFailed);
}

TEST(cCaptureAndStreamingPipelineBase, DescriptionThatDoesNotParseGivesCode2)
{
    // A branch without an output fails before parsing; an output naming a
    // missing element fails the parse.
    cAssemblyPipeline pipeline;
    pipeline.setAudioCaptureSrc(audioAppSrc());
    pipeline.setAudioEncodingCfg(std::make_shared<cEncodingAudioAacCfg>());
    EXPECT_FALSE(pipeline.build()); // no output to end in: not parsed
    EXPECT_EQ(pipeline.getStatusCode(), 0);

    // The same pipeline is used again: a failed build does not prevent setting another stage and
    // building once more.
    pipeline.setStreamingCfg(std::make_shared<cMissingElementOutput>());
    EXPECT_FALSE(pipeline.build());
    EXPECT_EQ(pipeline.getStatusCode(), cCaptureAndStreamingPipelineBase::codeParseFailed);
}

// The codec is compared whole, but encoderFactoryPart only has to occur somewhere in the factory
// name, so the test does not depend on which AAC or Opus encoder element gets used.
struct cAudioRuleCase {
    const char* name;
    const char* url;
    const char* expectedCodec;
    const char* encoderFactoryPart;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const cAudioRuleCase& c, std::ostream* os)
{
    *os << ::kel::test::quoted(c.url);
}

class cAudioCodecRule : public ::testing::TestWithParam<cAudioRuleCase> {};

TEST_P(cAudioCodecRule, OpusTowardsRtmpBecomesDefaultAac)
{
    const auto& c = GetParam();
    auto opus = std::make_shared<cEncodingAudioOpusCfg>();
    // A channel count that is easy to recognise: finding it unchanged at the end shows that the
    // rule swapped the pipeline's stage and did not rewrite the caller's.
    opus->setChannels(6);
    cAssemblyPipeline pipeline;
    pipeline.setVideoCaptureSrc(videoAppSrc());
    pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
    pipeline.setAudioCaptureSrc(audioAppSrc());
    pipeline.setAudioEncodingCfg(opus);
    pipeline.setStreamingCfg(output(c.url));
    // Nothing has to listen at the address, because the pipeline is built but never started.
    ASSERT_TRUE(pipeline.build());
    // Reads the stage the pipeline uses after the build, which for RTMP is no longer the object
    // passed in.
    EXPECT_EQ(pipeline.audioEncoding()->getCodec(), c.expectedCodec);
    EXPECT_NE(factoryOf(pipeline.child("audio-encoding-element")).find(c.encoderFactoryPart), std::string::npos)
        << factoryOf(pipeline.child("audio-encoding-element"));
    // The caller's Opus stage is left as it was.
    EXPECT_EQ(opus->getCodec(), "opus");
    EXPECT_EQ(opus->getChannels(), 6);
}

// One case where the rule applies and one where it must not: RTSP keeps the Opus stage it was
// given.
INSTANTIATE_TEST_SUITE_P(Cases, cAudioCodecRule,
    ::testing::Values(cAudioRuleCase{"Rtmp", "rtmp://127.0.0.1:9/live/kel", "aac", "aac"},
        cAudioRuleCase{"Rtsp", "rtsp://127.0.0.1:9/record", "opus", "opus"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(cCaptureAndStreamingPipelineBase, ApplicationFedH264IsClampedButACaptureDeviceIsNot)
{
    auto appH264 = std::make_shared<cEncodingVideoH264Cfg>();
    cAssemblyPipeline appFed;
    appFed.setVideoCaptureSrc(videoAppSrc(7680, 4320));
    appFed.setVideoEncodingCfg(appH264);
    appFed.setStreamingCfg(output("fake://"));
    appFed.build();
    // The limit is looked for on the caller's own stage object, as both share it. The full size is
    // 7680 x 4320 = 33,177,600 pixels, which fits easily in 32 unsigned bits, so the products
    // compare correctly.
    EXPECT_LT(appH264->getWidth() * appH264->getHeight(), 7680u * 4320u);

    auto deviceH264 = std::make_shared<cEncodingVideoH264Cfg>();
    // Read before the build, so that the comparison below shows whether build touched them.
    const unsigned w = deviceH264->getWidth(), h = deviceH264->getHeight();
    cAssemblyPipeline device;
    device.setVideoCaptureSrc(std::make_shared<cCaptureVideoDeviceSrc>("/dev/video-kel-none"));
    device.setVideoEncodingCfg(deviceH264);
    device.setStreamingCfg(output("fake://"));
    device.build();
    EXPECT_EQ(deviceH264->getWidth(), w);
    EXPECT_EQ(deviceH264->getHeight(), h);
}

TEST(cCaptureAndStreamingPipelineBase, BuildReplacesAnIdleElementAndRefusesWhileRunning)
{
    cAssemblyPipeline pipeline;
    pipeline.setVideoCaptureSrc(videoAppSrc());
    pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
    pipeline.setStreamingCfg(output("fake://"));
    ASSERT_TRUE(pipeline.build());
    // Holds a reference, so the first element stays allocated and its address cannot be given to
    // the second; without that, comparing the pointers would prove nothing.
    auto first = pipeline.element();
    ASSERT_TRUE(pipeline.build());
    auto second = pipeline.element();
    EXPECT_NE(first.get(), second.get());

    ASSERT_TRUE(pipeline.start());
    // A refused build must also leave the running element in place, which the next line checks by
    // address.
    EXPECT_FALSE(pipeline.build());
    EXPECT_EQ(pipeline.element().get(), second.get());
    EXPECT_TRUE(pipeline.stop());
}

// Each case posts one streaming error on a running pipeline: the code the
// tables give, and the installed policy halting the pipeline.
struct cErrorCodeCase {
    const char* name;
    const char* message;
    // Null when the error carries no debug text.
    const char* debug;
    // 0 when neither text is known; the pipeline halts all the same.
    int32_t expectedCode;
};

void PrintTo(const cErrorCodeCase& c, std::ostream* os)
{
    *os << ::kel::test::quoted(c.message) << " gives " << c.expectedCode;
}

class cStreamingErrorCode : public ::testing::TestWithParam<cErrorCodeCase> {};

// Gives back the pipeline it was passed, built and started. It uses EXPECT because the ASSERT
// macros need a function returning void, so a failure here is recorded but does not stop the
// caller.
cAssemblyPipeline& startLivePipeline(cAssemblyPipeline& pipeline)
{
    pipeline.setVideoCaptureSrc(videoAppSrc());
    pipeline.setVideoEncodingCfg(std::make_shared<cEncodingVideoH264Cfg>());
    pipeline.setAudioCaptureSrc(audioAppSrc());
    pipeline.setAudioEncodingCfg(std::make_shared<cEncodingAudioAacCfg>());
    pipeline.setStreamingCfg(output("fake://"));
    EXPECT_TRUE(pipeline.build());
    EXPECT_TRUE(pipeline.start());
    // The application sources are live and empty: the pipeline stays in
    // PAUSED waiting for data, which is enough for its bus loop.
    EXPECT_TRUE(waitUntil([&] { return pipeline.child("streaming-out-element") != nullptr; }));
    return pipeline;
}

TEST_P(cStreamingErrorCode, MapsTextsToCodesAndHalts)
{
    const auto& c = GetParam();
    cAssemblyPipeline pipeline;
    startLivePipeline(pipeline);
    postError(pipeline, "streaming-out-element", c.message, c.debug);
    // The code, name and flags are read only after the halt, since the error is handled on another
    // thread and they could still be unset before it.
    ASSERT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    EXPECT_EQ(pipeline.getStatusCode(), c.expectedCode);
    EXPECT_EQ(pipeline.getStatusName(), "Error");
    EXPECT_TRUE(pipeline.streamingHasFailed());
    EXPECT_FALSE(pipeline.sourceHasFailed());
    EXPECT_TRUE(pipeline.stop());
}

// The first three cases put the known text in the debug string with a meaningless message, the
// next three put it in the message with no debug string. MessageWins combines a debug text that
// alone gives 101 with a message that alone gives 102, and expects 102. The last two match nothing
// and keep 0.
INSTANTIATE_TEST_SUITE_P(Cases, cStreamingErrorCode,
    ::testing::Values(
        cErrorCodeCase{"NoValidRtspUrl", "x", "No valid RTSP URL was provided", 101},
        cErrorCodeCase{"ServerTimeout", "x", "Failed to connect. (Timeout while waiting for server response)", 102},
        cErrorCodeCase{"ServerEndOfFile", "x", "Could not receive message. (Received end-of-file)", 103},
        cErrorCodeCase{"HostNotSet", "Failed to connect: Host is not set", nullptr, 101},
        cErrorCodeCase{"CouldNotConnect", "Failed to connect: Could not connect", nullptr, 102},
        cErrorCodeCase{"SrtConnectionGone", "Failed to write to SRT socket: Connection does not exist", nullptr, 102},
        // The message is searched after the debug text, so it wins.
        cErrorCodeCase{"MessageWins", "Failed to connect: Could not connect", "No valid RTSP URL was provided", 102},
        cErrorCodeCase{"CaseSensitive", "failed to connect: could not connect", nullptr, 0},
        cErrorCodeCase{"NoMatch", "Connection refused", "nothing known", 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(cCaptureAndStreamingPipelineBase, SourceErrorIsDeclinedWithoutACode)
{
    cAssemblyPipeline pipeline;
    startLivePipeline(pipeline);
    postError(pipeline, "video-capture-element", "Couldn't retrieve video data.", nullptr);
    ASSERT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    EXPECT_TRUE(pipeline.sourceHasFailed());
    // The two failure flags are separate: an error from the video capture element sets the source
    // flag and leaves the streaming flag alone.
    EXPECT_FALSE(pipeline.streamingHasFailed());
    EXPECT_EQ(pipeline.getStatusCode(), 0);
    EXPECT_EQ(pipeline.getStatusName(), "Error");
}

TEST(cCaptureAndStreamingPipelineBase, AudioSourceErrorGoesStraightToTheRunner)
{
    cAssemblyPipeline pipeline;
    startLivePipeline(pipeline);
    // The same text gives 102 when the output element raises it, so a code of 0 here shows that
    // the lookup depends on the element as well as on the text.
    postError(pipeline, "audio-capture-element", "Failed to connect: Could not connect", nullptr);
    ASSERT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    EXPECT_FALSE(pipeline.sourceHasFailed());
    EXPECT_FALSE(pipeline.streamingHasFailed());
    EXPECT_EQ(pipeline.getStatusCode(), 0); // no table for other elements
    EXPECT_EQ(pipeline.getStatusName(), "Error");
}

// The once-policy, counting its decisions so the test knows when one is made.
class cCountedRetryOnce : public cRetryHandlerOnce
{
public:
    bool handle(cPipeline& pipeline) override
    {
        const bool handled = cRetryHandlerOnce::handle(pipeline);
        // Counted after the base class has decided and acted, so a test that sees the new count
        // knows the replay has already been requested.
        ++decisions;
        return handled;
    }
    // Atomic because the policy runs on the pipeline's thread while the test polls the count.
    std::atomic<int> decisions{0};
};

TEST(cCaptureAndStreamingPipelineBase, RetryOnceReplaysTheFirstErrorAndHaltsAtTheSecond)
{
    auto policy = std::make_shared<cCountedRetryOnce>();
    cAssemblyPipeline pipeline(policy);
    startLivePipeline(pipeline);
    postError(pipeline, "streaming-out-element", "first", nullptr);
    ASSERT_TRUE(waitUntil([&] { return policy->decisions == 1; }));
    // Replayed: still running, no failure recorded.
    EXPECT_TRUE(pipeline.isRunning());
    EXPECT_FALSE(pipeline.streamingHasFailed());
    EXPECT_NE(pipeline.getStatusName(), "Error");
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    // A zero timeout returns the present state without waiting. With empty live sources the change
    // to PLAYING may still be under way, so a pending PLAYING is accepted as well as a reached
    // one.
    gst_element_get_state(pipeline.element().get(), &state, &pending, 0);
    EXPECT_TRUE(state == GST_STATE_PLAYING || pending == GST_STATE_PLAYING) << state << " " << pending;

    postError(pipeline, "streaming-out-element", "second", nullptr);
    ASSERT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    // The policy is asked about the second error too; this time it declines, and the pipeline
    // halts.
    EXPECT_EQ(policy->decisions, 2);
    EXPECT_TRUE(pipeline.streamingHasFailed());
    EXPECT_EQ(pipeline.getStatusName(), "Error");
}

TEST(cCaptureAndStreamingPipelineBase, SrtWithoutAListenerEndsWithNoConnection)
{
    cAssemblyPipeline pipeline;
    pipeline.setVideoCaptureSrc(videoAppSrc(320, 240));
    auto h264 = std::make_shared<cEncodingVideoH264Cfg>();
    pipeline.setVideoEncodingCfg(h264);
    // A port that was just found free, so no listener is expected to answer there.
    pipeline.setStreamingCfg(output(srtUrl(::kel::test::freeUdpPort())));
    ASSERT_TRUE(pipeline.build());
    ASSERT_TRUE(pipeline.start());
    // Frames make the muxer write, and the write finds no connection.
    auto appsrc = pipeline.child("video-capture-element");
    ASSERT_TRUE(appsrc);
    auto caps = cGstPtr<GstCaps>(gst_caps_from_string(
        "video/x-raw,format=v210,width=320,height=240,framerate=30/1"));
    g_object_set(appsrc.get(), "caps", caps.get(), nullptr);
    const gsize frameBytes = 320 * 240 * 8 / 3; // v210: 128 bytes per 48 pixels
    // Ends early once the pipeline has halted, otherwise after 60 frames. At 30 ms a turn that is
    // about 1.8 seconds, close to the pace of the stamps, which lie 33.3 ms apart.
    for (int i = 0; i < 60 && pipeline.isRunning(); ++i) {
        cGstPtr<GstBuffer> buffer(gst_buffer_new_allocate(nullptr, frameBytes, nullptr));
        gst_buffer_memset(buffer.get(), 0, 0x40, frameBytes);
        GST_BUFFER_PTS(buffer.get()) = i * GST_SECOND / 30;
        GST_BUFFER_DURATION(buffer.get()) = GST_SECOND / 30;
        // The result is ignored: the pipeline can halt between the loop's check and this push, and
        // a refused buffer is then expected.
        pushAppSrcBuffer(appsrc.get(), buffer.get());
        g_usleep(30'000);
    }
    ASSERT_TRUE(waitUntil([&] { return !pipeline.isRunning(); }));
    EXPECT_EQ(pipeline.getStatusName(), "Error");
    EXPECT_EQ(pipeline.getStatusCode(), cCaptureAndStreamingPipelineBase::codeNoConnection);
    EXPECT_TRUE(pipeline.stop());
}

TEST(cCaptureAndStreamingPipelineBase, DestroyedWhileRunningWithoutStop)
{
    for (int i = 0; i < 5; ++i) {
        cAssemblyPipeline pipeline;
        startLivePipeline(pipeline);
        // The pipeline is destroyed right after the error is posted, so teardown can meet the
        // handler at any stage. The destructor of cAssemblyPipeline stops the thread first, before
        // the overrides and members it may use are gone.
        postError(pipeline, "streaming-out-element", "Failed to connect: Could not connect", nullptr);
    }
}

TEST(cCaptureAndStreamingPipelineBase, ConditionNames)
{
    EXPECT_EQ(cCaptureAndStreamingPipelineBase::conditionName(0), "not-started");
    EXPECT_EQ(cCaptureAndStreamingPipelineBase::conditionName(1), "good");
    EXPECT_EQ(cCaptureAndStreamingPipelineBase::conditionName(2), "bad");
    EXPECT_EQ(cCaptureAndStreamingPipelineBase::conditionName(3), "error");
    // A value outside the known range gets a name of its own and is not used as an index.
    EXPECT_EQ(cCaptureAndStreamingPipelineBase::conditionName(-1), "unknown");
}

} // namespace
} // namespace zolv::kel::test
