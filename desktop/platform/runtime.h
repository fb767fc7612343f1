// The asynchronous runtime: worker threads for timers and blocking work, one way back to the main
// thread, and the monotonic clock. The real one is Asio on a thread pool with posts into the GTK
// main loop; tests use a manual one whose clock they advance.
#pragma once

#include <chrono>
#include <functional>

namespace tallowby::desktop::platform {

class Runtime {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  virtual ~Runtime() = default;
  // Queues `task` on the main thread; safe from any thread.
  virtual void post_to_main(Task task) = 0;
  // Runs `task` on a worker thread.
  virtual void spawn(Task task) = 0;
  // Runs `task` on the runtime's one serial thread, after every task queued there before it: for
  // calls that may block for long and must keep their order (notifications), so that they never
  // hold up the workers.
  virtual void spawn_serial(Task task) = 0;
  // Runs `task` on a thread of its own, for a call that may block for minutes (a command that
  // waits for the user), so that it holds up no worker. The runtime's end waits for these
  // threads: what they run must end when the application ends.
  virtual void spawn_dedicated(Task task) = 0;
  // Runs `task` on a worker thread once `delay` has passed.
  virtual void after(std::chrono::milliseconds delay, Task task) = 0;
  // Runs `task` on a worker thread every `period`, the first time at once, for the life of the runtime.
  virtual void every(std::chrono::milliseconds period, Task task) = 0;
  virtual Clock::time_point now() const = 0;
  // The wall clock, for what the user reads as dates and times.
  virtual std::chrono::system_clock::time_point system_now() const = 0;
};

}  // namespace tallowby::desktop::platform
