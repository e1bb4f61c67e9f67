/* What the two NDI sources share: loading the NDI runtime, the common
 * properties and per-run state, finding and connecting a sender, time-stamp
 * modes, the latency answer, applying a new format, and the frame copies. */
#pragma once

#include "pelndiruntime.h"

#include <gst/base/gstpushsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>

/* The loaded runtime: its module and function table, or nothing. */
struct PelNdiRuntime;

/* Loads the runtime from the folder named by NDI_RUNTIME_DIR_V6 and
 * initialises it. When it cannot, says so on standard error (or writes
 * "Cannot run NDI." when the runtime refuses to initialise) and gives null. */
PelNdiRuntime *pelndi_runtime_load(void);
const NDIlib_v4 *pelndi_runtime_table(const PelNdiRuntime *runtime);
/* Calls the runtime's destroy and releases the module. */
void pelndi_runtime_unload(PelNdiRuntime *runtime);

/* The environment variable naming the runtime download page, and the page
 * shown when it is unset. */
#define PEL_NDI_DOWNLOAD_URL_ENV "KEL_NDI_RUNTIME_DOWNLOAD_URL"
#define PEL_NDI_DOWNLOAD_URL_DEFAULT "https://ndi.video/tools/"

/* Frame copies into a buffer laid out as target_info describes. */
gboolean ndiutil_copy_video_frame(const NDIlib_video_frame_v2_t *video_frame,
                                  const GstVideoInfo *target_info, guint8 *data);
gboolean ndiutil_copy_packed_video_frame(const NDIlib_video_frame_v2_t *video_frame,
                                         const GstVideoInfo *target_info, guint8 *data);
/* P216/PA16 (a Y plane followed by an interleaved UV plane, 16-bit samples)
 * into packed v216 (U Y V Y, 16-bit little-endian). */
gboolean ndiutil_copy_semi_planar_video_frame(const NDIlib_video_frame_v2_t *video_frame,
                                              const GstVideoInfo *target_info, guint8 *data);
guint16 ndiutil_read_u16(const guint8 *address);
void ndiutil_write_u16(guint8 *address, guint16 value);

/* Time-stamp modes (the enumeration values of the "timestamp-mode" property). */
enum PelNdiTimestampMode {
    PEL_NDI_TIMESTAMP_RECEIVED_TIME = 0,
    PEL_NDI_TIMESTAMP_TIMECODE = 1,
    PEL_NDI_TIMESTAMP_TIMESTAMP = 2,
    PEL_NDI_TIMESTAMP_AUTO = 3
};

/* The mode "auto" stands for, chosen from the sender's name. */
PelNdiTimestampMode pelndi_resolve_auto_mode(const char *ndi_name);
/* An NDI time (100 ns units) in nanoseconds; the NDI "no time" gives none. */
GstClockTime pelndi_time_to_ns(int64_t ndi_time);
/* The element clock's time minus the base time; none without a clock. */
GstClockTime pelndi_running_time(GstElement *element);
/* The presentation time a mode gives; none while the mode is still auto. */
GstClockTime pelndi_time_for_mode(gint mode, GstClockTime received, GstClockTime timecode,
                                  GstClockTime timestamp);

/* Which kind of frame an element receives. */
enum PelNdiKind { PEL_NDI_VIDEO, PEL_NDI_AUDIO };

/* The state both sources keep (the element's instance holds one). */
struct PelNdiCommon {
    GstDebugCategory *category;
    PelNdiKind kind;
    PelNdiRuntime *runtime;
    const NDIlib_v4 *ndi;

    gchar *ndi_name;
    gchar *receiver_ndi_name;
    guint connect_timeout;
    guint timeout;
    gint timestamp_mode;

    gboolean caps_fixed;
    NDIlib_recv_instance_t recv;
    NDIlib_recv_create_v3_t recv_settings;
    gchar *source_name; /* copies of the found source: the finder's list dies with it */
    gchar *source_url;

    GstClockTime first_timecode;
    GstClockTime first_timestamp;
    GstClockTime first_received_time;
    guint64 frame_count;
    NDIlib_recv_performance_t perf_total;
    NDIlib_recv_performance_t perf_dropped;
    NDIlib_recv_queue_t queue;

    gboolean reconfigure_pending;
    GMutex lock;
    GstClockTime latency_duration;
    gint64 lost_since_us; /* monotonic time the receiver reported the sender gone; 0 while connected */
};

