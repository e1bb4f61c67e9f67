// The web operations the companion application calls: statuses, stream
// informations, previews, statistics, plug-in information, configuration,
// and their registration with the web server.
#include "MuraTransmitterPlugin/CVistrelTransmitterPlugin.h"

#include "MuraTransmitterPlugin/WindowPreviews.h"
#include "MuraTransmitterPlugin/WindowSources.h"
#include "pipelines/cPipelineKel.h"
#include "pipelines/cStreamingPipelineKel.h"
#include "websrv/WebSrv.h"

#include "Encoding/cEncodingAudioAacCfg.h"
#include "Encoding/cEncodingAudioOpusCfg.h"
#include "Encoding/cEncodingVideoH264Cfg.h"
#include "Metrics/cCaptureAndStreamingPipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace {

// Zero means no port was set, and initializeWebsrv then builds the server with its own defaults.
// The atomic lets the value be written without transmitterLock.
std::atomic<uint16_t> testBasePort{0};

const char* const pluginVersion = "26.2.0";

Error errorOf(int32_t code, std::string message)
{
    Error e;
    e.set(code, std::move(message));
    return e;
}

// Positions count from zero but the labels from one, so position 0 gives "Input #1".
std::string inputLabel(size_t position)
{
    return "Input #" + std::to_string(position + 1);
}

// Ascending ids put the playback, which has id 0, ahead of windows with positive ids. The stable
// sort keeps entries that share an id in the order they came.
template <class Record>
void sortByWindowId(std::vector<Record>& records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const Record& a, const Record& b) { return a.windowId < b.windowId; });
}

// A stream that shows a window which is gone or hidden cannot be healthy,
// whatever its pipeline reports.
void markLostWindow(KelStatus& status)
{
    // Id 0 is the playback and no desktop window, so it is never looked up and keeps the status
    // its pipeline reports.
    if (status.windowId == 0 || kel::card::isCapturableWindow(status.windowId))
        return;
    status.status = "error";
    status.outputBitrateKbps = -1;
    status.audioEnabled = false;
}

// Leaves windowId as the caller sent it, so the answer still tells which entry was not found. The
// rest is overwritten because the entry is the caller's own and may arrive filled.
void FillMissingStreamStatus(KelStatus& status)
{
    status.status = "error";
    status.outputBitrateKbps = -1;
    status.url.clear();
    status.roomId.clear();
    status.audioEnabled = false;
}

} // namespace

// Has an effect only before initializeWebsrv creates the server, since the port is read once, at
// that moment.
void CVistrelTransmitterPlugin::SetWebServerBasePortForTests(uint16_t port)
{
    testBasePort = port;
}

int32_t CVistrelTransmitterPlugin::initializeWebsrv()
{
    // Held until the server thread has been started, so a callback that takes the same lock waits
    // until the set-up is over.
    std::lock_guard lock(transmitterLock);
    if (webServer)
        return 0;
    const std::string hostName = "AvidMediaComposer";
    if (const uint16_t port = testBasePort)
        webServer = std::make_unique<WebSrv>(WebSrv::PortTable{{hostName, port}});
    else
        webServer = std::make_unique<WebSrv>();
    // The callbacks are set before initialize and startThread, so no request can meet a server
    // without them. They capture the bare this pointer, so the plug-in must outlive the server's
    // use of them.
    webServer->setConfigCB([this](KelConfig& c) { return update_config(c); });
    webServer->setStreamInformationsCB(
        [this](std::vector<KelStreamInformationWithPreview>& i) { return kel_streamInformations_cb(i); });
    webServer->setStartCB([this](KelStreamInformationWithId& i) { return Start_Stream(i); });
    webServer->setStopCB([this] { return Stop_streams(); });
    webServer->setStatusCB([this](std::vector<KelStatus>& s) { return kel_statuses_cb(s); });
    webServer->setPreviewsCB([this](KelPreviewsInformation& p) { return kel_previews_cb(p); });
    webServer->setPluginInformationCB([this](KelPluginInformation& i) { return kel_pluginInfo_cb(i); });
    webServer->setStatisticsCB([this](std::vector<KelPipelineStatistics>& s) { return kel_statistics_cb(s); });
    // The host name given here is the one that keys the port table above, so both must come from
    // the same constant. The loopback address limits the server to this machine.
    if (webServer->initialize("127.0.0.1", hostName) != 0)
        return 1;
    webServer->startThread();
    return 0;
}

// ---- Statuses

