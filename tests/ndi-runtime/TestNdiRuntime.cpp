/*
 * Backs the NDI function table with one in-process network of scripted senders, so no real NDI
 * traffic is needed. Tests add senders and queue frames on them; the elements reach the same state
 * through the table returned by NDIlib_v4_load. A finder lists the senders still present, a
 * receiver is connected to one of them, and each capture pops one queued frame and hands out a
 * heap copy that the caller gives back through the matching free call. One mutex guards the
 * network, and its condition variable wakes waiting finders and receivers when a test changes
 * something. Counters record creations, captures and frees for the tests to check.
 */
#include "TestNdiRuntime.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace kel::test::ndi {
namespace {

struct Sender {
    std::string name;
    std::string url;
    // A removed sender keeps its map entry with this set, so a receiver connected to it can report
    // a lost connection and its id stays valid for the queue functions.
    bool gone = false;
    std::deque<VideoFrame> video;
    std::deque<AudioFrame> audio;
};

struct Finder {
    uint64_t seenGeneration = 0;
    std::vector<std::string> names, urls;
    // Holds bare pointers into names and urls, so it must be rebuilt whenever those change. What
    // findSources returned is valid until the next findSources or findDestroy on this finder.
    std::vector<NDIlib_source_t> list;
};

struct Receiver {
    // Ids start at 1, so -1 never matches an entry of the sender map.
    int sender = -1; // connected sender id
    int64_t video = 0, audio = 0;
};

struct Network {
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, Sender> senders;
    // Not set back by reset(), so an id from before a reset cannot come to mean a newer sender.
    int nextId = 1;
    // Starts above a new finder's seenGeneration of 0, so senders that already exist count as news
    // on its first wait.
    uint64_t generation = 1; // bumps whenever the sender list changes
    bool initializeResult = true;
    bool finderFails = false;
    bool receiverFails = false;
    Counters counters;
};

Network& net()
{
    static Network* network = new Network; // outlives every element finalised at exit
    return *network;
}

// The lock is released while waiting, which lets a test queue frames or change senders meanwhile;
// ready runs with it held. The outcome is not returned, so callers test their condition again.
template <typename Predicate>
void waitFor(std::unique_lock<std::mutex>& held, uint32_t timeoutMs, Predicate ready)
{
    net().changed.wait_for(held, std::chrono::milliseconds(timeoutMs), ready);
}

// Attempts are counted even when the scripted result is failure.
bool ndiInitialize()
{
    std::lock_guard held(net().lock);
    ++net().counters.initialized;
    return net().initializeResult;
}

void ndiDestroy()
{
    std::lock_guard held(net().lock);
    ++net().counters.destroyed;
}

// A scripted failure returns before the count, so liveFinders covers just the finders that
// findDestroy still has to delete.
NDIlib_find_instance_t findCreate(const NDIlib_find_create_t*)
{
    std::lock_guard held(net().lock);
    if (net().finderFails)
        return nullptr;
    ++net().counters.liveFinders;
    return new Finder;
}

void findDestroy(NDIlib_find_instance_t instance)
{
    std::lock_guard held(net().lock);
    --net().counters.liveFinders;
    delete static_cast<Finder*>(instance);
}

bool findWait(NDIlib_find_instance_t instance, uint32_t timeoutMs)
{
    auto* finder = static_cast<Finder*>(instance);
    std::unique_lock held(net().lock);
    // Needs both a new generation and a sender still present. Removing the last sender raises the
    // generation, yet the wait then runs to its timeout and gives false.
    auto listedChanged = [&] {
        return finder->seenGeneration != net().generation &&
               std::any_of(net().senders.begin(), net().senders.end(),
                           [](const auto& s) { return !s.second.gone; });
    };
    waitFor(held, timeoutMs, listedChanged);
    const bool changed = listedChanged();
    // Marked as seen after a timeout too. With no senders a new finder goes from 0 to 1 and gets
    // false; addSender then makes the generation 2 and the next wait gives true.
    finder->seenGeneration = net().generation;
    return changed;
}

const NDIlib_source_t* findSources(NDIlib_find_instance_t instance, uint32_t* count)
{
    auto* finder = static_cast<Finder*>(instance);
    std::lock_guard held(net().lock);
    finder->names.clear();
    finder->urls.clear();
    for (const auto& [id, sender] : net().senders)
        if (!sender.gone) {
            finder->names.push_back(sender.name);
            finder->urls.push_back(sender.url);
        }
    // The pointers are taken only after both string vectors are complete, because growing a vector
    // moves its strings and would leave earlier c_str() pointers dangling. Map order is id order,
    // so senders are listed in the order they were added.
    finder->list.clear();
    for (size_t i = 0; i < finder->names.size(); ++i)
        finder->list.push_back({finder->names[i].c_str(), finder->urls[i].c_str()});
    *count = static_cast<uint32_t>(finder->list.size());
    return finder->list.empty() ? nullptr : finder->list.data();
}

NDIlib_recv_instance_t recvCreate(const NDIlib_recv_create_v3_t* settings)
{
    std::lock_guard held(net().lock);
    if (net().receiverFails)
        return nullptr;
    Counters& c = net().counters;
    ++c.liveReceivers;
    // The settings are copied into the counters for tests to read, with null strings kept as empty
    // ones. The source named here is recorded but not connected; that takes recvConnect.
    c.receiverName = settings->p_ndi_recv_name ? settings->p_ndi_recv_name : "";
    c.sourceName = settings->source_to_connect_to.p_ndi_name ? settings->source_to_connect_to.p_ndi_name : "";
    c.sourceUrl = settings->source_to_connect_to.p_url_address ? settings->source_to_connect_to.p_url_address : "";
    c.colorFormat = settings->color_format;
    c.bandwidth = settings->bandwidth;
    c.allowFields = settings->allow_video_fields;
    return new Receiver;
}

void recvConnect(NDIlib_recv_instance_t instance, const NDIlib_source_t* source)
{
    auto* receiver = static_cast<Receiver*>(instance);
    std::lock_guard held(net().lock);
    // Cleared first, so connecting to a source that matches nothing leaves the receiver
    // unconnected. Ids ascend and the loop does not stop at a match, so the newest matching sender
    // wins.
    receiver->sender = -1;
    // The last listed sender of that name and address, as a real receiver
    // connects to an address.
    for (const auto& [id, sender] : net().senders)
        if (!sender.gone && sender.name == source->p_ndi_name &&
            (source->p_url_address == nullptr || sender.url == source->p_url_address))
            receiver->sender = id;
}

void recvDestroy(NDIlib_recv_instance_t instance)
{
    std::lock_guard held(net().lock);
    --net().counters.liveReceivers;
    delete static_cast<Receiver*>(instance);
}

void handOutVideo(const VideoFrame& from, NDIlib_video_frame_v2_t* to)
{
    *to = {};
    to->xres = from.width;
    to->yres = from.height;
    to->FourCC = static_cast<NDIlib_FourCC_video_type_e>(from.fourcc);
    to->frame_rate_N = from.rateN;
    to->frame_rate_D = from.rateD;
    // 1920 by 1080 gives about 1.78; a height of 0 gives 0 instead of a division by zero.
    to->picture_aspect_ratio = from.height ? float(from.width) / float(from.height) : 0.0f;
    to->frame_format_type = NDIlib_frame_format_type_progressive;
    to->timecode = from.timecode;
    to->timestamp = from.timestamp;
    to->line_stride_in_bytes = from.stride;
    // The copy belongs to the caller until recvFreeVideo, which uses free(), so it must come from
    // malloc and the metadata from strdup. Asking for at least one byte avoids malloc(0), which
    // may return null.
    to->p_data = static_cast<uint8_t*>(std::malloc(std::max<size_t>(from.data.size(), 1)));
    std::memcpy(to->p_data, from.data.data(), from.data.size());
    to->p_metadata = from.metadata.empty() ? nullptr : strdup(from.metadata.c_str());
}

void handOutAudio(const AudioFrame& from, NDIlib_audio_frame_v2_t* to)
{
    *to = {};
    to->sample_rate = from.rate;
    to->no_channels = from.channels;
    to->no_samples = from.samples;
    to->timecode = from.timecode;
    to->timestamp = from.timestamp;
    to->channel_stride_in_bytes = from.channelStride;
    // Sized by the samples present, not by rate, channels or stride, which are passed on as
    // scripted. That lets a test send a frame whose fields contradict its data. Two channels of
    // 1600 floats make 12800 bytes.
    const size_t bytes = from.planar.size() * sizeof(float);
    to->p_data = static_cast<float*>(std::malloc(std::max<size_t>(bytes, 1)));
    std::memcpy(to->p_data, from.planar.data(), bytes);
}

NDIlib_frame_type_e recvCapture(NDIlib_recv_instance_t instance, NDIlib_video_frame_v2_t* video,
                                NDIlib_audio_frame_v2_t* audio, NDIlib_metadata_frame_t*,
                                uint32_t timeoutMs)
{
    auto* receiver = static_cast<Receiver*>(instance);
    std::unique_lock held(net().lock);
    // Looked up afresh on each use: reset() can erase the entry while the wait has released the
    // lock, and a pointer kept across it would dangle.
    auto sender = [&]() -> Sender* {
        auto found = net().senders.find(receiver->sender);
        return found == net().senders.end() ? nullptr : &found->second;
    };
    // Frames of a kind the caller passed null for do not end the wait and stay queued.
    auto ready = [&] {
        Sender* s = sender();
        return s != nullptr && ((video && !s->video.empty()) || (audio && !s->audio.empty()));
    };
    waitFor(held, timeoutMs, ready);
    Sender* s = sender();
    // Never connected gives none; a sender that was removed or erased by reset() gives an error.
    // Removal empties the queues, so this error normally comes after the full timeout.
    if (s == nullptr || s->gone)
        return receiver->sender == -1 ? NDIlib_frame_type_none : NDIlib_frame_type_error;
    Counters& c = net().counters;
    // Video goes first when both kinds wait, and one call hands out one frame.
    if (video && !s->video.empty()) {
        handOutVideo(s->video.front(), video);
        s->video.pop_front();
        ++receiver->video;
        ++c.outstandingVideo;
        ++c.capturedVideo;
        return NDIlib_frame_type_video;
    }
    if (audio && !s->audio.empty()) {
        handOutAudio(s->audio.front(), audio);
        s->audio.pop_front();
        ++receiver->audio;
        ++c.outstandingAudio;
        ++c.capturedAudio;
        return NDIlib_frame_type_audio;
    }
    return NDIlib_frame_type_none;
}

void recvFreeVideo(NDIlib_recv_instance_t, const NDIlib_video_frame_v2_t* frame)
{
    // The memory is the caller's alone by now, so it is freed outside the lock. Absent metadata is
    // null, which free() accepts.
    std::free(frame->p_data);
    std::free(const_cast<char*>(frame->p_metadata));
    std::lock_guard held(net().lock);
    --net().counters.outstandingVideo;
}

void recvFreeAudio(NDIlib_recv_instance_t, const NDIlib_audio_frame_v2_t* frame)
{
    std::free(frame->p_data);
    std::lock_guard held(net().lock);
    --net().counters.outstandingAudio;
}

void recvPerformance(NDIlib_recv_instance_t instance, NDIlib_recv_performance_t* total,
                     NDIlib_recv_performance_t* dropped)
{
    auto* receiver = static_cast<Receiver*>(instance);
    std::lock_guard held(net().lock);
    // Totals are the frames this receiver has captured; dropped frames are always reported as
    // zero.
    if (total)
        *total = {receiver->video, receiver->audio, 0};
    if (dropped)
        *dropped = {};
}

void recvQueue(NDIlib_recv_instance_t instance, NDIlib_recv_queue_t* queue)
{
    auto* receiver = static_cast<Receiver*>(instance);
    std::lock_guard held(net().lock);
    *queue = {};
    // An unconnected receiver finds no entry and reports empty queues.
    auto found = net().senders.find(receiver->sender);
    if (found != net().senders.end()) {
        queue->video_frames = static_cast<int>(found->second.video.size());
        queue->audio_frames = static_cast<int>(found->second.audio.size());
    }
}

void toInterleaved16(const NDIlib_audio_frame_v2_t* src, NDIlib_audio_frame_interleaved_16s_t* dst)
{
    dst->sample_rate = src->sample_rate;
    dst->no_channels = src->no_channels;
    dst->no_samples = src->no_samples;
    dst->timecode = src->timecode;
    const auto* base = reinterpret_cast<const uint8_t*>(src->p_data);
    for (int s = 0; s < src->no_samples; ++s)
        for (int ch = 0; ch < src->no_channels; ++ch) {
            float value;
            // Channels lie one after another, a stride in bytes apart. With a stride of 6400,
            // sample 2 of channel 1 is read at byte 6408 and, in stereo, written to index 5. The
            // caller must provide room for samples times channels values.
            std::memcpy(&value, base + size_t(ch) * size_t(src->channel_stride_in_bytes) + size_t(s) * 4, 4);
            // Clamping keeps the product within 16 bits: 1.0 gives 32767 and -1.0 gives -32767.
            // The cast drops the fraction, so 0.5 gives 16383.
            value = std::clamp(value, -1.0f, 1.0f);
            dst->p_data[size_t(s) * size_t(src->no_channels) + size_t(ch)] =
                static_cast<int16_t>(value * 32767.0f);
        }
}

NDIlib_v4 makeTable()
{
    // Entries not assigned below stay null, so a function that the elements start to call needs
    // its line here.
    NDIlib_v4 table{};
    table.initialize = ndiInitialize;
    table.destroy = ndiDestroy;
    table.find_create_v2 = findCreate;
    table.find_destroy = findDestroy;
    table.recv_destroy = recvDestroy;
    table.recv_get_performance = recvPerformance;
    table.recv_get_queue = recvQueue;
    table.find_wait_for_sources = findWait;
    table.find_get_current_sources = findSources;
    table.recv_free_video_v2 = recvFreeVideo;
    table.recv_free_audio_v2 = recvFreeAudio;
    table.recv_capture_v2 = recvCapture;
    table.util_audio_to_interleaved_16s_v2 = toInterleaved16;
    table.recv_create_v3 = recvCreate;
    table.recv_connect = recvConnect;
    return table;
}

} // namespace

