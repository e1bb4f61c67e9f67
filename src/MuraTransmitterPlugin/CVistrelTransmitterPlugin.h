#pragma once

// The device's card: the object the device control drives as if it were
// playback hardware. It clocks playback once per frame on its top-of-frame
// thread, keeps the playback queue and the audio state, and owns the
// streaming side that the web operations use.
//
// Locks: the host SDK lock "GenericVideoPlaybackQueue" guards the playback
// queue alone; transmitterLock guards the stream map and its wrappers, the
// local audio and snapshot pipelines, the default stage configurations, both
// frame copies and the frame format, the label map, the stop cool-down and
// the other members the web operations share. No thread holds both, and none
// holds transmitterLock while it calls into the editor (the queries of an
// editor buffer during a copy excepted) or waits for another thread.

#include "Generic/GenericAudioCallback.h"
#include "Generic/GenericFormat.h"
#include "hostsdk/ACF.h"
#include "hostsdk/HWSDK_Host.h"
#include "hostsdk/HWcommon.h"
#include "pipelines/cVideoBufferCopy.h"
#include "records/Error.h"
#include "records/KelConfig.h"
#include "records/KelPipelineStatistics.h"
#include "records/KelPluginInformation.h"
#include "records/KelPreviewInformation.h"
#include "records/KelPreviewsInformation.h"
#include "records/KelStatus.h"
#include "records/KelStreamInformationWithId.h"
#include "records/KelStreamInformationWithPreview.h"
#include "records/KelSystemInformation.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct _GstBuffer GstBuffer;
typedef struct _GstBufferPool GstBufferPool;
typedef struct _GstElement GstElement;

class GenericVideoBufferWrapper;
class WebSrv;
class cPipelineKel;
class cStreamingPipelineKel;

namespace zolv::kel {
class cCaptureAndStreamingPipeline;
class cCaptureAudioAppSrc;
class cCaptureVideoAppSrc;
class cEncodingAudioCfg;
class cEncodingVideoH264Cfg;
} // namespace zolv::kel

class CVistrelTransmitterPlugin
{
public:
    // The work thread of the host SDK runtime with an owner and a body.
    class CGenericThread : public HWcommon::SubClassableWorkThread
    {
    public:
        explicit CGenericThread(HWcommon::ErrLog_unowned* log);
        ~CGenericThread() override;

        // 3 for a null owner; otherwise the SDK's construction result.
        ACFRESULT Create(CVistrelTransmitterPlugin* owner, const char* name);
        ACFRESULT LaunchThread();
        ACFRESULT StopThread();
        ACFRESULT DestructThread();
        bool IsCreated() const { return created; }
        ACFRESULT ThreadMain() override;
        virtual ACFRESULT ThreadBody() = 0;

    protected:
        CVistrelTransmitterPlugin* owner = nullptr;

    private:
        bool created = false;
        HWcommon::ErrLog_unowned* errorLog;
    };

    class CGenericTopOfFrameThread : public CGenericThread
    {
    public:
        using CGenericThread::CGenericThread;
        ~CGenericTopOfFrameThread() override;
        ACFRESULT ThreadBody() override;
    };

    // Creates the host resources, opens the card (the clock thread starts),
    // starts the web server and readies the streaming side. A failure of the
    // host resources is kept in GetCreateResult; the card is then unusable.
    CVistrelTransmitterPlugin(HWcommon::ErrLog_unowned* errorLog, IACFUnknown* hostObject);
    CVistrelTransmitterPlugin(const CVistrelTransmitterPlugin&) = delete;
    CVistrelTransmitterPlugin& operator=(const CVistrelTransmitterPlugin&) = delete;
    // Ends the clock, stops every stream, ends the web server, releases the
    // host resources. GStreamer stays initialised for the process.
    virtual ~CVistrelTransmitterPlugin();