Error CVistrelTransmitterPlugin::kel_statuses_cb(std::vector<KelStatus>& statuses)
{
    // An empty list asks for the streams known here, while a filled one asks about the windowId of
    // each entry and is answered in place. The work has three steps whose order matters: collect
    // under the lock, test the windows without it, then apply the inactive state.
    Error answer;
    {
        std::lock_guard lock(transmitterLock);
        if (statuses.empty()) {
            for (const auto& [windowId, stream] : streamMap) {
                if (!stream)
                    continue;
                KelStatus status = stream->getStatus();
                // Stopped streams and the placeholder have no URL.
                if (!status.url.empty())
                    statuses.push_back(std::move(status));
            }
            // When no stream has a URL, the playback entry is reported even without one, so the
            // caller still gets a record as long as that entry exists.
            if (statuses.empty()) {
                const auto playback = streamMap.find(0);
                if (playback != streamMap.end() && playback->second)
                    statuses.push_back(playback->second->getStatus());
            }
        } else {
            for (KelStatus& entry : statuses) {
                const auto found = streamMap.find(entry.windowId);
                // A key with a null stream counts as not found, the same as a key that is absent.
                if (found == streamMap.end() || !found->second) {
                    FillMissingStreamStatus(entry);
                    // One missing stream does not end the loop: with three ids of which one is
                    // unknown, two entries are filled, one reads "error", and the answer is 404.
                    answer = errorOf(404, "One or more stream with given ID was not found");
                    continue;
                }
                entry = found->second->getStatus();
            }
        }
    }
    // Asked without the lock: an X server that stops answering must not
    // stop the clock. A missing entry reads "error" either way.
    for (KelStatus& status : statuses)
        markLostWindow(status);
    // Comes last so that "inactive" replaces every other status, including the "error" set for a
    // lost window. Only the text changes: such an entry still carries a bitrate of -1.
    if (!inUse)
        for (KelStatus& status : statuses)
            status.status = "inactive";
    return answer;
}

// ---- Stream informations

Error CVistrelTransmitterPlugin::kel_streamInformations_cb(std::vector<KelStreamInformationWithPreview>& informations)
{
    Error answer;
    // The identities are copied under the lock; the previews are taken
    // without it, so the clock keeps its pace meanwhile.
    const auto fill = [this](KelStreamInformationWithPreview& element, const KelStreamInformationWithId& identity) {
        element.roomId = identity.roomId;
        element.url = identity.url;
        element.audioEnabled = identity.audioEnabled;
        // Must run without transmitterLock: for the playback this call takes the lock itself and
        // then waits until a snapshot has come back.
        const KelPreviewInformation preview = GetSourcePreview(identity.windowId);
        element.windowId = preview.windowId;
        element.image = preview.image;
        element.label = preview.label;
    };
    if (informations.empty()) {
        // Copying the identities first ends the walk over streamMap before the slow previews
        // begin, so streams may be added or removed meanwhile without upsetting the loop.
        std::vector<KelStreamInformationWithId> identities;
        {
            std::lock_guard lock(transmitterLock);
            for (const auto& [windowId, stream] : streamMap)
                if (stream)
                    identities.push_back(stream->getStreamInformation());
        }
        for (const auto& identity : identities)
            fill(informations.emplace_back(), identity);
    } else {
        for (KelStreamInformationWithPreview& element : informations) {
            std::shared_ptr<cStreamingPipelineKel> stream;
            KelStreamInformationWithId identity;
            {
                // Locked anew for each entry and released before fill, so a long list never holds
                // the lock while pictures are taken.
                std::lock_guard lock(transmitterLock);
                const auto found = streamMap.find(element.windowId);
                if (found != streamMap.end() && found->second) {
                    stream = found->second;
                    identity = stream->getStreamInformation();
                }
            }
            // An unknown window keeps the fields the caller sent, and the loop goes on to the
            // remaining entries.
            if (!stream) {
                answer = errorOf(404, "a stream with given windowId was not found");
                continue;
            }
            fill(element, identity);
        }
    }
    // Labels are settled in a second pass, under one lock. A name stored in labelMap wins over the
    // preview's own label, such as "Playback", and only an entry with neither gets its position:
    // the third one becomes "Input #3".
    std::lock_guard lock(transmitterLock);
    for (size_t i = 0; i < informations.size(); ++i) {
        auto& element = informations[i];
        const auto label = labelMap.find(element.windowId);
        if (label != labelMap.end())
            element.label = label->second;
        else if (element.label.empty())
            element.label = inputLabel(i);
    }
    return answer;
}

// ---- Previews

