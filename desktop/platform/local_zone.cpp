#include "desktop/platform/local_zone.h"

#include <exception>
#include <fstream>
#include <system_error>

#include "core/text/utf8.h"

namespace tallowby::desktop::platform {
namespace {

constexpr std::string_view zoneinfo_dir = "zoneinfo/";
constexpr std::string_view zoneinfo_variants[] = {"posix/", "right/"};

// "/usr/share/zoneinfo/Europe/Paris" → "Europe/Paris"; a name without a directory stays as it is.
std::string_view zone_name_in_path(std::string_view path) {
  // "/usr/share/zoneinfo/posix/Europe/Paris" is first cut to "posix/Europe/Paris", then to
  // "Europe/Paris".
  if (const auto at = path.rfind(zoneinfo_dir); at != std::string_view::npos) {
    path.remove_prefix(at + zoneinfo_dir.size());
    for (const auto variant : zoneinfo_variants) {
      if (path.starts_with(variant)) path.remove_prefix(variant.size());
    }
  }
  return path;
}

agenda::TimeZone named_or_utc(std::string_view name, const ZoneLookup& lookup) {
  // Returning before the lookup keeps an empty name from touching the database.
  if (name.empty()) return agenda::TimeZone::utc();
  const auto* zone = lookup(name);
  return zone ? agenda::TimeZone(*zone) : agenda::TimeZone::utc();
}

}  // namespace

const date::time_zone* find_in_system_database(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    // locate_zone throws for an unknown name or an unloadable database; both become null.
    return nullptr;
  }
}

agenda::TimeZone read_local_zone(const ZoneSettings& settings, const ZoneLookup& lookup) {
  if (settings.tz) {
    std::string_view name = *settings.tz;
    // A leading colon names a file only; anything else that is no zone may be a POSIX rule.
    if (name.starts_with(':')) return named_or_utc(zone_name_in_path(name.substr(1)), lookup);
    const auto zone_name = zone_name_in_path(name);
    if (const auto* zone = zone_name.empty() ? nullptr : lookup(zone_name)) return *zone;
    return agenda::TimeZone::from_posix_rule(name).value_or(agenda::TimeZone::utc());
  }
  // The link names the zone the user chose; a chain of links is followed to its end as well.
  for (const bool follow_all : {false, true}) {
    std::error_code ec;
    const auto target = follow_all ? std::filesystem::canonical(settings.localtime, ec)
                                   : std::filesystem::read_symlink(settings.localtime, ec);
    if (ec) continue;
    if (const auto* zone = lookup(zone_name_in_path(target.string()))) return *zone;
  }
  std::ifstream file(settings.timezone_file);
  std::string line;
  if (std::getline(file, line)) return named_or_utc(text::trim_white_space(line), lookup);
  return agenda::TimeZone::utc();
}

SystemTimeZone::SystemTimeZone(const config::Environment& env) {
  if (const auto tz = env.find("TZ"); tz != env.end()) settings_.tz = tz->second;
}

agenda::TimeZone SystemTimeZone::current() const { return read_local_zone(settings_, find_in_system_database); }

}  // namespace tallowby::desktop::platform