    // ---- The card interface, in slot order.
    // 0 on success, 1 on failure; a refused mode leaves the earlier mode.
    virtual int32_t Initialize(int32_t playbackMode, GenericVideoFormat videoFormat,
                               GenericBufferFormat bufferFormat, bool output);
    virtual int32_t StartPlayback(uint64_t startFrame, bool singleFrame);
    virtual int32_t StopPlayback();
    virtual ACFRESULT SetNotificationCallback(HWSDK::INotifyCallback* sink);
    virtual bool OpenCard();
    virtual bool CloseCard();
    virtual bool WaitForNextTopOfFrame(uint64_t* tofTimeUs);
    virtual uint64_t GetTopOfFrameCount();
    virtual bool GetEstimatedTimeToNextTOF(double* ms);
    virtual double GetFrameDurationMs();
    virtual bool GetTimerCount(uint64_t* count);
    virtual bool GetTimerMs(double* ms);
    virtual bool GetTimerFrequency(uint64_t* frequency);
    virtual uint32_t GetNumOfFormatSupported();
    virtual void GetCurrentFormat(GenericVideoFormat* videoFormat, GenericBufferFormat* bufferFormat,
                                  bool* output);
    virtual bool QueBufferForVideoPlayback(GenericVideoBufferWrapper* wrapper);
    virtual bool QueBufferForVideoCapture(GenericVideoBufferWrapper* wrapper);
    virtual int32_t InitializeAudio(int32_t rateCode, int32_t channels);
    virtual int32_t StartAudio(int32_t unused);
    virtual int32_t StartAudioDMAs();
    virtual int32_t StopAudio();
    virtual int32_t StopAudioDMAs();
    virtual bool GetAudioStatusFlag(bool unused);
    virtual bool GetAudioBufferSize(int32_t* playLength, int32_t* recordLength);
    virtual uint32_t GetAudioEventCount();
    virtual int32_t SetAudioCallback(GenericAudioPlayRecCallback fill, void* context);
    virtual int32_t GetAudioSamplePosition(uint64_t* position);
    virtual uint32_t GetUnderrunFrameCount();
    virtual uint32_t GetOverrunFrameCount();
    virtual bool GetLTC(uint64_t* wallClockMs, uint64_t* value64, uint32_t* value32, uint16_t* hours,
                        uint16_t* minutes, uint16_t* seconds, uint16_t* frames, uint8_t* value8,
                        uint32_t* valueA, uint32_t* valueB, uint32_t* valueC, uint32_t* valueD);
    virtual bool GetLTCOutputCapability(int32_t* capabilities, uint32_t count, int32_t* first,
                                        int32_t* second);
    virtual bool SetLTCPlaybackMode(intptr_t value, int32_t a, int32_t b, intptr_t* out);
    virtual bool SetLTCPlaybackMode(int32_t a, int32_t b, int32_t c);
    virtual bool QueueNextLTC(uint32_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t e, uint8_t f,
                              uint32_t g, uint32_t h, uint32_t i, uint32_t* out);
    virtual bool SyncWithNextTopOfFrame();
    virtual GenericVideoBufferWrapper* GetBufferFromVideoPlaybackQueue(uint32_t* remaining);
    virtual void CleanPlaybackVideoQueue();
    virtual void BuildSupportedLists();
    virtual void Shutdown();

    // ---- Further operations of the card.
    bool IsPlaybackMode() const { return true; }
    int32_t GetAudioRateCode() const { return audioRateCode; }
    // {54, 0} beyond the list.
    GenericFormat GetSupportedFormat(uint32_t index) const;
    void ResetPlaybackVideoQueue();
    void SetHardwareInUse(bool inUse);
    // 0 when the result of the construction's host resources was success.
    ACFRESULT GetCreateResult() const { return createResult; }
    // Frames a full application source made us drop, per run of the card.
    uint64_t GetDroppedPushCount() const { return droppedPushes; }
    // The service pipe's path; tests give each card a pipe of its own.
    void SetServicePipePath(std::string path);
    // Tests: enters a wrapper of their own for a window id, as a launch
    // would; the engine's stop never fails, a test's wrapper can.
    void SetStreamForTests(int64_t windowId, std::shared_ptr<cStreamingPipelineKel> stream);

    // ---- Web operations (the callbacks of the web API).
    Error Start_Stream(KelStreamInformationWithId& identity);
    Error Stop_streams();
    // Implemented in CVistrelTransmitterPlugin_WebOps.cpp:
    Error kel_statuses_cb(std::vector<KelStatus>& statuses);
    Error kel_streamInformations_cb(std::vector<KelStreamInformationWithPreview>& informations);
    Error kel_previews_cb(KelPreviewsInformation& previews);
    Error kel_statistics_cb(std::vector<KelPipelineStatistics>& statistics);
    Error kel_pluginInfo_cb(KelPluginInformation& information);
    Error update_config(KelConfig& config);
    // 0 when the server exists or was started, 1 when its initialisation failed.
    int32_t initializeWebsrv();
    // Tests: the first port the cards of this process try (0: the editor's
    // own, 52021).
    static void SetWebServerBasePortForTests(uint16_t port);

    // ---- Streaming side.
    bool LaunchStreamingPipeline(const KelStreamInformationWithId& identity);
    void RegisterErrorPipeline(const KelStreamInformationWithId& identity);
    bool StartPlaybackSnapshotPipeline();
    void RestartPlaybackStreams();
    bool StartDualAudioPipeline();
    bool StopDualAudioPipeline();

