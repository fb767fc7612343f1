#include "desktop/state/shell.h"

#include <chrono>
#include <iostream>
#include <utility>

namespace tallowby::desktop {

Shell::Shell(config::ShellConfig config, platform::Platform& platform, platform::Runtime& runtime,
             platform::Services services, std::filesystem::path data_dir, const platform::LocalTimeZone& zone,
             platform::ComputerAudio& computer_audio)
    : config_(std::move(config)),
      platform_(platform),
      runtime_(runtime),
      services_(services),
      data_dir_(std::move(data_dir)),
      zone_(zone),
      computer_audio_(computer_audio) {}

agenda::Instant Shell::now() const {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(runtime_.system_now());
}

std::unique_ptr<platform::Page> Shell::page(const std::string& label) const {
  if (auto page = platform_.page(label)) return page;
  return services_.call_windows.page(label);
}

void Shell::report(std::string_view line) const {
  std::string text(line);
  text += '\n';
  std::cerr << text << std::flush;
}

}  // namespace tallowby::desktop
