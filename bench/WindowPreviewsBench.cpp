// getWindowListWithPreviews for 1, 4 and 16 windows of this process on the X
// server named by DISPLAY: wall time against the floor of 100 ms per window
// that the spaced worker starts set, and the peak thread count and resident
// memory while it runs. The unspaced variant (every worker started at once)
// does the same captures and shows what the spacing costs.
#include "TestWindow.h"

#include "Capture/cWindowPreview.h"
#include "System/StaticPlugins.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zolv::kel::windowsOfThisProcess;

// A field of /proc/self/status in its own unit (kB for memory).
long statusField(const std::string& name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    return -1;
}

// Starts the peak resident size afresh.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Run {
    double seconds = 0;
    size_t previews = 0;
    long peakThreads = 0;
    long peakKb = 0;
};

template <typename List>
Run measure(List list)
{
    resetPeakMemory();
    std::atomic<bool> done{false};
    std::atomic<long> peakThreads{0};
    std::thread sampler([&] {
        while (!done) {
            peakThreads = std::max(peakThreads.load(), statusField("Threads"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const auto map = list();
    const auto end = std::chrono::steady_clock::now();
    done = true;
    sampler.join();
    // The sampler itself is one of the threads counted.
    return {std::chrono::duration<double>(end - start).count(), map->size(), peakThreads - 1, statusField("VmHWM")};
}

void report(const char* variant, int windows, const std::vector<Run>& runs)
{
    std::vector<double> seconds;
    long threads = 0, kb = 0;
    size_t previews = runs.front().previews;
    for (const auto& run : runs) {
        seconds.push_back(run.seconds);
        threads = std::max(threads, run.peakThreads);
        kb = std::max(kb, run.peakKb);
        previews = std::min(previews, run.previews);
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2] * 1000;
    const double floor = variant[0] == 's' ? windows * 100.0 : 0.0;
    std::printf("| %s | %d | %zu | %.0f | %.0f | %.0f | %.0f | %ld | %.1f |\n", variant, windows, previews, floor,
        median, seconds.front() * 1000, seconds.back() * 1000, threads, static_cast<double>(kb) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    g_setenv("GST_DEBUG", "*:0", FALSE);
    gst_init(&argc, &argv);
    gst_init_static_plugins();
    if (!kel::test::TestWindow::displayAvailable()) {
        std::fprintf(stderr, "WindowPreviewsBench needs an X display (DISPLAY)\n");
        return 1;
    }
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("threads before: %ld, resident before: %.1f MiB, %d runs each\n\n", statusField("Threads"),
        static_cast<double>(statusField("VmRSS")) / 1024, repetitions);
    std::printf("| variant | windows | previews | floor ms | median ms | min ms | max ms | peak threads | peak RSS MiB |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (int count : {1, 4, 16}) {
        // 320 x 240 windows side by side, 5 to a row of the 1920 x 1080 screen.
        std::vector<std::unique_ptr<kel::test::TestWindow>> windows;
        for (int i = 0; i < count; ++i) {
            kel::test::TestWindow::Options options;
            options.title = "bench window " + std::to_string(i);
            options.x = (i % 5) * 380;
            options.y = (i / 5) * 260;
            options.rgb = 0x102030ul * static_cast<unsigned long>(i + 1);
            windows.push_back(std::make_unique<kel::test::TestWindow>(options));
        }
        std::vector<Run> spaced, unspaced;
        for (int r = 0; r < repetitions; ++r) {
            spaced.push_back(measure(
                [] { return zolv::kel::getWindowListWithPreviews(windowsOfThisProcess, "", true, true, true); }));
            unspaced.push_back(measure([] {
                return zolv::kel::getWindowListWithPreviewsForApi(0, windowsOfThisProcess, "", true, true, true);
            }));
        }
        report("spaced (getWindowListWithPreviews)", count, spaced);
        report("unspaced (getWindowListWithPreviewsForApi)", count, unspaced);
    }
    return 0;
}
