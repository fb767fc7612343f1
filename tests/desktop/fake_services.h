// Services the test plays: an HTTP client answering from a script, a notifier that records or
// fails, a login item held in memory, and an updater that installs nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <date/tz.h>

#include "desktop/platform/services.h"

namespace tallowby::desktop::testing {

class FakeHttp final : public platform::HttpClient {
 public:
  struct Request {
    std::string url;
    platform::HttpHeaders headers;
    std::chrono::seconds timeout;
    std::string method = "GET";
    std::string body;
  };

  // The answers, in order; the last one repeats. An error string plays a request with no answer.
  std::deque<Result<platform::HttpResponse>> answers;
  std::vector<Request> requests;
  // Every request throws it while set, as a client that fails in an unforeseen way.
  std::optional<std::string> exception;

  void answer(long status, std::string body) { answers.push_back(platform::HttpResponse{status, std::move(body)}); }
  void fail(std::string message) { answers.push_back(Error{std::move(message)}); }

  Result<platform::HttpResponse> get(const std::string& url, const platform::HttpHeaders& headers,
                                     std::chrono::seconds timeout) override {
    return answer_request({url, headers, timeout, "GET", ""});
  }
  Result<platform::HttpResponse> post(const std::string& url, const platform::HttpHeaders& headers,
                                      const std::string& body, std::chrono::seconds timeout) override {
    return answer_request({url, headers, timeout, "POST", body});
  }

 private:
  Result<platform::HttpResponse> answer_request(Request request) {
    std::lock_guard lock(mutex_);
    requests.push_back(std::move(request));
    if (exception) throw std::runtime_error(*exception);
    if (answers.empty()) return Error{"no answer scripted"};
    auto next = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return next;
  }

 private:
  std::mutex mutex_;  // workers may ask at the same time
};

class FakeNotifier final : public platform::Notifier {
 public:
  std::optional<std::string> error;  // every show fails with it while set
  std::vector<std::pair<std::string, std::string>> shown;

  std::optional<std::string> show(const std::string& summary, const std::string& body) override {
    std::lock_guard lock(mutex_);
    if (error) return error;
    shown.emplace_back(summary, body);
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
};

// The user's zone, which the test may change while the shell runs.
class FakeTimeZone final : public platform::LocalTimeZone {
 public:
  std::string name = "UTC";

  agenda::TimeZone current() const override { return *date::locate_zone(name); }
};

class FakeLoginItem final : public platform::LoginItem {
 public:
  bool enabled = false;
  std::optional<std::string> query_error;
  std::vector<std::string> calls;

  Result<bool> is_enabled() override {
    if (query_error) return Error{*query_error};
    return enabled;
  }
  std::optional<std::string> enable() override {
    calls.push_back("enable");
    enabled = true;
    return std::nullopt;
  }
  std::optional<std::string> disable() override {
    calls.push_back("disable");
    enabled = false;
    return std::nullopt;
  }
};

// Plays the download as the pieces listed, then answers with `install_error`. `during_prepare`
// and `during_download` (after the first piece), when set, let the test act while a check runs.
class FakeUpdater final : public platform::Updater {
 public:
  std::string key = "linux-x86_64";
  std::optional<std::string> prepare_error;
  std::optional<std::string> install_error;
  std::vector<std::uint64_t> pieces = {400, 600};
  std::optional<std::uint64_t> total = 1000;
  std::function<void()> during_prepare;
  std::function<void()> during_download;
  int prepared = 0;
  std::vector<updates::Release> installed;
  // What `current` names; an install moves it to the release's version.
  std::optional<std::string> current;

  std::string platform_key() const override { return key; }
  std::optional<std::string> prepare() override {
    ++prepared;
    if (during_prepare) during_prepare();
    return prepare_error;
  }
  std::optional<std::string> install(const updates::Release& release,
                                     const platform::DownloadProgress& progress) override {
    installed.push_back(release);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      progress(pieces[i], total);
      if (i == 0 && during_download) during_download();
    }
    if (!install_error) current = release.version;
    return install_error;
  }
  std::optional<std::string> current_version() override { return current; }
};

}  // namespace tallowby::desktop::testing
