/*
 * Provides the far ends that streams are sent to in tests: ffmpeg and srt-live-transmit as child
 * processes, and an RTSP server inside this process. Each child-backed constructor starts its
 * program, then polls the kernel's socket tables until the port appears and throws if it does not,
 * so a finished object has a port to connect to. The RTSP server has a GLib main context of its
 * own, run by a thread that its constructor starts last and its destructor stops first. Server
 * callbacks and the test share the atomic record counter.
 */
#include "Receivers.h"

#include "FreePort.h"
#include "Wait.h"

#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kel::test {

namespace {

// /proc/net/{udp,tcp}: "sl local_address rem_address st ..." with hex ports.
bool portInTable(const char* table, int port, const char* state)
{
    // A null state accepts any row, which UDP needs because it has no listening state. A table
    // that cannot be opened yields no rows, so the answer is false.
    std::ifstream in(table);
    std::string line;
    // The first line holds the column titles, whose text would not parse as a port.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string sl, local, remote, st;
        fields >> sl >> local >> remote >> st;
        // Addresses are plain hex digits, for IPv6 too, so the only colon stands before the port:
        // "0100007F:1F90" gives 1F90, which is 8080.
        const auto colon = local.find(':');
        if (colon == std::string::npos)
            continue;
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port && (!state || st == state))
            return true;
    }
    return false;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// A program may bind an IPv6 socket that also takes IPv4 traffic; it is then listed only in the
// udp6 table, so both are read.
bool waitForUdpBound(int port, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return portInTable("/proc/net/udp", port, nullptr) ||
                                  portInTable("/proc/net/udp6", port, nullptr); },
                     timeout);
}

// State 0A is LISTEN; without it a mere connection using this local port would count. Reading the
// table opens no connection, which would use up a server that accepts just one.
bool waitForTcpListen(int port, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return portInTable("/proc/net/tcp", port, "0A") ||
                                  portInTable("/proc/net/tcp6", port, "0A"); },
                     timeout);
}

// The debug log level is what makes ffmpeg write the line that acceptedStreamId() looks for. The
// log path is copied, not moved, because both the member and the child need it.
FfmpegSrtListener::FfmpegSrtListener(int listenPort, std::string outFile, std::string logFile)
    : port(listenPort), log(logFile),
      child({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "debug", "-y", "-i",
             "srt://127.0.0.1:" + std::to_string(listenPort) + "?mode=listener", "-c", "copy", "-f", "mpegts",
             std::move(outFile)},
            {}, logFile)
{
    if (!waitForUdpBound(port))
        throw std::runtime_error("ffmpeg SRT listener did not start");
}

std::string FfmpegSrtListener::url() const { return "srt://127.0.0.1:" + std::to_string(port); }

// Reads the whole log afresh on each call, so it can be polled while ffmpeg is still writing. The
// first match wins.
std::string FfmpegSrtListener::acceptedStreamId() const
{
    const std::string text = readFile(log);
    const std::string mark = "accept streamid [";
    const auto begin = text.find(mark);
    if (begin == std::string::npos)
        return {};
    // Without its closing bracket the line is still being written, and the id counts as absent
    // rather than being returned cut short. For "accept streamid [abc]" at 100 the mark is 17 long
    // and the bracket is at 120, so 3 characters are taken from 117.
    const auto end = text.find(']', begin + mark.size());
    return end == std::string::npos ? std::string{} : text.substr(begin + mark.size(), end - begin - mark.size());
}

SrtLiveTransmitListener::SrtLiveTransmitListener(int listenPort, const std::string& outFile)
    : port(listenPort),
      child({"srt-live-transmit", "-q", "srt://:" + std::to_string(listenPort) + "?mode=listener", "file://con"},
            outFile, {})
{
    if (!waitForUdpBound(port))
        throw std::runtime_error("srt-live-transmit did not start");
}

std::string SrtLiveTransmitListener::url() const { return "srt://127.0.0.1:" + std::to_string(port); }

// The address given to ffmpeg and the one from url() must keep the same /live/stream path. RTMP
// runs over TCP, hence the wait for a listening socket.
FfmpegRtmpServer::FfmpegRtmpServer(int listenPort, std::string outFile, std::string logFile)
    : port(listenPort),
      child({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "info", "-y", "-listen", "1", "-i",
             "rtmp://127.0.0.1:" + std::to_string(listenPort) + "/live/stream", "-c", "copy", "-f", "flv",
             std::move(outFile)},
            {}, std::move(logFile))
{
    if (!waitForTcpListen(port))
        throw std::runtime_error("ffmpeg RTMP server did not start");
}

