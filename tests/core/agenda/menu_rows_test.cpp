#include "core/agenda/menu_rows.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "agenda_test_support.h"
#include "core/agenda/reader.h"

namespace tallowby::agenda {
namespace {

using menu::MenuAction;
using test::at;
using test::describe;
using test::event;
using test::fixture;
using test::zone;
using Lines = std::vector<std::string>;
using Kind = MenuAction::Kind;

DesktopAgenda read_fixture(std::string_view name) {
  auto read = parse_agenda_response(fixture(name));
  if (!read) ADD_FAILURE() << name << ": " << read.error();
  return read ? std::move(read).value() : DesktopAgenda{};
}

// 9:00 AM on Wednesday 15 January 2025 in New York.
const Instant nine_am = at("2025-01-15T14:00:00Z");

Lines menu_lines(const AgendaMenuInput& input) { return describe(build_menu(input, zone("America/New_York"))); }

Lines concat(Lines head, const Lines& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const Lines fixed_rows_without_refresh_time = {
    "Open Tallowby -> show-window", "Refresh -> agenda-refresh", "---", "[ ] Open at Login -> toggle-login",
    "Quit Tallowby -> quit-completely"};

TEST(BuildMenu, WithoutAnAgendaShowsTheStatusAndTheFixedRows) {
  struct Case {
    AgendaStatus status;
    Lines status_rows;
  };
  const Case cases[] = {
      {AgendaStatus::Loading, {"Loading your agenda…"}},
      {AgendaStatus::Ok, {}},
      {AgendaStatus::SignedOut, {"Signed out of Tallowby", "Sign in… -> open:/login"}},
      {AgendaStatus::Error, {"Could not reach Tallowby", "Try Again -> agenda-refresh"}},
  };
  for (const auto& c : cases) {
    AgendaMenuInput input;
    input.now = nine_am;
    input.status = c.status;
    EXPECT_EQ(menu_lines(input), concat(c.status_rows, fixed_rows_without_refresh_time)) << status_text(c.status);
  }
}

TEST(BuildMenu, ShowsTheAgendaBetweenTheStatusAndTheFixedRows) {
  const DesktopAgenda agenda = read_fixture("agenda_wrapped.json");
  AgendaMenuInput input;
  input.update_rows = {menu::Item{"Check for Updates…", MenuAction{Kind::CheckUpdates, {}}}};
  input.bridge_rows = {menu::Item{"Bridge: Running", std::nullopt}, menu::Item{"Pause Bridge", MenuAction{Kind::BridgePause, {}}},
                       menu::Separator{}};
  input.now = nine_am;
  input.agenda = &agenda;
  input.updated_at = at("2025-01-15T13:59:30Z");
  input.open_at_login = true;
  input.keep_running = false;
  input.status = AgendaStatus::Ok;

  const Lines agenda_rows = {
      "Next: Rehearsal with the band · in 12m -> open:https://tallowby.com/live/evt_101/join?role=host",
      "Today 9:12 AM · The Lanterns",
      "Join Call -> open:https://tallowby.com/live/evt_101/join?role=host",
      "Event Details -> open:/artist/art_7f3k/live/events/evt_101",
      "---",
      "Upcoming",
      "Tomorrow 8:00 PM · Listening party · Mira Solé -> open:/artist/art_9q2m/live/events/evt_102",
      "Sat 12:30 PM · Q&A with fans · The Lanterns -> open:/artist/art_7f3k/live/events/evt_103",
      "---",
      "Today's Replays",
      "Morning warm-up · The Lanterns · Ready · 45 min -> open:/replay/rep_1",
      "Piano hour · Mira Solé · Processing… -> open:/artist/art_9q2m/live/replays/rep_2",
      "Soundcheck · Mira Solé · Failed",
      "All Replays -> open:/artist/art_7f3k/live/replays",
      "---",
  };
  const Lines fixed_rows = {
      "Bridge: Running",
      "Pause Bridge -> bridge-pause",
      "---",
      "Open Tallowby -> show-window",
      "Refresh (updated 8:59 AM) -> agenda-refresh",
      "---",
      "Check for Updates… -> check-updates",
      "[x] Open at Login -> toggle-login",
      "[ ] Keep Running After Quitting Tallowby -> keep-running-after-quit",
      "Quit Tallowby -> quit-completely",
  };
  EXPECT_EQ(menu_lines(input), concat(agenda_rows, fixed_rows));

  // Loading with an agenda, and a failed fetch that keeps the earlier agenda: no status line.
  for (const AgendaStatus status : {AgendaStatus::Loading, AgendaStatus::Error}) {
    input.status = status;
    EXPECT_EQ(menu_lines(input), concat(agenda_rows, fixed_rows)) << status_text(status);
  }
  input.status = AgendaStatus::SignedOut;
  EXPECT_EQ(menu_lines(input),
            concat(concat({"Signed out of Tallowby", "Sign in… -> open:/login"}, agenda_rows), fixed_rows));
}

TEST(BuildMenu, ALiveSessionWithoutUpcomingEventsHasTwoSeparators) {
  const DesktopAgenda agenda = read_fixture("agenda_live.json");
  AgendaMenuInput input;
  input.now = nine_am;
  input.agenda = &agenda;
  input.status = AgendaStatus::Ok;
  // The live session's own event is listed as upcoming too, but is neither next nor upcoming.
  const Lines expected = {
      "● LIVE · Sunday session: acoustic requests from the whole c… -> open:/artist/art_7f3k/live/events/evt_100",
      "---",
      "---",
      "Today's Replays",
      "No replays yet today",
      "All Replays -> open:/artist/art_7f3k/live/replays",
      "---",
  };
  EXPECT_EQ(menu_lines(input), concat(expected, fixed_rows_without_refresh_time));
}

TEST(BuildMenu, AnEmptyAgendaSaysNothingIsScheduled) {
  const DesktopAgenda agenda;
  AgendaMenuInput input;
  input.now = nine_am;
  input.agenda = &agenda;
  input.status = AgendaStatus::Ok;
  const Lines expected = {"Nothing scheduled in the next 7 days", "---", "Today's Replays", "No replays yet today", "---"};
  EXPECT_EQ(menu_lines(input), concat(expected, fixed_rows_without_refresh_time));
}

TEST(BuildMenu, ListsAtMostEightUpcomingEventsAndSixReplays) {
  DesktopAgenda agenda;
  for (int day = 16; day <= 26; ++day) {
    const std::string date = "2025-01-" + std::to_string(day);
    agenda.upcoming.push_back(event("e" + std::to_string(day), "Show " + std::to_string(day), date + "T17:00:00Z",
                                    date + "T18:00:00Z"));
  }
  for (int i = 1; i <= 7; ++i) {
    agenda.todaysReplays.push_back({"Ana", "Replay " + std::to_string(i), "ready", 30.0, std::nullopt, std::nullopt});
  }
  AgendaMenuInput input;
  input.now = nine_am;
  input.agenda = &agenda;
  input.status = AgendaStatus::Ok;
  const Lines lines = menu_lines(input);

  EXPECT_EQ(lines[0], "Next: Show 16 · in 1d -> open:/e/e16");
  EXPECT_EQ(lines[1], "Tomorrow 12:00 PM · Ana");
  const auto upcoming = std::find(lines.begin(), lines.end(), "Upcoming");
  ASSERT_NE(upcoming, lines.end());
  const Lines listed(upcoming + 1, upcoming + 10);
  EXPECT_EQ(listed, (Lines{"Fri 12:00 PM · Show 17 · Ana -> open:/e/e17", "Sat 12:00 PM · Show 18 · Ana -> open:/e/e18",
                           "Sun 12:00 PM · Show 19 · Ana -> open:/e/e19", "Mon 12:00 PM · Show 20 · Ana -> open:/e/e20",
                           "Tue 12:00 PM · Show 21 · Ana -> open:/e/e21", "Wed 12:00 PM · Show 22 · Ana -> open:/e/e22",
                           "Thu 12:00 PM · Show 23 · Ana -> open:/e/e23", "Fri 12:00 PM · Show 24 · Ana -> open:/e/e24",
                           "---"}));
  const auto replays = std::find(lines.begin(), lines.end(), "Today's Replays");
  ASSERT_NE(replays, lines.end());
  EXPECT_EQ(Lines(replays + 1, replays + 8),
            (Lines{"Replay 1 · Ana · Ready · 30s", "Replay 2 · Ana · Ready · 30s", "Replay 3 · Ana · Ready · 30s",
                   "Replay 4 · Ana · Ready · 30s", "Replay 5 · Ana · Ready · 30s", "Replay 6 · Ana · Ready · 30s", "---"}));
}

TEST(BuildMenu, UpcomingDropsEveryCopyOfTheNextEventAndEndedEvents) {
  DesktopAgenda agenda;
  const AgendaEvent next = event("e1", "Rehearsal", "2025-01-15T13:40:00Z", "2025-01-15T14:40:00Z");
  AgendaEvent moved = next;
  moved.startsAt = at("2025-01-15T20:00:00Z");
  moved.endsAt = at("2025-01-15T21:00:00Z");
  agenda.upcoming = {
      event("e0", "Yesterday", "2025-01-14T13:00:00Z", "2025-01-14T14:00:00Z"),  // ended, still listed
      next,
      next,
      moved,  // same id, other times: a different event
  };
  AgendaMenuInput input;
  input.now = nine_am;
  input.agenda = &agenda;
  input.status = AgendaStatus::Ok;
  const Lines lines = menu_lines(input);
  // Started 20 minutes ago and ends in 40: next, counting "now"; without a join link it opens its page.
  const Lines expected = {
      "Next: Rehearsal · now -> open:/e/e1",
      "Today 8:40 AM · Ana",
      "Event Details -> open:/e/e1",
      "---",
      "Upcoming",
      "Today 3:00 PM · Rehearsal · Ana -> open:/e/e1",
      "---",
      "Today's Replays",
      "No replays yet today",
      "---",
  };
  EXPECT_EQ(lines, concat(expected, fixed_rows_without_refresh_time));
}

TEST(BuildMenu, CutsLabelsToTheirLimits) {
  const std::string long_title(80, 'x');
  const std::string long_artist = "The Extraordinarily Long-Named Philharmonic Orchestra of Somewhere";
  DesktopAgenda agenda;
  agenda.upcoming = {event("e1", long_title, "2025-01-15T15:00:00Z", "2025-01-15T16:00:00Z"),
                     event("e2", long_title, "2025-01-16T15:00:00Z", "2025-01-16T16:00:00Z")};
  agenda.upcoming[0].artistName = long_artist;
  agenda.todaysReplays = {{"Ana", long_title, "ready", std::nullopt, std::nullopt, "/settings/r1"},
                          {"Ana", "Short", "unknown", std::nullopt, std::nullopt, std::nullopt}};
  AgendaMenuInput input;
  input.now = nine_am;
  input.agenda = &agenda;
  input.status = AgendaStatus::Ok;
  const Lines lines = menu_lines(input);
  EXPECT_EQ(lines[0], "Next: " + std::string(53, 'x') + "… -> open:/e/e1");  // 60 characters
  EXPECT_EQ(lines[1], "Today 10:00 AM · " + long_artist);                    // never cut
  EXPECT_EQ(lines[5], "Tomorrow 10:00 AM · " + std::string(49, 'x') + "… -> open:/e/e2");  // 70 characters
  EXPECT_EQ(lines[8], std::string(69, 'x') + "… -> open:/settings/r1");  // watch link absent: settings
  EXPECT_EQ(lines[9], "Short · Ana · No recording");                      // no link: informational
}

TEST(BuildMenu, KeepRunningRowAndQuitLabelFollowTheFlag) {
  struct Case {
    std::optional<bool> keep_running;
    Lines tail;
  };
  const Case cases[] = {
      {std::nullopt, {"[ ] Open at Login -> toggle-login", "Quit Tallowby -> quit-completely"}},
      {false,
       {"[ ] Open at Login -> toggle-login", "[ ] Keep Running After Quitting Tallowby -> keep-running-after-quit",
        "Quit Tallowby -> quit-completely"}},
      {true,
       {"[ ] Open at Login -> toggle-login", "[x] Keep Running After Quitting Tallowby -> keep-running-after-quit",
        "Quit Tallowby Completely -> quit-completely"}},
  };
  for (const auto& c : cases) {
    AgendaMenuInput input;
    input.now = nine_am;
    input.status = AgendaStatus::Ok;
    input.keep_running = c.keep_running;
    const Lines lines = menu_lines(input);
    EXPECT_EQ(Lines(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
    EXPECT_EQ(lines.size(), 3 + c.tail.size());
  }
}

TEST(BuildMenu, RefreshTimeIsTheLocalClockTimeOfTheLastRead) {
  AgendaMenuInput input;
  input.now = nine_am;
  input.status = AgendaStatus::Error;
  input.updated_at = at("2025-01-15T04:58:00Z");
  EXPECT_EQ(describe(build_menu(input, zone("America/New_York")))[3], "Refresh (updated 11:58 PM) -> agenda-refresh");
  EXPECT_EQ(describe(build_menu(input, zone("Asia/Kolkata")))[3], "Refresh (updated 10:28 AM) -> agenda-refresh");
}

}  // namespace
}  // namespace tallowby::agenda