void reset()
{
    std::lock_guard held(net().lock);
    // Receivers connected before now hold an id that is no longer found, so their captures report
    // an error. Counters are left running, and the generation is raised, not restarted, so that
    // existing finders notice.
    net().senders.clear();
    ++net().generation;
    net().initializeResult = true;
    net().finderFails = false;
    net().receiverFails = false;
    net().changed.notify_all();
}

void setFinderCreationFails(bool fails)
{
    std::lock_guard held(net().lock);
    net().finderFails = fails;
}

void setReceiverCreationFails(bool fails)
{
    std::lock_guard held(net().lock);
    net().receiverFails = fails;
}

void setInitializeResult(bool succeeds)
{
    std::lock_guard held(net().lock);
    net().initializeResult = succeeds;
}

int addSender(const std::string& name, const std::string& url)
{
    std::lock_guard held(net().lock);
    const int id = net().nextId++;
    net().senders[id] = Sender{name, url, false, {}, {}};
    ++net().generation;
    net().changed.notify_all();
    return id;
}

void removeSender(int sender)
{
    std::lock_guard held(net().lock);
    auto found = net().senders.find(sender);
    if (found != net().senders.end()) {
        // The entry stays and its waiting frames are dropped at once. An unknown id changes no
        // sender, though the generation still moves on.
        found->second.gone = true;
        found->second.video.clear();
        found->second.audio.clear();
    }
    ++net().generation;
    net().changed.notify_all();
}

