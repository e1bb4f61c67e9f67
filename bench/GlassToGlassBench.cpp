// Glass-to-glass latency of the card over SRT on loopback, side by side with
// a gst-launch-1.0 pipeline fed the same frames at the same moments: the
// simulated editor switches its played picture between black and white
// every second; the time from the queue call of the first frame of a new
// colour to the decoded picture changing at an ffmpeg SRT listener (one per
// sender, decoding to small grey frames read here) is one sample.
//   build/<dir>/bench/GlassToGlassBench [switches=20] [width=1920] [height=1080] [format=43]
#include "CardFixture.h"

#include "FreePort.h"

#include <gst/gst.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>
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
    // After the sender has gone: the listener ends with its connection.
    std::vector<Clock::time_point> finish()
    {
        ::pclose(pipe);
        reading.join();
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

} // namespace

int main(int argc, char** argv)
{
    const int switches = argc > 1 ? std::atoi(argv[1]) : 20;
    const int32_t width = argc > 2 ? std::atoi(argv[2]) : 1920;
    const int32_t height = argc > 3 ? std::atoi(argv[3]) : 1080;
    const GenericVideoFormat format = argc > 4 ? std::atoi(argv[4]) : 43;
    gst_init(&argc, &argv);

    std::signal(SIGPIPE, SIG_IGN); // a peer that ended must not end the run
    const int port = kel::test::freeUdpPort();
    ColourChangeReceiver cardReceiver(port);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // bound before the next port is chosen
    const int peerPort = kel::test::freeUdpPort();
    ColourChangeReceiver peerReceiver(peerPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    kel::test::CardHost host;
    auto card = host.makeCard();
    auto sink = simhost::make<simhost::SimNotifySink>();
    card->SetNotificationCallback(sink.get());
    const uint32_t bytes = static_cast<uint32_t>((width + 47) / 48 * 128 * height);
    std::vector<uint8_t> black(bytes), white(bytes);
    fillV210(black, 64);
    fillV210(white, 940);
    double fps = 0;
    GenericFormatToFrameRate(format, &fps);
    const int rateMilli = static_cast<int>(fps * 1000 + 0.5);
    // The peer: the card's default video stage written by hand for
    // gst-launch-1.0 (as in EnginePushBench), fed the same frames at the
    // same moments through its standard input.
    const std::string peerCommand =
        "gst-launch-1.0 -q fdsrc fd=0 blocksize=" + std::to_string(bytes) + " ! rawvideoparse format=v210 width=" +
        std::to_string(width) + " height=" + std::to_string(height) + " framerate=" + std::to_string(rateMilli) +
        "/1000 ! videoconvert ! queue max-size-buffers=3 ! openh264enc bitrate=5000000 gop-size=30 complexity=0 "
        "rate-control=bitrate slice-mode=n-slices multi-thread=4 num-slices=4 ! h264parse config-interval=-1 ! "
        "queue ! mpegtsmux alignment=7 ! srtsink uri=srt://127.0.0.1:" +
        std::to_string(peerPort) + " streamid=peer";
    FILE* peer = ::popen(peerCommand.c_str(), "w");
    auto queue = [&](const std::vector<uint8_t>& picture) {
        kel::test::QueuedFrame frame(width, height, 0);
        frame.buffer->bytes() = picture;
        card->QueBufferForVideoPlayback(frame.wrapper);
        std::fwrite(picture.data(), 1, picture.size(), peer);
        std::fflush(peer);
    };
    queue(black);
    card->Initialize(0, format, 0, false);
    card->StartPlayback(0, false);
    while (card->GetTopOfFrameCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    KelStreamInformationWithId id;
    id.roomId = "latency";
    id.url = "srt://127.0.0.1:" + std::to_string(port) + "?streamid=latency";
    id.audioEnabled = false;
    id.windowId = 0;
    const Error started = card->Start_Stream(id);
    if (started.code != 200) {
        std::printf("start failed: %d %s\n", started.code, started.message.c_str());
        return 1;
    }

    const int framesPerColour = static_cast<int>(fps + 0.5);
    std::vector<Clock::time_point> queued; // first frame of each new colour
    bool isWhite = false;
    // Three seconds of black first: past the connection and the first key frames.
    for (int frame = 0; static_cast<int>(queued.size()) < switches; ++frame) {
        card->WaitForNextTopOfFrame(nullptr);
        if (frame >= 3 * framesPerColour && frame % framesPerColour == 0) {
            isWhite = !isWhite;
            queued.push_back(Clock::now());
        }
        queue(isWhite ? white : black);
    }
    for (int frame = 0; frame < 3 * framesPerColour; ++frame) {
        card->WaitForNextTopOfFrame(nullptr);
        queue(isWhite ? white : black);
    }
    card->Stop_streams();
    card.reset();
    ::pclose(peer);
    const Latency ofCard = match(queued, cardReceiver.finish());
    const Latency ofPeer = match(queued, peerReceiver.finish());
    std::printf("%dx%d format %d, %zu colour changes queued\n", width, height, format, queued.size());
    std::printf("card:       matched %zu, glass-to-glass median %.1f ms, p95 %.1f ms, max %.1f ms\n", ofCard.matched,
                ofCard.median, ofCard.p95, ofCard.max);
    std::printf("gst-launch: matched %zu, glass-to-glass median %.1f ms, p95 %.1f ms, max %.1f ms\n", ofPeer.matched,
                ofPeer.median, ofPeer.p95, ofPeer.max);
    return 0;
}
