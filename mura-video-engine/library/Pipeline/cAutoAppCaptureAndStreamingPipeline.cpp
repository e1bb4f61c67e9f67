/*
 * Runs one push thread for video and one for audio that take buffers from the capture sources,
 * stamp them and push them into the appsrc elements at the media's own speed. build() installs
 * need-data and enough-data handlers on the sources; these flip videoCaptureEnabled and
 * audioCaptureEnabled, which the push loops read before asking for a buffer. start() launches the
 * threads after the base has started, and stop() and replay() join them. The threads share
 * sourceEnded, so the end of one source also ends the feeding of the other.
 */
#include "Pipeline/cAutoAppCaptureAndStreamingPipeline.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Pipeline/cCaptureAutoAppSrc.h"
#include "System/EngineLog.h"
#include "System/EngineUtils.h"

#include <chrono>

namespace zolv::kel {

namespace {

// Pacing and stamps rest on this figure and not on a buffer's real size, so an audio source must
// deliver blocks of this many samples.
constexpr uint64_t samplesPerAudioBuffer = 1024;

gint64 nowNs()
{
    return g_get_monotonic_time() * 1000;
}

// Clears a handler pair from a source's mix-in if this pipeline installed it.
void clearSwitches(cCaptureAppCallback* callbacks, gpointer pipeline)
{
    if (!callbacks)
        return;
    // The user data tells whose handler it is: a pair that another pipeline installed on the same
    // source is left in place.
    if (callbacks->getNeedDataUserData() == pipeline)
        callbacks->setNeedDataCallback(nullptr, nullptr);
    if (callbacks->getEnoughDataUserData() == pipeline)
        callbacks->setEnoughDataCallback(nullptr, nullptr);
}

} // namespace

cAutoAppCaptureAndStreamingPipeline::cAutoAppCaptureAndStreamingPipeline()
{
    videoAutoFed = false;
    audioAutoFed = false;
}

cAutoAppCaptureAndStreamingPipeline::~cAutoAppCaptureAndStreamingPipeline()
{
    // The threads read this object's members and must be joined first; destroying a std::thread
    // that is still joinable would terminate the program.
    stopVideoPushing();
    stopAudioPushing();
    clearInstalledSwitches();
    stopThread();
}

void cAutoAppCaptureAndStreamingPipeline::clearInstalledSwitches()
{
    clearSwitches(dynamic_cast<cCaptureAppCallback*>(videoCaptureSrc.get()), this);
    clearSwitches(dynamic_cast<cCaptureAppCallback*>(audioCaptureSrc.get()), this);
}

bool cAutoAppCaptureAndStreamingPipeline::build()
{
    if (videoAutoFed) {
        videoAppFed = true;
        // Installed ahead of the base build, so the handlers are on the source before the appsrc
        // elements are set up.
        installVideoCaptureSwitches();
    }
    if (audioAutoFed) {
        audioAppFed = true;
        installAudioCaptureSwitches();
    }
    return cAppCaptureAndStreamingPipeline::build();
}

void cAutoAppCaptureAndStreamingPipeline::installVideoCaptureSwitches()
{
    if (auto* callbacks = dynamic_cast<cCaptureAppCallback*>(videoCaptureSrc.get())) {
        callbacks->setNeedDataCallback(onVideoNeedData, this);
        callbacks->setEnoughDataCallback(onVideoEnoughData, this);
    }
}

void cAutoAppCaptureAndStreamingPipeline::installAudioCaptureSwitches()
{
    if (auto* callbacks = dynamic_cast<cCaptureAppCallback*>(audioCaptureSrc.get())) {
        callbacks->setNeedDataCallback(onAudioNeedData, this);
        callbacks->setEnoughDataCallback(onAudioEnoughData, this);
    }
}

void cAutoAppCaptureAndStreamingPipeline::onVideoNeedData(GstElement*, guint, gpointer pipeline)
{
    static_cast<cAutoAppCaptureAndStreamingPipeline*>(pipeline)->videoCaptureEnabled = true;
}

void cAutoAppCaptureAndStreamingPipeline::onAudioNeedData(GstElement*, guint, gpointer pipeline)
{
    static_cast<cAutoAppCaptureAndStreamingPipeline*>(pipeline)->audioCaptureEnabled = true;
}

void cAutoAppCaptureAndStreamingPipeline::onVideoEnoughData(GstElement*, gpointer pipeline)
{
    static_cast<cAutoAppCaptureAndStreamingPipeline*>(pipeline)->videoCaptureEnabled = false;
}

void cAutoAppCaptureAndStreamingPipeline::onAudioEnoughData(GstElement*, gpointer pipeline)
{
    static_cast<cAutoAppCaptureAndStreamingPipeline*>(pipeline)->audioCaptureEnabled = false;
}

bool cAutoAppCaptureAndStreamingPipeline::start()
{
    if (!cAppCaptureAndStreamingPipeline::start())
        return false;
    if (videoAutoFed)
        startVideoPushing();
    if (audioAutoFed)
        startAudioPushing();
    return true;
}

bool cAutoAppCaptureAndStreamingPipeline::stop()
{
    // Calls cPipeline directly, past the classes in between. If it fails, the push threads keep
    // running.
    if (!cPipeline::stop())
        return false;
    if (videoAutoFed)
        stopVideoPushing();
    if (audioAutoFed)
        stopAudioPushing();
    return true;
}

bool cAutoAppCaptureAndStreamingPipeline::replay()
{
    bool ok = true;
    if (videoAutoFed)
        ok = stopVideoPushing();
    if (audioAutoFed)
        ok = stopAudioPushing() && ok;
    // The pipeline is replayed even if a push thread was not running to be stopped, but the result
    // is then false and pushing is not started again.
    bool result = cPipeline::replay() && ok;
    if (videoAutoFed && result)
        result = startVideoPushing();
    if (audioAutoFed && result)
        result = startAudioPushing();
    return result;
}

bool cAutoAppCaptureAndStreamingPipeline::startVideoPushing()
{
    if (videoPushing || !videoAutoFed)
        return false;
    const auto source = std::dynamic_pointer_cast<cCaptureVideoAppSrc>(videoCaptureSrc);
    if (!source)
        return false;
    const auto num = static_cast<uint64_t>(source->getFramerateNum());
    const auto den = static_cast<uint64_t>(source->getFramerateDen());
    // The signs are checked on the original values, because a negative number cast to unsigned is
    // large and not zero.
    if (num == 0 || den == 0 || source->getFramerateNum() < 0 || source->getFramerateDen() < 0) {
        // No frame period can be computed.
        engineLog() << "[" << getName() << "] video push refused: frame rate " << num << "/" << den << "\n";
        return false;
    }
    // Set before the thread exists, or the loop could read false and end at once.
    videoPushing = true;
    videoPushThread = std::thread(pushVideoData, this, num, den);
    return true;
}

bool cAutoAppCaptureAndStreamingPipeline::startAudioPushing()
{
    if (audioPushing || !audioAutoFed)
        return false;
    const auto source = std::dynamic_pointer_cast<cCaptureAudioAppSrc>(audioCaptureSrc);
    if (!source)
        return false;
    if (source->getRate() <= 0) {
        engineLog() << "[" << getName() << "] audio push refused: rate " << source->getRate() << "\n";
        return false;
    }
    audioPushing = true;
    audioPushThread = std::thread(pushAudioData, this, static_cast<uint64_t>(source->getRate()));
    return true;
}

bool cAutoAppCaptureAndStreamingPipeline::stopVideoPushing()
{
    // A thread that ended by itself leaves videoPushing true, so it is still joined here, and a
    // new one cannot start before that.
    if (!videoPushing || !videoAutoFed)
        return false;
    videoPushing = false;
    videoPushThread.join();
    videoPushThread = std::thread();
    return true;
}

bool cAutoAppCaptureAndStreamingPipeline::stopAudioPushing()
{
    if (!audioPushing || !audioAutoFed)
        return false;
    audioPushing = false;
    audioPushThread.join();
    audioPushThread = std::thread();
    return true;
}

void cAutoAppCaptureAndStreamingPipeline::pushVideoData(cAutoAppCaptureAndStreamingPipeline* self, uint64_t num,
    uint64_t den)
{
    // Own references to source and appsrc, so that both outlive the loop even if the pipeline's
    // members change.
    const auto source = self->videoCaptureSrc;
    auto* autoSource = dynamic_cast<cCaptureAutoAppSrc*>(source.get());
    const auto appsrc = gstRef(self->getVideoAppSrc());
    if (!autoSource || !appsrc)
        return;
    const uint64_t periodNumerator = den * GST_SECOND;
    const auto period = static_cast<gint64>(periodNumerator / num);
    gint64 deadline = nowNs();
    self->videoFramesPushed = 0;
    uint64_t i = 0;
    while (self->videoPushing) {
        // With a counter at 3 the thread ends when i reaches 5. Unlike the enough-data wait below,
        // this is final until pushing is stopped and started again.
        if (self->watchedVideoCounter && i - static_cast<uint64_t>(self->watchedVideoCounter->load()) >= 2)
            return;
        // A source that has enough data waits like one whose frame is not
        // due yet, rather than spinning until it asks again.
        if (nowNs() < deadline || !self->videoCaptureEnabled) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            continue;
        }
        // Looked at only once the next frame is due, so the last frame gets its full duration
        // before the error is posted.
        if (self->sourceEnded) {
            // Built by hand: GStreamer's own error helper adds a debug text.
            const cGstPtr<GError> error(
                g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "Couldn't retrieve video data."));
            gst_element_post_message(appsrc.get(), gst_message_new_error(GST_OBJECT(appsrc.get()), error.get(), nullptr));
            return;
        }
        cGstPtr<GstBuffer> buffer(autoSource->nextBuffer());
        if (!buffer) {
            self->sourceEnded = true;
            continue;
        }
        if (autoSource->isLastBuffer())
            self->sourceEnded = true;
        // Computed from the frame index, so rounding does not add up: at 30000/1001, frame 3 gets
        // 100100000 ns, while three truncated periods of 33366666 ns make 100099998.
        GST_BUFFER_PTS(buffer.get()) = gst_util_uint64_scale(i, periodNumerator, num);
        GST_BUFFER_DURATION(buffer.get()) = gst_util_uint64_scale(1, periodNumerator, num);
        pushAppSrcBuffer(appsrc.get(), buffer.get());
        ++i;
        self->videoFramesPushed = static_cast<int32_t>(i);
        // Moves on by one period from the old deadline, not from now, so delays are caught up: at
        // 25 fps a frame sent 100 ms late is followed at once by two more.
        deadline += period;
    }
}

