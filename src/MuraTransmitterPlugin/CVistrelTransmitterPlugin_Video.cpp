// The playback video path: queued editor frames, their copies and the push
// of the current copy into the playback stream once per tick.
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

#include "pipelines/cStreamingPipelineKel.h"
#include "pipelines/cVideoBufferCopy.h"

#include "Generic/GenericVideoBufferWrapper.h"

#include "System/EngineUtils.h"
#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>

bool CVistrelTransmitterPlugin::QueBufferForVideoPlayback(GenericVideoBufferWrapper* wrapper)
{
    if (!wrapper)
        return false;
    // Read before it is queued: once queued, the clock may give the buffer
    // back and recycle the wrapper at any moment. While playing, the tick
    // copies each frame it takes, so only what a launch needs is kept here;
    // not playing, the streams show the frame queued last, bytes and all.
    if (HWSDK::IVideo_Buffer* buffer = wrapper->GetHostBuffer()) {
        std::lock_guard lock(transmitterLock);
        const bool keepBytes = !playing;
        if (queueFrameCopy && queueFrameCopy->copyFrom(*buffer, keepBytes ? PooledFrames() : nullptr))
            queueCopyFresh = keepBytes;
    }
    if (!playbackQueueLock)
        return false;
    HWcommon::HWC_LockGuard queueLock(*playbackQueueLock);
    wrapper->AddRef();
    playbackQueue.push_back(wrapper);
    return true;
}

GenericVideoBufferWrapper* CVistrelTransmitterPlugin::GetBufferFromVideoPlaybackQueue(uint32_t* remaining)
{
    GenericVideoBufferWrapper* taken = nullptr;
    uint32_t left = 0;
    if (playbackQueueLock) {
        HWcommon::HWC_LockGuard queueLock(*playbackQueueLock);
        if (!playbackQueue.empty()) {
            taken = playbackQueue.front();
            playbackQueue.pop_front();
            left = static_cast<uint32_t>(playbackQueue.size());
        }
    }
    if (remaining)
        *remaining = left;
    return taken;
}

namespace {

void giveBack(GenericVideoBufferWrapper* wrapper)
{
    wrapper->DetachHostBuffer();
    wrapper->Release();
}

} // namespace

void CVistrelTransmitterPlugin::CleanPlaybackVideoQueue()
{
    uint32_t left = 0;
    do {
        GenericVideoBufferWrapper* wrapper = GetBufferFromVideoPlaybackQueue(&left);
        if (!wrapper)
            break;
        giveBack(wrapper);
    } while (left != 0);
}

void CVistrelTransmitterPlugin::ResetPlaybackVideoQueue()
{
    if (!playbackQueueLock)
        return;
    // Swapped out under the lock, given back outside it: the editor's buffer
    // release may wait on the editor's own threads.
    std::deque<GenericVideoBufferWrapper*> queued;
    {
        HWcommon::HWC_LockGuard queueLock(*playbackQueueLock);
        queued.swap(playbackQueue);
    }
    for (GenericVideoBufferWrapper* wrapper : queued)
        giveBack(wrapper);
}

void CVistrelTransmitterPlugin::ProcessVideoForTopOfFrame()
{
    uint64_t tickTime = 0;
    if (timer)
        timer->GetCount(&tickTime);
    const uint64_t count = topOfFrameCount; // before this tick's increment
    int32_t flag = 0;
    if (playing) {
        if (GenericVideoBufferWrapper* wrapper = GetBufferFromVideoPlaybackQueue(nullptr)) {
            if (HWSDK::IVideo_Buffer* buffer = wrapper->GetHostBuffer()) {
                buffer->AddRef();
                {
                    std::lock_guard lock(transmitterLock);
                    tickFrameCopy->copyFrom(*buffer, PooledFrames());
                }
                buffer->Release();
            }
            giveBack(wrapper);
        }
        flag = 1;
    } else {
        // Not playing: the streams show the frame the editor queued last.
        std::lock_guard lock(transmitterLock);
        if (queueCopyFresh && tickFrameCopy && queueFrameCopy) {
            tickFrameCopy->takeFrom(*queueFrameCopy);
            queueCopyFresh = false;
        }
    }
    if (notifyParams)
        notifyParams->SetValues(tickTime, count, flag, flag);
    {
        std::lock_guard lock(transmitterLock);
        auto entry = streamMap.find(0);
        if (entry != streamMap.end() && entry->second && entry->second->isRunning()) {
            const std::shared_ptr<cPipelineKel> playback = entry->second;
            SendVideoFrameToStreamingKelPipeline(playback, tickDueMs);
            CheckPlaybackStreamStatus();
        }
    }
    ACFPtr<HWSDK::INotifyCallback> sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = notifySink;
    }
    // Without the parameters object the editor gets no notice this tick; the
    // clock goes on.
    if (sink && notifyParams)
        sink->Notify(HWSDK::kNotifyTopOfFrame, 0, notifyParams.get());
}

bool CVistrelTransmitterPlugin::PushIntoAppSrc(GstElement* appsrc, GstBuffer* buffer)
{
    if (!appsrc)
        return false;
    // appsrc takes buffers past its max-bytes; a lagging pipeline would
    // otherwise queue frames without bound and deliver them seconds late.
    // The bound is max-bytes, but never less than eight buffers of this
    // size, so a pipeline that is only busy for a moment (connecting, say)
    // loses nothing.
    guint64 levelBytes = 0;
    guint64 maxBytes = 0;
    g_object_get(appsrc, "current-level-bytes", &levelBytes, "max-bytes", &maxBytes, nullptr);
    const guint64 bytes = gst_buffer_get_size(buffer);
    if (maxBytes > 0 && levelBytes + bytes > std::max<guint64>(maxBytes, 8 * bytes)) {
        ++droppedPushes;
        return false;
    }
    zolv::kel::pushAppSrcBuffer(appsrc, buffer);
    return true;
}

