#include "core/agenda/query.h"

#include <gtest/gtest.h>

#include "agenda_test_support.h"

namespace tallowby::agenda {
namespace {

using test::at;
using test::zone;

url::Url origin(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) {
    ADD_FAILURE() << "origin does not parse: " << text;
    return {};
  }
  return *parsed;
}

std::string query_url(std::string_view origin_text, const char* now, const char* zone_name) {
  const auto built = agenda_query_url(origin(origin_text), at(now), zone(zone_name));
  return built ? built.value() : "error: " + built.error();
}

TEST(AgendaQueryUrl, MatchesTheDocumentedExampleByteForByte) {
  // 15 January 2025 at 9:00 AM, −05:00.
  EXPECT_EQ(query_url("https://tallowby.com", "2025-01-15T14:00:00Z", "America/New_York"),
            "https://tallowby.com/trpc/user.desktopAgenda.get?input=%7B%22json%22%3A%7B%22dayEnd%22%3A%222025-01-16T00%3A00%"
            "3A00.000-05%3A00%22%2C%22dayStart%22%3A%222025-01-15T00%3A00%3A00.000-05%3A00%22%2C%22horizonDays%22%3A7%7D%7D");
}

TEST(AgendaQueryUrl, AsksForTheLocalDayOfNow) {
  struct Case {
    const char* zone;
    const char* now;
    const char* day_start;
    const char* day_end;
  };
  const Case cases[] = {
      // The last and first millisecond of a New York day.
      {"America/New_York", "2025-01-16T04:59:59.999Z", "2025-01-15T00:00:00.000-05:00", "2025-01-16T00:00:00.000-05:00"},
      {"America/New_York", "2025-01-16T05:00:00Z", "2025-01-16T00:00:00.000-05:00", "2025-01-17T00:00:00.000-05:00"},
      {"America/New_York", "2025-03-09T12:00:00Z", "2025-03-09T00:00:00.000-05:00", "2025-03-10T00:00:00.000-04:00"},
      {"Europe/London", "2025-03-30T12:00:00Z", "2025-03-30T00:00:00.000+00:00", "2025-03-31T00:00:00.000+01:00"},
      {"Europe/London", "2025-10-26T00:30:00Z", "2025-10-26T00:00:00.000+01:00", "2025-10-27T00:00:00.000+00:00"},
      {"America/Santiago", "2024-09-07T12:00:00Z", "2024-09-07T00:00:00.000-04:00", "2024-09-08T01:00:00.000-03:00"},
      {"America/Santiago", "2024-09-08T04:00:00Z", "2024-09-08T01:00:00.000-03:00", "2024-09-09T00:00:00.000-03:00"},
      {"America/Havana", "2024-11-03T04:30:00Z", "2024-11-03T00:00:00.000-04:00", "2024-11-04T00:00:00.000-05:00"},
      {"Asia/Kolkata", "2025-01-14T18:30:00Z", "2025-01-15T00:00:00.000+05:30", "2025-01-16T00:00:00.000+05:30"},
  };
  for (const auto& c : cases) {
    const auto input = agenda_input(at(c.now), zone(c.zone));
    ASSERT_TRUE(input) << c.zone << " " << c.now;
    EXPECT_EQ(*input, (AgendaInput{c.day_start, c.day_end, 7})) << c.zone << " " << c.now;
  }
}

TEST(AgendaQueryUrl, InputIsCompactJsonWithMembersInAlphabeticalOrder) {
  EXPECT_EQ(agenda_input_json({"2025-01-15T00:00:00.000+05:30", "2025-01-16T00:00:00.000+05:30", 7}),
            R"({"json":{"dayEnd":"2025-01-16T00:00:00.000+05:30","dayStart":"2025-01-15T00:00:00.000+05:30","horizonDays":7}})");
}

TEST(AgendaQueryUrl, PositiveOffsetsEncodeThePlusSign) {
  EXPECT_EQ(query_url("https://tallowby.com", "2025-01-15T06:30:00Z", "Asia/Kolkata"),
            "https://tallowby.com/trpc/user.desktopAgenda.get?input=%7B%22json%22%3A%7B%22dayEnd%22%3A%222025-01-16T00%3A00%"
            "3A00.000%2B05%3A30%22%2C%22dayStart%22%3A%222025-01-15T00%3A00%3A00.000%2B05%3A30%22%2C%22horizonDays%22%3A7%7D%7D");
}

TEST(AgendaQueryUrl, KeepsSchemeHostAndPortOfTheOriginAndReplacesTheRest) {
  const std::string query =
      "?input=%7B%22json%22%3A%7B%22dayEnd%22%3A%222025-01-16T00%3A00%3A00.000%2B00%3A00%22%2C%22dayStart%22%3A%222025-"
      "01-15T00%3A00%3A00.000%2B00%3A00%22%2C%22horizonDays%22%3A7%7D%7D";
  struct Case {
    const char* origin;
    std::string url;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123/trpc/user.desktopAgenda.get" + query},
      {"https://staging.tallowby.dev/dashboard?tab=2#top", "https://staging.tallowby.dev/trpc/user.desktopAgenda.get" + query},
      {"https://TALLOWBY.com:443/", "https://tallowby.com/trpc/user.desktopAgenda.get" + query},
  };
  for (const auto& c : cases) EXPECT_EQ(query_url(c.origin, "2025-01-15T12:00:00Z", "UTC"), c.url) << c.origin;
}

TEST(AgendaQueryUrl, FailsWhenTomorrowNeverHappens) {
  // 29 December 2011 in Samoa: the next local day was skipped.
  const auto built = agenda_query_url(origin("https://tallowby.com"), at("2011-12-29T22:00:00Z"), zone("Pacific/Apia"));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "a local day has a first instant");
}

TEST(AgendaQueryUrl, AnOriginThatCannotTakeAPathIsAnError) {
  const auto built = agenda_query_url(origin("mailto:someone@example.com"), at("2025-01-15T12:00:00Z"), zone("UTC"));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "the service origin cannot hold the agenda path");
}

}  // namespace
}  // namespace tallowby::agenda
