#include "desktop/platform/gtk/asio_runtime.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

#include "desktop/platform/gtk/main_loop.h"

namespace tallowby::desktop::platform::gtk {
namespace {

// A task that throws must not take its worker thread down with it.
void run_guarded(const Runtime::Task& task) {
  try {
    task();
  } catch (const std::exception& error) {
    std::cerr << std::string("shell: a background task failed: ") + error.what() + "\n";
  } catch (...) {
    std::cerr << "shell: a background task failed\n";
  }
}

// A task repeated every period. Each tick re-arms the timer after the task has run, so the ticks
// of one task never overlap; a tick that comes late is not made up for.
class Periodic : public std::enable_shared_from_this<Periodic> {
 public:
  Periodic(asio::io_context& io, std::chrono::milliseconds period, Runtime::Task task)
      : timer_(io), period_(period), task_(std::move(task)) {}

  void start() {
    timer_.expires_at(asio::steady_timer::clock_type::now());
    arm();
  }

 private:
  void arm() {
    timer_.async_wait([self = shared_from_this()](const std::error_code& error) {
      if (error) return;
      run_guarded(self->task_);
      const auto now = asio::steady_timer::clock_type::now();
      auto next = self->timer_.expiry() + self->period_;
      if (next < now) next = now + self->period_;
      self->timer_.expires_at(next);
      self->arm();
    });
  }

  asio::steady_timer timer_;
  std::chrono::milliseconds period_;
  Runtime::Task task_;
};

}  // namespace

AsioRuntime::AsioRuntime(unsigned worker_threads)
    : work_(asio::make_work_guard(io_)), serial_work_(asio::make_work_guard(serial_io_)) {
  if (worker_threads == 0) worker_threads = 1;
  workers_.reserve(worker_threads);
  for (unsigned i = 0; i < worker_threads; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
  serial_thread_ = std::thread([this] { serial_io_.run(); });
}

AsioRuntime::~AsioRuntime() { stop(); }

void AsioRuntime::stop() {
  open_->store(false);
  work_.reset();
  io_.stop();
  serial_work_.reset();
  serial_io_.stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  // A call blocked there (a hung notification server) is waited for; the queue behind it is not.
  if (serial_thread_.joinable()) serial_thread_.join();
  std::vector<Dedicated> dedicated;
  {
    std::lock_guard lock(dedicated_mutex_);
    dedicated.swap(dedicated_);
  }
  for (auto& entry : dedicated) {
    if (entry.thread.joinable()) entry.thread.join();
  }
}

void AsioRuntime::post_to_main(Task task) {
  queue_on_main_loop([open = open_, task = std::move(task)] {
    if (open->load()) task();
  });
}

void AsioRuntime::spawn(Task task) {
  asio::post(io_, [task = std::move(task)] { run_guarded(task); });
}

void AsioRuntime::spawn_serial(Task task) {
  asio::post(serial_io_, [task = std::move(task)] { run_guarded(task); });
}

void AsioRuntime::spawn_dedicated(Task task) {
  std::lock_guard lock(dedicated_mutex_);
  // After stop() has taken the threads to join, a new one would be joined by nobody.
  if (!open_->load()) return;
  std::erase_if(dedicated_, [](Dedicated& entry) {
    if (!entry.finished->load()) return false;
    entry.thread.join();
    return true;
  });
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    dedicated_.push_back({std::thread([task = std::move(task), finished] {
                            run_guarded(task);
                            finished->store(true);
                          }),
                          finished});
  } catch (const std::system_error& error) {
    std::cerr << std::string("shell: could not start a thread: ") + error.what() + "\n";
  }
}

void AsioRuntime::after(std::chrono::milliseconds delay, Task task) {
  auto timer = std::make_shared<asio::steady_timer>(io_, delay);
  timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
    if (!error) run_guarded(task);
  });
}

void AsioRuntime::every(std::chrono::milliseconds period, Task task) {
  std::make_shared<Periodic>(io_, period, std::move(task))->start();
}

Runtime::Clock::time_point AsioRuntime::now() const { return Clock::now(); }

std::chrono::system_clock::time_point AsioRuntime::system_now() const { return std::chrono::system_clock::now(); }

}  // namespace tallowby::desktop::platform::gtk
