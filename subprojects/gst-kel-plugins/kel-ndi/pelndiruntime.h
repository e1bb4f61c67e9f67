/* The part of the NDI runtime's dynamic-load interface that the NDI sources
 * use: the frame and receiver records, and the function table returned by the
 * runtime's "NDIlib_v4_load" export. Only the entries we call are named; the
 * others are kept as unnamed slots so that every named entry sits where the
 * runtime's table has it. */
#ifndef PEL_NDI_RUNTIME_H
#define PEL_NDI_RUNTIME_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Times are in 100 ns units; this value means "no time". */
#define PEL_NDI_NO_TIME INT64_MAX

/* Places the first character in the lowest byte, so 'U','Y','V','Y' (0x55, 0x59, 0x56, 0x59) gives
   0x59565955, which a little-endian machine stores in the order U, Y, V, Y. The cast to uint8_t
   comes first because a plain char may be signed and would otherwise spread its sign bit over the
   higher bytes. */
#define PEL_NDI_FOURCC(a, b, c, d)                                                     \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) |                          \
     ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))

/* What recv_capture_v2 returns; it tells which of the records passed in was filled. The 0x7fffffff
   entry, here and in the enums below, makes the type at least 32 bits wide, which the layout of
   the records depends on. */
typedef enum NDIlib_frame_type_e {
    NDIlib_frame_type_none = 0,
    NDIlib_frame_type_video = 1,
    NDIlib_frame_type_audio = 2,
    NDIlib_frame_type_metadata = 3,
    NDIlib_frame_type_error = 4,
    NDIlib_frame_type_status_change = 100,
    NDIlib_frame_type_max = 0x7fffffff
} NDIlib_frame_type_e;

/* The copy routines choose by this value: P216 and PA16 hold luma and chroma in separate planes
   and are interleaved, while the other formats are copied row by row as they stand. */
typedef enum NDIlib_FourCC_video_type_e {
    NDIlib_FourCC_video_type_UYVY = PEL_NDI_FOURCC('U', 'Y', 'V', 'Y'),
    NDIlib_FourCC_video_type_UYVA = PEL_NDI_FOURCC('U', 'Y', 'V', 'A'),
    NDIlib_FourCC_video_type_P216 = PEL_NDI_FOURCC('P', '2', '1', '6'),
    NDIlib_FourCC_video_type_PA16 = PEL_NDI_FOURCC('P', 'A', '1', '6'),
    NDIlib_FourCC_video_type_BGRA = PEL_NDI_FOURCC('B', 'G', 'R', 'A'),
    NDIlib_FourCC_video_type_BGRX = PEL_NDI_FOURCC('B', 'G', 'R', 'X'),
    NDIlib_FourCC_video_type_RGBA = PEL_NDI_FOURCC('R', 'G', 'B', 'A'),
    NDIlib_FourCC_video_type_RGBX = PEL_NDI_FOURCC('R', 'G', 'B', 'X'),
    NDIlib_FourCC_video_type_max = 0x7fffffff
} NDIlib_FourCC_video_type_e;

typedef enum NDIlib_frame_format_type_e {
    NDIlib_frame_format_type_interleaved = 0,
    NDIlib_frame_format_type_progressive = 1,
    NDIlib_frame_format_type_field_0 = 2,
    NDIlib_frame_format_type_field_1 = 3,
    NDIlib_frame_format_type_max = 0x7fffffff
} NDIlib_frame_format_type_e;

/* The numbers are not a scale to compare against: audio_only (10) lies between lowest (0) and
   highest (100), and metadata_only is negative, so the type has to be signed. */
typedef enum NDIlib_recv_bandwidth_e {
    NDIlib_recv_bandwidth_metadata_only = -10,
    NDIlib_recv_bandwidth_audio_only = 10,
    NDIlib_recv_bandwidth_lowest = 0,
    NDIlib_recv_bandwidth_highest = 100,
    NDIlib_recv_bandwidth_max = 0x7fffffff
} NDIlib_recv_bandwidth_e;

typedef enum NDIlib_recv_color_format_e {
    NDIlib_recv_color_format_BGRX_BGRA = 0,
    NDIlib_recv_color_format_UYVY_BGRA = 1,
    NDIlib_recv_color_format_RGBX_RGBA = 2,
    NDIlib_recv_color_format_UYVY_RGBA = 3,
    NDIlib_recv_color_format_fastest = 100,
    NDIlib_recv_color_format_best = 101,
    NDIlib_recv_color_format_max = 0x7fffffff
} NDIlib_recv_color_format_e;

/* Both strings are borrowed. Entries listed by a finder belong to that finder, so they have to be
   copied before it is destroyed. */
typedef struct NDIlib_source_t {
    const char *p_ndi_name;
    const char *p_url_address;
} NDIlib_source_t;

/* Rows lie line_stride_in_bytes apart, which can be more than the visible pixels need. In the
   two-plane formats the chroma plane follows yres full luma rows: with 1080 rows of 3840 bytes it
   starts 4147200 bytes after p_data. */
