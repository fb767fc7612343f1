#include "desktop/platform/linux/call_window/devtools_pipe.h"

#include "desktop/platform/linux/call_window/devtools_frames.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace tallowby::desktop::platform::os {

DevToolsPipe::DevToolsPipe(Descriptor to_browser, Descriptor from_browser, MessageHandler message,
                           ClosedHandler closed)
    : to_browser_(std::move(to_browser)),
      from_browser_(std::move(from_browser)),
      message_(std::move(message)),
      closed_(std::move(closed)) {
  writer_ = std::thread([this] { write_loop(); });
  reader_ = std::thread([this] { read_loop(); });
}

DevToolsPipe::~DevToolsPipe() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Wakes a read or a write that waits on the browser.
  ::shutdown(to_browser_.get(), SHUT_RDWR);
  ::shutdown(from_browser_.get(), SHUT_RDWR);
  writer_.join();
  reader_.join();
}

std::uint64_t DevToolsPipe::send(std::string_view method, nlohmann::json params, std::string_view session,
                                 bool answer) {
  nlohmann::json command = {{"method", method}, {"params", params.is_null() ? nlohmann::json::object() : params}};
  if (!session.empty()) command["sessionId"] = session;
  std::lock_guard lock(mutex_);
  const std::uint64_t id = ++next_id_;
  if (stopping_ || broken_) return id;
  command["id"] = id;
  std::string text = command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text.push_back('\0');
  if (queued_bytes_ + text.size() > queue_limit) return id;
  if (answer) answers_wanted_.insert(id);
  queued_bytes_ += text.size();
  queue_.push_back(std::move(text));
  wake_.notify_one();
  return id;
}

void DevToolsPipe::write_loop() {
  for (;;) {
    std::string text;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || broken_ || !queue_.empty(); });
      if (stopping_ || broken_) return;
      text = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= text.size();
    }
    std::size_t written = 0;
    while (written < text.size()) {
      // MSG_NOSIGNAL: a browser that has gone is an error here, not a SIGPIPE for the process.
      const ssize_t n = ::send(to_browser_.get(), text.data() + written, text.size() - written, MSG_NOSIGNAL);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        std::lock_guard lock(mutex_);
        broken_ = true;
        return;
      }
    }
  }
}

void DevToolsPipe::read_loop() {
  DevToolsFrames frames;
  std::uint64_t reported = 0;
  std::array<char, 65536> buffer{};
  const auto deliver = [this](std::string_view text) {
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    if (const auto id = message.find("id"); id != message.end()) {
      if (!id->is_number_unsigned()) return;
      std::lock_guard lock(mutex_);
      if (answers_wanted_.erase(id->get<std::uint64_t>()) == 0) return;
    }
    message_(std::move(message));
  };
  for (;;) {
    const ssize_t n = ::recv(from_browser_.get(), buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    frames.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), deliver);
    // Once, then every thousandth, so that a page that floods cannot flood the log too.
    if (frames.dropped() != reported) {
      if (reported % 1000 == 0) {
        std::fprintf(stderr, "calls: dropped a message of the call window's browser longer than %zu bytes (%llu so far)\n",
                     DevToolsFrames::max_message_bytes, static_cast<unsigned long long>(frames.dropped()));
      }
      reported = frames.dropped();
    }
  }
  {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }
  wake_.notify_all();
  bool stopping = false;
  {
    std::lock_guard lock(mutex_);
    stopping = stopping_;
  }
  if (!stopping) closed_();
}

}  // namespace tallowby::desktop::platform::os
