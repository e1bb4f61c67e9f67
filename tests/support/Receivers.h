#pragma once

#include "ChildProcess.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

typedef struct _GstRTSPServer GstRTSPServer;

namespace kel::test {

// Waits until something listens on the loopback port (UDP bound / TCP LISTEN).
bool waitForUdpBound(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
bool waitForTcpListen(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// ffmpeg as an SRT listener, writing what it receives to an MPEG-TS file. It
// ends by itself when the caller disconnects. Its debug log names the stream
// id that the caller sent.
class FfmpegSrtListener {
public:
    FfmpegSrtListener(int port, std::string outFile, std::string logFile);
    std::string url() const;
    // The stream id the caller presented, empty before a connection.
    std::string acceptedStreamId() const;
    ChildProcess& process() { return child; }

private:
    int port;
    std::string log;
    ChildProcess child;
};

// srt-live-transmit as an SRT listener writing the stream to a file.
class SrtLiveTransmitListener {
public:
    SrtLiveTransmitListener(int port, const std::string& outFile);
    std::string url() const;
    ChildProcess& process() { return child; }

private:
    int port;
    ChildProcess child;
};

// ffmpeg as a one-shot RTMP server (-listen 1) writing an FLV file.
class FfmpegRtmpServer {
public:
    FfmpegRtmpServer(int port, std::string outFile, std::string logFile);
    std::string url() const;
    ChildProcess& process() { return child; }

private:
    int port;
    ChildProcess child;
};

// gst-rtsp-server in this process, accepting RECORD on /record of two
// streams and writing each, unchanged, to a Matroska file of its own.
class RtspRecordServer {
public:
    explicit RtspRecordServer(std::string filePrefix);
    ~RtspRecordServer();
    RtspRecordServer(const RtspRecordServer&) = delete;
    RtspRecordServer& operator=(const RtspRecordServer&) = delete;

    std::string url() const;
    // Number of clients that have recorded (a RECORD request was served).
    int recordCount() const;
    // Where stream 0 and 1 (in the client's announced order) are written.
    std::string streamFile(int index) const;

private:
    // Owned from the start, so a constructor that throws releases them too;
    // members go in reverse order: the server before its loop and context.
    struct cRelease {
        void operator()(GMainContext* context) const;
        void operator()(GMainLoop* loop) const;
        void operator()(GstRTSPServer* server) const;
    };

    std::string prefix;
    std::unique_ptr<GMainContext, cRelease> context;
    std::unique_ptr<GMainLoop, cRelease> loop;
    std::unique_ptr<GstRTSPServer, cRelease> server;
    guint sourceId = 0;
    int port = 0;
    std::atomic<int> recorded{0};
    std::thread thread;
};

} // namespace kel::test