std::string FfmpegRtmpServer::url() const { return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/stream"; }

RtspRecordServer::RtspRecordServer(std::string filePrefix) : prefix(std::move(filePrefix))
{
    context.reset(g_main_context_new());
    loop.reset(g_main_loop_new(context.get(), FALSE));
    server.reset(gst_rtsp_server_new());
    gst_rtsp_server_set_address(server.get(), "127.0.0.1");
    // Service "0" lets the system choose a free port, which is known only after attaching.
    gst_rtsp_server_set_service(server.get(), "0");

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_transport_mode(factory, GST_RTSP_TRANSPORT_MODE_RECORD);
    // The client announces its streams in whatever order they preroll:
    // decodebin, stopped at the parsed encoded caps, finds each one's
    // depayloader and parser. One file per stream, since a muxer cannot take
    // a stream that turns up after it has started. Finished at teardown.
    std::string launch = "(";
    // The RTSP server looks up the names depay0 and depay1 to feed the announced streams in, so
    // the numbering must start at 0 and have no gaps. The same index picks the output file.
    for (int i = 0; i < 2; ++i)
        launch += " decodebin name=depay" + std::to_string(i) +
                  " caps=video/x-h264,parsed=true;audio/mpeg,framed=true ! matroskamux ! filesink location=\"" +
                  streamFile(i) + "\"";
    launch += " )";
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    gst_rtsp_media_factory_set_latency(factory, 200);
    // Sends end of stream through the media before it is shut down, which lets matroskamux
    // complete its files.
    gst_rtsp_media_factory_set_eos_shutdown(factory, TRUE);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server.get());
    // The mount points take over the factory's reference, so only the mount points are released
    // here.
    gst_rtsp_mount_points_add_factory(mounts, "/record", factory);
    g_object_unref(mounts);

    // Each new client gets its own handler, which counts a RECORD request before it is carried
    // out. The handler must return OK, as another status would refuse the request.
    g_signal_connect(server.get(), "client-connected",
                     G_CALLBACK(+[](GstRTSPServer*, GstRTSPClient* client, gpointer self) {
                         g_signal_connect(client, "pre-record-request",
                                          G_CALLBACK(+[](GstRTSPClient*, GstRTSPContext*, gpointer counter) {
                                              ++*static_cast<std::atomic<int>*>(counter);
                                              return GST_RTSP_STS_OK;
                                          }),
                                          &static_cast<RtspRecordServer*>(self)->recorded);
                     }),
                     this);

    // An id of 0 means that attaching failed. The thread is not running yet, so throwing here
    // leaves only the owned pointers to release.
    sourceId = gst_rtsp_server_attach(server.get(), context.get());
    if (sourceId == 0)
        throw std::runtime_error("RTSP server cannot listen");
    port = gst_rtsp_server_get_bound_port(server.get());
    thread = std::thread([this] {
        g_main_context_push_thread_default(context.get());
        g_main_loop_run(loop.get());
        g_main_context_pop_thread_default(context.get());
    });
}

RtspRecordServer::~RtspRecordServer()
{
    // The thread uses the loop and context, so it has to be joined before anything it works on is
    // taken apart.
    g_main_loop_quit(loop.get());
    if (thread.joinable())
        thread.join();
    GSource* source = g_main_context_find_source_by_id(context.get(), sourceId);
    if (source)
        g_source_destroy(source);
    // Let the server drop its clients and media before they are released.
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server.get());
    gst_rtsp_session_pool_cleanup(pool);
    g_object_unref(pool);
}

void RtspRecordServer::cRelease::operator()(GMainContext* released) const { g_main_context_unref(released); }
void RtspRecordServer::cRelease::operator()(GMainLoop* released) const { g_main_loop_unref(released); }
void RtspRecordServer::cRelease::operator()(GstRTSPServer* released) const { g_object_unref(released); }

std::string RtspRecordServer::url() const { return "rtsp://127.0.0.1:" + std::to_string(port) + "/record"; }

int RtspRecordServer::recordCount() const { return recorded.load(); }

// A prefix of "/tmp/a" and index 1 give "/tmp/a.1.mkv". The constructor builds its filesinks from
// this too, so reader and writer agree.
std::string RtspRecordServer::streamFile(int index) const { return prefix + "." + std::to_string(index) + ".mkv"; }

} // namespace kel::test
