// Time to turn one second of captured stereo audio into the page's sample messages, in the
// callback sizes a capture delivers: reading, resampling to 48000 Hz and 16-bit conversion (what
// a tab receives as bytes), plus, for the call window, the base64 script text each block becomes.
// The goal is at most 1 ms per second of audio; "allocs/callback" counts heap allocations per
// callback once warmed up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/audio/base64.h"
#include "core/audio/capture_stream.h"
#include "core/audio/page_protocol.h"

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tallowby::audio::CaptureStream;
using tallowby::audio::SampleBuffer;

// One second of a stereo tone with some noise, so that no sample repeats a pattern.
std::vector<float> one_second(std::size_t rate, bool planar) {
  std::vector<float> samples(rate * 2);
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < rate; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    const float left = 0.5f * static_cast<float>((i * 440 % rate)) / static_cast<float>(rate) + 0.1f * noise;
    const float right = -left;
    if (planar) {
      samples[i] = left;
      samples[rate + i] = right;
    } else {
      samples[2 * i] = left;
      samples[2 * i + 1] = right;
    }
  }
  return samples;
}

void capture_one_second(benchmark::State& state, std::size_t rate, bool planar, bool with_script) {
  const auto callback_frames = static_cast<std::size_t>(state.range(0));
  const std::vector<float> samples = one_second(rate, planar);
  const std::span<const float> all(samples);
  CaptureStream stream(static_cast<double>(rate), planar);
  std::vector<std::uint8_t> block;
  std::string text;
  std::size_t callbacks = 0;
  std::size_t allocations_at_start = 0;
  std::size_t bytes_out = 0;
  bool warm = false;
  for (auto _ : state) {
    for (std::size_t at = 0; at < rate; at += callback_frames) {
      const std::size_t count = std::min(callback_frames, rate - at);
      bool ready = false;
      if (planar) {
        const SampleBuffer buffers[] = {{all.subspan(at, count), 1}, {all.subspan(rate + at, count), 1}};
        ready = stream.push(buffers, block);
      } else {
        const SampleBuffer buffer{all.subspan(2 * at, 2 * count), 2};
        ready = stream.push({&buffer, 1}, block);
      }
      if (ready) {
        bytes_out += block.size();
        if (with_script) {
          // The call window's script: one allocation per 40 ms block, not per frame.
          tallowby::audio::base64(block, text);
          std::string script = receive_script(tallowby::audio::PageMessage::Samples, text);
          benchmark::DoNotOptimize(script.data());
        }
      }
      if (warm) ++callbacks;
    }
    if (!warm) {
      warm = true;
      allocations_at_start = allocations.load();
    }
  }
  benchmark::DoNotOptimize(bytes_out);
  state.counters["allocs/callback"] =
      callbacks == 0 ? 0.0 : static_cast<double>(allocations.load() - allocations_at_start) / static_cast<double>(callbacks);
  state.counters["audio_s/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Interleaved44100(benchmark::State& state) { capture_one_second(state, 44100, false, false); }
void BM_Planar44100(benchmark::State& state) { capture_one_second(state, 44100, true, false); }
void BM_Interleaved48000(benchmark::State& state) { capture_one_second(state, 48000, false, false); }
void BM_Interleaved44100WithScript(benchmark::State& state) { capture_one_second(state, 44100, false, true); }

BENCHMARK(BM_Interleaved44100)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Planar44100)->Arg(512)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Interleaved48000)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Interleaved44100WithScript)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
