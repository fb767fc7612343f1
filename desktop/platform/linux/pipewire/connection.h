// One connection to the PipeWire daemon on its own thread loop, keeping the graph that capture
// needs up to date from the registry.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <map>
#include <memory>

#include "core/result.h"
#include "desktop/platform/linux/pipewire/graph.h"

namespace tallowby::desktop::platform::pipewire {

// Told on the loop thread, with the loop's lock held.
class ConnectionListener {
 public:
  virtual ~ConnectionListener() = default;
  // The graph changed; `clients_changed` when an application's output stream came, went, or
  // started or stopped running, or the properties of a client with streams came in.
  virtual void graph_changed(bool clients_changed) = 0;
  // A global object went (after the graph dropped it).
  virtual void global_removed(std::uint32_t id) = 0;
  // The daemon went away.
  virtual void connection_broken() = 0;
};

class Connection {
 public:
  // Starts a thread loop and connects to the daemon; the error is the page's text.
  static Result<std::unique_ptr<Connection>> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pw_thread_loop* loop() const { return loop_; }
  pw_core* core() const { return core_; }

  // The rest only with the loop's lock held (`Lock`), or on the loop thread.
  const Graph& graph() const { return graph_; }
  void set_listener(ConnectionListener* listener) { listener_ = listener; }
  // Waits until the daemon has answered everything asked so far, twice over, so that the
  // properties of the objects bound on the first answer are in too. False on timeout or when the
  // connection broke.
  bool settle(int timeout_ms);
  // Waits for a `signal` (or the timeout); false on timeout.
  bool wait(const timespec& deadline);
  timespec deadline_in(int timeout_ms) const;
  void signal() { pw_thread_loop_signal(loop_, false); }
  bool broken() const { return broken_; }
  // Asks the daemon for an answer without waiting for it; `ping_answered` tells whether the last
  // one came.
  void ping();
  bool ping_answered() const { return ping_answered_; }

  // Stops the loop thread: no callback runs after it returns. Without the lock.
  void stop();

  class Lock {
   public:
    explicit Lock(const Connection& connection) : loop_(connection.loop_) { pw_thread_loop_lock(loop_); }
    ~Lock() { pw_thread_loop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pw_thread_loop* loop_;
  };

 private:
  struct Bound;
  Connection() = default;

  static void on_global(void* data, std::uint32_t id, std::uint32_t permissions, const char* type,
                        std::uint32_t version, const spa_dict* props);
  static void on_global_remove(void* data, std::uint32_t id);
  static void on_node_info(void* data, const pw_node_info* info);
  static void on_client_info(void* data, const pw_client_info* info);
  static void on_core_done(void* data, std::uint32_t id, int seq);
  static void on_core_error(void* data, std::uint32_t id, int seq, int res, const char* message);
  void changed(bool clients_changed);

  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_registry* registry_ = nullptr;
  spa_hook core_listener_{};
  spa_hook registry_listener_{};
  std::map<std::uint32_t, std::unique_ptr<Bound>> bound_;
  Graph graph_;
  ConnectionListener* listener_ = nullptr;
  int pending_sync_ = -1;
  bool synced_ = false;
  bool broken_ = false;
  bool running_ = false;
  int ping_seq_ = -1;
  bool ping_answered_ = true;
};

}  // namespace tallowby::desktop::platform::pipewire
