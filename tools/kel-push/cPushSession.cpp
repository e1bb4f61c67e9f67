#include "cPushSession.h"

#include <chrono>
#include <thread>

namespace zolv::kel::push {

cPushSession::cPushSession(const cPushOptions& pushOptions)
    : options(pushOptions), stages(pushOptions), pusher(pipeline, pushOptions)
{
    stages.applyTo(pipeline);
}

cPushSession::~cPushSession()
{
    pipeline.stop();
}

bool cPushSession::build()
{
    // As the plug-in: no statistics report on standard output.
    pipeline.setPrintStats(false);
    return pipeline.build();
}

bool cPushSession::start()
{
    return pipeline.start();
}

void cPushSession::run(const std::function<void(int)>& everySecond, const std::atomic<bool>* cancel)
{
    pusher.run(everySecond, cancel);
}

void cPushSession::finish()
{
    pusher.endOfStream();
    // A peer that is gone never lets the end of stream through.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (pipeline.isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The transports send asynchronously and stop closes them at once
    // (an SRT socket drops what it has not sent yet): when the stream did
    // end, give them a moment.
    if (!pipeline.isRunning())
        std::this_thread::sleep_for(std::chrono::seconds(1));
    pipeline.stop();
}

std::string cPushSession::statusLine()
{
    int64_t kbps = 0;
    pipeline.getOutputBitrateKbps(kbps);
    return "status=" + pipeline.getStatusName() + " condition=" + pipeline.getStreamingConditionName() +
           " bitrate=" + std::to_string(kbps) + " kbps";
}

} // namespace zolv::kel::push
