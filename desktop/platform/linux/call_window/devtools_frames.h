// The framing of the DevTools pipe: each message is one JSON text followed by a NUL byte. Bytes
// arrive in reads of any size; each read is searched once, and a message longer than the limit is
// skipped up to its NUL without being kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tallowby::desktop::platform::os {

class DevToolsFrames {
 public:
  static constexpr std::size_t max_message_bytes = 16u << 20;

  // Calls `message` with every whole message the bytes complete, in order; what is left waits for
  // the next read.
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& message);

  // Messages skipped for their length, since the start.
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::string pending_;
  bool skipping_ = false;
  std::uint64_t dropped_ = 0;
};

}  // namespace tallowby::desktop::platform::os
