#pragma once

#include "System/cGstPtr.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace zolv::kel {

// Root of the engine's pipelines: owns one GStreamer pipeline element and runs
// it on a thread of its own, which watches the bus and calls keepalive once a
// second on a fixed grid. Subclasses make the element (build) and react to bus
// messages and keepalives.
//
// Threads: the owner builds, starts, stops and reads getters; the pipeline
// thread runs run/onBusMessage/keepalive (and halt/replay through retry
// policies). The element and the thread handle are guarded by the runner's
// mutex; everything else the two sides share is atomic.
class cPipeline
{
public:
    static constexpr int32_t statusNotStarted = 0;
    static constexpr int32_t statusRunning = 1;
    static constexpr int32_t statusError = 2;

    static constexpr int32_t codeNone = 0;
    static constexpr int32_t codeStartFailed = 1;
    static constexpr int32_t codeInvalidCaptureIndex = 201;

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

    mutable std::mutex mutex; // guards pipeline, thread, name, elementName
    cGstPtr<GstElement> pipeline;
    std::string elementName;
    std::string name;
    std::thread thread;
};

} // namespace zolv::kel
