#include "desktop/platform/startup_trace.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace tallowby::desktop::startup_trace {
namespace {

std::atomic<bool> on{false};
std::mutex lock;
std::chrono::steady_clock::time_point origin;
std::set<std::string, std::less<>> written;

}  // namespace

void enable(std::chrono::steady_clock::time_point process_start) {
  const std::lock_guard guard(lock);
  origin = process_start;
  on.store(true, std::memory_order_release);
}

bool enabled() { return on.load(std::memory_order_acquire); }

void step(std::string_view name) {
  if (!enabled()) return;
  const auto at = std::chrono::steady_clock::now();
  // On a machine that is busy, the wall time says little about the step's own cost; the CPU
  // time its thread has used so far does.
  timespec cpu{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  const std::lock_guard guard(lock);
  if (written.contains(name)) return;
  written.emplace(name);
  const double ms = std::chrono::duration<double, std::milli>(at - origin).count();
  const double cpu_ms = static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
  std::fprintf(stderr, "startup: %8.1f %8.1f %.*s\n", ms, cpu_ms, static_cast<int>(name.size()), name.data());
}

}  // namespace tallowby::desktop::startup_trace
