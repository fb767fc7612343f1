// The services module (services_module.h) loaded on first use: the HTTP client, the notifier and
// the updater handed to the shell are stand-ins that load the module when first called, on the
// calling thread (a worker: the services are called from nowhere else), and forward to it. A
// module that cannot be loaded fails every call with the reason, never the process.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.h"
#include "desktop/platform/linux/services_module.h"

namespace tallowby::desktop::platform::os {

class LazyServices {
 public:
  LazyServices(std::filesystem::path module, ServicesSetup setup);
  ~LazyServices();
  LazyServices(const LazyServices&) = delete;
  LazyServices& operator=(const LazyServices&) = delete;

  HttpClient& http() { return http_; }
  Notifier& notifier() { return notifier_; }
  Updater& updater() { return updater_; }
  // Cancels an update under way; loads nothing.
  void cancel_updates();

  // The loaded services; the first call loads the module, and concurrent calls wait for it.
  Result<LoadedServices*> loaded();

 private:
  class Http final : public HttpClient {
   public:
    explicit Http(LazyServices& owner) : owner_(owner) {}
    Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers,
                             std::chrono::seconds total_timeout) override;
    Result<HttpResponse> post(const std::string& url, const HttpHeaders& headers, const std::string& body,
                              std::chrono::seconds total_timeout) override;

   private:
    LazyServices& owner_;
  };
  class Notifications final : public Notifier {
   public:
    explicit Notifications(LazyServices& owner) : owner_(owner) {}
    std::optional<std::string> show(const std::string& summary, const std::string& body) override;

   private:
    LazyServices& owner_;
  };
  class Updates final : public Updater {
   public:
    explicit Updates(LazyServices& owner) : owner_(owner) {}
    // Empty when the module could not be loaded (and every other call fails).
    std::string platform_key() const override;
    std::optional<std::string> prepare() override;
    std::optional<std::string> current_version() override;
    std::optional<std::string> install(const updates::Release& release, const DownloadProgress& progress) override;

   private:
    LazyServices& owner_;
  };

  std::filesystem::path module_;
  ServicesSetup setup_;
  std::once_flag once_;
  std::optional<std::string> error_;
  std::unique_ptr<LoadedServices> services_;
  std::atomic<LoadedServices*> ready_{nullptr};
  Http http_{*this};
  Notifications notifier_{*this};
  Updates updater_{*this};
};

}  // namespace tallowby::desktop::platform::os
