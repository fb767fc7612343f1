#include "core/agenda/instant.h"

#include "core/agenda/text_digits.h"

namespace tallowby::agenda {
namespace {

using std::chrono::nanoseconds;

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly `count` ASCII digits.
  std::optional<int> digits(int count) {
    if (text_.size() - pos_ < static_cast<std::size_t>(count)) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }

  bool accept(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool accept_digit(int& digit) {
    if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      digit = text_[pos_++] - '0';
      return true;
    }
    return false;
  }

  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};


std::int64_t subsecond_nanos(Instant instant) {
  return (instant - date::floor<std::chrono::seconds>(instant)).count();
}

}  // namespace

std::optional<Instant> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  const auto year = in.digits(4);
  if (!year || !in.accept('-')) return std::nullopt;
  const auto month = in.digits(2);
  if (!month || !in.accept('-')) return std::nullopt;
  const auto day = in.digits(2);
  if (!day || !(in.accept('T') || in.accept('t'))) return std::nullopt;
  const auto hour = in.digits(2);
  if (!hour || !in.accept(':')) return std::nullopt;
  const auto minute = in.digits(2);
  if (!minute || !in.accept(':')) return std::nullopt;
  const auto second = in.digits(2);
  if (!second) return std::nullopt;

  std::int64_t fraction = 0;
  if (in.accept('.')) {
    int digit = 0;
    int count = 0;
    while (in.accept_digit(digit)) {
      if (count < 9) fraction = fraction * 10 + digit;
      ++count;
    }
    if (count == 0) return std::nullopt;
    for (; count < 9; ++count) fraction *= 10;
  }

  int offset_minutes = 0;
  if (!(in.accept('Z') || in.accept('z'))) {
    int sign = 0;
    if (in.accept('+')) {
      sign = 1;
    } else if (in.accept('-')) {
      sign = -1;
    } else {
      return std::nullopt;
    }
    const auto offset_hour = in.digits(2);
    if (!offset_hour || !in.accept(':')) return std::nullopt;
    const auto offset_minute = in.digits(2);
    if (!offset_minute || *offset_hour > 23 || *offset_minute > 59) return std::nullopt;
    offset_minutes = sign * (*offset_hour * 60 + *offset_minute);
  }
  if (!in.at_end()) return std::nullopt;

  if (*year < first_readable_year || *year > last_readable_year) return std::nullopt;
  const date::year_month_day ymd{date::year{*year}, date::month(*month), date::day(*day)};
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  const auto local = date::sys_days{ymd} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
                     std::chrono::seconds{*second};
  const auto utc = local - std::chrono::minutes{offset_minutes};
  // The offset may carry the instant out of the readable years in UTC, where every other part of
  // the agenda reads it.
  const date::year utc_year = date::year_month_day{date::floor<date::days>(utc)}.year();
  if (utc_year < date::year{first_readable_year} || utc_year > date::year{last_readable_year}) return std::nullopt;
  return Instant{utc} + nanoseconds{fraction};
}

std::string format_rfc3339_utc(Instant instant) {
  std::string out;
  detail::append_date_time(out, instant);
  const std::int64_t nanos = subsecond_nanos(instant);
  if (nanos != 0) {
    out += '.';
    if (nanos % 1'000'000 == 0) {
      detail::append_padded(out, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      detail::append_padded(out, nanos / 1'000, 6);
    } else {
      detail::append_padded(out, nanos, 9);
    }
  }
  out += 'Z';
  return out;
}

std::string format_rfc3339_utc_millis(Instant instant) {
  std::string out;
  detail::append_date_time(out, instant);
  out += '.';
  detail::append_padded(out, subsecond_nanos(instant) / 1'000'000, 3);
  out += 'Z';
  return out;
}

std::int64_t whole_milliseconds_between(Instant earlier, Instant later) {
  // Split each count into whole milliseconds and a remainder, so that no step can overflow.
  constexpr std::int64_t per_ms = 1'000'000;
  const std::int64_t a = later.time_since_epoch().count();
  const std::int64_t b = earlier.time_since_epoch().count();
  std::int64_t millis = a / per_ms - b / per_ms;
  std::int64_t rest = a % per_ms - b % per_ms;
  millis += rest / per_ms;
  rest %= per_ms;
  if (millis > 0 && rest < 0) --millis;
  if (millis < 0 && rest > 0) ++millis;
  return millis;
}

}  // namespace tallowby::agenda
