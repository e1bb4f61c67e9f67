// The card's top-of-frame clock on the host timer: tick interval and
// lateness at one frame rate over a long run, idle or with every core busy
// encoding, against the floor of the clock's own wait (1.5 ms timer sleeps
// until a whole-millisecond deadline).
//   build/<dir>/bench/TopOfFrameClockBench [seconds=60] [load=0|1] [format=50]
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"
#include "MuraTransmitterPlugin/TimerArithmetic.h"

#include "ChildProcess.h"
#include "FreePort.h"
#include "Generic/GenericHostLog.h"
#include "SimHost.h"

#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Summary {
    double p50, p99, max;
};

// Takes a copy because it sorts, so callers keep their samples in time order. It needs at least
// one value. A quantile is an actual sample with the index rounded down, not an interpolation: for
// 1200 values, 0.99 * 1199 = 1187.01 picks index 1187.
Summary summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1))]; };
    return {at(0.5), at(0.99), values.back()};
}

// The clock's own wait with nothing else to do: the lateness floor.
std::vector<double> floorLateness(HWcommon::HWC_Timer& timer, double rate, int seconds)
{
    std::vector<double> late;
    const uint64_t startMs = timer.GetMilliseconds();
    const uint64_t milli = kel::card::milliRate(rate);
    for (uint64_t frame = 1;; ++frame) {
        // Counted from the start, not from the previous deadline, so one late wake-up does not
        // push back the frames after it.
        const uint64_t deadlineMs = startMs + kel::card::frameDeadlineOffsetMs(frame, milli);
        timer.SleepMs(5, true);
        uint64_t now = timer.GetMicroseconds();
        // The first wake-up at or past the deadline ends the wait, so the unsigned difference
        // below cannot wrap. With a deadline of 17 ms, a wake-up at 16200 us sleeps once more and,
        // if it wakes at 17700 us, counts as 0.7 ms late.
        while (deadlineMs * 1000 > now) {
            timer.SleepUs(1500, true);
            now = timer.GetMicroseconds();
        }
        late.push_back(static_cast<double>(now - deadlineMs * 1000) / 1000.0);
        // Tested after the sample is stored, so even a length of 0 seconds returns one value.
        if (now / 1000 - startMs >= static_cast<uint64_t>(seconds) * 1000)
            return late;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const bool load = argc > 2 && std::atoi(argv[2]) != 0;
    const GenericVideoFormat format = argc > 3 ? std::atoi(argv[3]) : 50; // 1080p59.94
    // The arguments are read before this call because gst_init may remove GStreamer's own options
    // from argv.
    gst_init(&argc, &argv);

    std::vector<std::unique_ptr<kel::test::ChildProcess>> encoders;
    if (load) {
        // hardware_concurrency may return 0 when the count is unknown; one encoder is started even
        // then.
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            encoders.push_back(std::make_unique<kel::test::ChildProcess>(std::vector<std::string>{
                "gst-launch-1.0", "-q", "videotestsrc", "pattern=smpte", "!", "video/x-raw,width=1280,height=720",
                "!", "x264enc", "threads=1", "speed-preset=faster", "!", "fakesink"}));
        // Gives the encoders time to get going, so that the load is there before the card starts.
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    ::setenv("APPDATA", "/tmp", 0);
    CVistrelTransmitterPlugin::SetWebServerBasePortForTests(static_cast<uint16_t>(kel::test::freeTcpPort()));
    GenericErrorLog errorLog(nullptr);
    auto host = simhost::make<simhost::SimHostObject>();
    auto sink = simhost::make<simhost::SimNotifySink>();
    double rate = 0;
    GenericFormatToFrameRate(format, &rate);

    std::vector<Clock::time_point> arrivals;
    uint32_t underruns = 0;
    uint64_t ticks = 0;
    {
        // The inner scope destroys the card before the floor is measured, so its clock does not
        // compete with that wait; the results are copied out first.
        CVistrelTransmitterPlugin card(&errorLog, host.get());
        card.SetServicePipePath("/nonexistent/bench_pipe");
        card.SetNotificationCallback(sink.get());
        card.Initialize(0, format, 0, false);
        sink->waitForCount(0x3000, 2, std::chrono::seconds(5));
        // Drops the start-up notices, so the first arrival kept belongs to the measured run.
        sink->clear();
        const uint64_t ticksBefore = card.GetTopOfFrameCount();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        ticks = card.GetTopOfFrameCount() - ticksBefore;
        underruns = card.GetUnderrunFrameCount();
        for (const auto& n : sink->notices())
            if (n.code == 0x3000)
                arrivals.push_back(n.arrival);
    }

    // Each notice leaves at the start of a tick, right after the previous
    // deadline: its lateness against the clock's own grid from the first.
    std::vector<double> intervals, lateness;
    const uint64_t milli = kel::card::milliRate(rate);
    for (size_t i = 1; i < arrivals.size(); ++i) {
        intervals.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
        // The first arrival stands for frame 1, hence the subtraction: at 50 fps, i = 2 is due 60
        // - 20 = 40 ms after it. Lateness is relative to that arrival and turns negative if it was
        // itself the later one. A missing notice would raise all later values by about a frame.
        const double due = static_cast<double>(kel::card::frameDeadlineOffsetMs(i + 1, milli) -
                                               kel::card::frameDeadlineOffsetMs(1, milli));
        lateness.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[0]).count() - due);
    }

    HWcommon::HWC_Timer* timer = nullptr;
    HWcommon::CreateHWC_Timer(&errorLog, 0, &timer);
    // Runs while the encoders are still alive, so the floor is taken under the same load as the
    // card; they are ended only afterwards.
    const Summary floor = summarise(floorLateness(*timer, rate, std::min(seconds, 20)));
    timer->Release(HWcommon::kHWC_ReleaseDestroy);
    encoders.clear();

    const Summary iv = summarise(intervals);
    const Summary late = summarise(lateness);
    std::printf("rate %.2f fps, %d s, load %s\n", rate, seconds, load ? "every core encoding" : "idle");
    std::printf("ticks %llu (expected %.1f), underruns %u\n", static_cast<unsigned long long>(ticks),
                rate * seconds, underruns);
    // Deadlines fall on whole milliseconds, so at 59.94 fps even a perfect clock gives steps of 16
    // or 17 ms around the 16.683 ms frame.
    std::printf("interval ms  p50 %.3f  p99 %.3f  max %.3f  (frame %.3f)\n", iv.p50, iv.p99, iv.max, 1000.0 / rate);
    std::printf("lateness ms  p50 %.3f  p99 %.3f  max %.3f\n", late.p50, late.p99, late.max);
    std::printf("floor (own wait) lateness ms  p50 %.3f  p99 %.3f  max %.3f\n", floor.p50, floor.p99, floor.max);
    return 0;
}
