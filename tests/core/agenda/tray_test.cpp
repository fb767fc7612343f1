#include <gtest/gtest.h>

#include "agenda_test_support.h"
#include "core/agenda/events.h"
#include "core/agenda/reminders.h"
#include "core/agenda/tray_texts.h"

namespace tallowby::agenda {
namespace {

using test::at;
using test::event;

std::vector<std::string> ids(const std::vector<const AgendaEvent*>& events) {
  std::vector<std::string> out;
  for (const AgendaEvent* e : events) out.push_back(e->eventId);
  return out;
}

AgendaLiveSession live(std::string event_id, std::string name) {
  return {"Ana", std::move(event_id), std::move(name), "/live/admin"};
}

TEST(PendingEvents, KeepsUnfinishedEventsThatAreNotLiveInTheServicesOrder) {
  DesktopAgenda agenda;
  agenda.upcoming = {
      event("later", "Later", "2025-01-17T14:00:00Z", "2025-01-17T15:00:00Z"),
      event("ended", "Ended", "2025-01-15T12:00:00Z", "2025-01-15T14:00:00Z"),  // ends exactly now
      event("running", "Running", "2025-01-15T13:40:00Z", "2025-01-15T14:40:00Z"),
      event("live", "Live", "2025-01-15T13:00:00Z", "2025-01-15T16:00:00Z"),
      event("soon", "Soon", "2025-01-15T14:10:00Z", "2025-01-15T14:00:00.000000001Z"),
  };
  agenda.liveNow = {live("live", "Live show")};
  const Instant now = at("2025-01-15T14:00:00Z");
  EXPECT_EQ(ids(pending_events(agenda, now)), (std::vector<std::string>{"later", "running", "soon"}));
  ASSERT_NE(next_event(agenda, now), nullptr);
  EXPECT_EQ(next_event(agenda, now)->eventId, "later");
  EXPECT_EQ(next_event(agenda, now), &agenda.upcoming[0]);

  EXPECT_EQ(next_event(agenda, at("2025-01-17T15:00:00Z")), nullptr);
  EXPECT_TRUE(pending_events(DesktopAgenda{}, now).empty());
}

TEST(TrayTexts, ShowLiveSessionsOrAnEventWithin24Hours) {
  const Instant now = at("2025-01-15T14:00:00Z");
  struct Case {
    const char* name;
    std::vector<AgendaEvent> upcoming;
    std::vector<AgendaLiveSession> live_now;
    const char* title;
    const char* tooltip;
  };
  const Case cases[] = {
      {"nothing", {}, {}, "", "Tallowby"},
      {"soon", {event("e1", "Rehearsal", "2025-01-15T14:12:00Z", "2025-01-15T15:00:00Z")}, {}, "in 12m",
       "Rehearsal · in 12m"},
      {"under way",
       {event("e1", "Rehearsal", "2025-01-15T13:40:00Z", "2025-01-15T14:40:00Z")}, {}, "now", "Rehearsal · now"},
      {"in 30 hours", {event("e1", "Tour", "2025-01-16T20:00:00Z", "2025-01-16T22:00:00Z")}, {}, "", "Tallowby"},
      {"exactly 24 hours", {event("e1", "Tour", "2025-01-16T14:00:00Z", "2025-01-16T22:00:00Z")}, {}, "", "Tallowby"},
      {"just under 24 hours",
       {event("e1", "Tour", "2025-01-16T13:59:59.999Z", "2025-01-16T22:00:00Z")}, {}, "in 1d", "Tour · in 1d"},
      {"only ended", {event("e1", "Done", "2025-01-15T12:00:00Z", "2025-01-15T13:00:00Z")}, {}, "", "Tallowby"},
      // The first live session wins over the next event.
      {"live",
       {event("e1", "Rehearsal", "2025-01-15T14:12:00Z", "2025-01-15T15:00:00Z")},
       {live("e9", "Sunday session"), live("e8", "Second")},
       "LIVE",
       "LIVE · Sunday session"},
      // The next event is the first in the service's order, not the earliest.
      {"service order",
       {event("e2", "Second", "2025-01-16T20:00:00Z", "2025-01-16T22:00:00Z"),
        event("e1", "First", "2025-01-15T14:30:00Z", "2025-01-15T15:00:00Z")},
       {},
       "",
       "Tallowby"},
  };
  for (const auto& c : cases) {
    DesktopAgenda agenda;
    agenda.upcoming = c.upcoming;
    agenda.liveNow = c.live_now;
    EXPECT_EQ(tray_title(&agenda, now), c.title) << c.name;
    EXPECT_EQ(tray_tooltip(&agenda, now), c.tooltip) << c.name;
  }
  EXPECT_EQ(tray_subject(nullptr, now), std::nullopt);
  EXPECT_EQ(tray_title(nullptr, now), "");
  EXPECT_EQ(tray_tooltip(nullptr, now), "Tallowby");
}

TEST(Reminders, KeyIsTheEventIdAndTheStartInUtcWithMilliseconds) {
  EXPECT_EQ(reminder_key(event("E1", "T", "2025-01-15T12:00:00-05:00", "2025-01-15T18:00:00Z")),
            "E1@2025-01-15T17:00:00.000Z");
  EXPECT_EQ(reminder_key(event("E1", "T", "2025-01-15T17:00:00.123999Z", "2025-01-15T18:00:00Z")),
            "E1@2025-01-15T17:00:00.123Z");
}

TEST(Reminders, AreDueFromFiveMinutesUntilOneMillisecondBeforeTheStart) {
  using std::chrono::nanoseconds;
  struct Case {
    nanoseconds ahead;
    bool due;
  };
  const Case cases[] = {
      {nanoseconds{300'000'000'000}, true},     {nanoseconds{300'000'999'999}, true},
      {nanoseconds{300'001'000'000}, false},    {nanoseconds{280'000'000'000}, true},
      {nanoseconds{1'000'000}, true},           {nanoseconds{999'999}, false},
      {nanoseconds{0}, false},                  {nanoseconds{-1'000'000}, false},
  };
  const Instant now = at("2025-01-15T16:55:00Z");
  for (const auto& c : cases) {
    DesktopAgenda agenda;
    agenda.upcoming = {event("E1", "T", "2025-01-15T17:00:00Z", "2025-01-15T18:00:00Z")};
    agenda.upcoming[0].startsAt = now + c.ahead;
    EXPECT_EQ(due_reminders(&agenda, now, {}).size(), c.due ? 1u : 0u) << c.ahead.count() << " ns";
  }
}

TEST(Reminders, AreGivenOncePerStartTimeIncludingLiveEvents) {
  DesktopAgenda agenda;
  agenda.upcoming = {
      event("E1", "One", "2025-01-15T17:00:00Z", "2025-01-15T18:00:00Z"),
      event("E2", "Two", "2025-01-15T17:20:00Z", "2025-01-15T18:00:00Z"),
      event("E3", "Three", "2025-01-15T16:59:00Z", "2025-01-15T18:00:00Z"),
  };
  agenda.liveNow = {live("E3", "Three")};
  const Instant now = at("2025-01-15T16:55:20Z");
  EXPECT_EQ(ids(due_reminders(&agenda, now, {})), (std::vector<std::string>{"E1", "E3"}));

  const std::set<std::string> reminded = {"E1@2025-01-15T17:00:00.000Z", "E3@2025-01-15T16:59:00.000Z"};
  EXPECT_TRUE(due_reminders(&agenda, now, reminded).empty());

  // Moved to 17:01: a new key, so a new reminder.
  agenda.upcoming[0].startsAt = at("2025-01-15T17:01:00Z");
  EXPECT_EQ(ids(due_reminders(&agenda, at("2025-01-15T16:56:30Z"), reminded)), (std::vector<std::string>{"E1"}));

  EXPECT_TRUE(due_reminders(nullptr, now, {}).empty());
}

}  // namespace
}  // namespace tallowby::agenda
