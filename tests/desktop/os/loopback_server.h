// A server on 127.0.0.1 that hands each connection, one at a time, to a handler on its own thread;
// the handler's connection is closed when it returns.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tallowby::desktop::testing {

class LoopbackServer {
 public:
  // `stop` becomes readable when the server shuts down, for handlers that must wait until then.
  using Handler = std::function<void(int connection, int stop)>;

  explicit LoopbackServer(Handler handler) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      throw std::runtime_error("loopback server: " + std::string(std::strerror(errno)));
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, handler = std::move(handler)] { serve(handler); });
  }
  ~LoopbackServer() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view scheme, std::string_view path = "/") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  void serve(const Handler& handler) {
    for (;;) {
      pollfd ready[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (ready[1].revents != 0) return;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      handler(connection, stop_[0]);
      ::close(connection);
    }
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
};

// A request's head, up to its blank line; it stops early at bytes no HTTP request begins with
// (a TLS handshake), so the server can answer those in plain HTTP.
inline std::string read_request_head(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
    if (received <= 0) break;
    head.append(buffer, static_cast<std::size_t>(received));
    if (!std::isalpha(static_cast<unsigned char>(head.front()))) break;
  }
  return head;
}

inline void send_all(int connection, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Answers every connection with `response` and keeps the request heads it read.
class CannedServer {
 public:
  explicit CannedServer(std::string response)
      : response_(std::move(response)), server_([this](int connection, int) { answer(connection); }) {}

  std::string url(std::string_view scheme, std::string_view path = "/") const { return server_.url(scheme, path); }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void answer(int connection) {
    std::string head = read_request_head(connection);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(head));
    }
    send_all(connection, response_);
  }

  const std::string response_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  LoopbackServer server_;  // last: its thread stops before the members it uses go
};

}  // namespace tallowby::desktop::testing
