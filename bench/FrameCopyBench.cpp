// The frame copy per played frame against a plain memcpy of the same bytes
// into a block of the same capacity.
//   build/<dir>/bench/FrameCopyBench --benchmark_repetitions=5
#include "pipelines/cVideoBufferCopy.h"

#include "SimHost.h"

#include <benchmark/benchmark.h>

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

void BM_FrameCopy(benchmark::State& state)
{
    auto frame = v210Frame(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    cVideoBufferCopy copy;
    copy.copyFrom(*frame.get()); // the block's pages are touched once, as in the card
    for (auto _ : state) {
        copy.copyFrom(*frame.get());
        benchmark::DoNotOptimize(copy.getData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame->bytes().size());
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

BENCHMARK(BM_FrameCopy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
