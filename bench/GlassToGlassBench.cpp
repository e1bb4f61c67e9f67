// Glass-to-glass latency and CPU time per frame of the card streaming over
// SRT on loopback, against a peer that runs the card's own launch text (the
// one the engine logs when it builds the playback stream, its output moved to
// the peer's port) in plain GStreamer, fed the same frames and the same audio
// at the same moments: right after each top of frame, the moment the card
// pushes. The simulated editor switches its played picture between black and
// white every second; the time from the queue call of the first frame of a
// new colour to the decoded picture changing at an ffmpeg SRT listener
// (decoding to small grey frames read here) is one sample. The two senders
// take turns, each with its own listener, alternating which goes first.
// The editor's drawing is done before timing, for both: the two pictures are
// editor buffers drawn once, queued into the card again and again and read
// by the peer from the same bytes. CPU time is the process's own while a
// sender is fed (the listener is a child and not counted; launch and stop
// are left out on both sides). The card plays throughout (its clock paces
// both), so both spans hold its idle cost, measured once with the clock
// alone. Audio on both sides: the editor's tone, two frame durations a block,
// taken when the video stamps call for it, as the card takes it.
//   build/<dir>/bench/GlassToGlassBench [switches=20] [width=1920] [height=1080] [format=43] [runs=3]
#include "CardFixture.h"
#include "LaunchTextPeer.h"

#include "FreePort.h"

#include "Capture/cCaptureAudioAppSrc.h"
#include "Capture/cCaptureVideoAppSrc.h"
#include "Capture/cColorimetry.h"
#include "System/EngineLog.h"
#include "System/EngineUtils.h"
#include "System/StaticPlugins.h"

#include <gst/gst.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A v210 frame of one grey level: three 10-bit components per 32-bit word.
void fillV210(std::vector<uint8_t>& bytes, uint32_t y)
{
    const uint32_t c = 512;
    const uint32_t words[4] = {c | y << 10 | c << 20, y | c << 10 | y << 20, c | y << 10 | c << 20,
                               y | c << 10 | y << 20};
    for (size_t i = 0; i + 16 <= bytes.size(); i += 16)
        std::memcpy(bytes.data() + i, words, 16);
}

// An ffmpeg SRT listener decoding to small grey frames, and the moments its
// picture changed colour.
class ColourChangeReceiver {
public:
    explicit ColourChangeReceiver(int port)
    {
        const std::string command = "ffmpeg -loglevel error -fflags nobuffer -flags low_delay -i 'srt://127.0.0.1:" +
                                    std::to_string(port) +
                                    "?mode=listener' -vf scale=32:18 -pix_fmt gray -f rawvideo - 2>/dev/null";
        pipe = ::popen(command.c_str(), "r");
        reading = std::thread([this] {
            std::vector<uint8_t> frame(32 * 18);
            int colour = -1;
            while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size()) {
                unsigned sum = 0;
                for (uint8_t b : frame)
                    sum += b;
                const int now = sum / frame.size() > 128 ? 1 : 0;
                if (colour != -1 && now != colour) {
                    std::lock_guard lock(mutex);
                    changes.push_back(Clock::now());
                }
                colour = now;
            }
        });
    }
    // After the sender has gone: the listener ends with its connection, and
    // the reader at the end of its output. Only then is the stream closed:
    // pclose frees it, under a read still going on otherwise.
    std::vector<Clock::time_point> finish()
    {
        reading.join();
        ::pclose(pipe);
        std::lock_guard lock(mutex);
        return changes;
    }

private:
    FILE* pipe = nullptr;
    std::mutex mutex;
    std::vector<Clock::time_point> changes;
    std::thread reading;
};

struct Latency {
    size_t matched = 0;
    double median = 0, p95 = 0, max = 0;
};

