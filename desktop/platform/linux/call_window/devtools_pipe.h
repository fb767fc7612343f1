// One DevTools protocol connection over a browser's pipe (its descriptors 3 and 4): each message
// is one JSON object followed by a NUL byte. Messages are written by a thread of the connection's
// own, so that a browser that stops reading never holds up the caller, and read by another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop/platform/linux/descriptor.h"

namespace tallowby::desktop::platform::os {

class DevToolsPipe {
 public:
  // Both run on the reading thread: `message` with every event and every answer that was asked
  // for, `closed` once when the browser's end is gone.
  using MessageHandler = std::function<void(nlohmann::json)>;
  using ClosedHandler = std::function<void()>;

  // `to_browser` and `from_browser` are this process's ends of the two connections whose other
  // ends the browser has as its descriptors 3 and 4.
  DevToolsPipe(Descriptor to_browser, Descriptor from_browser, MessageHandler message, ClosedHandler closed);
  // Stops both threads; what is still queued is not written.
  ~DevToolsPipe();
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Queues a command for the browser (its session when `session` is not empty) and returns its
  // id; its answer reaches the message handler only when `answer` is true. Once the connection is
  // closed, or while more than `queue_limit` bytes wait to be written, the command is dropped.
  std::uint64_t send(std::string_view method, nlohmann::json params, std::string_view session, bool answer);

  static constexpr std::size_t queue_limit = 32u << 20;

 private:
  void write_loop();
  void read_loop();

  Descriptor to_browser_, from_browser_;
  MessageHandler message_;
  ClosedHandler closed_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  std::uint64_t next_id_ = 0;
  std::set<std::uint64_t> answers_wanted_;
  bool stopping_ = false;
  bool broken_ = false;

  std::thread writer_, reader_;
};

}  // namespace tallowby::desktop::platform::os
