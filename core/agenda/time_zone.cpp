#include "core/agenda/time_zone.h"

#include <exception>
#include <string>

// Its functions name `hh_mm_ss` under using-directives of both `date` and `std::chrono`, which in
// C++20 has one too: declared in its own namespace, date's is found first.
namespace Posix {
using date::hh_mm_ss;
}
// Defines functions outside the class without `inline`: this file is the only one to include it.
#include <date/ptz.h>

namespace tallowby::agenda {

struct TimeZone::PosixRule {
  std::string text;
  Posix::time_zone zone;
};

std::optional<TimeZone> TimeZone::from_posix_rule(std::string_view rule) {
  if (rule.empty()) return std::nullopt;
  const std::string text(rule);
  std::optional<Posix::time_zone> parsed;
  try {
    parsed.emplace(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (text.find(',') == std::string::npos) {
    // "CET-1CEST": a daylight-saving name without dates, which the C library takes from its
    // default rule (the United States' dates since 2007). A rule without that name refuses them.
    try {
      parsed.emplace(text + ",M3.2.0,M11.1.0");
    } catch (const std::exception&) {
    }
  }
  TimeZone zone;
  zone.rule_ = std::make_shared<const PosixRule>(PosixRule{text, *parsed});
  return zone;
}

std::chrono::seconds TimeZone::offset_at(Instant instant) const {
  if (zone_) return zone_->get_info(instant).offset;
  if (rule_) return rule_->zone.get_info(date::floor<std::chrono::seconds>(instant)).offset;
  return std::chrono::seconds{0};
}

date::local_info TimeZone::info(date::local_seconds local) const {
  if (zone_) return zone_->get_info(local);
  if (rule_) return rule_->zone.get_info(local);
  date::local_info utc{};
  utc.result = date::local_info::unique;
  utc.first.begin = date::sys_seconds::min();
  utc.first.end = date::sys_seconds::max();
  utc.first.abbrev = "UTC";
  return utc;
}

std::string_view TimeZone::name() const {
  if (zone_) return zone_->name();
  if (rule_) return rule_->text;
  return "UTC";
}

bool TimeZone::operator==(const TimeZone& other) const {
  if (zone_ != other.zone_ || static_cast<bool>(rule_) != static_cast<bool>(other.rule_)) return false;
  return !rule_ || rule_->text == other.rule_->text;
}

}  // namespace tallowby::agenda