// Each queued change with the first decoded change after it and before the
// next one (a change the receiver never showed has no sample).
Latency match(const std::vector<Clock::time_point>& queued, const std::vector<Clock::time_point>& changes)
{
    std::vector<double> latency;
    for (size_t i = 0; i < queued.size(); ++i) {
        const auto next = i + 1 < queued.size() ? queued[i + 1] : Clock::time_point::max();
        const auto seen = std::find_if(changes.begin(), changes.end(),
                                       [&](const Clock::time_point& t) { return t > queued[i] && t < next; });
        if (seen != changes.end())
            latency.push_back(std::chrono::duration<double, std::milli>(*seen - queued[i]).count());
    }
    Latency l;
    l.matched = latency.size();
    if (latency.empty())
        return l;
    std::sort(latency.begin(), latency.end());
    l.median = latency[latency.size() / 2];
    l.p95 = latency[std::min(latency.size() - 1, latency.size() * 95 / 100)];
    l.max = latency.back();
    return l;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto secondsOf = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

struct SessionResult {
    Latency latency;
    double cpuMsPerFrame = 0;
    uint64_t droppedPushes = 0;
};

// One sender: what it does to go live at a URL, to take the frame queued
// right after a top of frame, and to stop (answering the pushes it dropped).
struct Sender {
    std::function<void(const std::string& url)> launch;
    std::function<void(const ACFPtr<simhost::SimVideoBuffer>& picture)> feed;
    std::function<uint64_t()> stop;
};

// The playback text of the card, from the engine's log of the build that
// Start_Stream runs on the calling thread.
std::string launchTextOf(const std::string& log)
{
    const std::string marker = "] launch: ";
    const auto at = log.rfind(marker);
    if (at == std::string::npos)
        return {};
    const auto begin = at + marker.size();
    return log.substr(begin, log.find('\n', begin) - begin);
}

std::string addressOf(int port)
{
    return "srt://127.0.0.1:" + std::to_string(port);
}

std::string addressOf(const std::string& url)
{
    return url.substr(0, url.find('?'));
}

// The editor's tone, one second of it, looped: what the card's audio
// callback gives and what the peer is fed, from the same samples.
class Tone {
public:
    Tone() : samples(2 * 48000)
    {
        for (size_t i = 0; i < 48000; ++i) {
            const auto v = static_cast<int32_t>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 48000.0) *
                                                0.3 * 2147483647.0);
            samples[2 * i] = samples[2 * i + 1] = v;
        }
    }
    // `frames` stereo sample frames from `first` on.
    void render(uint64_t first, uint32_t frames, int32_t* out) const
    {
        for (uint32_t i = 0; i < frames; ++i) {
            const size_t at = static_cast<size_t>((first + i) % 48000);
            out[2 * i] = samples[2 * at];
            out[2 * i + 1] = samples[2 * at + 1];
        }
    }

private:
    std::vector<int32_t> samples;
};

struct CardAudio {
    const Tone* tone;
    uint64_t position = 0;
};

ACFRESULT fillTone(void* context, void* play, uint32_t frames, void*, uint32_t, uint32_t)
{
    auto* audio = static_cast<CardAudio*>(context);
    audio->tone->render(audio->position, frames, static_cast<int32_t*>(play));
    audio->position += frames;
    return ACF_OK;
}

// Dropped where the card drops: at a full application source.
bool sourceFull(GstElement* appsrc, size_t bytes)
{
    guint64 levelBytes = 0;
    guint64 maxBytes = 0;
    g_object_get(appsrc, "current-level-bytes", &levelBytes, "max-bytes", &maxBytes, nullptr);
    return maxBytes > 0 && levelBytes + bytes > std::max<guint64>(maxBytes, 8 * bytes);
}

