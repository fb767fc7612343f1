#include "desktop/platform/local_zone.h"

#include <exception>
#include <string>
#include <string_view>

namespace tallowby::desktop::platform {
namespace {

constexpr std::string_view zoneinfo_dirs[] = {"/usr/share/zoneinfo/", "/usr/share/zoneinfo/posix/"};

const date::time_zone* find(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

const date::time_zone& local_zone(const config::Environment& env) {
  const auto* utc = find("UTC");
  if (const auto tz = env.find("TZ"); tz != env.end()) {
    std::string_view name = tz->second;
    if (name.starts_with(':')) name.remove_prefix(1);
    for (const auto dir : zoneinfo_dirs) {
      if (name.starts_with(dir)) {
        name.remove_prefix(dir.size());
        break;
      }
    }
    if (const auto* zone = name.empty() ? nullptr : find(name)) return *zone;
    return *utc;
  }
  try {
    return *date::current_zone();
  } catch (const std::exception&) {
    return *utc;
  }
}

}  // namespace tallowby::desktop::platform
