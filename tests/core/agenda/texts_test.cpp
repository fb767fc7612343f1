#include "core/agenda/texts.h"

#include <random>

#include <gtest/gtest.h>

#include "agenda_test_support.h"

namespace tallowby::agenda {
namespace {

using test::at;

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

TEST(Truncate, CutsByCharactersDropsTrailingWhiteSpaceAndAddsAnEllipsis) {
  struct Case {
    const char* text;
    std::size_t limit;
    const char* result;
  };
  const Case cases[] = {
      {"Rehearsal with the band", 10, "Rehearsal…"},
      {"Hello world", 7, "Hello…"},  // the blank before the cut goes
      {"Hello", 5, "Hello"},
      {"Hello", 6, "Hello"},
      {"Hello!", 5, "Hell…"},
      {"", 0, ""},
      {"", 3, ""},
      {"ab", 1, "…"},
      // Never longer than the limit, even when the limit leaves no room for the ellipsis.
      {"Hello", 0, ""},
      // Characters, not bytes: é is two bytes, 🎸 four.
      {"éééé", 4, "éééé"},
      {"ééééé", 4, "ééé…"},
      {"Mira Solé Trio", 10, "Mira Solé…"},
      {"🎸🎸🎸", 2, "🎸…"},
      {"🎸🎸", 2, "🎸🎸"},
      // Unicode white space is trimmed (ideographic space, no-break space, line separator) ...
      {"Hi\u3000\u00A0\u2028 there", 7, "Hi…"},
      {"     x", 3, "…"},
      // ... but not what merely looks empty, and not leading white space.
      {"ab\u200B cd", 4, "ab\u200B…"},
      {"  ab cd", 5, "  ab…"},
      // Combining marks are characters of their own.
      {"e\u0301e\u0301e\u0301", 4, "e\u0301e…"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate(c.text, c.limit), c.result) << '"' << c.text << "\" " << c.limit;
}

TEST(Truncate, ResultIsTheTextOrAShortenedPrefixWithinTheLimit) {
  const std::string_view alphabet[] = {"a", "Z", " ", "\t", "é", "\u3000", "\u2026", "🎸", "\u00B7", "\u200B"};
  std::mt19937 random(7);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) text += alphabet[random() % std::size(alphabet)];
    const std::size_t limit = random() % 12;
    const std::string cut = truncate(text, limit);
    ASSERT_LE(scalar_count(cut), limit) << text << " " << limit;
    if (scalar_count(text) <= limit) {
      ASSERT_EQ(cut, text);
    } else if (limit > 0) {
      ASSERT_TRUE(cut.ends_with("…")) << text << " " << limit;
      const std::string kept = cut.substr(0, cut.size() - std::string_view("…").size());
      ASSERT_TRUE(text.starts_with(kept)) << text << " " << limit;
      ASSERT_FALSE(kept.ends_with(" ") || kept.ends_with("\t") || kept.ends_with("\u3000")) << text << " " << limit;
    }
  }
}

TEST(FormatRelative, CountsDownInMinutesHoursAndDays) {
  using std::chrono::milliseconds;
  using std::chrono::minutes;
  using std::chrono::nanoseconds;
  using std::chrono::hours;
  struct Case {
    nanoseconds ahead;
    const char* text;
  };
  const Case cases[] = {
      {std::chrono::seconds{10}, "in 1m"},
      {milliseconds{1}, "in 1m"},
      {milliseconds{29'999}, "in 1m"},
      {milliseconds{89'999}, "in 1m"},
      {milliseconds{90'000}, "in 2m"},
      {minutes{45}, "in 45m"},
      {milliseconds{59 * 60'000 + 29'999}, "in 59m"},
      {milliseconds{59 * 60'000 + 30'000}, "in 1h"},
      {milliseconds{59 * 60'000 + 36'000}, "in 1h"},  // 59.6 minutes
      {minutes{65}, "in 1h 05m"},
      {milliseconds{89 * 60'000 + 30'000}, "in 1h 30m"},  // 89.5 minutes
      {hours{3}, "in 3h"},
      {milliseconds{1439 * 60'000 + 29'999}, "in 23h 59m"},
      {milliseconds{1439 * 60'000 + 36'000}, "in 1d"},  // 23 h 59.6 min: 1440 minutes
      {hours{35} + minutes{59}, "in 1d"},
      {hours{36}, "in 2d"},
      {hours{24 * 7}, "in 7d"},
      // Under one whole millisecond is no time left.
      {nanoseconds{999'999}, "now"},
      {nanoseconds{0}, "now"},
  };
  const Instant now = at("2025-01-15T14:00:00Z");
  for (const auto& c : cases) EXPECT_EQ(format_relative(now + c.ahead, now), c.text) << c.ahead.count() << " ns";
}

TEST(FormatRelative, AfterTheStartItIsNowUntilTheEnd) {
  const Instant start = at("2025-01-15T14:00:00Z");
  const Instant end = at("2025-01-15T15:00:00Z");
  EXPECT_EQ(format_relative(start, at("2025-01-15T14:20:00Z"), end), "now");
  EXPECT_EQ(format_relative(start, at("2025-01-15T14:59:59.999999999Z"), end), "now");
  EXPECT_EQ(format_relative(start, end, end), "");
  EXPECT_EQ(format_relative(start, at("2025-01-15T18:00:00Z"), end), "");
  EXPECT_EQ(format_relative(start, at("2025-01-15T18:00:00Z")), "now");
  EXPECT_EQ(format_relative(start, at("2025-01-15T13:00:00Z"), end), "in 1h");
}

TEST(ReplayStatusLabel, FollowsTheExactStatusAndRoundsTheDuration) {
  struct Case {
    const char* status;
    std::optional<double> seconds;
    const char* text;
  };
  const Case cases[] = {
      {"processing", std::nullopt, "Processing…"},
      {"processing", 42.0, "Processing…"},
      {"failed", 42.0, "Failed"},
      {"ready", std::nullopt, "Ready"},
      {"ready", 42.0, "Ready · 42s"},
      {"ready", 42.5, "Ready · 43s"},
      {"ready", 59.4, "Ready · 59s"},
      {"ready", 59.6, "Ready · 60s"},  // seconds or minutes is decided before rounding
      {"ready", 0.4, "Ready · 0s"},
      {"ready", 60.0, "Ready · 1 min"},
      {"ready", 89.0, "Ready · 1 min"},
      {"ready", 90.0, "Ready · 2 min"},
      {"ready", 180.0, "Ready · 3 min"},
      {"ready", 2712.4, "Ready · 45 min"},
      {"ready", 3e9, "Ready · 50000000 min"},
      {"ready", -0.3, "Ready · 0s"},
      {"Ready", 42.0, "No recording"},
      {"READY", std::nullopt, "No recording"},
      {"ready ", std::nullopt, "No recording"},
      {"", std::nullopt, "No recording"},
      {"archived", 42.0, "No recording"},
  };
  for (const auto& c : cases) {
    const AgendaReplay replay{"Artist", "Title", c.status, c.seconds, std::nullopt, std::nullopt};
    EXPECT_EQ(replay_status_label(replay), c.text) << c.status << " " << c.seconds.value_or(-1);
  }
}

}  // namespace
}  // namespace tallowby::agenda