KelPreviewInformation CVistrelTransmitterPlugin::GetSourcePreview(int64_t windowId)
{
    // A window gets a picture but no label, which is left to the callers; the playback gets both.
    // An empty image means that no picture could be had.
    KelPreviewInformation result;
    result.windowId = windowId;
    if (windowId != 0) {
        result.image = kel::card::windowPicture(windowId);
        return result;
    }
    result.label = "Playback";
    // Without a picture the snapshot comes back empty after the engine's wait.
    StartPlaybackSnapshotPipeline();
    std::shared_ptr<cPipelineKel> pipeline;
    {
        // The copied shared pointer keeps the pipeline alive through the snapshot, even if the
        // member is replaced after the lock is released.
        std::lock_guard lock(transmitterLock);
        pipeline = snapshotPipeline;
    }
    if (!pipeline)
        return result;
    std::atomic<bool> done{false};
    // getSnapshot blocks, so it runs on a helper thread while this one feeds the pipeline. The
    // helper writes through pointers to the locals result and done, so this function must not
    // return before the join.
    std::thread task(&CVistrelTransmitterPlugin::TakePlaybackSnapshot, &result, pipeline, &done);
    // The snapshot is the first JPEG after the request: feed the current
    // frame faster than any editor rate until it is there. Each push takes
    // the lock on its own.
    while (!done) {
        SendVideoFrameToStreamingKelPipeline(pipeline);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The flag only ends the feeding; the join makes sure the helper no longer uses the locals.
    task.join();
    return result;
}

void CVistrelTransmitterPlugin::TakePlaybackSnapshot(KelPreviewInformation* result,
                                                     std::shared_ptr<cPipelineKel> pipeline, std::atomic<bool>* done)
{
    // The image is stored before the flag is raised, so whoever sees done as true also finds the
    // picture complete.
    result->image = pipeline->getSnapshot();
    *done = true;
}

Error CVistrelTransmitterPlugin::kel_previews_cb(KelPreviewsInformation& previews)
{
    // An empty list asks for a survey: the playback and the editor's own windows are listed,
    // named, and their names stored. A filled list only refreshes the pictures of the windows it
    // names.
    Error answer;
    auto& list = previews.previews;
    if (list.empty()) {
        list.push_back(GetSourcePreview(0));
        for (auto& window : kel::card::ownWindowPictures())
            list.push_back({window.windowId, std::move(window.image), std::string()});
        // Sorted before the labels are given, since the labels below depend on the position in the
        // list.
        sortByWindowId(list);
        if (list.size() > 1)
            list[1].label = "Fullscreen (Avid Media Composer)";
        // Stores the names that the stream informations, the statistics and later preview requests
        // look up. A list of three is stored as "Playback", "Fullscreen (Avid Media Composer)" and
        // "Input #3".
        std::lock_guard lock(transmitterLock);
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].label.empty())
                list[i].label = inputLabel(i);
            labelMap[list[i].windowId] = list[i].label;
        }
        return answer;
    }
    for (KelPreviewInformation& entry : list) {
        // Each entry costs at least 100 ms, spent without the lock, so ten entries take a second
        // or more.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The playback has no window to test, so id 0 passes straight on. An entry that fails
        // stays in the list as it was sent.
        if (entry.windowId != 0 && !kel::card::isCapturableWindow(entry.windowId)) {
            answer = errorOf(404, "Specified window ID not available");
            continue;
        }
        entry = GetSourcePreview(entry.windowId);
        // Taken only after GetSourcePreview, which locks for itself. A window that no survey has
        // named finds nothing here and keeps its empty label.
        std::lock_guard lock(transmitterLock);
        const auto label = labelMap.find(entry.windowId);
        if (label != labelMap.end())
            entry.label = label->second;
    }
    // The answer may be in another order than the request, so entries have to be matched by
    // windowId and not by position.
    sortByWindowId(list);
    return answer;
}

void CVistrelTransmitterPlugin::CheckDualAudioStatus()
{
    // The hook below is called with this lock held, and only when the report differs from the
    // previous one.
    std::lock_guard lock(transmitterLock);
    if (!localAudioPipeline)
        return;
    std::string report = localAudioPipeline->getStatusReport();
    if (report != lastLocalAudioStatusReport)
        OnDualAudioStatusChanged(report);
    // Stored after the hook, so during the call the member still holds the earlier report.
    lastLocalAudioStatusReport = std::move(report);
}

void CVistrelTransmitterPlugin::OnDualAudioStatusChanged(const std::string&) {}

// ---- Statistics and plug-in information

