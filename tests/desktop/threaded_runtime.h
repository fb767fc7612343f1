// A Runtime with real worker threads and a clock the test moves: timers fire when the test
// advances the clock, and their tasks run on the pool at the same time as the test's own work
// on its thread, which plays the main thread (it runs what is posted there when it pumps). Made
// for the race detector: the logic's locks and hand-overs meet real concurrency, while what runs
// and when stays under the test's control.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/platform/runtime.h"
#include "worker_aware.h"

namespace tallowby::desktop::testing {

class ThreadedRuntime final : public platform::Runtime, public WorkerAware {
 public:
  explicit ThreadedRuntime(unsigned workers = 4) {
    for (unsigned i = 0; i < workers; ++i) pool_.emplace_back([this] { work(); });
  }
  ~ThreadedRuntime() override { stop(); }
  ThreadedRuntime(const ThreadedRuntime&) = delete;
  ThreadedRuntime& operator=(const ThreadedRuntime&) = delete;

  // Ends the workers; queued work and timers are dropped. Call it before what the tasks use goes.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      queue_.clear();
      serial_.clear();
      timers_.clear();
      main_.clear();
    }
    changed_.notify_all();
    for (auto& thread : pool_) {
      if (thread.joinable()) thread.join();
    }
    pool_.clear();
    std::vector<std::thread> dedicated;
    {
      std::lock_guard lock(mutex_);
      dedicated.swap(dedicated_);
    }
    for (auto& thread : dedicated) thread.join();
  }

  void post_to_main(Task task) override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      main_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  void spawn(Task task) override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      queue_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  // One at a time and in order; a pool worker drains them here, which a test does not notice.
  void spawn_serial(Task task) override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      serial_.push_back(std::move(task));
      if (serial_draining_) return;
      serial_draining_ = true;
      queue_.push_back([this] { drain_serial(); });
    }
    changed_.notify_all();
  }
  // A thread of its own, which pump() does not wait for; stop() joins it.
  void spawn_dedicated(Task task) override {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    dedicated_.emplace_back(std::move(task));
  }
  void after(std::chrono::milliseconds delay, Task task) override { add_timer(delay, {}, std::move(task)); }
  void every(std::chrono::milliseconds period, Task task) override {
    add_timer(std::chrono::milliseconds(0), period, std::move(task));
  }
  Clock::time_point now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::chrono::system_clock::time_point system_now() const override {
    std::lock_guard lock(mutex_);
    return system_start_ + (now_ - start_);
  }
  void set_system_time(std::chrono::system_clock::time_point at) {
    std::lock_guard lock(mutex_);
    system_start_ = at - (now_ - start_);
  }

  bool in_worker() const override { return std::this_thread::get_id() != main_thread_; }

  // Hands every timer due by now to the pool without waiting for it.
  void fire_due() {
    {
      std::lock_guard lock(mutex_);
      dispatch_due_locked();
    }
    changed_.notify_all();
  }

  // Runs what is posted to the main thread, here, until the workers are idle, nothing waits for
  // the main thread and no timer is due.
  void pump() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (dispatch_due_locked()) changed_.notify_all();
      if (!main_.empty()) {
        Task task = std::move(main_.front());
        main_.pop_front();
        lock.unlock();
        task();
        lock.lock();
        continue;
      }
      if (queue_.empty() && busy_ == 0 && !any_due_locked()) return;
      // Work that never ends is a fault of the code under test, reported rather than waited for.
      if (changed_.wait_for(lock, std::chrono::seconds(60)) == std::cv_status::timeout) {
        throw std::runtime_error("the runtime never settled: " + std::to_string(queue_.size()) + " queued, " +
                                 std::to_string(busy_) + " running, " + std::to_string(serial_.size()) +
                                 " serial, due timers: " + (any_due_locked() ? "yes" : "no"));
      }
    }
  }

  // Moves the clock forward in steps of `step`, firing what is due at each and letting the pool
  // and the main thread settle; `between` runs on the main thread at each step while the fired
  // tasks are still running.
  template <typename F>
  void advance(std::chrono::milliseconds by, std::chrono::milliseconds step, F between) {
    for (auto moved = std::chrono::milliseconds(0); moved < by; moved += step) {
      {
        std::lock_guard lock(mutex_);
        now_ += step;
      }
      fire_due();
      between();
      pump();
    }
  }

 private:
  struct Timer {
    Clock::time_point due;
    std::uint64_t order;
    std::chrono::milliseconds period;  // zero for a one-shot timer
    Task task;
    bool running = false;  // a periodic task is re-armed only once it has finished, as in the app
  };

  void add_timer(std::chrono::milliseconds delay, std::chrono::milliseconds period, Task task) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      timers_.push_back({now_ + delay, next_order_++, period, std::move(task)});
    }
    changed_.notify_all();
  }

  bool any_due_locked() const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return !t.running && t.due <= now_; });
  }

  // Whether it queued anything for the pool.
  bool dispatch_due_locked() {
    std::vector<std::uint64_t> due;
    for (const auto& timer : timers_) {
      if (!timer.running && timer.due <= now_) due.push_back(timer.order);
    }
    for (const auto order : due) {
      auto found = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.order == order; });
      if (found->period.count() == 0) {
        queue_.push_back(std::move(found->task));
        timers_.erase(found);
        continue;
      }
      found->running = true;
      queue_.push_back([this, order] { run_periodic(order); });
    }
    return !due.empty();
  }

  void run_periodic(std::uint64_t order) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      auto found = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.order == order; });
      if (found == timers_.end()) return;
      task = found->task;
    }
    task();
    std::lock_guard lock(mutex_);
    auto found = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.order == order; });
    if (found == timers_.end()) return;
    found->running = false;
    found->due += found->period;
    if (found->due < now_) found->due = now_ + found->period;
  }

  void drain_serial() {
    for (;;) {
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (stopping_ || serial_.empty()) {
          serial_draining_ = false;
          return;
        }
        task = std::move(serial_.front());
        serial_.pop_front();
      }
      task();
    }
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      Task task = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      task();
      lock.lock();
      --busy_;
      changed_.notify_all();
    }
  }

  static constexpr Clock::time_point start_ = Clock::time_point{} + std::chrono::hours(1000);
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point now_ = start_;
  std::chrono::system_clock::time_point system_start_ =
      std::chrono::sys_days{std::chrono::year{2025} / 1 / 15} + std::chrono::hours(12);
  std::deque<Task> queue_;
  std::deque<Task> main_;
  std::deque<Task> serial_;
  bool serial_draining_ = false;
  std::vector<Timer> timers_;
  std::uint64_t next_order_ = 0;
  unsigned busy_ = 0;
  bool stopping_ = false;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  std::vector<std::thread> pool_;
  std::vector<std::thread> dedicated_;
};

}  // namespace tallowby::desktop::testing
