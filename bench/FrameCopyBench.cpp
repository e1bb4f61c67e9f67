// The frame copy per played frame, and the push's GStreamer buffer fill
// (fresh or pooled), against a plain memcpy of the same bytes.
//   build/<dir>/bench/FrameCopyBench --benchmark_repetitions=5
#include "pipelines/cVideoBufferCopy.h"

#include "SimHost.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <cstring>
#include <memory>

namespace {

ACFPtr<simhost::SimVideoBuffer> v210Frame(int32_t width, int32_t height)
{
    const auto bytes = static_cast<uint32_t>((width + 47) / 48 * 128 * height);
    auto buffer = simhost::make<simhost::SimVideoBuffer>(width, height, bytes);
    for (size_t i = 0; i < buffer->bytes().size(); ++i)
        buffer->bytes()[i] = static_cast<uint8_t>(i * 31);
    return buffer;
}

// The card's one pass per played frame: the editor's buffer straight into a
// buffer of a pool sized to the frame, the previous frame going back to it.
void BM_FrameCopy(benchmark::State& state)
{
    auto frame = v210Frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const auto bytes = static_cast<guint>(frame->bytes().size());
    GstBufferPool* pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, nullptr, bytes, 2, 0);
    gst_buffer_pool_set_config(pool, config);
    gst_buffer_pool_set_active(pool, TRUE);
    const cVideoBufferCopy::Allocate pooled = [pool](uint32_t) {
        GstBuffer* buffer = nullptr;
        gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr);
        return buffer;
    };
    cVideoBufferCopy copy;
    copy.copyFrom(*frame.get(), pooled); // the pool's pages are touched once, as in the card
    for (auto _ : state) {
        copy.copyFrom(*frame.get(), pooled);
        benchmark::DoNotOptimize(copy.getFrame());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame->bytes().size());
    // The frame still held keeps the pool until the copy goes.
    gst_buffer_pool_set_active(pool, FALSE);
    gst_object_unref(pool);
}

void BM_Memcpy(benchmark::State& state)
{
    auto frame = v210Frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    std::unique_ptr<uint8_t[]> block(new uint8_t[cVideoBufferCopy::capacity]);
    std::memcpy(block.get(), frame->bytes().data(), frame->bytes().size());
    for (auto _ : state) {
        std::memcpy(block.get(), frame->bytes().data(), frame->bytes().size());
        benchmark::DoNotOptimize(block.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame->bytes().size());
}

// What the card's push does with a copied frame: a fresh GStreamer buffer of
// the frame's size, filled from the copy, then released.
void BM_PushBufferFill(benchmark::State& state)
{
    auto frame = v210Frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const gsize bytes = frame->bytes().size();
    for (auto _ : state) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        gst_buffer_fill(buffer, 0, frame->bytes().data(), bytes);
        benchmark::DoNotOptimize(buffer);
        gst_buffer_unref(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

// The same from a buffer pool, as the card pushes now.
void BM_PushBufferPool(benchmark::State& state)
{
    auto frame = v210Frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    const gsize bytes = frame->bytes().size();
    GstBufferPool* pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, nullptr, static_cast<guint>(bytes), 2, 0);
    gst_buffer_pool_set_config(pool, config);
    gst_buffer_pool_set_active(pool, TRUE);
    for (auto _ : state) {
        GstBuffer* buffer = nullptr;
        gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr);
        gst_buffer_fill(buffer, 0, frame->bytes().data(), bytes);
        benchmark::DoNotOptimize(buffer);
        gst_buffer_unref(buffer);
    }
    gst_buffer_pool_set_active(pool, FALSE);
    gst_object_unref(pool);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

BENCHMARK(BM_PushBufferFill)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushBufferPool)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameCopy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
