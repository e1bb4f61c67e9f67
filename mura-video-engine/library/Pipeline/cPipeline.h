#pragma once

#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zolv::kel {

// Root of the engine's pipelines: owns one GStreamer pipeline element and runs
// it on a thread of its own, which watches the bus and calls keepalive once a
// second on a fixed grid. Subclasses make the element (build) and react to bus
// messages and keepalives.
//
// Threads: the owner builds, starts, stops and reads getters; the pipeline
// thread runs run/onBusMessage/keepalive (and halt/replay through retry
// policies). The element and the thread handle are guarded by the runner's
// mutex, the drain's state by its own; everything else the two sides share
// is atomic.
//
// A stop ends a playing pipeline cleanly: end-of-stream goes in at the
// sources, and the element is set to NULL once the bus loop has seen it come
// out of the pipeline and the outputs have had the time they need to deliver
// what they took (deliveryTime), or after drainTimeout at the latest.
class cPipeline
{
public:
    static constexpr int32_t statusNotStarted = 0;
    static constexpr int32_t statusRunning = 1;
    static constexpr int32_t statusError = 2;

    static constexpr int32_t codeNone = 0;
    static constexpr int32_t codeStartFailed = 1;
    static constexpr int32_t codeInvalidCaptureIndex = 201;

    // How long a stop waits for the end of the stream to leave the pipeline.
    static constexpr std::chrono::milliseconds drainTimeout{1000};

    cPipeline() = default;
    cPipeline(const cPipeline&) = delete;
    cPipeline& operator=(const cPipeline&) = delete;

    // Must not run on the pipeline thread. Subclasses whose members the
    // pipeline thread uses call stopThread() in their own destructors.
    virtual ~cPipeline();

    virtual bool build() = 0;
    virtual bool start();
    virtual bool stop();
    virtual bool restart();
    virtual bool play();
    virtual bool halt();
    virtual bool replay();
    virtual bool isRunning();
    virtual bool hasSourceEnded();
    virtual std::string getName();

    // Sends end-of-stream into a playing pipeline; the next stop waits for it
    // to reach the outputs, at most drainTimeout from now. Several pipelines
    // drained at once thus share one deadline. A pipeline that is not
    // playing (not started, failed, ended) is left as it is. Returns whether
    // a drain runs.
    bool drain();
    // Until the drain begun by drain() has reached the outputs and been
    // delivered, or its time is up; at once when none runs.
    void awaitDrain();
    // Off: stop sets NULL at once, for a pipeline whose end nobody receives or
    // whose owner must not wait.
    void setDrainOnStop(bool drainFirst);

    void setName(std::string explicitName);
    int32_t getStatus() const;
    std::string getStatusName() const;
    int32_t getStatusCode() const;

    static std::string statusName(int32_t status);

protected:
    virtual void run();
    // Handles one bus message; the message is released when it returns.
    virtual void onBusMessage(cGstPtr<GstMessage> message);
    virtual bool keepalive();
    // How long the outputs still need, once end-of-stream has come out of the
    // pipeline, until a receiver has what they took; none by default.
    virtual std::chrono::milliseconds deliveryTime();

    // A reference of the caller's own to the current element (empty without
    // one): the pipeline thread may release the runner's reference at any
    // time after a failed start.
    cGstPtr<GstElement> elementRef() const;
    // Installs a new element and hands back the previous one.
    cGstPtr<GstElement> replaceElement(cGstPtr<GstElement> element);

    // Sets the element to NULL, clears the run flag and joins the pipeline
    // thread in whatever state it is. For destructors: once it returns, the
    // thread no longer calls into the object.
    void stopThread();
    // Between drain() and the stop that follows: errors then end the
    // pipeline instead of being retried.
    bool isDraining() const;

    std::atomic<int32_t> playing{0};
    std::atomic<int32_t> terminated{0};
    std::atomic<bool> running{false};
    std::atomic<int32_t> status{statusNotStarted};
    std::atomic<int32_t> statusCode{codeNone};
    std::atomic<bool> sourceEnded{false};

private:
    void failStart(GstElement* element, GstBus* bus);
    bool isElement(const GstObject* object) const;
    std::thread takeThread();
    void joinStopped(GstElement* element, std::thread finished);
    void endLoop();
    void sendEndOfStream(GstElement* element);
    void endSource(GstElement* source);
    void removeEndProbes();

    mutable std::mutex mutex; // guards pipeline, thread, name, elementName
    cGstPtr<GstElement> pipeline;
    std::string elementName;
    std::string name;
    std::thread thread;

    std::atomic<bool> drainOnStop{true};
    std::atomic<bool> endOfStreamSeen{false};
    mutable std::mutex drainMutex; // guards what follows
    std::condition_variable loopEnded;
    bool loopRunning = false; // from start until the bus loop has ended
    bool endedOnEndOfStream = false;
    std::chrono::steady_clock::time_point loopEndedAt;
    std::optional<std::chrono::steady_clock::time_point> drainDeadline;
    std::vector<std::pair<cGstPtr<GstPad>, gulong>> endProbes; // until the stop
};

} // namespace zolv::kel
