#include "core/agenda/local_time.h"

#include <array>
#include <cstdlib>
#include <string_view>

#include "core/agenda/text_digits.h"

namespace tallowby::agenda {
namespace {

using std::chrono::nanoseconds;

constexpr std::array<std::string_view, 7> weekday_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

date::local_days local_day(Instant instant, TimeZone zone) {
  return date::floor<date::days>(in_zone(instant, zone).local());
}

}  // namespace

date::local_time<nanoseconds> LocalDateTime::local() const {
  return date::local_time<nanoseconds>{instant.time_since_epoch() + offset};
}

date::year_month_day LocalDateTime::date() const { return date::year_month_day{date::floor<date::days>(local())}; }

LocalDateTime in_zone(Instant instant, TimeZone zone) {
  return {instant, zone.offset_at(instant)};
}

Result<LocalDateTime> local_midnight(date::year_month_day day, TimeZone zone) {
  for (int hour = 0; hour < 4; ++hour) {
    const auto local = date::local_days{day} + std::chrono::hours{hour};
    const date::local_info info = zone.info(local);
    if (info.result == date::local_info::nonexistent) continue;
    // For a time that occurs twice, `first` is the offset in force before the clocks went back.
    const Instant instant{local.time_since_epoch() - info.first.offset};
    return LocalDateTime{instant, info.first.offset};
  }
  return Error{"a local day has a first instant"};
}

std::string to_offset_iso(const LocalDateTime& time) {
  const auto local = time.local();
  std::string out;
  detail::append_date_time(out, local);
  out += '.';
  detail::append_padded(out, (local - date::floor<std::chrono::seconds>(local)).count() / 1'000'000, 3);
  const auto offset_minutes = std::chrono::duration_cast<std::chrono::minutes>(time.offset).count();
  out += time.offset < std::chrono::seconds{0} ? '-' : '+';
  detail::append_padded(out, std::abs(offset_minutes) / 60, 2);
  out += ':';
  detail::append_padded(out, std::abs(offset_minutes) % 60, 2);
  return out;
}

std::string clock_time(Instant instant, TimeZone zone) {
  const auto local = in_zone(instant, zone).local();
  const date::hh_mm_ss<nanoseconds> clock{local - date::floor<date::days>(local)};
  const auto hour = clock.hours().count();
  std::string out = std::to_string(hour % 12 == 0 ? 12 : hour % 12);
  out += ':';
  detail::append_padded(out, clock.minutes().count(), 2);
  out += hour < 12 ? " AM" : " PM";
  return out;
}

std::string format_when(Instant start, Instant now, TimeZone zone) {
  const date::local_days start_day = local_day(start, zone);
  const auto days_ahead = (start_day - local_day(now, zone)).count();
  std::string out;
  if (days_ahead == 0) {
    out = "Today";
  } else if (days_ahead == 1) {
    out = "Tomorrow";
  } else {
    out = weekday_names[date::weekday{start_day}.c_encoding()];
  }
  out += ' ';
  out += clock_time(start, zone);
  return out;
}

}  // namespace tallowby::agenda