typedef struct NDIlib_video_frame_v2_t {
    int xres, yres;
    NDIlib_FourCC_video_type_e FourCC;
    int frame_rate_N, frame_rate_D;
    float picture_aspect_ratio;
    NDIlib_frame_format_type_e frame_format_type;
    int64_t timecode;
    uint8_t *p_data;
    int line_stride_in_bytes;
    const char *p_metadata;
    int64_t timestamp;
} NDIlib_video_frame_v2_t;

/* Channel c starts c * channel_stride_in_bytes after p_data. The stride is in bytes although
   p_data points to floats: a stride of 8000 means 2000 floats from one channel to the next. */
typedef struct NDIlib_audio_frame_v2_t {
    int sample_rate, no_channels, no_samples;
    int64_t timecode;
    float *p_data; /* planar: one run of no_samples floats per channel */
    int channel_stride_in_bytes;
    const char *p_metadata;
    int64_t timestamp;
} NDIlib_audio_frame_v2_t;

/* Target record of util_audio_to_interleaved_16s_v2. The caller supplies p_data with room for
   no_samples * no_channels values of 2 bytes: 2000 samples of 2 channels need 8000 bytes. */
typedef struct NDIlib_audio_frame_interleaved_16s_t {
    int sample_rate, no_channels, no_samples;
    int64_t timecode;
    int reference_level;
    int16_t *p_data;
} NDIlib_audio_frame_interleaved_16s_t;

typedef struct NDIlib_metadata_frame_t {
    int length;
    int64_t timecode;
    char *p_data;
} NDIlib_metadata_frame_t;

/* Read by the runtime through a pointer, so the order and types of the members are fixed. The
   strings are borrowed, not owned by the record. */
typedef struct NDIlib_recv_create_v3_t {
    NDIlib_source_t source_to_connect_to;
    NDIlib_recv_color_format_e color_format;
    NDIlib_recv_bandwidth_e bandwidth;
    bool allow_video_fields;
    const char *p_ndi_recv_name;
} NDIlib_recv_create_v3_t;

/* Counts since the receiver was created, in 64 bits; the queue record below holds momentary counts
   as plain int, so the two need different print formats. */
typedef struct NDIlib_recv_performance_t {
    int64_t video_frames, audio_frames, metadata_frames;
} NDIlib_recv_performance_t;

typedef struct NDIlib_recv_queue_t {
    int video_frames, audio_frames, metadata_frames;
} NDIlib_recv_queue_t;

/* Both handles are plain void pointers, so the compiler does not notice a finder passed where a
   receiver is expected. */
typedef void *NDIlib_find_instance_t;
typedef void *NDIlib_recv_instance_t;
typedef struct NDIlib_find_create_t NDIlib_find_create_t; /* never filled: no settings */

/* Entry positions, counted in pointer slots from the start of the table. */
#define PEL_NDI_SLOT_INITIALIZE 0
#define PEL_NDI_SLOT_DESTROY 1
#define PEL_NDI_SLOT_FIND_CREATE_V2 5
#define PEL_NDI_SLOT_FIND_DESTROY 6
#define PEL_NDI_SLOT_RECV_DESTROY 23
#define PEL_NDI_SLOT_RECV_GET_PERFORMANCE 30
#define PEL_NDI_SLOT_RECV_GET_QUEUE 31
#define PEL_NDI_SLOT_FIND_WAIT_FOR_SOURCES 42
#define PEL_NDI_SLOT_FIND_GET_CURRENT_SOURCES 43
#define PEL_NDI_SLOT_RECV_FREE_VIDEO_V2 47
#define PEL_NDI_SLOT_RECV_FREE_AUDIO_V2 48
#define PEL_NDI_SLOT_RECV_CAPTURE_V2 49
#define PEL_NDI_SLOT_UTIL_AUDIO_TO_INTERLEAVED_16S_V2 53
#define PEL_NDI_SLOT_RECV_CREATE_V3 84
#define PEL_NDI_SLOT_RECV_CONNECT 85

/* Type of the filler slots. It has the size of the named function pointers, so a filler array
   moves the next entry by exactly its length. */
typedef void (*pel_ndi_unused_entry)(void);

/* The table belongs to the runtime and is only read. The name of a filler array gives its first
   and last slot, both included: unused_7_22 has 22 - 7 + 1 = 16 elements, which puts recv_destroy
   in slot 23. */
