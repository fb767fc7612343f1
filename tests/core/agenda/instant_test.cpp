#include "core/agenda/instant.h"

#include <random>

#include <gtest/gtest.h>

#include "agenda_test_support.h"

namespace tallowby::agenda {
namespace {

using test::at;

TEST(Rfc3339, ReadsOffsetsAndZAsTheSameUtcInstant) {
  struct Case {
    const char* text;
    const char* utc;
  };
  const Case cases[] = {
      {"2025-01-15T18:00:00+01:00", "2025-01-15T17:00:00Z"},
      {"2025-01-15T17:00:00Z", "2025-01-15T17:00:00Z"},
      {"2025-01-15t17:00:00z", "2025-01-15T17:00:00Z"},
      {"2025-01-15T12:00:00-05:00", "2025-01-15T17:00:00Z"},
      {"2025-01-15T17:00:00-00:00", "2025-01-15T17:00:00Z"},
      {"2025-01-16T04:30:00+05:30", "2025-01-15T23:00:00Z"},
      {"2025-01-15T00:30:00+01:00", "2025-01-14T23:30:00Z"},
      {"2024-02-29T23:59:59.5-00:30", "2024-03-01T00:29:59.500Z"},
      {"2025-01-15T17:00:00.000Z", "2025-01-15T17:00:00Z"},
      {"2025-01-15T17:00:00.120Z", "2025-01-15T17:00:00.120Z"},
      {"2025-01-15T17:00:00.000001Z", "2025-01-15T17:00:00.000001Z"},
      {"2025-01-15T17:00:00.1234567Z", "2025-01-15T17:00:00.123456700Z"},
      {"2025-01-15T17:00:00.123456789Z", "2025-01-15T17:00:00.123456789Z"},
      // Digits past nanoseconds are dropped, not rounded.
      {"2025-01-15T17:00:00.9999999999Z", "2025-01-15T17:00:00.999999999Z"},
      // The ends of the readable range, as far as the offsets keep them inside it in UTC.
      {"1678-01-01T23:59:00+23:59", "1678-01-01T00:00:00Z"},
      {"2261-12-31T00:00:59.999999999-23:59", "2261-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    const auto instant = parse_rfc3339(c.text);
    ASSERT_TRUE(instant) << c.text;
    EXPECT_EQ(format_rfc3339_utc(*instant), c.utc) << c.text;
  }
  EXPECT_EQ(at("2025-01-15T18:00:00+01:00"), at("2025-01-15T17:00:00Z"));
}

TEST(Rfc3339, RejectsWhatIsNotAnRfc3339DateTimeInTheReadableRange) {
  const char* const cases[] = {
      // Inside the readable years locally, outside them in UTC.
      "1678-01-01T00:00:00+23:59",
      "2261-12-31T23:59:59.999999999-23:59",
      "2261-12-31T23:30:00-01:00",
      "",
      "2025-01-15",
      "2025-01-15T17:00:00",         // no offset
      "2025-01-15 17:00:00Z",        // blank for T
      "2025-01-15T17:00Z",           // no seconds
      "2025-1-15T17:00:00Z",         // one-digit month
      "25-01-15T17:00:00Z",          // two-digit year
      "+2025-01-15T17:00:00Z",       // signed year
      "2025-02-29T00:00:00Z",        // not a leap year
      "2025-13-01T00:00:00Z",
      "2025-00-10T00:00:00Z",
      "2025-01-32T00:00:00Z",
      "2025-01-15T24:00:00Z",
      "2025-01-15T17:60:00Z",
      "2016-12-31T23:59:60Z",        // leap second
      "2025-01-15T17:00:00.Z",       // dot without digits
      "2025-01-15T17:00:00+0100",    // offset without colon
      "2025-01-15T17:00:00+01",
      "2025-01-15T17:00:00+24:00",
      "2025-01-15T17:00:00+01:60",
      "2025-01-15T17:00:00Zjunk",
      "2025-01-15T17:00:00Z ",
      " 2025-01-15T17:00:00Z",
      "1677-12-31T23:59:59Z",        // before the readable range
      "2262-01-01T00:00:00Z",        // after it
      "9999-12-31T23:59:59Z",
      "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95-01-15T17:00:00Z",  // full-width digits
  };
  for (const char* text : cases) EXPECT_FALSE(parse_rfc3339(text)) << '"' << text << '"';
}

TEST(Rfc3339, MillisecondFormAlwaysHasThreeTruncatedDigits) {
  EXPECT_EQ(format_rfc3339_utc_millis(at("2025-01-15T17:00:00Z")), "2025-01-15T17:00:00.000Z");
  EXPECT_EQ(format_rfc3339_utc_millis(at("2025-01-15T17:00:00.999999999Z")), "2025-01-15T17:00:00.999Z");
  EXPECT_EQ(format_rfc3339_utc_millis(at("2025-01-15T17:00:00.0005Z")), "2025-01-15T17:00:00.000Z");
  EXPECT_EQ(format_rfc3339_utc_millis(at("1999-12-31T23:59:59.04+01:00")), "1999-12-31T22:59:59.040Z");
}

TEST(WholeMilliseconds, TruncatesTowardZero) {
  struct Case {
    const char* earlier;
    const char* later;
    std::int64_t millis;
  };
  const Case cases[] = {
      {"2025-01-15T17:00:00Z", "2025-01-15T17:00:10Z", 10'000},
      {"2025-01-15T17:00:00Z", "2025-01-15T17:00:00.000999999Z", 0},
      {"2025-01-15T17:00:00.000999999Z", "2025-01-15T17:00:00Z", 0},
      {"2025-01-15T17:00:00Z", "2025-01-15T17:00:00.0015Z", 1},
      {"2025-01-15T17:00:00.0015Z", "2025-01-15T17:00:00Z", -1},
      {"2025-01-15T17:00:00.9995Z", "2025-01-15T17:00:01.0001Z", 0},
      {"2025-01-15T17:00:01.0001Z", "2025-01-15T17:00:00.9995Z", 0},
      {"1969-12-31T23:59:59.9995Z", "1970-01-01T00:00:00.0015Z", 2},
      {"1970-01-01T00:00:00.0015Z", "1969-12-31T23:59:59.9995Z", -2},
      {"2025-01-15T17:00:00Z", "2025-01-16T17:00:00Z", 86'400'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(whole_milliseconds_between(at(c.earlier), at(c.later)), c.millis) << c.earlier << " to " << c.later;
  }
}

// The span between the ends of the readable range does not fit in 64 bits of nanoseconds; the
// result must still equal the exact difference.
TEST(WholeMilliseconds, IsExactAcrossTheWholeReadableRange) {
  const std::int64_t low = at("1678-01-01T00:00:00Z").time_since_epoch().count();
  const std::int64_t high = at("2261-12-31T23:59:59.999999999Z").time_since_epoch().count();
  std::mt19937_64 random(20250115);
  std::uniform_int_distribution<std::int64_t> pick(low, high);
  const auto exact = [](std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>((static_cast<__int128>(b) - a) / 1'000'000);
  };
  const std::pair<std::int64_t, std::int64_t> ends[] = {{low, high}, {high, low}, {low, low + 1'999'999}};
  for (const auto& [a, b] : ends) {
    EXPECT_EQ(whole_milliseconds_between(Instant{std::chrono::nanoseconds{a}}, Instant{std::chrono::nanoseconds{b}}),
              exact(a, b));
  }
  for (int i = 0; i < 20'000; ++i) {
    const std::int64_t a = pick(random);
    const std::int64_t b = i % 2 ? pick(random) : a + static_cast<std::int64_t>(random() % 4'000'000) - 2'000'000;
    ASSERT_EQ(whole_milliseconds_between(Instant{std::chrono::nanoseconds{a}}, Instant{std::chrono::nanoseconds{b}}),
              exact(a, b))
        << a << " " << b;
  }
}

}  // namespace
}  // namespace tallowby::agenda
