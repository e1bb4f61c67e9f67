/*
 * Plays the part of an editor: loads the plug-in, plays test video and audio through it for a
 * number of cycles, and turns failed checks into the exit code. Video frames come from a fixed
 * pool and are queued as top-of-frame notices arrive, while the plug-in pulls the audio through a
 * callback. On request a cycle also has the plug-in's web server start and stop a stream. Teardown
 * order matters: the interfaces are released before the plug-in is asked whether it may unload,
 * and after each cycle the count of live editor objects must be back where it started.
 */
#include "SimEditor.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Generic/GenericFormat.h"
#include "SimHost.h"
#include "TestSignal.h"
#include "WebClient.h"
#include "hostsdk/ACFUnknown.h"
#include "hostsdk/HWSDK_Device.h"

namespace simeditor {

namespace {

using namespace std::chrono;
using simhost::SimVideoBuffer;

// After startup the host's singletons are searched for this identifier, so it must equal the one
// the plug-in registers its main component under.
constexpr acfUID kComponentUID = acfUIDFromText("{7BD8B637-58F8-771C-C7E0-D2F958185017}");

// Collects what went wrong; the run fails when anything did.
struct Checks {
    // Runs on over all cycles and never goes down, so one failure in an early cycle still fails
    // the whole run.
    int failures = 0;
    // Silences the notes only; failures still go to stderr.
    bool quiet = false;
    // Records and returns, without stopping the run; the caller decides whether the next step
    // still makes sense.
    void fail(const std::string& what)
    {
        ++failures;
        std::fprintf(stderr, "sim-editor: %s\n", what.c_str());
    }
    // A framework call that must succeed.
    bool ok(ACFRESULT result, const char* call)
    {
        // The result is returned so that a caller can give up when later steps need what the call
        // delivers; where they do not, it is ignored and the failure just counts.
        if (ACFSUCCEEDED(result))
            return true;
        char text[160];
        std::snprintf(text, sizeof text, "%s failed with 0x%08X", call, static_cast<unsigned>(result));
        fail(text);
        return false;
    }
    void note(const std::string& line) const
    {
        if (!quiet)
            std::printf("sim-editor: %s\n", line.c_str());
    }
};

// The function pointers point into the loaded library and must not be called after unload, which
// clears only the handle.
struct Plugin {
    void* handle = nullptr;
    ACFRegisterPluginFn registerPlugin = nullptr;
    ACFRegisterComponentFn registerComponent = nullptr;
    ACFCanUnloadNowFn canUnloadNow = nullptr;
    ACFStartupFn startup = nullptr;
    ACFShutdownFn shutdown = nullptr;