Error CVistrelTransmitterPlugin::kel_statistics_cb(std::vector<KelPipelineStatistics>& statistics)
{
    // Whatever the caller sent is replaced, so the request cannot select single streams.
    statistics = CollectStatistics();
    return Error();
}

std::vector<KelPipelineStatistics> CVistrelTransmitterPlugin::CollectStatistics()
{
    // Held for the whole collection, because the records also draw on labelMap and on the
    // configured values that update_config writes under the same lock.
    std::lock_guard lock(transmitterLock);
    std::vector<KelPipelineStatistics> records;
    const auto describe = [this](int64_t windowId, cStreamingPipelineKel& stream) {
        KelPipelineStatistics record;
        const KelStreamInformationWithId identity = stream.getStreamInformation();
        record.pluginConfig.url = identity.url;
        record.pluginConfig.roomId = identity.roomId;
        const auto label = labelMap.find(windowId);
        // The title is "Unknown" until a preview survey has stored a name for the window.
        FillPipelineStatistics(record, label != labelMap.end() ? label->second : "Unknown",
                               stream.enginePipeline());
        return record;
    };
    for (const auto& [windowId, stream] : streamMap) {
        if (!stream || !stream->isRunning())
            continue;
        KelPipelineStatistics record = describe(windowId, *stream);
        // With records for windows 5 and 7 in place, the playback turns the list into 0, 7, 5: the
        // old front is copied to the end before its place is overwritten.
        if (windowId != 0 || records.empty()) {
            records.push_back(std::move(record));
        } else {
            // The playback leads; the record it displaces goes last.
            records.push_back(records.front());
            records.front() = std::move(record);
        }
    }
    // With nothing running, the playback entry is described even though it is stopped, so the
    // caller still gets one record if that entry exists.
    if (records.empty()) {
        const auto playback = streamMap.find(0);
        if (playback != streamMap.end() && playback->second)
            records.push_back(describe(0, *playback->second));
    }
    return records;
}

// Completes a record whose url and roomId the caller has already set. It reads members guarded by
// transmitterLock without taking it, so the caller must hold it.
void CVistrelTransmitterPlugin::FillPipelineStatistics(KelPipelineStatistics& record, const std::string& title,
                                                       zolv::kel::cCaptureAndStreamingPipeline& pipeline)
{
    record.title = title;
    record.status.status = pipeline.getPipelineStatusText();
    record.status.avDrift = pipeline.getAvDriftAlert();
    record.status.framerateUnderrun = pipeline.getFramerateUnderrunAlert();
    record.status.videoEncoderTooSlow = pipeline.getVideoEncoderTooSlowAlert();
    record.status.bufferQueueOverflowing = pipeline.getBufferQueueOverflowingAlert();
    record.status.networkTooSlow = pipeline.getNetworkTooSlowAlert();
    record.runningtime.pipeline = pipeline.getPipelineRunningTime();
    record.runningtime.video.capture = pipeline.getVideoCaptureTime();
    record.runningtime.video.encoding = pipeline.getVideoEncodingTime();
    record.runningtime.video.encodingOut = pipeline.getVideoEncodingOutTime();
    record.runningtime.audio.capture = pipeline.getAudioCaptureTime();
    record.runningtime.audio.encoding = pipeline.getAudioEncodingTime();
    record.runningtime.audio.encodingOut = pipeline.getAudioEncodingOutTime();
    record.runningtime.avDrift = pipeline.getAvDriftTime();
    record.video.videoCapture = pipeline.getVideoCaptureText();
    record.video.videoInResolution = pipeline.getVideoInResolution();
    record.video.videoEncoding = pipeline.getVideoEncodingText();
    record.video.videoOutResolution = pipeline.getVideoOutResolution();
    record.video.videoCodecImplementation =
        pipeline.getVideoCodecImplementation() + "/" + pipeline.getVideoCodecName();
    record.audio.audioCapture = pipeline.getAudioCaptureText();
    record.streaming.totalKbytes = pipeline.getTotalKBytesOutText();
    record.streaming.bitrateKbps = pipeline.getOutputBitrateText();
    record.queues.video.buffersCaptureOut = pipeline.getVideoCaptureQueueText();
    record.queues.video.buffersEncodingOut = pipeline.getVideoEncodingQueueText();
    record.queues.audio.buffersCaptureOut = pipeline.getAudioCaptureQueueText();
    record.queues.audio.buffersEncodingOut = pipeline.getAudioEncodingQueueText();
    record.rate.video.in = pipeline.getVideoRateIn();
    record.rate.video.out = pipeline.getVideoRateOut();
    record.rate.video.dropped = pipeline.getVideoRateDropped();
    record.rate.video.duplicated = pipeline.getVideoRateDuplicated();
    record.rate.audio.in = pipeline.getAudioRateIn();
    record.rate.audio.out = pipeline.getAudioRateOut();
    record.rate.audio.dropped = pipeline.getAudioRateDropped();
    record.hardware = systemInformation;
    record.pluginConfig.pluginVersion = pluginVersion;
    record.pluginConfig.protocol = pipeline.getStreamingProtocol();
    // These three are the values last configured, not measurements; the measured rates are under
    // record.rate.
    record.pluginConfig.framerateNum = static_cast<uint32_t>(configuredFramerateNum);
    record.pluginConfig.framerateDenom = static_cast<uint32_t>(configuredFramerateDen);
    record.pluginConfig.bitrateKbps = static_cast<uint32_t>(configuredBitrateKbps);
}