    // The process-wide GStreamer start-up, once, with the engine's own
    // plug-ins; never undone.
    static bool InitGStreamer();

private:
    friend class CGenericTopOfFrameThread;

    ACFRESULT CreateHWResources(IACFUnknown* host);
    ACFRESULT ReleaseHWResources();
    void InitStreamMap();
    void InitDefaultConfigurations();

    // ---- Top-of-frame thread.
    ACFRESULT GenericTopOfFrameThread();
    uint64_t TimerMs() const;
    uint64_t TimerUs() const;
    // The stop cool-down, ended on the host timer whether or not ticks run.
    bool StopCoolDownActive();
    void StartStopCoolDown();

    // ---- Playback video path.
    void ProcessVideoForTopOfFrame();
    // Stamped at `atMs` on the host timer (0: now).
    void SendVideoFrameToStreamingKelPipeline(const std::shared_ptr<cPipelineKel>& wrapper, uint64_t atMs = 0);
    void CheckPlaybackStreamStatus();
    void OnPlaybackStreamStatusChanged(const std::string& report);
    void AdoptLatestFrameFormat();
    // Emits push-buffer unless the source's queue is already full (the
    // pipeline lags): then the buffer is dropped and counted.
    bool PushIntoAppSrc(GstElement* appsrc, GstBuffer* buffer);
    // A buffer of the given size from the push pool (new mappings per 22 MB
    // frame cost page faults on every push); the frame copies' allocator.
    GstBuffer* AcquireFrameBuffer(uint32_t bytes);
    cVideoBufferCopy::Allocate PooledFrames();

    // ---- Audio.
    void PullAudioForTopOfFrame();
    void SendAudioFrameToStreamingKelPipeline(const std::shared_ptr<cPipelineKel>& wrapper);
    bool StreamAudioGateOpen();
    bool LocalAudioGateOpen();
    uint32_t AudioBlockBytes() const;

    // ---- Start and stop (the start operation's steps run with the lock
    // held). `capturable` was asked before: windowId is 0 or a window that
    // can be captured. With `lock` (the web operation's), a window stream is
    // built and started without it and installed under it.
    Error StartStreamLocked(const KelStreamInformationWithId& identity, bool capturable,
                            std::unique_lock<std::recursive_mutex>* lock);
    // The stream of an identity, not built yet (null when it cannot be
    // launched); with ownStages, of stages no other stream shares.
    std::shared_ptr<cStreamingPipelineKel> PrepareStream(const KelStreamInformationWithId& identity, bool ownStages);
    bool LaunchWindowStream(const KelStreamInformationWithId& identity, std::unique_lock<std::recursive_mutex>& lock);
    // Enters a started stream into the stream map.
    void InstallStream(const KelStreamInformationWithId& identity, const std::shared_ptr<cStreamingPipelineKel>& stream);
    void NotifyServicePipe(const char* word);

    // Implemented in CVistrelTransmitterPlugin_WebOps.cpp:
    KelPreviewInformation GetSourcePreview(int64_t windowId);
    static void TakePlaybackSnapshot(KelPreviewInformation* result, std::shared_ptr<cPipelineKel> pipeline,
                                     std::atomic<bool>* done);
    void CheckDualAudioStatus();
    void OnDualAudioStatusChanged(const std::string& report);
    std::vector<KelPipelineStatistics> CollectStatistics();
    void FillPipelineStatistics(KelPipelineStatistics& record, const std::string& title,
                                zolv::kel::cCaptureAndStreamingPipeline& pipeline);