void queueVideo(int sender, const VideoFrame& frame)
{
    std::lock_guard held(net().lock);
    // at() throws for an id that was never given out or was erased by reset(). A removed sender
    // still accepts frames, but capture answers with an error before looking at them.
    net().senders.at(sender).video.push_back(frame);
    net().changed.notify_all();
}

void queueAudio(int sender, const AudioFrame& frame)
{
    std::lock_guard held(net().lock);
    net().senders.at(sender).audio.push_back(frame);
    net().changed.notify_all();
}

size_t pendingVideo(int sender)
{
    std::lock_guard held(net().lock);
    // Counts frames not yet captured; those captured and not yet freed are in outstandingVideo
    // instead.
    return net().senders.at(sender).video.size();
}

size_t pendingAudio(int sender)
{
    std::lock_guard held(net().lock);
    return net().senders.at(sender).audio.size();
}

Counters counters()
{
    std::lock_guard held(net().lock);
    // Returned as a copy made under the lock, so its values belong to one moment and do not change
    // afterwards.
    return net().counters;
}

} // namespace kel::test::ndi

// Exported under its plain C name so that a lookup by symbol name finds it. The table is built
// once, on the first call, and later calls return the same address.
extern "C" __attribute__((visibility("default"))) const NDIlib_v4* NDIlib_v4_load(void)
{
    static const NDIlib_v4 table = kel::test::ndi::makeTable();
    return &table;
}
