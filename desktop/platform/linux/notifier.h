// Desktop notifications through libnotify (the freedesktop.org notification server on the session
// bus).
#pragma once

#include <string>

#include "desktop/platform/services.h"

namespace tallowby::desktop::platform::os {

class LibnotifyNotifier final : public Notifier {
 public:
  // libnotify keeps one application name per process: the first notifier's name is the one used.
  LibnotifyNotifier(std::string app_name, std::string icon_name);

  // Blocks until the server answers (libnotify gives up after 25 s): worker threads only.
  std::optional<std::string> show(const std::string& summary, const std::string& body) override;

 private:
  std::string app_name_;
  std::string icon_name_;
};

}  // namespace tallowby::desktop::platform::os