    // ---- Guarded by transmitterLock (recursive: a restart runs the start
    // operation's steps while it holds the lock).
    mutable std::recursive_mutex transmitterLock;
    std::unordered_map<int64_t, std::shared_ptr<cStreamingPipelineKel>> streamMap;
    std::shared_ptr<cPipelineKel> localAudioPipeline;
    std::shared_ptr<cPipelineKel> snapshotPipeline;
    std::shared_ptr<cStreamingPipelineKel> audioStream; // the audio-carrying stream
    bool streamingActive = false;
    bool streamsStopping = false; // a stop waits for its streams' ends
    std::shared_ptr<zolv::kel::cCaptureVideoAppSrc> appVideoSrc;
    std::shared_ptr<zolv::kel::cEncodingVideoH264Cfg> videoEncodingCfg;
    std::shared_ptr<zolv::kel::cCaptureAudioAppSrc> appAudioSrc;
    std::shared_ptr<zolv::kel::cEncodingAudioCfg> audioEncodingCfg;
    // Two copies for good: the tick's is written only by the clock, so a
    // frame queued meanwhile can never overwrite the frame about to be
    // pushed (which lost frames under load). The tick's holds the frame the
    // streams are given; the queue-time one the latest frame's description,
    // and its bytes only while not playing.
    std::shared_ptr<cVideoBufferCopy> tickFrameCopy;
    std::shared_ptr<cVideoBufferCopy> queueFrameCopy;
    bool queueCopyFresh = false; // bytes queued since the tick copy last took them
    std::unordered_map<int64_t, std::string> labelMap;
    uint32_t frameSize = 0;
    int32_t streamFramerateNum = 25;
    int32_t streamFramerateDen = 1;
    int32_t configuredFramerateNum = 0;
    int32_t configuredFramerateDen = 0;
    int32_t configuredBitrateKbps = 0;
    uint64_t streamStartTimeMs = 0;
    // Picture size the playback stream was launched with: a played frame of
    // another size restarts it (a preview snapshot does not move these).
    int32_t playbackStreamWidth = 0;
    int32_t playbackStreamHeight = 0;
    std::unique_ptr<WebSrv> webServer;
    struct PoolRelease {
        void operator()(GstBufferPool* pool) const;
    };
    std::unique_ptr<GstBufferPool, PoolRelease> pushPool;
    uint32_t pushPoolSize = 0;
    int32_t stopCoolDownLength = 50; // frames
    int32_t stopCoolDownCounter = 0;
    bool stopCoolDown = false;
    uint64_t stopCoolDownEndMs = 0; // host timer ms at which the cool-down ends
    std::string lastPlaybackStatusReport;
    std::string lastLocalAudioStatusReport;
    KelSystemInformation systemInformation;
    std::string servicePipePath;
    // Set by update_config when the engine refused an Opus text of the
    // request: streams with audio cannot be launched until a codec update
    // goes through.
    bool audioEncodingRefused = false;
    GenericAudioPlayRecCallback audioFill = nullptr;
    void* audioFillContext = nullptr;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;

    // ---- Shared without a lock.
    std::atomic<int32_t> samplesPerTick{0};
    std::atomic<uint32_t> underrunCount{0};
    std::atomic<uint32_t> overrunCount{0};
    std::atomic<bool> playing{false};
    std::atomic<bool> inUse{true};
    std::atomic<bool> runFlag{false};
    std::atomic<uint64_t> topOfFrameCount{0};
    std::atomic<uint64_t> droppedPushes{0};
    std::atomic<int32_t> playbackMode{0};
    std::atomic<double> frameRate{0.0};
    std::atomic<int32_t> audioChannels{0};
    std::atomic<bool> audioOn{false};
    std::atomic<uint64_t> topOfFrameInstant{0};

    // ---- Top-of-frame thread's own.
    uint64_t clockFrameNumber = 0;
    // When the current tick was due on the clock's grid: the playback frame's
    // stamp, so that a late tick does not make the encoder's rate stage drop
    // one frame and repeat another.
    uint64_t tickDueMs = 0;
    int64_t lastLag = 0;

    // ---- Editor threads' own.
    uint64_t audioStartTimeMs = 0;
    GenericVideoFormat videoFormat = kGenericVideoFormatUnknown;
    GenericBufferFormat bufferFormat = kGenericBufferFormat_None;
    bool outputFlag = false;
    std::vector<GenericFormat> supportedFormats;
    int32_t audioRateCode = 0;
    uint64_t audioPlayBufferSize = 6144;
    uint32_t audioEventCount = 0;
    std::unique_ptr<uint8_t[]> audioBlock;

    // ---- Host resources.
    HWcommon::HWC_Event* topOfFrameEvent = nullptr;
    HWcommon::HWC_Timer* timer = nullptr;
    HWcommon::HWC_Lock* playbackQueueLock = nullptr;
    std::deque<GenericVideoBufferWrapper*> playbackQueue; // guarded by playbackQueueLock
    uint64_t timerFrequency = 0;
    ACFPtr<IACFUnknown> hostObject;
    HWcommon::ErrLog_unowned* errorLog;
    ACFPtr<HWSDK::INotifyParams_TOFCallback> notifyParams;
    // The sink is set on an editor thread and used on the clock thread: a
    // reference is taken under sinkMutex and the sink is called outside it.
    mutable std::mutex sinkMutex;
    ACFPtr<HWSDK::INotifyCallback> notifySink;
    std::chrono::steady_clock::time_point timecodeBase;
    ACFRESULT createResult = ACF_OK;
    CGenericTopOfFrameThread topOfFrameThread;
};
