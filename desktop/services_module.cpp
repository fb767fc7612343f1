// The services module (desktop/platform/linux/services_module.h): its one exported symbol makes
// the HTTP client, the notifier and the self-updater of this process.
#include <memory>

#include "desktop/platform/linux/curl_http.h"
#include "desktop/platform/linux/notifier.h"
#include "desktop/platform/linux/self_updater.h"
#include "desktop/platform/linux/services_module.h"

namespace tallowby::desktop::platform::os {
namespace {

class ModuleServices final : public LoadedServices {
 public:
  explicit ModuleServices(const ServicesSetup& setup)
      : notifier_(setup.app_name, setup.icon_name), updater_(self_updater_setup(setup.public_key)) {}
  HttpClient& http() override { return http_; }
  Notifier& notifier() override { return notifier_; }
  Updater& updater() override { return updater_; }
  void cancel_updates() override { updater_.cancel(); }

 private:
  CurlHttpClient http_;
  LibnotifyNotifier notifier_;
  SelfUpdater updater_;
};

}  // namespace
}  // namespace tallowby::desktop::platform::os

extern "C" __attribute__((visibility("default"))) tallowby::desktop::platform::os::LoadedServices*
tallowby_services_open(const tallowby::desktop::platform::os::ServicesSetup& setup) {
  return new tallowby::desktop::platform::os::ModuleServices(setup);
}