Error CVistrelTransmitterPlugin::kel_pluginInfo_cb(KelPluginInformation& information)
{
    information.version = pluginVersion;
    information.id = "Avid";
    information.runner = "Avid Media Composer";
    information.description = "Vistrel Transmitter Plugin for Avid Media Composer";
    information.requirements = "Avid Media Composer 2021+";
    return Error();
}

// ---- Configuration

Error CVistrelTransmitterPlugin::update_config(KelConfig& config)
{
    // For the bitrates, the frame rate and the audio texts, zero or empty means that the present
    // setting stays. The returned error is always empty; a refused audio setting is recorded in
    // audioEncodingRefused.
    std::lock_guard lock(transmitterLock);
    const KelVideoConfig& video = config.video;
    if (video.bitrateKbps != 0) {
        configuredBitrateKbps = static_cast<int32_t>(video.bitrateKbps);
        videoEncodingCfg->setBitrate(video.bitrateKbps);
    }
    // Both parts are needed, as in 30000/1001. Half a fraction is ignored, which also keeps a zero
    // denominator out of the stored rate.
    if (video.framerateNum != 0 && video.framerateDenom != 0) {
        streamFramerateNum = static_cast<int32_t>(video.framerateNum);
        streamFramerateDen = static_cast<int32_t>(video.framerateDenom);
        configuredFramerateNum = streamFramerateNum;
        configuredFramerateDen = streamFramerateDen;
        videoEncodingCfg->setFramerate(video.framerateNum, video.framerateDenom);
    }
    // Unlike the values above, width and height are passed on as they come, zero included, and the
    // maximum is set to the same size.
    videoEncodingCfg->setResolution(video.width, video.height);
    videoEncodingCfg->setMaxResolution(video.width, video.height);

    const KelAudioConfig& audio = config.audio;
    // Without a codec name all other audio fields are ignored, and both the present encoder
    // settings and the refusal flag stay.
    if (audio.codec.empty())
        return Error();
    if (audio.codec == "aac") {
        // A fresh object, so nothing set for an earlier codec carries over.
        audioEncodingCfg = std::make_shared<zolv::kel::cEncodingAudioAacCfg>();
        audioEncodingRefused = false;
    } else if (audio.codec == "opus") {
        auto opus = std::make_shared<zolv::kel::cEncodingAudioOpusCfg>();
        // The texts go into the launch text: the engine refuses any that
        // could split it, and a stream must not go out with defaults instead.
        bool accepted = true;
        // The setter stands to the left of "&& accepted" so that it runs even after an earlier
        // refusal; the other way round, the remaining settings would be skipped.
        if (!audio.bandwidth.empty())
            accepted = opus->setBandwidth(audio.bandwidth == "auto" ? "fullband" : audio.bandwidth) && accepted;
        if (!audio.bitrateType.empty())
            accepted = opus->setBitrateType(audio.bitrateType) && accepted;
        if (audio.frameSize != 0)
            opus->setFrameSize(static_cast<int32_t>(audio.frameSize));
        if (!audio.type.empty())
            accepted = opus->setAudioType(audio.type) && accepted;
        // Installed even when a text was refused, so the flag on the next line is what tells the
        // two cases apart.
        audioEncodingCfg = opus;
        audioEncodingRefused = !accepted;
    }
    // Reached for any codec name that is not empty. An unknown name creates no new object, so the
    // queue length and bitrate then go to the present one.
    audioEncodingCfg->setQueueBuffers(10);
    if (audio.bitrateKbps != 0)
        audioEncodingCfg->setBitrate(static_cast<int32_t>(audio.bitrateKbps));
    return Error();
}
