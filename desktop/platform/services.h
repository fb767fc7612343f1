// Operating-system services outside the windows, each safe to call from any thread. The HTTP
// client and the notifier may block (a slow network, a hung notification server), so the logic
// calls them only from worker threads.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/agenda/time_zone.h"
#include "core/result.h"
#include "desktop/platform/call_windows.h"
#include "desktop/platform/processes.h"
#include "desktop/platform/updater.h"

namespace tallowby::desktop::platform {

struct HttpResponse {
  long status = 0;
  std::string body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // One GET with TLS verification on. The error is the client's own description of a request
  // that got no answer (no connection, TLS failure, time-out); any HTTP status is an answer.
  virtual Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers,
                                   std::chrono::seconds total_timeout) = 0;
  // One POST of `body`, with the same checks, answers and errors as `get`.
  virtual Result<HttpResponse> post(const std::string& url, const HttpHeaders& headers, const std::string& body,
                                    std::chrono::seconds total_timeout) = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows a desktop notification; the error says why it could not be shown. May block for as
  // long as the notification server takes to answer.
  virtual std::optional<std::string> show(const std::string& summary, const std::string& body) = 0;
};

// Whether the application starts when the user logs in (an XDG autostart entry on Linux). Small
// file operations: fine on the main thread.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual std::optional<std::string> enable() = 0;
  virtual std::optional<std::string> disable() = 0;
};

// The user's local time zone as it is at the call: the system's zone can change while the
// application runs (a laptop that travels), so it is asked for at every use. Cheap; any thread.
class LocalTimeZone {
 public:
  virtual ~LocalTimeZone() = default;
  virtual agenda::TimeZone current() const = 0;
};

struct Services {
  HttpClient& http;
  Notifier& notifier;
  LoginItem& login_item;
  Updater& updater;
  Processes& processes;
  CallWindows& call_windows;
};

}  // namespace tallowby::desktop::platform
