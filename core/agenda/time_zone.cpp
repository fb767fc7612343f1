#include "core/agenda/time_zone.h"

namespace tallowby::agenda {

std::chrono::seconds TimeZone::offset_at(Instant instant) const {
  return zone_ ? zone_->get_info(instant).offset : std::chrono::seconds{0};
}

date::local_info TimeZone::info(date::local_seconds local) const {
  if (zone_) return zone_->get_info(local);
  date::local_info utc{};
  utc.result = date::local_info::unique;
  utc.first.begin = date::sys_seconds::min();
  utc.first.end = date::sys_seconds::max();
  utc.first.abbrev = "UTC";
  return utc;
}

std::string_view TimeZone::name() const { return zone_ ? zone_->name() : std::string_view("UTC"); }

}  // namespace tallowby::agenda