// The card's pushes: video from a buffer pool sized to the frame, stamped
// from the stream's own start in whole milliseconds of the card's timer;
// audio in blocks of two frame durations, one per tick at most, whenever its
// next stamp is less than the last video stamp and 16 ms.
class PeerFeed {
public:
    PeerFeed(GstElement* video, GstElement* audio, size_t bytes, uint32_t samplesPerTick, double startMs)
        : video(video), audio(audio), samplesPerTick(samplesPerTick), startMs(startMs)
    {
        GstStructure* config = gst_buffer_pool_get_config(pool);
        gst_buffer_pool_config_set_params(config, nullptr, static_cast<guint>(bytes), 2, 0);
        gst_buffer_pool_set_config(pool, config);
        gst_buffer_pool_set_active(pool, TRUE);
    }
    ~PeerFeed()
    {
        // Buffers still in the pipeline keep the pool alive until they come back.
        gst_buffer_pool_set_active(pool, FALSE);
        gst_object_unref(pool);
    }
    PeerFeed(const PeerFeed&) = delete;
    PeerFeed& operator=(const PeerFeed&) = delete;
    void push(const std::vector<uint8_t>& picture, double nowMs)
    {
        GstBuffer* raw = nullptr;
        if (gst_buffer_pool_acquire_buffer(pool, &raw, nullptr) != GST_FLOW_OK)
            return;
        const zolv::kel::cGstPtr<GstBuffer> buffer(raw);
        if (sourceFull(video, picture.size())) {
            ++dropped;
            return;
        }
        gst_buffer_fill(buffer.get(), 0, picture.data(), picture.size());
        const auto ms = static_cast<uint64_t>(std::max(0.0, std::floor(nowMs) - std::floor(startMs)));
        lastVideoPts = ms * 1000000ull;
        GST_BUFFER_PTS(buffer.get()) = lastVideoPts;
        GST_BUFFER_DTS(buffer.get()) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(buffer.get()) = GST_CLOCK_TIME_NONE;
        zolv::kel::pushAppSrcBuffer(video, buffer.get());
    }
    void pushAudio(const Tone& tone)
    {
        if (nextAudioPts >= lastVideoPts + 16000000ull)
            return;
        const size_t bytes = size_t(samplesPerTick) * 2 * sizeof(int32_t);
        block.resize(size_t(samplesPerTick) * 2);
        tone.render(audioPosition, samplesPerTick, block.data());
        audioPosition += samplesPerTick;
        const uint64_t duration = gst_util_uint64_scale(GST_SECOND, samplesPerTick, 48000);
        const zolv::kel::cGstPtr<GstBuffer> buffer(gst_buffer_new_allocate(nullptr, bytes, nullptr));
        gst_buffer_fill(buffer.get(), 0, block.data(), bytes);
        GST_BUFFER_PTS(buffer.get()) = nextAudioPts;
        GST_BUFFER_DURATION(buffer.get()) = duration;
        if (!sourceFull(audio, bytes))
            zolv::kel::pushAppSrcBuffer(audio, buffer.get());
        nextAudioPts += duration;
    }

    uint64_t droppedPushes() const { return dropped; }

private:
    GstElement* video;
    GstElement* audio;
    uint32_t samplesPerTick;
    double startMs;
    uint64_t dropped = 0;
    uint64_t lastVideoPts = 0;
    uint64_t nextAudioPts = 0;
    uint64_t audioPosition = 0;
    std::vector<int32_t> block;
    GstBufferPool* pool = gst_buffer_pool_new();
};

} // namespace