void CVistrelTransmitterPlugin::PoolRelease::operator()(GstBufferPool* pool) const
{
    // Buffers still in a pipeline keep the pool alive until they come back.
    gst_buffer_pool_set_active(pool, FALSE);
    gst_object_unref(pool);
}

GstBuffer* CVistrelTransmitterPlugin::AcquireFrameBuffer(uint32_t bytes)
{
    if (!pushPool || pushPoolSize != bytes) {
        pushPool.reset();
        pushPoolSize = 0;
        GstBufferPool* pool = gst_buffer_pool_new();
        GstStructure* config = gst_buffer_pool_get_config(pool);
        gst_buffer_pool_config_set_params(config, nullptr, bytes, 2, 0);
        if (gst_buffer_pool_set_config(pool, config) && gst_buffer_pool_set_active(pool, TRUE)) {
            pushPool.reset(pool);
            pushPoolSize = bytes;
        } else {
            gst_object_unref(pool);
        }
    }
    GstBuffer* buffer = nullptr;
    if (!pushPool || gst_buffer_pool_acquire_buffer(pushPool.get(), &buffer, nullptr) != GST_FLOW_OK)
        return gst_buffer_new_allocate(nullptr, bytes, nullptr);
    // A pooled buffer comes back with the stamps of its last push.
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_OFFSET(buffer) = GST_BUFFER_OFFSET_NONE;
    GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
    return buffer;
}

cVideoBufferCopy::Allocate CVistrelTransmitterPlugin::PooledFrames()
{
    return [this](uint32_t bytes) { return AcquireFrameBuffer(bytes); };
}

void CVistrelTransmitterPlugin::SendVideoFrameToStreamingKelPipeline(const std::shared_ptr<cPipelineKel>& wrapper,
                                                                     uint64_t atMs)
{
    std::lock_guard lock(transmitterLock);
    if (!wrapper || !tickFrameCopy)
        return;
    GstElement* appsrc = wrapper->getVideoAppSrc();
    if (!appsrc)
        return;
    if (tickFrameCopy->isValid()) {
        if (tickFrameCopy->getWidth() == 0)
            return;
        // Against the size this stream was launched with; a preview snapshot
        // moves the card-wide size, not this one.
        auto entry = streamMap.find(0);
        const bool isPlayback = entry != streamMap.end() && entry->second == wrapper;
        if (isPlayback && (tickFrameCopy->getWidth() != playbackStreamWidth ||
                           tickFrameCopy->getHeight() != playbackStreamHeight)) {
            // The restart stops this wrapper; the new one gets frames from
            // the next tick on.
            RestartPlaybackStreams();
            return;
        }
    }
    GstBuffer* const frame = tickFrameCopy->isValid() ? tickFrameCopy->getFrame() : nullptr;
    zolv::kel::cGstPtr<GstBuffer> buffer;
    if (frame && gst_buffer_get_size(frame) == frameSize) {
        // The copy itself while no pipeline holds it (the tick's new frame),
        // else a shallow copy with a stamp of its own (a repeat, a preview):
        // the bytes are not copied again. A shallow copy shares the memory,
        // which makes the pool free the frame rather than take it back.
        buffer.reset(gst_buffer_is_writable(frame) ? gst_buffer_ref(frame) : gst_buffer_copy(frame));
    } else {
        // No frame yet (black), or one of another size than the stream's.
        buffer.reset(AcquireFrameBuffer(frameSize));
        if (!buffer)
            return;
        GstMapInfo map;
        if (frame && gst_buffer_map(frame, &map, GST_MAP_READ)) {
            gst_buffer_fill(buffer.get(), 0, map.data, std::min<gsize>(frameSize, map.size));
            gst_buffer_unmap(frame, &map);
        } else {
            gst_buffer_memset(buffer.get(), 0, 0, frameSize);
        }
    }
    // Each stream counts from its own start.
    const uint64_t now = atMs != 0 ? atMs : TimerMs();
    const uint64_t start = wrapper->getStartTimeMs();
    const uint64_t pts = (now > start ? now - start : 0) * 1000000ull;
    GST_BUFFER_PTS(buffer.get()) = pts;
    PushIntoAppSrc(appsrc, buffer.get());
    wrapper->setLastVideoPts(pts);
}

void CVistrelTransmitterPlugin::CheckPlaybackStreamStatus()
{
    auto entry = streamMap.find(0);
    if (entry == streamMap.end() || !entry->second)
        return;
    const std::string report = entry->second->getStatusReport();
    if (report != lastPlaybackStatusReport)
        OnPlaybackStreamStatusChanged(report);
    lastPlaybackStatusReport = report;
}

void CVistrelTransmitterPlugin::OnPlaybackStreamStatusChanged(const std::string&) {}

void CVistrelTransmitterPlugin::AdoptLatestFrameFormat()
{
    // The launch takes the latest queued frame's format; a tick copy that
    // has none yet starts from that frame.
    if (!tickFrameCopy->isValid()) {
        tickFrameCopy->takeFrom(*queueFrameCopy);
        queueCopyFresh = false;
    }
    frameWidth = queueFrameCopy->getWidth();
    frameHeight = queueFrameCopy->getHeight();
    streamFramerateNum = static_cast<int32_t>(std::lround(frameRate.load() * 1000.0));
    streamFramerateDen = 1000;
    frameSize = queueFrameCopy->getSize();
}
