#include "core/agenda/local_time.h"

#include <gtest/gtest.h>

#include "agenda_test_support.h"

namespace tallowby::agenda {
namespace {

using date::year_month_day;
using test::at;
using test::zone;

year_month_day ymd(int y, unsigned m, unsigned d) { return year_month_day{date::year{y}, date::month{m}, date::day{d}}; }

TEST(LocalMidnight, IsTheFirstInstantThatExistsOnThatLocalDay) {
  struct Case {
    const char* zone;
    year_month_day day;
    const char* text;     // to_offset_iso
    const char* instant;  // the UTC instant
  };
  const Case cases[] = {
      {"America/New_York", ymd(2025, 1, 15), "2025-01-15T00:00:00.000-05:00", "2025-01-15T05:00:00Z"},
      // Spring forward at 02:00 and fall back at 02:00: midnight itself is untouched.
      {"America/New_York", ymd(2025, 3, 9), "2025-03-09T00:00:00.000-05:00", "2025-03-09T05:00:00Z"},
      {"America/New_York", ymd(2025, 3, 10), "2025-03-10T00:00:00.000-04:00", "2025-03-10T04:00:00Z"},
      {"America/New_York", ymd(2025, 11, 2), "2025-11-02T00:00:00.000-04:00", "2025-11-02T04:00:00Z"},
      {"Europe/London", ymd(2025, 3, 30), "2025-03-30T00:00:00.000+00:00", "2025-03-30T00:00:00Z"},
      {"Europe/London", ymd(2025, 3, 31), "2025-03-31T00:00:00.000+01:00", "2025-03-30T23:00:00Z"},
      // Clocks jump from 00:00 to 01:00: the day begins at 01:00 with the new offset.
      {"America/Santiago", ymd(2024, 9, 8), "2024-09-08T01:00:00.000-03:00", "2024-09-08T04:00:00Z"},
      {"Asia/Beirut", ymd(2024, 3, 31), "2024-03-31T01:00:00.000+03:00", "2024-03-30T22:00:00Z"},
      // Clocks go back from 24:00 to 23:00 the evening before: midnight exists once.
      {"America/Santiago", ymd(2024, 4, 7), "2024-04-07T00:00:00.000-04:00", "2024-04-07T04:00:00Z"},
      // Clocks go back from 01:00 to 00:00: midnight occurs twice, the earlier one counts.
      {"America/Havana", ymd(2024, 11, 3), "2024-11-03T00:00:00.000-04:00", "2024-11-03T04:00:00Z"},
      {"Asia/Kolkata", ymd(2025, 1, 15), "2025-01-15T00:00:00.000+05:30", "2025-01-14T18:30:00Z"},
      {"America/St_Johns", ymd(2025, 1, 15), "2025-01-15T00:00:00.000-03:30", "2025-01-15T03:30:00Z"},
      {"UTC", ymd(2025, 1, 15), "2025-01-15T00:00:00.000+00:00", "2025-01-15T00:00:00Z"},
  };
  for (const auto& c : cases) {
    const auto midnight = local_midnight(c.day, zone(c.zone));
    ASSERT_TRUE(midnight) << c.zone << " " << c.day;
    EXPECT_EQ(to_offset_iso(*midnight), c.text) << c.zone;
    EXPECT_EQ(midnight->instant, at(c.instant)) << c.zone << " " << c.day;
  }
}

TEST(LocalMidnight, FailsForADayThatNeverHappened) {
  // Samoa moved across the date line and skipped 30 December 2011 entirely.
  const auto skipped = local_midnight(ymd(2011, 12, 30), zone("Pacific/Apia"));
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error(), "a local day has a first instant");
  const auto after = local_midnight(ymd(2011, 12, 31), zone("Pacific/Apia"));
  ASSERT_TRUE(after);
  EXPECT_EQ(to_offset_iso(*after), "2011-12-31T00:00:00.000+14:00");
}

// UTC without the database reads every instant and every local time as the database's UTC does.
TEST(TimeZone, UtcWithoutTheDatabaseIsTheDatabasesUtc) {
  const TimeZone bare = TimeZone::utc();
  const TimeZone database = zone("UTC");
  EXPECT_EQ(bare.name(), "UTC");
  for (const char* instant : {"2025-01-15T00:00:00Z", "2025-07-01T23:59:59.999Z", "1970-01-01T00:00:00Z",
                              "2261-12-31T23:59:59Z", "1678-01-01T00:00:00Z"}) {
    EXPECT_EQ(to_offset_iso(in_zone(at(instant), bare)), to_offset_iso(in_zone(at(instant), database))) << instant;
    EXPECT_EQ(clock_time(at(instant), bare), clock_time(at(instant), database)) << instant;
    EXPECT_EQ(format_when(at(instant), at("2025-01-15T12:00:00Z"), bare),
              format_when(at(instant), at("2025-01-15T12:00:00Z"), database))
        << instant;
  }
  for (const auto day : {ymd(2025, 1, 15), ymd(2024, 2, 29), ymd(2011, 12, 30)}) {
    const auto bare_midnight = local_midnight(day, bare);
    ASSERT_TRUE(bare_midnight) << day;
    EXPECT_EQ(*bare_midnight, *local_midnight(day, database)) << day;
  }
}

TEST(ToOffsetIso, TruncatesToMillisecondsAndAlwaysWritesTheOffsetWithAColon) {
  EXPECT_EQ(to_offset_iso(in_zone(at("2025-01-15T17:00:00.9999Z"), zone("UTC"))), "2025-01-15T17:00:00.999+00:00");
  EXPECT_EQ(to_offset_iso(in_zone(at("2025-01-15T17:00:00.0009Z"), zone("Asia/Kolkata"))),
            "2025-01-15T22:30:00.000+05:30");
  EXPECT_EQ(to_offset_iso(in_zone(at("2025-01-15T02:59:59.5Z"), zone("America/St_Johns"))),
            "2025-01-14T23:29:59.500-03:30");
  EXPECT_EQ(to_offset_iso(in_zone(at("2025-07-01T00:00:00Z"), zone("Europe/London"))),
            "2025-07-01T01:00:00.000+01:00");
}

TEST(ClockTime, TwelveHourClockWithoutLeadingZero) {
  struct Case {
    const char* zone;
    const char* instant;
    const char* text;
  };
  const Case cases[] = {
      {"America/New_York", "2025-01-15T17:00:00Z", "12:00 PM"},
      {"America/New_York", "2025-01-15T05:00:00Z", "12:00 AM"},
      {"America/New_York", "2025-01-15T14:05:00Z", "9:05 AM"},
      {"America/New_York", "2025-01-15T05:59:59.999Z", "12:59 AM"},
      {"America/New_York", "2025-01-16T04:59:59.999Z", "11:59 PM"},
      {"America/New_York", "2025-01-15T22:00:00Z", "5:00 PM"},
      // The repeated hour when clocks go back reads the same twice.
      {"America/New_York", "2025-11-02T05:30:00Z", "1:30 AM"},
      {"America/New_York", "2025-11-02T06:30:00Z", "1:30 AM"},
      {"Europe/London", "2025-07-01T12:30:00Z", "1:30 PM"},
      {"Europe/London", "2025-01-01T12:30:00Z", "12:30 PM"},
      {"Asia/Kolkata", "2025-01-15T06:30:00Z", "12:00 PM"},
      {"Asia/Kolkata", "2025-01-15T18:29:00Z", "11:59 PM"},
      {"America/Santiago", "2024-09-08T04:00:00Z", "1:00 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(clock_time(at(c.instant), zone(c.zone)), c.text) << c.zone << " " << c.instant;
}

TEST(FormatWhen, NamesTodayTomorrowOrTheWeekdayByLocalCalendarDate) {
  struct Case {
    const char* zone;
    const char* now;
    const char* start;
    const char* text;
  };
  const Case cases[] = {
      // Wednesday 15 January 2025, 9:00 AM in New York.
      {"America/New_York", "2025-01-15T14:00:00Z", "2025-01-15T23:00:00Z", "Today 6:00 PM"},
      {"America/New_York", "2025-01-15T14:00:00Z", "2025-01-16T04:59:00Z", "Today 11:59 PM"},
      {"America/New_York", "2025-01-15T14:00:00Z", "2025-01-16T05:00:00Z", "Tomorrow 12:00 AM"},
      {"America/New_York", "2025-01-15T14:00:00Z", "2025-01-17T04:59:00Z", "Tomorrow 11:59 PM"},
      {"America/New_York", "2025-01-15T14:00:00Z", "2025-01-17T05:00:00Z", "Fri 12:00 AM"},
      {"America/New_York", "2025-01-15T14:00:00Z", "2025-01-22T14:00:00Z", "Wed 9:00 AM"},
      // Yesterday evening and last week get the weekday too, never a word for yesterday.
      {"America/New_York", "2025-01-15T14:00:00Z", "2025-01-15T00:30:00Z", "Tue 7:30 PM"},
      {"America/New_York", "2025-01-15T14:00:00Z", "2025-01-08T14:00:00Z", "Wed 9:00 AM"},
      // The same two instants on three calendars.
      {"America/New_York", "2025-01-15T23:30:00Z", "2025-01-16T00:30:00Z", "Today 7:30 PM"},
      {"Europe/London", "2025-01-15T23:30:00Z", "2025-01-16T00:30:00Z", "Tomorrow 12:30 AM"},
      {"Asia/Kolkata", "2025-01-15T23:30:00Z", "2025-01-16T00:30:00Z", "Today 6:00 AM"},
      {"Asia/Kolkata", "2025-01-15T18:29:00Z", "2025-01-15T18:30:00Z", "Tomorrow 12:00 AM"},
      // Days of 23 hours and of a missing midnight.
      {"America/New_York", "2025-03-09T04:30:00Z", "2025-03-10T03:30:00Z", "Tomorrow 11:30 PM"},
      {"America/Santiago", "2024-09-07T16:00:00Z", "2024-09-08T04:30:00Z", "Tomorrow 1:30 AM"},
      {"America/Santiago", "2024-09-08T03:59:00Z", "2024-09-08T04:00:00Z", "Tomorrow 1:00 AM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_when(at(c.start), at(c.now), zone(c.zone)), c.text) << c.zone << " " << c.now << " " << c.start;
  }
}

}  // namespace
}  // namespace tallowby::agenda
