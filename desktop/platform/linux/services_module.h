// The services the shell needs only once its first window shows (HTTP, desktop notifications,
// self-updates) live in a module of their own, so that their libraries (libcurl with its TLS
// stack, libarchive, libsodium, libnotify) are loaded when one of them is first used instead of
// before the first frame. The module is built with the shell from the same sources and compiler,
// so the two share C++ types across the boundary; its one exported symbol makes the services.
#pragma once

#include <string>

#include "desktop/platform/services.h"
#include "desktop/platform/updater.h"

namespace tallowby::desktop::platform::os {

struct ServicesSetup {
  std::string app_name;     // the notifications' application name
  std::string icon_name;    // the notifications' icon
  std::string public_key;   // the updates' minisign public key; empty: updates are off
};

class LoadedServices {
 public:
  virtual ~LoadedServices() = default;
  virtual HttpClient& http() = 0;
  virtual Notifier& notifier() = 0;
  virtual Updater& updater() = 0;
  // Ends a download or an unpacking under way soon, with an error; for the end of the process.
  virtual void cancel_updates() = 0;
};

// The caller owns the result and deletes it before the process ends.
using OpenServices = LoadedServices* (*)(const ServicesSetup& setup);
inline constexpr const char* open_services_symbol = "tallowby_services_open";

}  // namespace tallowby::desktop::platform::os