int main(int argc, char** argv)
{
    const int switches = argc > 1 ? std::atoi(argv[1]) : 20;
    const int32_t width = argc > 2 ? std::atoi(argv[2]) : 1920;
    const int32_t height = argc > 3 ? std::atoi(argv[3]) : 1080;
    const GenericVideoFormat format = argc > 4 ? std::atoi(argv[4]) : 43;
    const int runs = argc > 5 ? std::atoi(argv[5]) : 3;
    g_setenv("GST_DEBUG", "*:0", FALSE);
    gst_init(&argc, &argv);
    gst_init_static_plugins();
    std::signal(SIGPIPE, SIG_IGN); // a listener that ended must not end the run

    kel::test::CardHost host;
    auto card = host.makeCard();
    auto sink = simhost::make<simhost::SimNotifySink>();
    card->SetNotificationCallback(sink.get());
    const uint32_t bytes = static_cast<uint32_t>((width + 47) / 48 * 128 * height);
    // The editor's two pictures, drawn once, before anything is timed.
    auto drawn = [&](uint32_t y) {
        auto buffer = simhost::make<simhost::SimVideoBuffer>(width, height, bytes);
        fillV210(buffer->bytes(), y);
        return buffer;
    };
    const auto black = drawn(64);
    const auto white = drawn(940);
    double fps = 0;
    GenericFormatToFrameRate(format, &fps);
    const auto samplesPerTick = static_cast<uint32_t>(96000.0 / fps);
    auto timerMs = [&card] {
        double ms = 0;
        card->GetTimerMs(&ms);
        return ms;
    };

    auto queueIntoCard = [&](const ACFPtr<simhost::SimVideoBuffer>& picture) {
        kel::test::QueuedFrame frame(picture);
        card->QueBufferForVideoPlayback(frame.wrapper);
    };
    queueIntoCard(black);
    const Tone tone;
    CardAudio cardAudio{&tone};
    card->InitializeAudio(0, 2);
    card->SetAudioCallback(&fillTone, &cardAudio);
    card->StartAudio(0);
    card->Initialize(0, format, 0, false);
    card->StartPlayback(0, false);
    while (card->GetTopOfFrameCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::string cardText; // the card's launch text, at its own address
    std::string cardAddress;
    uint64_t cardDropsBefore = 0;
    const Sender cardSender{
        [&](const std::string& url) {
            KelStreamInformationWithId id;
            id.roomId = "latency";
            id.url = url;
            id.audioEnabled = true;
            id.windowId = 0;
            std::ostringstream log;
            std::streambuf* const previous = zolv::kel::engineLog().rdbuf(log.rdbuf());
            const Error started = card->Start_Stream(id);
            zolv::kel::engineLog().rdbuf(previous);
            if (started.code != 200)
                throw std::runtime_error("card stream did not start: " + started.message);
            cardText = launchTextOf(log.str());
            cardAddress = addressOf(url);
            cardDropsBefore = card->GetDroppedPushCount();
        },
        queueIntoCard,
        [&] {
            const Error stopped = card->Stop_streams();
            if (stopped.code != 200)
                throw std::runtime_error("card stream did not stop: " + stopped.message);
            return card->GetDroppedPushCount() - cardDropsBefore;
        }};

    // The peer takes each frame one top of frame after its queue call, as
    // the card does, with the caps the card gives its application sources.
    std::unique_ptr<kel::bench::cLaunchTextPeer> peer;
    zolv::kel::cGstPtr<GstElement> peerVideo;
    zolv::kel::cGstPtr<GstElement> peerAudio;
    std::unique_ptr<PeerFeed> peerFeed;
    const std::vector<uint8_t>* pending = nullptr;
    const Sender peerSender{
        [&](const std::string& url) {
            // The engine writes the URL out with its own parameters; only
            // the address moves.
            std::string text = cardText;
            const std::string address = "uri=" + cardAddress;
            const auto at = text.find(address);
            const auto end = at + address.size();
            if (at == std::string::npos || (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ||
                text.find(address, end) != std::string::npos)
                throw std::runtime_error("no single output address in the card's launch text: " + text);
            text.replace(at, address.size(), "uri=" + addressOf(url));
            zolv::kel::cCaptureVideoAppSrc source;
            source.setFormat("v210");
            source.setResolution(width, height);
            source.setFramerate(static_cast<uint64_t>(std::lround(fps * 1000.0)), 1000);
            source.setColorimetry(zolv::kel::cColorimetry(1, 5, 3, 2));
            zolv::kel::cCaptureAudioAppSrc sound;
            sound.setChannels(2);
            sound.setRate(48000);
            sound.setFormat("S32LE");
            peer = std::make_unique<kel::bench::cLaunchTextPeer>(text);
            peerVideo = peer->appSource("video-capture-element", source.getCaps().get());
            peerAudio = peer->appSource("audio-capture-element", sound.getCaps().get());
            peer->play();
            peerFeed = std::make_unique<PeerFeed>(peerVideo.get(), peerAudio.get(), bytes, samplesPerTick, timerMs());
            pending = nullptr;
        },
        [&](const ACFPtr<simhost::SimVideoBuffer>& picture) {
            if (pending)
                peerFeed->push(*pending, timerMs());
            peerFeed->pushAudio(tone);
            pending = &picture->bytes();
        },
        [&] {
            const uint64_t dropped = peerFeed->droppedPushes();
            peerFeed.reset();
            peerVideo.reset();
            peerAudio.reset();
            peer.reset();
            return dropped;
        }};

    const int framesPerColour = static_cast<int>(fps + 0.5);
    auto session = [&](const Sender& sender) {
        const int port = kel::test::freeUdpPort();
        ColourChangeReceiver receiver(port);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // listening before the sender calls
        sender.launch(addressOf(port) + "?streamid=latency");
        const double cpuBefore = ownCpuSeconds();
        std::vector<Clock::time_point> queued; // first frame of each new colour
        bool isWhite = false;
        // Three seconds of black first, past the connection and the first
        // key frames; three more after the last change.
        const long frames = static_cast<long>(switches + 6) * framesPerColour;
        for (long frame = 0; frame < frames; ++frame) {
            card->WaitForNextTopOfFrame(nullptr);
            if (frame >= 3 * framesPerColour && frame < (switches + 3L) * framesPerColour &&
                frame % framesPerColour == 0) {
                isWhite = !isWhite;
                queued.push_back(Clock::now());
            }
            sender.feed(isWhite ? white : black);
        }
        SessionResult result;
        result.cpuMsPerFrame = (ownCpuSeconds() - cpuBefore) * 1000.0 / static_cast<double>(frames);
        result.droppedPushes = sender.stop();
        result.latency = match(queued, receiver.finish());
        return result;
    };

    std::vector<double> cardMedian, cardP95, cardCpu, peerMedian, peerP95, peerCpu, ratios;
    auto record = [](const char* who, int run, const SessionResult& r, std::vector<double>& medians,
                     std::vector<double>& p95s, std::vector<double>& cpus) {
        std::printf("run %d %-5s: matched %zu, median %.1f ms, p95 %.1f ms, max %.1f ms, CPU %.2f ms/frame, %llu pushes dropped\n",
                    run, who, r.latency.matched, r.latency.median, r.latency.p95, r.latency.max, r.cpuMsPerFrame,
                    static_cast<unsigned long long>(r.droppedPushes));
        std::fflush(stdout);
        medians.push_back(r.latency.median);
        p95s.push_back(r.latency.p95);
        cpus.push_back(r.cpuMsPerFrame);
    };
    std::printf("%dx%d format %d, %d colour changes per sender and run\n", width, height, format, switches);
    {
        // The card's clock alone, with nothing queued or streamed: it runs
        // under the peer's span too.
        const double before = ownCpuSeconds();
        for (int frame = 0; frame < 5 * framesPerColour; ++frame)
            card->WaitForNextTopOfFrame(nullptr);
        std::printf("card idle (clock only): CPU %.2f ms/frame\n",
                    (ownCpuSeconds() - before) * 1000.0 / (5.0 * framesPerColour));
    }
    for (int run = 1; run <= runs; ++run) {
        // The card goes first in odd runs: its launch text is known from the first.
        if (run % 2 == 1) {
            record("card", run, session(cardSender), cardMedian, cardP95, cardCpu);
            record("peer", run, session(peerSender), peerMedian, peerP95, peerCpu);
        } else {
            record("peer", run, session(peerSender), peerMedian, peerP95, peerCpu);
            record("card", run, session(cardSender), cardMedian, cardP95, cardCpu);
        }
        ratios.push_back(cardCpu.back() / peerCpu.back());
        std::printf("run %d card/peer CPU: %.3f\n", run, ratios.back());
        std::fflush(stdout);
    }
    card->SetAudioCallback(nullptr, nullptr);
    card->StopPlayback();
    card.reset();
    std::printf("launch text: %s\n", cardText.c_str());
    std::printf("medians of %d runs: card median %.1f ms, p95 %.1f ms, CPU %.2f ms/frame; "
                "peer median %.1f ms, p95 %.1f ms, CPU %.2f ms/frame; card/peer CPU %.3f (per run, median)\n",
                runs, median(cardMedian), median(cardP95), median(cardCpu), median(peerMedian), median(peerP95),
                median(peerCpu), median(ratios));
    return 0;
}