void cAutoAppCaptureAndStreamingPipeline::pushAudioData(cAutoAppCaptureAndStreamingPipeline* self, uint64_t rate)
{
    const auto source = self->audioCaptureSrc;
    auto* autoSource = dynamic_cast<cCaptureAutoAppSrc*>(source.get());
    const auto appsrc = gstRef(self->getAudioAppSrc());
    if (!autoSource || !appsrc)
        return;
    const gint64 startTime = nowNs();
    gint64 deadline = startTime;
    uint64_t i = 0;
    uint64_t s = 0;
    while (self->audioPushing) {
        if (self->watchedAudioCounter && i - static_cast<uint64_t>(self->watchedAudioCounter->load()) >= 4)
            return;
        // After the end of the source this thread posts no error; it idles until audioPushing is
        // cleared.
        if (nowNs() >= deadline && self->audioCaptureEnabled && !self->sourceEnded) {
            if (cGstPtr<GstBuffer> buffer{autoSource->nextBuffer()}) {
                if (autoSource->isLastBuffer())
                    self->sourceEnded = true;
                // At 48000 Hz the second block starts at sample 1024, which is 21333333 ns.
                GST_BUFFER_PTS(buffer.get()) = gst_util_uint64_scale(s, GST_SECOND, rate);
                GST_BUFFER_DURATION(buffer.get()) = gst_util_uint64_scale(samplesPerAudioBuffer, GST_SECOND, rate);
                pushAppSrcBuffer(appsrc.get(), buffer.get());
                s += samplesPerAudioBuffer;
                ++i;
                // From the start each time, so the deadlines do not drift.
                deadline = startTime
                    + static_cast<gint64>(static_cast<double>(i) * 1e9 * samplesPerAudioBuffer / static_cast<double>(rate));
            } else {
                self->sourceEnded = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void cAutoAppCaptureAndStreamingPipeline::setWatchedVideoCounter(const std::atomic<int32_t>* counter)
{
    // The pointer itself is not atomic: set it before pushing starts, and keep the counter alive
    // until the thread is joined.
    watchedVideoCounter = counter;
}

void cAutoAppCaptureAndStreamingPipeline::setWatchedAudioCounter(const std::atomic<int32_t>* counter)
{
    watchedAudioCounter = counter;
}

int32_t cAutoAppCaptureAndStreamingPipeline::getVideoFramesPushed() const
{
    return videoFramesPushed;
}

bool cAutoAppCaptureAndStreamingPipeline::hasAutoVideoSource() const
{
    // Asks the source itself, since videoAutoFed keeps its old value when the source is set to
    // null.
    return videoCaptureSrc && videoCaptureSrc->isAutoAppSource();
}

} // namespace zolv::kel
