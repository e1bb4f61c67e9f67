#pragma once

#include "Pipeline/cPipeline.h"
#include "Wait.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zolv::kel::test {

// A runner whose element is parsed from a given launch text, recording when
// its keepalives run. An optional hook runs inside each keepalive.
class cLaunchTextPipeline : public cPipeline
{
public:
    explicit cLaunchTextPipeline(std::string launchText) : text(std::move(launchText)) {}
    ~cLaunchTextPipeline() override { stopThread(); }

    bool build() override
    {
        // A recoverable complaint still gives an element, which runs as it is.
        GError* error = nullptr;
        GstElement* element = gst_parse_launch(text.c_str(), &error);
        const cGstPtr<GError> ownedError(error);
        if (!element)
            return false;
        replaceElement(cGstPtr<GstElement>(GST_ELEMENT(gst_object_ref_sink(element))));
        return true;
    }

    std::vector<gint64> keepaliveTimes()
    {
        std::lock_guard lock(timesMutex);
        return times;
    }

    std::function<void(size_t call)> onKeepalive;
    cGstPtr<GstElement> element() const { return elementRef(); }
    int runCalls() const { return runs; }
    void markSourceEnded() { sourceEnded = true; }
    int32_t isPlaying() const { return playing; }
    int32_t isTerminated() const { return terminated; }

protected:
    void run() override
    {
        ++runs;
        cPipeline::run();
    }

    bool keepalive() override
    {
        size_t call = 0;
        {
            std::lock_guard lock(timesMutex);
            times.push_back(g_get_monotonic_time());
            call = times.size();
        }
        if (onKeepalive)
            onKeepalive(call);
        return true;
    }

private:
    std::string text;
    std::mutex timesMutex;
    std::vector<gint64> times;
    std::atomic<int> runs{0};
};

using ::kel::test::waitUntil;

} // namespace zolv::kel::test