    bool load(const std::string& path, Checks& checks)
    {
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of playing;
        // RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded later.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            checks.fail(std::string("cannot load the plug-in: ") + dlerror());
            return false;
        }
        registerPlugin = reinterpret_cast<ACFRegisterPluginFn>(dlsym(handle, "ACFRegisterPlugin"));
        registerComponent = reinterpret_cast<ACFRegisterComponentFn>(dlsym(handle, "ACFRegisterComponent"));
        canUnloadNow = reinterpret_cast<ACFCanUnloadNowFn>(dlsym(handle, "ACFCanUnloadNow"));
        startup = reinterpret_cast<ACFStartupFn>(dlsym(handle, "ACFStartup"));
        shutdown = reinterpret_cast<ACFShutdownFn>(dlsym(handle, "ACFShutdown"));
        // All five are required up front, so the calls in playOnce need no null checks of their
        // own.
        if (!registerPlugin || !registerComponent || !canUnloadNow || !startup || !shutdown) {
            checks.fail("the plug-in lacks an entry point");
            return false;
        }
        return true;
    }
    void unload()
    {
        if (handle)
            dlclose(handle);
        // With the handle cleared a second unload does nothing.
        handle = nullptr;
    }
};

// The editor's frame buffers: reused once the device gave them back.
class FramePool
{
public:
    // The pool never grows: when all buffers are with the device, take returns null and the caller
    // has to wait for one to come back.
    FramePool(const TestPicture& picture, int width, int height, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            buffers.push_back(simhost::make<SimVideoBuffer>(width, height,
                                                            static_cast<uint32_t>(picture.frameSize()), 10));
        queued.assign(count, false);
    }
    // A buffer that is not with the device, or null.
    SimVideoBuffer* take()
    {
        // Takes the first buffer that was never queued, or that was queued and has come back. It
        // is marked as queued before the caller has sent it, so a caller whose send fails must
        // call untake.
        for (size_t i = 0; i < buffers.size(); ++i) {
            if (queued[i] && !buffers[i]->returned())
                continue;
            if (queued[i]) {
                // The flag is about to be used again, so this return is added to the total now;
                // given() adds those not yet reused.
                ++returnedCount;
                queued[i] = false;
            }
            buffers[i]->clearStates();
            queued[i] = true;
            return buffers[i].get();
        }
        return nullptr;
    }
    // Buffer `buffer` was not queued after all.
    void untake(SimVideoBuffer* buffer)
    {
        // Without this the buffer would count as in flight for good, since the device never got it
        // and cannot give it back.
        for (size_t i = 0; i < buffers.size(); ++i)
            if (buffers[i].get() == buffer)
                queued[i] = false;
    }
    size_t inFlight() const
    {
        size_t count = 0;
        for (size_t i = 0; i < buffers.size(); ++i)
            if (queued[i] && !buffers[i]->returned())
                ++count;
        return count;
    }
    uint64_t given() const
    {
        // Returns already counted by take plus buffers that are back but not yet taken again. With
        // three back and one of them reused, that is 1 + 2 = 3.
        uint64_t count = returnedCount;
        for (size_t i = 0; i < buffers.size(); ++i)
            if (queued[i] && buffers[i]->returned())
                ++count;
        return count;
    }
    // The flags stay, but the counting loops run over the buffers, so nothing counts as in flight
    // afterwards.
    void clear() { buffers.clear(); }

private:
    std::vector<ACFPtr<SimVideoBuffer>> buffers;
    // Runs parallel to buffers: the same index means the same buffer. True means handed out by
    // take, which includes buffers that have come back but were not taken again.
    std::vector<bool> queued;
    uint64_t returnedCount = 0;
};

// CPU time the simulated editor spends making its pictures and tone, so that
// what the plug-in costs can be told apart from it. The tone is made on the
// plug-in's clock thread (the audio callback), hence per-thread clocks.
class DrawingTime {
public:
    template <typename Draw>
    void measure(Draw&& draw)
    {
        // Both readings must come from the same thread, so draw has to do its work before it
        // returns and not pass it on to another thread.
        const uint64_t before = threadNs();
        draw();
        total += threadNs() - before;
    }
    double milliseconds() const { return static_cast<double>(total.load()) / 1e6; }

private:
    static uint64_t threadNs()
    {
        timespec now{};
        // This clock advances only while the calling thread is on a CPU, so waiting and the work
        // of other threads are left out.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    }
    // Atomic because the main thread adds its pictures while the audio callback adds its tone from
    // another thread.
    std::atomic<uint64_t> total{0};
};

std::string hex(ACFRESULT code)
{
    // Room for "0x", eight digits and the closing zero, 11 characters in all.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// The format the device lists for `wanted` in v210, walked as the editor does.
ACFPtr<HWSDK::IVideo_BasicFormat> findFormat(HWSDK::IVideo_Stream& video, int wanted, Checks& checks,
                                            uint32_t& listed)
{
    ACFPtr<HWSDK::IVideo_FormatEnumerator> formats;
    if (!checks.ok(video.EnumVideoFormat(formats.put()), "EnumVideoFormat") || !formats)
        return nullptr;
    // Set to zero first, so a count call that fails without writing a value leaves nothing to
    // walk.
    listed = 0;
    checks.ok(formats->GetFormatCount(&listed), "GetFormatCount");
    ACFPtr<HWSDK::IVideo_BasicFormat> chosen;
    for (uint32_t i = 0; i < listed; ++i) {
        ACFPtr<HWSDK::IVideo_BasicFormat> format;
        if (!checks.ok(formats->NextFormat(format.put()), "NextFormat"))
            break;
        GenericFormat generic;
        // The first match is kept, but the walk goes on to the end, so NextFormat is tried for
        // each listed entry.
        if (HWSDKVideoFormatToGenericFormat(format.get(), &generic) &&
            generic.bufferFormat == kGenericBufferFormat_YCbCr10bits && !chosen) {
            // Formats come back by their SDK properties: compare those.
            GenericVideoFormat wantedBack = 0;
            auto probe = simhost::make<simhost::SimVideoFormat>();
            // Sends the wanted format through the same conversion as the listed ones, to an SDK
            // format and back. Should two format values share the same SDK properties, both sides
            // still end up at the same value, where a direct comparison with wanted could miss.
            GenericFormatToHWSDKVideoFormat({wanted, kGenericBufferFormat_YCbCr10bits}, probe.get());
            HWSDKVideoFormatToGenericVideoFormat(probe.get(), &wantedBack);
            if (generic.videoFormat == wantedBack)
                chosen = format;
        }
    }
    // Null when nothing matched; the caller reports that with the format's name.
    return chosen;
}

// One load, play and unload of the plug-in.
void playOnce(const Options& options, Checks& checks, int cycle)
{
    // Not null here, because run turns unknown formats away before the first cycle.
    const GenericVideoFormatInfo* info = GenericVideoFormatLookup(options.videoFormat);
    const double fps = info->framesPerSecond > 0 ? info->framesPerSecond : 29.97;
    // Whole frames in about one second: 29.97 gives 30 and 23.976 gives 24. Picture and tone get
    // the same interval.
    const int flashEvery = static_cast<int>(std::lround(fps));
    const TestPicture picture(info->width, info->height, flashEvery);
    const TestTone tone(fps, flashEvery);

    Plugin plugin;
    if (!plugin.load(options.pluginPath, checks))
        return;

    auto host = simhost::make<simhost::SimHostObject>();
    auto log = simhost::make<simhost::SimHostLog>(options.logPath);
    auto sink = simhost::make<simhost::SimNotifySink>();
    DrawingTime drawing;
    // The callback uses tone and drawing by reference on the plug-in's thread, so it must be
    // stopped and taken away before they go out of scope. Anything but two channels leaves the
    // samples untouched, as the tone is written for stereo.
    auto audio = simhost::make<simhost::SimAudioCallbacks>(
        [&tone, &drawing](int32_t* samples, uint32_t frames, uint32_t channels, uint64_t before) {
            if (channels == 2)
                drawing.measure([&] { tone.render(before, frames, samples); });
        });
    // Four buffers more than the queue holds: a depth of 8 makes 12, so one is free to draw into
    // even while the whole queue is with the device.
    FramePool frames(picture, info->width, info->height, size_t(options.queueDepth) + 4);
    uint64_t nextFrame = 0;

    {
        // The block bounds the life of the plug-in's interfaces. Those not reset by hand, such as
        // these two definitions, are released at its end, before the plug-in is asked whether it
        // may unload.
        ACFPtr<IACFPluginDefinition> pluginDef;
        ACFPtr<IACFComponentDefinition> componentDef;
        checks.ok(plugin.registerPlugin(host.get(), pluginDef.put()), "ACFRegisterPlugin");
        checks.ok(plugin.registerComponent(host.get(), 0, componentDef.put()), "ACFRegisterComponent");
        if (!checks.ok(plugin.startup(host.get()), "ACFStartup"))
            return;

        ACFPtr<IACFUnknown> component = host->singletons().singleton(kComponentUID);
        ACFPtr<HWSDK::IPlugin_Setup> setup;
        ACFPtr<HWcommon::IHw_InstanceEnumeration> instances;
        if (!component ||
            !checks.ok(component->QueryInterface(HWSDK::IID_IPlugin_Setup, setup.putVoid()), "IPlugin_Setup") ||
            !checks.ok(component->QueryInterface(HWcommon::IID_IHw_InstanceEnumeration, instances.putVoid()),
                       "IHw_InstanceEnumeration")) {
            checks.fail("the main component was not registered");
            return;
        }
        // The setup and instance interfaces hold the component from here on; this extra reference
        // is not needed any more.
        component.reset();
        checks.ok(setup->Construct(log.get()), "Construct");
        // The steps below take entry 0 without a choice, which is only right when there is a
        // single device.
        if (instances->GetNumHwInstances() != 1)
            checks.fail("the plug-in does not list exactly one device");
        ACFPtr<HWcommon::IHw_Instance> device;
        checks.ok(instances->GetHwInstance(0, device.put()), "GetHwInstance");
        checks.ok(instances->SelectHwInstance(device.get(), 0), "SelectHwInstance");

        ACFPtr<HWSDK::IHw_Control> control;
        if (!checks.ok(setup->GetHwControl(control.put()), "GetHwControl") || !control)
            return;
        ACFPtr<HWSDK::IVideo_Stream> video;
        ACFPtr<HWSDK::IAudio_Stream> audioStream;
        ACFPtr<HWSDK::IHw_Sharing> sharing;
        checks.ok(control->QueryInterface(HWSDK::IID_IVideo_Stream, video.putVoid()), "IVideo_Stream");
        checks.ok(control->QueryInterface(HWSDK::IID_IAudio_Stream, audioStream.putVoid()), "IAudio_Stream");
        checks.ok(control->QueryInterface(HWSDK::IID_IHw_Sharing, sharing.putVoid()), "IHw_Sharing");
        if (!video || !audioStream || !sharing)
            return;
        // Claims the device before any format or stream is set; ReleaseHardware is its counterpart
        // after the reset.
        checks.ok(sharing->AcquireHardware(), "AcquireHardware");

        uint32_t listed = 0;
        ACFPtr<HWSDK::IVideo_BasicFormat> format = findFormat(*video.get(), options.videoFormat, checks, listed);
        if (!format) {
            checks.fail("the device does not list " + std::string(info->name) + " in v210");
            return;
        }
        checks.ok(video->SetOutputFormat(format.get()), "SetOutputFormat");
        // Set before the start, because the play loop is paced by the notices this sink counts.
        checks.ok(control->SetNotificationCallback(sink.get()), "SetNotificationCallback");
        checks.ok(control->ConfigureStream(kStreamTypeVideo, kStreamModePlayStreaming), "ConfigureStream video");
        checks.ok(control->ConfigureStream(kStreamTypeAudio, kStreamModePlayStreaming), "ConfigureStream audio");

        checks.ok(audioStream->InitializeCallbacks(audio.get()), "InitializeCallbacks");
        uint32_t playLength = 0, playChannels = 0, recordLength = 0, recordChannels = 0;
        // The last argument is the frame period in microseconds, cut to a whole number: 40000 at
        // 25 fps, 33366 at 29.97.
        checks.ok(audioStream->ConfigureAudioPlayRecordBuffers(6144, &playLength, 0, &playChannels, 0,
                                                               &recordLength, 0, &recordChannels, 48000.0,
                                                               int64_t(1e6 / fps)),
                  "ConfigureAudioPlayRecordBuffers");
        checks.ok(audioStream->StartPlayRecCallbacks(), "StartPlayRecCallbacks");

        // Draws and sends one frame. It returns false both when no buffer is free, which is
        // normal, and when the device refuses the frame, which counts as a failure. The frame
        // number moves on only after a successful send, so a refused picture is drawn again next
        // time and the sequence has no hole.
        auto queueOne = [&] {
            SimVideoBuffer* buffer = frames.take();
            if (!buffer)
                return false;
            drawing.measure([&] { picture.render(nextFrame, buffer->bytes().data()); });
            const ACFRESULT queued = video->SendVideoToPlayback(buffer);
            if (ACFFAILED(queued)) {
                frames.untake(buffer);
                checks.fail("SendVideoToPlayback failed with " + hex(queued));
                return false;
            }
            ++nextFrame;
            return true;
        };
        // Fills the queue before the start, so the device has frames to show from its first tick.
        for (int i = 0; i < options.queueDepth; ++i)
            queueOne();

        // Both streams are registered first and then started by one call, so picture and sound
        // begin together.
        checks.ok(control->RegisterStreamForSyncStart(kStreamTypeVideo, kStreamModePlayStreaming),
                  "RegisterStreamForSyncStart video");
        checks.ok(control->RegisterStreamForSyncStart(kStreamTypeAudio, kStreamModePlayStreaming),
                  "RegisterStreamForSyncStart audio");
        uint64_t startedOn = 0;
        checks.ok(control->SyncStartRegisteredStreams(0, &startedOn), "SyncStartRegisteredStreams");
        checks.note("cycle " + std::to_string(cycle) + ": playing " + info->name + " (" +
                    std::to_string(listed) + " formats listed) from top of frame " + std::to_string(startedOn));

        // Play: on each top-of-frame notice, top the queue up again.
        const auto playStart = steady_clock::now();
        const auto playFor = duration<double>(options.seconds);
        // Without a stream length of its own the stream lasts as long as the play. The time counts
        // from the start of play, not from the start request.
        const auto streamFor = duration<double>(options.streamSeconds > 0 ? options.streamSeconds : options.seconds);
        // streaming means the start attempt is settled, even when it failed, so it is not tried
        // again. webPort stays 0 when no port was found, and then no stop request is sent.
        bool streaming = false, streamStopped = false;
        const auto webServerWait = seconds(20);
        int webPort = 0;
        size_t streamStartTicks = 0, streamedTicks = 0;
        size_t ticks = sink->count(HWSDK::kNotifyTopOfFrame);
        while (steady_clock::now() - playStart < playFor) {
            const auto tickTimeout = duration_cast<milliseconds>(duration<double>(options.tickTimeout));
            // Waits for one notice more than the last count seen. When none comes within the
            // timeout the loop ends with a failure instead of hanging.
            if (!sink->waitForCount(HWSDK::kNotifyTopOfFrame, ticks + 1, tickTimeout)) {
                checks.fail("no top-of-frame notice for " + std::to_string(options.tickTimeout) + " s");
                break;
            }
            // Read again because several notices may have arrived while a frame was drawn or a
            // request was answered; the next wait is then for a new one.
            ticks = sink->count(HWSDK::kNotifyTopOfFrame);
            // At most a queue's worth per notice: when drawing a frame takes
            // as long as playing one, a buffer comes back during each drawing
            // and an unbounded top-up would never return to the clock.
            for (int n = 0; n < options.queueDepth && frames.inFlight() < size_t(options.queueDepth) && queueOne();
                 ++n) {
            }
            // Waits until more ticks have passed than the queue is deep: with a depth of 8 the
            // first request goes out at tick 9 or later.
            if (!options.streamUrl.empty() && !streaming && ticks > size_t(options.queueDepth)) {
                // The server records its port once it listens, which on a busy
                // machine can come after the first ticks: asked again on each
                // tick for a while, as a companion would.
                const bool mayWait = steady_clock::now() - playStart < webServerWait;
                const auto port = recordedWebPort();
                if (!port) {
                    if (mayWait)
                        continue;
                    // The waiting time is over, so the attempt is marked as settled; otherwise the
                    // same failure would be reported on each further tick.
                    streaming = true;
                    checks.fail("no web port in the preferences file");
                    continue;
                }
                const nlohmann::json body{{"url", options.streamUrl}, {"roomId", options.roomId},
                                          {"audioEnabled", true}, {"windowId", 0}};
                const auto reply = postJson(*port, "/start", body.dump());
                if (!reply && mayWait)
                    continue; // a port of the last cycle, its server gone
                streaming = true;
                webPort = *port;
                // Reached with no reply once the waiting time is over, or with any reply at all: a
                // refusal from the server is not retried.
                if (!reply || reply->status != 200)
                    checks.fail("the start request failed: " + (reply ? reply->body : std::string("no reply")));
                else
                    checks.note("streaming to " + options.streamUrl + " through port " + std::to_string(webPort));
                streamStartTicks = ticks;
            }
            if (streaming && !streamStopped && webPort && steady_clock::now() - playStart >= streamFor) {
                streamStopped = true;
                streamedTicks = ticks - streamStartTicks;
                const auto reply = postJson(webPort, "/stop", "");
                if (!reply || reply->status != 200)
                    checks.fail("the stop request failed: " + (reply ? reply->body : std::string("no reply")));
            }
        }
        // Covers a play that ended first, through a stream time as long as the play or a missing
        // tick, so the stream is still stopped before the device is.
        if (streaming && !streamStopped && webPort) {
            streamedTicks = ticks - streamStartTicks;
            const auto reply = postJson(webPort, "/stop", "");
            if (!reply || reply->status != 200)
                checks.fail("the stop request failed: " + (reply ? reply->body : std::string("no reply")));
        }

        // Read before the streams are stopped, so it describes the play itself.
        uint32_t underruns = 0;
        video->GetVideoUnderrunCount(&underruns);
        checks.ok(control->RegisterStreamForStop(kStreamTypeVideo), "RegisterStreamForStop video");
        checks.ok(control->RegisterStreamForStop(kStreamTypeAudio), "RegisterStreamForStop audio");
        checks.ok(control->StopRegisteredStreams(), "StopRegisteredStreams");
        // The callbacks are stopped first and then replaced by null, while the tone and the
        // drawing timer they use still exist.
        checks.ok(audioStream->StopPlayRecCallbacks(), "StopPlayRecCallbacks");
        checks.ok(audioStream->InitializeCallbacks(nullptr), "InitializeCallbacks(null)");
        uint32_t resetValue = 0;
        checks.ok(control->Reset(kResetTypeBuffer, &resetValue), "Reset"); // the queue comes back
        checks.ok(sharing->ReleaseHardware(), "ReleaseHardware");
        checks.note("played " + std::to_string(ticks) + " ticks, queued " + std::to_string(nextFrame) +
                    " frames, " + std::to_string(frames.given()) + " given back, " +
                    std::to_string(audio->framesGiven()) + " audio frames pulled, " +
                    std::to_string(underruns) + " underruns");
        if (streaming)
            checks.note("streamed " + std::to_string(streamedTicks) + " ticks");
        char drawn[96];
        std::snprintf(drawn, sizeof drawn, "drawing took %.0f ms of CPU", drawing.milliseconds());
        checks.note(drawn);
        // Comes after the reset, which should have emptied the device's queue, so a buffer still
        // out here is one the device kept.
        if (frames.inFlight() != 0)
            checks.fail(std::to_string(frames.inFlight()) + " queued buffers were never given back");

        // The stream and sharing interfaces were obtained from control and go before it, and
        // control goes before ReleaseHwControl. A reference left behind could keep the plug-in
        // busy at the unload check.
        video.reset();
        audioStream.reset();
        sharing.reset();
        format.reset();
        control.reset();
        device.reset();
        checks.ok(setup->ReleaseHwControl(), "ReleaseHwControl");
        setup.reset();
        instances.reset();
    }

    // The editor lets go of the component, then asks whether it may unload.
    host->singletons().releaseAll();
    // Compared with ACF_OK itself, since ACFSUCCEEDED would also let through a success code that
    // means "not yet".
    if (plugin.canUnloadNow(host.get()) != ACF_OK)
        checks.fail("ACFCanUnloadNow still reports the plug-in busy");
    checks.ok(plugin.shutdown(host.get()), "ACFShutdown");
    // Only after shutdown, as the entry points are gone from here on.
    plugin.unload();

    // The log belongs to the editor's side, so it can still be read with the library unloaded.
    // Both lines must be there, one from the start of audio and one from the release of the
    // hardware.
    for (const char* line : {"VistrelPlugin - StartPlayRecCallbacks", "Simulating Hardware RELEASE"})
        if (!log->contains(line))
            checks.fail(std::string("the host log lacks \"") + line + "\"");
    // Lets go of the editor's own references, so that what run still counts as alive was kept by
    // someone else.
    frames.clear();
    sink.reset();
    audio.reset();
    log.reset();
    host.reset();
}

} // namespace

int run(const Options& options)
{
    Checks checks;
    checks.quiet = options.quiet;
    // Checked before the first cycle because playOnce uses the looked-up entry without testing it.
    if (!GenericVideoFormatLookup(options.videoFormat)) {
        checks.fail("unknown video format " + std::to_string(options.videoFormat));
        return 1;
    }
    // Done before the plug-in is first loaded, since the play loop later looks for the web port in
    // the preferences file.
    if (!options.streamUrl.empty())
        ensurePreferencesFolder();
    for (int cycle = 1; cycle <= options.cycles; ++cycle) {
        // A fresh baseline for each cycle, so an object left over from one is not reported again
        // in the next: 3 before and 5 after reports 2 once.
        const int64_t aliveBefore = simhost::liveObjects();
        playOnce(options, checks, cycle);
        const int64_t leaked = simhost::liveObjects() - aliveBefore;
        // Any difference fails, including a negative one, which would mean more objects released
        // than this cycle made.
        if (leaked != 0)
            checks.fail(std::to_string(leaked) + " editor objects were never released by the plug-in");
    }
    if (checks.failures == 0)
        checks.note("all checks passed");
    return checks.failures == 0 ? 0 : 1;
}

} // namespace simeditor
