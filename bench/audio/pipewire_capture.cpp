// The PipeWire capture of the shell, alone, for bench/audio/run on a headless PipeWire:
//   capture SECONDS    captures everything but itself for SECONDS and prints its own CPU time
//   latency RUNS       per run: a capture, then a player of its own (a detached copy of this
//                      program) that starts a tone; prints the time from the player's first
//                      sample handed to PipeWire to the block that holds it
//   player FILE        plays a tone and writes the monotonic and the wall-clock time of its first
//                      sample to FILE
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/sources.h"
#include "desktop/platform/linux/pipewire/pipewire_audio.h"

namespace {

using tallowby::desktop::platform::AudioCaptureEvents;
using tallowby::desktop::platform::CaptureMode;
using tallowby::desktop::platform::pipewire::PipeWireAudio;

double monotonic_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Counts blocks and notes when the first one that is not silence arrived.
class Events final : public AudioCaptureEvents {
 public:
  void samples(std::uint64_t, std::span<const std::uint8_t> block) override {
    blocks_.fetch_add(1);
    if (std::any_of(block.begin(), block.end(), [](std::uint8_t byte) { return byte != 0; })) {
      std::lock_guard lock(mutex_);
      if (sound_at_ == 0) sound_at_ = monotonic_seconds();
      changed_.notify_all();
    }
  }
  void clients_changed(std::uint64_t, std::vector<tallowby::audio::AudioProcess>) override {}
  void lost(std::uint64_t, std::string reason) override { std::fprintf(stderr, "lost: %s\n", reason.c_str()); }

  double wait_sound(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return sound_at_ != 0; });
    return sound_at_;
  }
  long blocks() const { return blocks_.load(); }

 private:
  std::atomic<long> blocks_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  double sound_at_ = 0;
};

std::vector<std::uint32_t> own_clients(PipeWireAudio& audio) {
  const auto processes = audio.processes();
  if (!processes) {
    std::fprintf(stderr, "%s\n", processes.error().c_str());
    std::exit(1);
  }
  return tallowby::audio::tap_processes(*processes, std::nullopt);
}

int capture(int seconds) {
  PipeWireAudio audio;
  Events events;
  auto running = audio.begin_capture(1, CaptureMode::AllExcept, own_clients(audio), events);
  if (!running) {
    std::fprintf(stderr, "%s\n", running.error().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double cpu0 = cpu_seconds();
  const double wall0 = monotonic_seconds();
  const long blocks0 = events.blocks();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = cpu_seconds() - cpu0;
  const double wall = monotonic_seconds() - wall0;
  std::printf("cpu_seconds=%.4f wall_seconds=%.3f share=%.4f blocks=%ld\n", cpu, wall, cpu / wall,
              events.blocks() - blocks0);
  return 0;
}

struct Player {
  pw_thread_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  std::string file;
  double phase = 0;
  bool written = false;
};

void play(void* data) {
  auto& player = *static_cast<Player*>(data);
  pw_buffer* buffer = pw_stream_dequeue_buffer(player.stream);
  if (buffer == nullptr) return;
  spa_data& d = buffer->buffer->datas[0];
  auto* samples = static_cast<float*>(d.data);
  if (samples == nullptr) return;
  std::uint32_t frames = d.maxsize / (2 * sizeof(float));
  if (buffer->requested != 0) frames = std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(buffer->requested));
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto value = static_cast<float>(0.5 * std::sin(player.phase));
    player.phase += 2 * std::numbers::pi * 1000 / 48000;
    samples[2 * i] = samples[2 * i + 1] = value;
  }
  d.chunk->offset = 0;
  d.chunk->stride = 2 * sizeof(float);
  d.chunk->size = frames * 2 * sizeof(float);
  if (!player.written) {
    player.written = true;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    std::ofstream(player.file) << std::to_string(monotonic_seconds()) << " " << wall.tv_sec << "."
                               << std::to_string(1'000'000'000 + wall.tv_nsec).substr(1) << "\n";
  }
  pw_stream_queue_buffer(player.stream, buffer);
}

int player(const char* file) {
  pw_init(nullptr, nullptr);
  Player p;
  p.file = file;
  p.loop = pw_thread_loop_new("player", nullptr);
  pw_thread_loop_lock(p.loop);
  static pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.process = &play;
  p.stream = pw_stream_new_simple(
      pw_thread_loop_get_loop(p.loop), "latency tone",
      pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_APP_NAME,
                        "Latency tone", nullptr),
      &events, &p);
  std::uint8_t buffer[512];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = 48000;
  info.channels = 2;
  info.position[0] = SPA_AUDIO_CHANNEL_FL;
  info.position[1] = SPA_AUDIO_CHANNEL_FR;
  const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
  pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                    static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                 PW_STREAM_FLAG_RT_PROCESS),
                    params, 1);
  pw_thread_loop_unlock(p.loop);
  pw_thread_loop_start(p.loop);
  pause();  // until killed
  return 0;
}

int latency(const char* self, int runs) {
  PipeWireAudio audio;
  std::vector<double> results;
  for (int run = 0; run < runs; ++run) {
    Events events;
    auto running = audio.begin_capture(1, CaptureMode::AllExcept, own_clients(audio), events);
    if (!running) {
      std::fprintf(stderr, "%s\n", running.error().c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string file = "/tmp/tallowby-latency-" + std::to_string(getpid()) + "-" + std::to_string(run);
    std::remove(file.c_str());
    // Detached, so that it is another application and not part of this one.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return 1;
    const pid_t middle = fork();
    if (middle == 0) {
      const pid_t pid = fork();
      if (pid == 0) {
        execl(self, self, "player", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      (void)!write(pipe_fds[1], &pid, sizeof pid);
      _exit(0);
    }
    close(pipe_fds[1]);
    pid_t pid = -1;
    (void)!read(pipe_fds[0], &pid, sizeof pid);
    close(pipe_fds[0]);
    waitpid(middle, nullptr, 0);
    const double heard = events.wait_sound(std::chrono::seconds(5));
    kill(pid, SIGKILL);
    double first = 0;
    std::ifstream(file) >> first;
    std::remove(file.c_str());
    if (heard == 0 || first == 0) {
      std::fprintf(stderr, "run %d: the tone was not heard\n", run);
      continue;
    }
    results.push_back((heard - first) * 1000);
    std::printf("run %d: %.1f ms\n", run, results.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  if (results.empty()) return 1;
  std::sort(results.begin(), results.end());
  std::printf("latency_ms median=%.1f max=%.1f runs=%zu\n", results[results.size() / 2], results.back(), results.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "capture" && argc > 2) return capture(std::atoi(argv[2]));
  if (mode == "latency" && argc > 2) return latency("/proc/self/exe", std::atoi(argv[2]));
  if (mode == "player" && argc > 2) return player(argv[2]);
  std::fprintf(stderr, "usage: %s capture SECONDS | latency RUNS | player FILE\n", argv[0]);
  return 2;
}
