#include "Pipeline/cPipeline.h"

#include "System/EngineLog.h"

#include <iostream>
#include <string_view>

namespace zolv::kel {

namespace {

constexpr gint64 keepalivePeriodUs = 1'000'000;
constexpr auto watchedMessages = static_cast<GstMessageType>(
    GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_PROGRESS);

// The one text of the runner that reaches the user.
void printStartError()
{
    std::cout << "An error occurred!" << std::flush;
}

bool isInvalidCaptureIndex(std::string_view text)
{
    return text.find("Invalid screen capture device index") != std::string_view::npos
        || text.find("Failed to prepare capture object with given configuration, monitor-index:")
        != std::string_view::npos;
}

struct cParsedError {
    cGstPtr<GError> error;
    cGstPtr<gchar> debug;

    std::string_view message() const { return error && error->message ? error->message : ""; }
    std::string_view details() const { return debug ? debug.get() : ""; }
};

cParsedError parseError(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    return {cGstPtr<GError>(error), cGstPtr<gchar>(debug)};
}

// Pushes end-of-stream in place of the next buffer (which the ended pad then
// refuses): on the source's own streaming thread, so the caller never waits
// for a source whose downstream is stuck.
GstPadProbeReturn endBeforeNextBuffer(GstPad* pad, GstPadProbeInfo*, gpointer)
{
    gst_pad_push_event(pad, gst_event_new_eos());
    return GST_PAD_PROBE_REMOVE;
}

} // namespace

void cPipeline::endSource(GstElement* source)
{
    // An application source takes end-of-stream behind the buffers it holds
    // and refuses pushes after it.
    if (g_signal_lookup("end-of-stream", G_OBJECT_TYPE(source)) != 0) {
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(source, "end-of-stream", &flow);
        return;
    }
    // Not gst_element_send_event: a live source takes its stream lock for
    // it, which a push blocked downstream holds.
    GstIterator* pads = gst_element_iterate_src_pads(source);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        auto* pad = GST_PAD(g_value_get_object(&item));
        const gulong probe = gst_pad_add_probe(pad,
            static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            endBeforeNextBuffer, nullptr, nullptr);
        std::lock_guard lock(drainMutex);
        endProbes.emplace_back(gstRef(pad), probe);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
}

void cPipeline::sendEndOfStream(GstElement* element)
{
    if (!GST_IS_BIN(element)) {
        endSource(element);
        return;
    }
    std::vector<cGstPtr<GstElement>> sources;
    GstIterator* iterator = gst_bin_iterate_sources(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(iterator, &item) == GST_ITERATOR_OK) {
        sources.push_back(gstRef(GST_ELEMENT(g_value_get_object(&item))));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(iterator);
    for (const auto& source : sources)
        endSource(source.get());
}

void cPipeline::removeEndProbes()
{
    // A source that sent nothing more before the stop must not end the
    // element's next run.
    std::vector<std::pair<cGstPtr<GstPad>, gulong>> probes;
    {
        std::lock_guard lock(drainMutex);
        probes.swap(endProbes);
    }
    for (const auto& [pad, probe] : probes)
        gst_pad_remove_probe(pad.get(), probe);
}

cPipeline::~cPipeline()
{
    stopThread();
    if (auto element = replaceElement(nullptr))
        gst_element_set_state(element.get(), GST_STATE_NULL);
}

bool cPipeline::start()
{
    std::thread previous;
    {
        std::lock_guard lock(mutex);
        if (thread.joinable() && running)
            return true;
        // A thread whose run flag is clear has ended or is about to.
        previous = std::move(thread);
    }
    // Outside the mutex: the ending thread may still take it.
    if (previous.joinable())
        previous.join();
    std::lock_guard lock(mutex);
    running = true;
    {
        std::lock_guard drainLock(drainMutex);
        loopRunning = true;
        drainDeadline.reset();
    }
    endOfStreamSeen = false;
    try {
        thread = std::thread([this] { run(); });
    } catch (...) {
        endLoop();
        throw;
    }
    return true;
}

bool cPipeline::stop()
{
    {
        std::lock_guard lock(mutex);
        if (!thread.joinable() || !pipeline)
            return true;
    }
    if (drainOnStop) {
        drain();
        awaitDrain();
    }
    cGstPtr<GstElement> element;
    std::thread finished;
    {
        std::lock_guard lock(mutex);
        // A failed start on the thread may have released the element meanwhile.
        if (!thread.joinable() || !pipeline)
            return true;
        element = gstRef(pipeline.get());
        finished = std::move(thread);
    }
    // NULL while the bus loop still runs, so that it sees the element's own
    // state changes; only then the flag.
    gst_element_set_state(element.get(), GST_STATE_NULL);
    running = false;
    joinStopped(element.get(), std::move(finished));
    // The loop may still have left on a child's change before the element's
    // own: what stop left behind is a stopped element.
    int32_t wasRunning = statusRunning;
    status.compare_exchange_strong(wasRunning, statusNotStarted);
    playing = 0;
    removeEndProbes();
    std::lock_guard drainLock(drainMutex);
    drainDeadline.reset();
    return true;
}

bool cPipeline::drain()
{
    const auto element = elementRef();
    if (!element || !running || playing == 0 || status == statusError)
        return false;
    {
        std::lock_guard lock(drainMutex);
        if (!loopRunning)
            return false;
        if (drainDeadline)
            return true;
        drainDeadline = std::chrono::steady_clock::now() + drainTimeout;
    }
    sendEndOfStream(element.get());
    return true;
}

void cPipeline::awaitDrain()
{
    std::unique_lock lock(drainMutex);
    if (!drainDeadline)
        return;
    const auto deadline = *drainDeadline;
    loopEnded.wait_until(lock, deadline, [this] { return !loopRunning; });
    if (loopRunning || !endedOnEndOfStream)
        return;
    // From the moment the end came out: pipelines drained together wait
    // for their deliveries at the same time.
    const auto endedAt = loopEndedAt;
    lock.unlock();
    std::this_thread::sleep_until(std::min(deadline, endedAt + deliveryTime()));
}

std::chrono::milliseconds cPipeline::deliveryTime()
{
    return std::chrono::milliseconds(0);
}

void cPipeline::setDrainOnStop(bool drainFirst)
{
    drainOnStop = drainFirst;
}

bool cPipeline::isDraining() const
{
    std::lock_guard lock(drainMutex);
    return drainDeadline.has_value();
}

void cPipeline::endLoop()
{
    {
        std::lock_guard lock(drainMutex);
        loopRunning = false;
        endedOnEndOfStream = endOfStreamSeen;
        loopEndedAt = std::chrono::steady_clock::now();
    }
    loopEnded.notify_all();
}

void cPipeline::stopThread()
{
    running = false;
    joinStopped(elementRef().get(), takeThread());
}

void cPipeline::joinStopped(GstElement* element, std::thread finished)
{
    // NULL first wakes the bus loop with the state changes; once more after
    // the join, since a thread that was just starting may have set PLAYING
    // after the first.
    if (element)
        gst_element_set_state(element, GST_STATE_NULL);
    if (finished.joinable())
        finished.join();
    if (element)
        gst_element_set_state(element, GST_STATE_NULL);
}

std::thread cPipeline::takeThread()
{
    std::lock_guard lock(mutex);
    return std::move(thread);
}

bool cPipeline::restart()
{
    const bool stopped = stop();
    running = false;
    if (auto element = replaceElement(nullptr))
        gst_element_set_state(element.get(), GST_STATE_NULL);
    playing = 0;
    terminated = 0;
    status = statusNotStarted;
    std::thread remaining = takeThread();
    if (remaining.joinable())
        remaining.join();
    const bool started = start();
    return stopped && started;
}

bool cPipeline::play()
{
    auto element = elementRef();
    if (element && gst_element_set_state(element.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        running = true;
        return true;
    }
    // Without an element there is nothing to play either: the same failure.
    printStartError();
    replaceElement(nullptr);
    return false;
}

bool cPipeline::halt()
{
    if (auto element = elementRef())
        gst_element_set_state(element.get(), GST_STATE_NULL);
    running = false;
    return false;
}

bool cPipeline::replay()
{
    halt();
    play();
    const bool result = running;
    sourceEnded = false;
    return result;
}

bool cPipeline::isRunning()
{
    return running;
}

bool cPipeline::hasSourceEnded()
{
    return sourceEnded;
}

std::string cPipeline::getName()
{
    std::lock_guard lock(mutex);
    if (!name.empty())
        return name;
    if (!pipeline) {
        elementName = "null";
    } else if (elementName.empty() || elementName == "null") {
        cGstPtr<gchar> objectName(gst_object_get_name(GST_OBJECT(pipeline.get())));
        elementName = objectName ? objectName.get() : "";
    }
    return elementName;
}

void cPipeline::setName(std::string explicitName)
{
    std::lock_guard lock(mutex);
    name = std::move(explicitName);
}

int32_t cPipeline::getStatus() const
{
    return status;
}

std::string cPipeline::getStatusName() const
{
    return statusName(status);
}

int32_t cPipeline::getStatusCode() const
{
    return statusCode;
}

std::string cPipeline::statusName(int32_t value)
{
    switch (value) {
    case statusNotStarted: return "Not started";
    case statusRunning: return "Running";
    case statusError: return "Error";
    default: return "Unknown";
    }
}

cGstPtr<GstElement> cPipeline::elementRef() const
{
    std::lock_guard lock(mutex);
    return gstRef(pipeline.get());
}

cGstPtr<GstElement> cPipeline::replaceElement(cGstPtr<GstElement> element)
{
    std::lock_guard lock(mutex);
    std::swap(pipeline, element);
    return element;
}

bool cPipeline::isElement(const GstObject* object) const
{
    std::lock_guard lock(mutex);
    return object && object == GST_OBJECT_CAST(pipeline.get());
}

void cPipeline::run()
{
    // However the thread ends, a stop waiting for the drain goes on.
    struct cLoopEnd {
        cPipeline& runner;
        ~cLoopEnd() { runner.endLoop(); }
    } const loopEnd{*this};
    // The thread's own reference: the runner's may go on a failed start.
    auto element = elementRef();
    if (!element) {
        engineLog() << "[" << getName() << "] no element to run\n";
        running = false;
        return;
    }
    cGstPtr<GstBus> bus(gst_element_get_bus(element.get()));
    if (gst_element_set_state(element.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        failStart(element.get(), bus.get());
        return;
    }

    gint64 now = g_get_monotonic_time();
    gint64 deadline = now + keepalivePeriodUs;
    do {
        const GstClockTime timeout = now < deadline ? GstClockTime(deadline - now) * 1000 : 0;
        cGstPtr<GstMessage> message(gst_bus_timed_pop_filtered(bus.get(), timeout, watchedMessages));
        if (message)
            onBusMessage(std::move(message));
        if (!running)
            break;
        // Deadlines move in fixed steps, so missed seconds are caught up one
        // per pass with zero-timeout waits.
        now = g_get_monotonic_time();
        if (now > deadline) {
            keepalive();
            deadline += keepalivePeriodUs;
        }
    } while (running);
    engineLog() << "[" << getName() << "] bus loop ended\n";
}

void cPipeline::failStart(GstElement* element, GstBus* bus)
{
    status = statusError;
    printStartError();
    statusCode = codeStartFailed;
    if (cGstPtr<GstMessage> message{gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)}) {
        const auto error = parseError(message.get());
        printStartError();
        if (isInvalidCaptureIndex(error.message()))
            statusCode = codeInvalidCaptureIndex;
    }
    gst_element_set_state(element, GST_STATE_NULL);
    replaceElement(nullptr);
    running = false;
}

void cPipeline::onBusMessage(cGstPtr<GstMessage> message)
{
    switch (GST_MESSAGE_TYPE(message.get())) {
    case GST_MESSAGE_EOS:
        endOfStreamSeen = true;
        running = false;
        break;
    case GST_MESSAGE_ERROR: {
        const auto error = parseError(message.get());
        engineLog() << "[" << getName() << "] error: " << error.message() << " (" << error.details()
                    << ")\n";
        status = statusError;
        running = false;
        break;
    }
    case GST_MESSAGE_STATE_CHANGED: {
        if (!isElement(GST_MESSAGE_SRC(message.get())))
            break;
        GstState oldState = GST_STATE_VOID_PENDING;
        GstState newState = GST_STATE_VOID_PENDING;
        gst_message_parse_state_changed(message.get(), &oldState, &newState, nullptr);
        playing = newState == GST_STATE_PLAYING ? 1 : 0;
        status = newState == GST_STATE_PLAYING ? statusRunning : statusNotStarted;
        if (oldState == GST_STATE_PAUSED && (newState == GST_STATE_READY || newState == GST_STATE_NULL)) {
            terminated = 1;
            running = false;
        }
        break;
    }
    default:
        engineLog() << "[" << getName() << "] bus message " << GST_MESSAGE_TYPE_NAME(message.get()) << "\n";
        break;
    }
}

bool cPipeline::keepalive()
{
    return true;
}

} // namespace zolv::kel