/* Property ids the two sources share; the time-stamp mode has its own id per element. */
enum {
    PEL_NDI_PROP_NDI_NAME = 1,
    PEL_NDI_PROP_RECEIVER_NDI_NAME = 2,
    PEL_NDI_PROP_CONNECT_TIMEOUT = 3,
    PEL_NDI_PROP_TIMEOUT = 4
};

void pelndi_common_install_properties(GObjectClass *klass, const char *ndi_name_nick,
                                      guint timestamp_prop_id, GType timestamp_type,
                                      gint timestamp_default);
/* Both return FALSE for an id that is not one of the shared properties. */
gboolean pelndi_common_set_property(GstElement *element, PelNdiCommon *common, guint prop_id,
                                    const GValue *value, guint timestamp_prop_id);
gboolean pelndi_common_get_property(PelNdiCommon *common, guint prop_id, GValue *value,
                                    guint timestamp_prop_id);

/* Instance set-up: loads the runtime, makes the element a live time source
 * and sets the defaults; posts "Impossible to load NDI library" when the
 * runtime is missing. */
void pelndi_common_init(GstBaseSrc *src, PelNdiCommon *common, GstDebugCategory *category,
                        PelNdiKind kind, gint timestamp_default);
void pelndi_common_finalize(PelNdiCommon *common);

/* Start, up to the first frame: finds the sender, creates and connects the
 * receiver. Posts the element error and gives FALSE when it cannot. */
gboolean pelndi_common_connect(GstElement *element, PelNdiCommon *common,
                               NDIlib_recv_color_format_e color_format,
                               NDIlib_recv_bandwidth_e bandwidth, const char *receiver_name);
/* Start: waits up to the receive timeout for the first frame of the
 * element's kind into the given record; FALSE when none came. */
gboolean pelndi_common_wait_first_frame(PelNdiCommon *common, NDIlib_video_frame_v2_t *video,
                                        NDIlib_audio_frame_v2_t *audio);
/* Reads the receiver's records; debug line when frames of our kind were dropped. */
void pelndi_common_statistics(GstElement *element, PelNdiCommon *common);
/* Keeps track of a sender that has gone: once the receiver has reported it
 * gone for the whole receive timeout, posts the element error and gives FALSE. */
gboolean pelndi_common_check_connection(GstElement *element, PelNdiCommon *common,
                                        NDIlib_frame_type_e captured);
/* Stop, after the element released its held frame: destroys the receiver and
 * resets the per-run state. */
void pelndi_common_stop(GstElement *element, PelNdiCommon *common);

/* The answer to a latency query once the latency duration is known. */
gboolean pelndi_common_query(GstBaseSrc *src, PelNdiCommon *common, GstQuery *query,
                             gboolean (*parent_query)(GstBaseSrc *, GstQuery *));
void pelndi_get_times(GstBuffer *buffer, GstClockTime *start, GstClockTime *end);
void pelndi_post_latency(GstElement *element);

/* Sends new caps downstream and waits, at most about a second, for the peer
 * to report them. FALSE (with the element error) when the peer never does. */
gboolean pelndi_common_update_caps(GstBaseSrc *src, PelNdiCommon *common, GstCaps *caps);

/* Asks for a state of the element itself; a failed change is polled every
 * 10 ms for about a second, then reported as the element error. */
gboolean pelndi_set_element_state(GstElement *element, GstDebugCategory *category,
                                  GstState state);

/* Debug-line helpers for the first frame of a run. */
void pelndi_common_first_frame(GstElement *element, PelNdiCommon *common, GstClockTime timecode,
                               GstClockTime timestamp, GstClockTime received);

/* What create needs of each element. apply_pending runs under the element's
 * mutex and gives FALSE when the new caps could not be set. */
struct PelNdiSourceOps {
    gboolean (*apply_pending)(GstBaseSrc *src);
    gsize (*output_size)(GstBaseSrc *src);
    GstFlowReturn (*fill)(GstBaseSrc *src, GstBuffer *buffer);
};
/* Applies a pending format, allocates a buffer of the output size and fills it. */
GstFlowReturn pelndi_common_create(GstBaseSrc *src, PelNdiCommon *common, const PelNdiSourceOps &ops,
                                   GstBuffer **buf);
