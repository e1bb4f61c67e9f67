#pragma once

// The editor playing into the card: one v210 frame queued per top of frame
// (each with its number in its first bytes) and a stereo tone pulled
// through the audio callback. A service-pipe reader records what the card
// announces.

#include "CardFixture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel::test {

class PlaybackFeed {
public:
    // Flat frames cost the encoder next to nothing; detailed ones (noise
    // that changes every frame) make it spend its whole rate, so that each
    // frame spans many packets.
    enum class Picture { flat, detailed };

    PlaybackFeed(CVistrelTransmitterPlugin& card, int32_t width, int32_t height, Picture picture = Picture::flat)
        : card(card), size(pack(width, height))
    {
        if (picture == Picture::detailed) {
            uint32_t state = 0x9e3779b9u;
            for (auto& frame : noise) {
                frame.resize(static_cast<size_t>((width + 47) / 48 * 128 * height));
                for (auto& byte : frame) {
                    state = state * 1664525u + 1013904223u;
                    byte = static_cast<uint8_t>(state >> 24);
                }
            }
        }
    }
    ~PlaybackFeed() { stop(); }
    PlaybackFeed(const PlaybackFeed&) = delete;
    PlaybackFeed& operator=(const PlaybackFeed&) = delete;

    // Queues the first frame at once, so a playback stream can start.
    void start(GenericVideoFormat format = 45)
    {
        card.SetNotificationCallback(sink.get());
        card.InitializeAudio(0, 2);
        card.SetAudioCallback(&PlaybackFeed::fill, this);
        card.StartAudio(0);
        queueOne();
        card.Initialize(0, format, 0, false);
        card.StartPlayback(0, false);
        feeder = std::thread([this] {
            while (!stopping) {
                if (card.WaitForNextTopOfFrame(nullptr))
                    queueOne();
            }
        });
        // Past the first tick with the format, whose rate change restarts a
        // playback stream that was started before it.
        while (card.GetTopOfFrameCount() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The card calls the fill function on its clock thread: it is taken
    // back, and a tick awaited, before this object may go.
    void stop()
    {
        stopping = true;
        if (feeder.joinable()) {
            feeder.join();
            card.SetAudioCallback(nullptr, nullptr);
            card.StopPlayback();
            for (int ticks = 0; ticks < 2;)
                if (card.WaitForNextTopOfFrame(nullptr) || card.GetFrameDurationMs() == 0.0)
                    ++ticks;
        }
    }
    // Both at once: a frame never has the new width and the old height.
    void resize(int32_t w, int32_t h) { size = pack(w, h); }
    uint64_t framesQueued() const { return frameNumber; }
    int fills() const { return fillCount; }
    // The sample frames every fill asked for; 0 before the first fill or
    // when two fills asked for different counts.
    uint32_t framesPerFill() const { return fillFrames; }

private:
    void queueOne()
    {
        const uint64_t both = size;
        QueuedFrame frame(static_cast<int32_t>(both >> 32), static_cast<int32_t>(both & 0xffffffffu), 0x40);
        const uint64_t n = frameNumber++;
        const auto& picture = noise[n % noise.size()];
        if (picture.size() == frame.buffer->bytes().size())
            std::copy(picture.begin(), picture.end(), frame.buffer->bytes().begin());
        std::memcpy(frame.buffer->bytes().data(), &n, sizeof n);
        card.QueBufferForVideoPlayback(frame.wrapper);
    }
    static ACFRESULT fill(void* context, void* play, uint32_t frames, void*, uint32_t, uint32_t)
    {
        auto* self = static_cast<PlaybackFeed*>(context);
        if (self->fillCount == 0)
            self->fillFrames = frames;
        else if (self->fillFrames != frames)
            self->fillFrames = 0;
        auto* samples = static_cast<int32_t*>(play);
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(self->sample++) / 48000.0;
            const auto v = static_cast<int32_t>(std::sin(2.0 * M_PI * 440.0 * t) * 0.3 * 2147483647.0);
            samples[2 * i] = v;
            samples[2 * i + 1] = v;
        }
        ++self->fillCount;
        return ACF_OK;
    }

    CVistrelTransmitterPlugin& card;
    ACFPtr<simhost::SimNotifySink> sink = simhost::make<simhost::SimNotifySink>();
    static uint64_t pack(int32_t w, int32_t h)
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(w)) << 32 | static_cast<uint32_t>(h);
    }
    std::atomic<uint64_t> size;
    std::array<std::vector<uint8_t>, 8> noise; // empty for flat frames
    std::atomic<uint64_t> frameNumber{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> fillCount{0};
    std::atomic<uint32_t> fillFrames{0};
    uint64_t sample = 0;
    std::thread feeder;
};

// Reads everything written into a FIFO of our own, reopening it after each
// writer has gone.
class ServicePipeReader {
public:
    explicit ServicePipeReader(std::string path);
    ~ServicePipeReader();
    ServicePipeReader(const ServicePipeReader&) = delete;
    ServicePipeReader& operator=(const ServicePipeReader&) = delete;

    std::string received() const;

private:
    std::string path;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::string text;
    std::thread reader;
};

} // namespace kel::test
