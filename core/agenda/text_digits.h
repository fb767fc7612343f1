// Zero-padded decimal numbers for the fixed-width date and time texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <date/date.h>

namespace tallowby::agenda::detail {

inline void append_padded(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// "YYYY-MM-DDTHH:MM:SS" of a UTC or local time point.
template <class Clock>
void append_date_time(std::string& out, std::chrono::time_point<Clock, std::chrono::nanoseconds> time) {
  const auto day = date::floor<date::days>(time);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<std::chrono::nanoseconds> clock{time - day};
  append_padded(out, static_cast<int>(ymd.year()), 4);
  out += '-';
  append_padded(out, static_cast<unsigned>(ymd.month()), 2);
  out += '-';
  append_padded(out, static_cast<unsigned>(ymd.day()), 2);
  out += 'T';
  append_padded(out, clock.hours().count(), 2);
  out += ':';
  append_padded(out, clock.minutes().count(), 2);
  out += ':';
  append_padded(out, clock.seconds().count(), 2);
}

}  // namespace tallowby::agenda::detail
