/*
 * Puts a shared module behind three forwarding objects. A forwarded call first asks loaded(),
 * where one thread opens the module, looks up its entry point and starts the services, leaving
 * either services_ or error_ for all later calls. The forwarder then calls the real object, or
 * reports the failure as far as its return type allows. cancel_updates stays outside this path and
 * reads only the atomic ready_, so it neither loads nor waits.
 */
#include "desktop/platform/linux/lazy_services.h"

#include <dlfcn.h>

#include <exception>
#include <utility>

#include "desktop/platform/startup_trace.h"

namespace tallowby::desktop::platform::os {

LazyServices::LazyServices(std::filesystem::path module, ServicesSetup setup)
    : module_(std::move(module)), setup_(std::move(setup)) {}

// The module itself stays loaded: libraries such as GnuTLS and libnotify keep state and handlers
// that are not meant to be unloaded while the process runs.
LazyServices::~LazyServices() = default;

Result<LoadedServices*> LazyServices::loaded() {
  // The handled failures return normally, so call_once counts the attempt as done and no later
  // call tries again. After it, error_ and services_ no longer change and can be read without a
  // lock.
  std::call_once(once_, [this] {
    void* handle = ::dlopen(module_.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      const char* reason = ::dlerror();
      error_ = "could not load the services (" + module_.string() + "): " + (reason ? reason : "");
      return;
    }
    auto open = reinterpret_cast<OpenServices>(::dlsym(handle, open_services_symbol));
    if (!open) {
      error_ = module_.string() + " holds no services";
      return;
    }
    try {
      // If this throws, services_ and ready_ both stay null.
      services_.reset(open(setup_));
    } catch (const std::exception& failure) {
      error_ = std::string("could not start the services: ") + failure.what();
      return;
    }
    // Set only once the services are complete, so cancel_updates on another thread sees either
    // null or a finished object.
    ready_ = services_.get();
    startup_trace::step("services loaded");
  });
  if (error_) return Error{*error_};
  return services_.get();
}

void LazyServices::cancel_updates() {
  // Null until loading has finished; a cancel before that has no effect and is not kept for later.
  if (LoadedServices* services = ready_.load()) services->cancel_updates();
}

Result<HttpResponse> LazyServices::Http::get(const std::string& url, const HttpHeaders& headers,
                                             std::chrono::seconds total_timeout) {
  auto services = owner_.loaded();
  if (!services) return Error{services.error()};
  return (*services)->http().get(url, headers, total_timeout);
}

Result<HttpResponse> LazyServices::Http::post(const std::string& url, const HttpHeaders& headers,
                                              const std::string& body, std::chrono::seconds total_timeout) {
  auto services = owner_.loaded();
  if (!services) return Error{services.error()};
  return (*services)->http().post(url, headers, body, total_timeout);
}

std::optional<std::string> LazyServices::Notifications::show(const std::string& summary, const std::string& body) {
  auto services = owner_.loaded();
  // The returned string is the error, so the load failure can be passed on as it is.
  if (!services) return services.error();
  return (*services)->notifier().show(summary, body);
}

std::string LazyServices::Updates::platform_key() const {
  auto services = owner_.loaded();
  return services ? (*services)->updater().platform_key() : std::string();
}

std::optional<std::string> LazyServices::Updates::prepare() {
  auto services = owner_.loaded();
  if (!services) return services.error();
  return (*services)->updater().prepare();
}

std::optional<std::string> LazyServices::Updates::current_version() {
  auto services = owner_.loaded();
  // Here the string is the answer and not an error, so a failed load gives nullopt and its reason
  // is not passed on.
  return services ? (*services)->updater().current_version() : std::nullopt;
}

std::optional<std::string> LazyServices::Updates::install(const updates::Release& release,
                                                          const DownloadProgress& progress) {
  auto services = owner_.loaded();
  if (!services) return services.error();
  return (*services)->updater().install(release, progress);
}

}  // namespace tallowby::desktop::platform::os
