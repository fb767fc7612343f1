// A Runtime driven by the test: posted tasks wait until the test runs them, and timers fire only
// when the test moves the clock. Tasks run on the test's thread; while a worker or serial task
// or a timer runs, `in_worker()` is true, so the fake platform can catch calls made off the main
// thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/runtime.h"
#include "worker_aware.h"

namespace tallowby::desktop::testing {

class ManualRuntime final : public platform::Runtime, public WorkerAware {
 public:
  void post_to_main(Task task) override { main_.push_back(std::move(task)); }
  void spawn(Task task) override { workers_.push_back(std::move(task)); }
  void spawn_serial(Task task) override { serial_.push_back(std::move(task)); }
  void spawn_dedicated(Task task) override { dedicated_.push_back(std::move(task)); }
  void after(std::chrono::milliseconds delay, Task task) override { add_timer(now_ + delay, {}, std::move(task)); }
  void every(std::chrono::milliseconds period, Task task) override { add_timer(now_, period, std::move(task)); }
  Clock::time_point now() const override { return now_; }
  // Moves with the monotonic clock, from the start the test sets.
  std::chrono::system_clock::time_point system_now() const override { return system_start_ + (now_ - start_); }
  void set_system_time(std::chrono::system_clock::time_point at) { system_start_ = at - (now_ - start_); }

  bool in_worker() const override { return in_worker_; }
  // Drops every queued task and timer, as when the process that owned them ended.
  void forget_tasks() {
    main_.clear();
    workers_.clear();
    serial_.clear();
    dedicated_.clear();
    timers_.clear();
  }
  std::size_t pending_main() const { return main_.size(); }
  std::size_t pending_workers() const { return workers_.size(); }
  std::size_t pending_serial() const { return serial_.size(); }
  std::size_t pending_dedicated() const { return dedicated_.size(); }
  // While set, the serial thread is inside a call that does not return: its queue waits, and
  // nothing else does.
  bool serial_stuck = false;
  // What worker tasks and timers threw, in order; the runtime goes on, as the real one does.
  std::vector<std::string> task_failures;
  std::size_t pending_timers() const { return timers_.size(); }

  // Runs queued work, worker tasks and timers already due until nothing is left.
  void run_until_idle() {
    for (int round = 0; round < 10000; ++round) {
      if (fire_due_timer(now_)) continue;
      if (!workers_.empty()) {
        run_one(workers_, true);
        continue;
      }
      if (!dedicated_.empty()) {
        run_one(dedicated_, true);
        continue;
      }
      if (!serial_stuck && !serial_.empty()) {
        run_one(serial_, true);
        continue;
      }
      if (!main_.empty()) {
        run_one(main_, false);
        continue;
      }
      return;
    }
    throw std::runtime_error("the runtime never became idle");
  }

  // Moves the clock forward by `by`, firing each timer at its own time, in time order. A task may
  // advance the clock itself (work that takes time); the clock never goes back.
  void advance(std::chrono::milliseconds by) {
    const auto until = now_ + by;
    run_until_idle();
    while (fire_due_timer(until)) run_until_idle();
    now_ = std::max(now_, until);
    run_until_idle();
  }

 private:
  struct Timer {
    Clock::time_point due;
    std::uint64_t order;
    std::chrono::milliseconds period;  // zero for a one-shot timer
    Task task;
  };

  void add_timer(Clock::time_point due, std::chrono::milliseconds period, Task task) {
    timers_.push_back({due, next_order_++, period, std::move(task)});
  }

  // Fires the earliest timer due at or before `limit`, moving the clock to its time.
  bool fire_due_timer(Clock::time_point limit) {
    auto earliest = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (earliest == timers_.end() || earliest->due > limit) return false;
    now_ = std::max(now_, earliest->due);
    Task task = earliest->task;
    if (earliest->period.count() > 0) {
      earliest->due += earliest->period;
      earliest->order = next_order_++;
    } else {
      timers_.erase(earliest);
    }
    run_on_worker(task);
    return true;
  }

  void run_one(std::deque<Task>& queue, bool worker) {
    Task task = std::move(queue.front());
    queue.pop_front();
    if (worker) {
      run_on_worker(task);
    } else {
      // A worker that moves the clock runs the main thread's tasks from inside its own; they are
      // still the main thread's.
      const bool outer = std::exchange(in_worker_, false);
      task();
      in_worker_ = outer;
    }
  }

  void run_on_worker(const Task& task) {
    const bool outer = std::exchange(in_worker_, true);
    try {
      task();
    } catch (const std::exception& error) {
      task_failures.push_back(error.what());
    }
    in_worker_ = outer;
  }

  // An arbitrary start, far from the clock's epoch.
  static constexpr Clock::time_point start_ = Clock::time_point{} + std::chrono::hours(1000);
  Clock::time_point now_ = start_;
  std::chrono::system_clock::time_point system_start_ =
      std::chrono::sys_days{std::chrono::year{2025} / 1 / 15} + std::chrono::hours(12);
  std::deque<Task> main_;
  std::deque<Task> workers_;
  std::deque<Task> serial_;
  std::deque<Task> dedicated_;
  std::vector<Timer> timers_;
  std::uint64_t next_order_ = 0;
  bool in_worker_ = false;
};

}  // namespace tallowby::desktop::testing