typedef struct NDIlib_v4 {
    bool (*initialize)(void);                                              /* 0 */
    void (*destroy)(void);                                                 /* 1 */
    pel_ndi_unused_entry unused_2_4[3];
    NDIlib_find_instance_t (*find_create_v2)(const NDIlib_find_create_t *); /* 5 */
    void (*find_destroy)(NDIlib_find_instance_t);                          /* 6 */
    pel_ndi_unused_entry unused_7_22[16];
    void (*recv_destroy)(NDIlib_recv_instance_t);                          /* 23 */
    pel_ndi_unused_entry unused_24_29[6];
    void (*recv_get_performance)(NDIlib_recv_instance_t, NDIlib_recv_performance_t *total,
                                 NDIlib_recv_performance_t *dropped);      /* 30 */
    void (*recv_get_queue)(NDIlib_recv_instance_t, NDIlib_recv_queue_t *); /* 31 */
    pel_ndi_unused_entry unused_32_41[10];
    bool (*find_wait_for_sources)(NDIlib_find_instance_t, uint32_t timeout_ms); /* 42 */
    const NDIlib_source_t *(*find_get_current_sources)(NDIlib_find_instance_t,
                                                       uint32_t *count);   /* 43 */
    pel_ndi_unused_entry unused_44_46[3];
    void (*recv_free_video_v2)(NDIlib_recv_instance_t, const NDIlib_video_frame_v2_t *); /* 47 */
    void (*recv_free_audio_v2)(NDIlib_recv_instance_t, const NDIlib_audio_frame_v2_t *); /* 48 */
    /* A null record means that this kind of frame is not wanted. A captured video or audio frame
       stays the runtime's memory until it is handed back to the matching free entry with the same
       receiver. */
    NDIlib_frame_type_e (*recv_capture_v2)(NDIlib_recv_instance_t, NDIlib_video_frame_v2_t *,
                                           NDIlib_audio_frame_v2_t *, NDIlib_metadata_frame_t *,
                                           uint32_t timeout_ms);           /* 49 */
    pel_ndi_unused_entry unused_50_52[3];
    void (*util_audio_to_interleaved_16s_v2)(const NDIlib_audio_frame_v2_t *src,
                                             NDIlib_audio_frame_interleaved_16s_t *dst); /* 53 */
    pel_ndi_unused_entry unused_54_83[30];
    NDIlib_recv_instance_t (*recv_create_v3)(const NDIlib_recv_create_v3_t *); /* 84 */
    void (*recv_connect)(NDIlib_recv_instance_t, const NDIlib_source_t *);    /* 85 */
} NDIlib_v4;

typedef const NDIlib_v4 *(*pel_ndi_load_function)(void);

#ifdef __cplusplus
}

#include <cstddef>

/* Compares the byte offset of a member with its slot: find_destroy in slot 6 must lie at byte 48
   with 8-byte pointers and at byte 24 with 4-byte ones. The check exists only in C++ builds; a C
   file including this header gets no warning of a shifted table. */
#define PEL_NDI_CHECK_SLOT(member, slot)                                               \
    static_assert(offsetof(NDIlib_v4, member) == (slot) * sizeof(void *), #member)
/* Each named entry is checked, because one wrong filler length would shift everything behind it
   and make calls land in other functions. A newly named entry needs its slot number and its line
   here. */
PEL_NDI_CHECK_SLOT(initialize, PEL_NDI_SLOT_INITIALIZE);
PEL_NDI_CHECK_SLOT(destroy, PEL_NDI_SLOT_DESTROY);
PEL_NDI_CHECK_SLOT(find_create_v2, PEL_NDI_SLOT_FIND_CREATE_V2);
PEL_NDI_CHECK_SLOT(find_destroy, PEL_NDI_SLOT_FIND_DESTROY);
PEL_NDI_CHECK_SLOT(recv_destroy, PEL_NDI_SLOT_RECV_DESTROY);
PEL_NDI_CHECK_SLOT(recv_get_performance, PEL_NDI_SLOT_RECV_GET_PERFORMANCE);
PEL_NDI_CHECK_SLOT(recv_get_queue, PEL_NDI_SLOT_RECV_GET_QUEUE);
PEL_NDI_CHECK_SLOT(find_wait_for_sources, PEL_NDI_SLOT_FIND_WAIT_FOR_SOURCES);
PEL_NDI_CHECK_SLOT(find_get_current_sources, PEL_NDI_SLOT_FIND_GET_CURRENT_SOURCES);
PEL_NDI_CHECK_SLOT(recv_free_video_v2, PEL_NDI_SLOT_RECV_FREE_VIDEO_V2);
PEL_NDI_CHECK_SLOT(recv_free_audio_v2, PEL_NDI_SLOT_RECV_FREE_AUDIO_V2);
PEL_NDI_CHECK_SLOT(recv_capture_v2, PEL_NDI_SLOT_RECV_CAPTURE_V2);
PEL_NDI_CHECK_SLOT(util_audio_to_interleaved_16s_v2, PEL_NDI_SLOT_UTIL_AUDIO_TO_INTERLEAVED_16S_V2);
PEL_NDI_CHECK_SLOT(recv_create_v3, PEL_NDI_SLOT_RECV_CREATE_V3);
PEL_NDI_CHECK_SLOT(recv_connect, PEL_NDI_SLOT_RECV_CONNECT);
#undef PEL_NDI_CHECK_SLOT
#endif

#endif
