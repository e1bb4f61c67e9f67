// The NDI video source's copies into a buffer, at 1080p and 2160p: the
// P216 to v216 repack and the UYVY row copy, each against one plain memcpy
// of the same number of bytes (the same source and target sizes).
#include "pelndiutil.h"

#include <benchmark/benchmark.h>
#include <gst/video/video.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Picture {
    std::vector<uint8_t> source;
    std::vector<uint8_t> target;
    NDIlib_video_frame_v2_t frame{};
    GstVideoInfo info{};
};

// padding: bytes added to each source row, so that rows are copied one by one.
Picture makePicture(NDIlib_FourCC_video_type_e fourcc, int width, int height, int padding = 0)
{
    Picture p;
    const bool planar = fourcc == NDIlib_FourCC_video_type_P216;
    const int stride = width * 2 + padding;
    p.source.resize(size_t(stride) * size_t(height) * (planar ? 2 : 1));
    uint32_t state = 1;
    for (uint8_t& byte : p.source) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 24);
    }
    p.frame.xres = width;
    p.frame.yres = height;
    p.frame.FourCC = fourcc;
    p.frame.frame_rate_N = 30;
    p.frame.frame_rate_D = 1;
    p.frame.line_stride_in_bytes = stride;
    p.frame.p_data = p.source.data();
    gst_video_info_set_format(&p.info, planar ? GST_VIDEO_FORMAT_v216 : GST_VIDEO_FORMAT_UYVY,
                              guint(width), guint(height));
    p.target.resize(p.info.size);
    return p;
}

int widthOf(const benchmark::State& state) { return state.range(0) == 2160 ? 3840 : 1920; }

void BM_P216Repack(benchmark::State& state)
{
    Picture p = makePicture(NDIlib_FourCC_video_type_P216, widthOf(state), int(state.range(0)));
    for (auto _ : state) {
        ndiutil_copy_video_frame(&p.frame, &p.info, p.target.data());
        benchmark::DoNotOptimize(p.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.target.size()));
}

// With source rows as long as the target's, the rows go in one copy.
void BM_UyvyRowCopy(benchmark::State& state)
{
    Picture p = makePicture(NDIlib_FourCC_video_type_UYVY, widthOf(state), int(state.range(0)),
                            int(state.range(1)));
    for (auto _ : state) {
        ndiutil_copy_video_frame(&p.frame, &p.info, p.target.data());
        benchmark::DoNotOptimize(p.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.target.size()));
}

// One memcpy of a whole picture of the format's size: what a copy that did
// nothing but move the bytes would cost.
void memcpyOf(benchmark::State& state, NDIlib_FourCC_video_type_e fourcc)
{
    Picture p = makePicture(fourcc, widthOf(state), int(state.range(0)));
    for (auto _ : state) {
        std::memcpy(p.target.data(), p.source.data(), p.target.size());
        benchmark::DoNotOptimize(p.target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.target.size()));
}

void BM_MemcpyP216Size(benchmark::State& state) { memcpyOf(state, NDIlib_FourCC_video_type_P216); }
void BM_MemcpyUyvySize(benchmark::State& state) { memcpyOf(state, NDIlib_FourCC_video_type_UYVY); }

} // namespace

BENCHMARK(BM_P216Repack)->Arg(1080)->Arg(2160)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyP216Size)->Arg(1080)->Arg(2160)->Unit(benchmark::kMicrosecond);
// Second argument: source row padding (64 bytes: rows copied one by one).
BENCHMARK(BM_UyvyRowCopy)->Args({1080, 0})->Args({1080, 64})->Args({2160, 0})->Args({2160, 64})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyUyvySize)->Arg(1080)->Arg(2160)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
