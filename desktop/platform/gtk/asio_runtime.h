// The asynchronous runtime of the running application: an Asio io_context served by a small pool
// of worker threads for timers and blocking work, one more thread for the serial queue, and the
// GTK main loop as the way back to the main thread.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/platform/runtime.h"

namespace tallowby::desktop::platform::gtk {

class AsioRuntime final : public platform::Runtime {
 public:
  explicit AsioRuntime(unsigned worker_threads = 2);
  ~AsioRuntime() override;
  AsioRuntime(const AsioRuntime&) = delete;
  AsioRuntime& operator=(const AsioRuntime&) = delete;

  // Ends the workers and waits for them; what is still queued, on the workers or for the main
  // thread, never runs. Called before the objects the tasks refer to are destroyed; idempotent.
  void stop();

  void post_to_main(Task task) override;
  void spawn(Task task) override;
  void spawn_serial(Task task) override;
  void spawn_dedicated(Task task) override;
  void after(std::chrono::milliseconds delay, Task task) override;
  void every(std::chrono::milliseconds period, Task task) override;
  Clock::time_point now() const override;
  std::chrono::system_clock::time_point system_now() const override;

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  // The serial thread's own context, so that a call blocked there never takes a worker.
  asio::io_context serial_io_;
  asio::executor_work_guard<asio::io_context::executor_type> serial_work_;
  std::thread serial_thread_;
  // Threads of spawn_dedicated, each with whether it has finished; finished ones are joined at the
  // next spawn, the rest at stop().
  struct Dedicated {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::mutex dedicated_mutex_;
  std::vector<Dedicated> dedicated_;
  // Cleared by stop(); main-thread tasks queued earlier check it before they run.
  std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace tallowby::desktop::platform::gtk
