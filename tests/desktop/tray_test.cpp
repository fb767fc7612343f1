/*
 * Drives the agenda tray through fetching, drawing, reminding and dumping, against fakes that
 * record what they were asked and shown. A test first sets the session, the answers and the clock,
 * then calls install(), which runs the first fetch at once and starts the refresh loop.
 * run_until_idle() finishes work that is ready, while advance() moves the clock on to the timers,
 * so a test decides exactly when the loop fetches or redraws. The checks then read the agenda
 * state, the recorded requests, menus and notifications, and the captured error output.
 */
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "desktop/tray/dump.h"
#include "desktop/tray/tray.h"
#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using agenda::AgendaStatus;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Reads the whole file as bytes. A file that can't be opened gives an empty text rather than an
// error, so a wrong name shows up only in the checks that follow.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TALLOWBY_SOURCE_DIR) + "/tests/data/agenda/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// 2025-01-15 at `hh:mm:ss` UTC.
std::chrono::system_clock::time_point at(int h, int m, int s = 0) {
  return std::chrono::sys_days{std::chrono::year{2025} / 1 / 15} + std::chrono::hours(h) + std::chrono::minutes(m) +
         std::chrono::seconds(s);
}

// Kept in one place because the tests also search the error output and the dump for it: the
// session must appear in neither.
constexpr const char* token = "s3cret-token";

// The tests run against the shell of the base fixture; the helpers here shorten the steps that
// nearly all of them share.
class Tray : public ShellTest {
 protected:
  // Noon is more than two hours before the fixture's first event at 14:12, so no reminder is near
  // unless a test moves the clock itself.
  Tray() { runtime_.set_system_time(at(12, 0)); }

  // Gives the session by configuration, so no cookie is needed. The tests that use it call it
  // first, before anything asks for shell().
  void signed_in_by_override() { configure({{"TALLOWBY_DESKTOP_SESSION", token}}); }
  // A failed ASSERT leaves only this helper, not the test that called it. Answers must be set
  // beforehand, since the first fetch runs in here.
  void install() {
    ASSERT_EQ(tray::install(shell()), std::nullopt);
    runtime_.run_until_idle();
  }
  // Runs the fetch to its end. Tests that look at a fetch still under way call start_refresh()
  // themselves.
  void refresh() {
    tray::start_refresh(shell());
    runtime_.run_until_idle();
  }
  // Returns a copy, so a state taken before a refresh can be compared with the one after it.
  state::AgendaState state() { return *shell().agenda(); }
};

// Three outcomes are told apart: a readable 200 replaces the agenda, 401 and 403 drop it, and
// everything else reports an error but keeps the last good one.
TEST_F(Tray, EveryAnswerOfTheServiceHasItsOutcome) {
  signed_in_by_override();
  http_.answer(200, fixture("agenda_plain.json"));
  install();
  ASSERT_EQ(http_.requests.size(), 1u) << "the first fetch runs at once";
  const auto& request = http_.requests.front();
  // Only the start is compared, because the input that follows carries the day's bounds, which
  // change with the date and the zone.
  EXPECT_THAT(request.url, StartsWith("https://tallowby.com/trpc/user.desktopAgenda.get?input="));
  // ElementsAre also fixes the order and allows no further header; the cookie test below relies on
  // Authorization being the first.
  EXPECT_THAT(request.headers, ElementsAre(std::make_pair(std::string("Authorization"), std::string("Bearer ") + token),
                                           std::make_pair(std::string("Accept"), std::string("application/json"))));
  EXPECT_EQ(request.timeout, seconds(20));

  struct Case {
    const char* name;
    std::optional<long> status;  // nothing: the request got no answer
    std::string body;
    AgendaStatus expected;
    bool agenda_kept;  // after a good agenda was read
    // How the error output must begin; where it is empty, nothing at all may be logged.
    const char* logged;
  };
  // For example 500: the good agenda is read at one moment, the failure comes a second later, and
  // the state is then Error with the agenda still there and the time of the good read.
  const Case cases[] = {
      {"200 with an agenda", 200, fixture("agenda_plain.json"), AgendaStatus::Ok, true, ""},
      {"200 with garbage", 200, "<html>down for maintenance</html>", AgendaStatus::Error, true,
       "agenda: refresh failed: "},
      {"401", 401, "{}", AgendaStatus::SignedOut, false, ""},
      {"403", 403, "{}", AgendaStatus::SignedOut, false, ""},
      {"500", 500, "oops", AgendaStatus::Error, true,
       "agenda: refresh failed: agenda request failed: HTTP 500 Internal Server Error\n"},
      {"connection refused", std::nullopt, "Couldn't connect to server", AgendaStatus::Error, true,
       "agenda: refresh failed: Couldn't connect to server\n"},
      {"too slow", std::nullopt, "Timeout was reached", AgendaStatus::Error, true,
       "agenda: refresh failed: Timeout was reached\n"},
  };
  // The cases share one shell, so each round first restores a good agenda; otherwise the 401 round
  // would leave none for the next case to keep or drop.
  for (const auto& c : cases) {
    // A good agenda read a minute ago, then this answer.
    http_.answers = {};
    http_.answer(200, fixture("agenda_plain.json"));
    refresh();
    const auto good = state();
    ASSERT_EQ(good.status, AgendaStatus::Ok) << c.name;
    // The clock must move, or the later time could not be greater than the earlier one. Seven
    // cases add up to 7 seconds, well short of the loop's own fetch after a minute.
    runtime_.advance(milliseconds(1000));

    http_.answers = {};
    if (c.status) {
      http_.answer(*c.status, c.body);
    } else {
      http_.fail(c.body);
    }
    // Captured only from here, so that output of the good refresh does not count.
    CapturedStderr err;
    refresh();
    const auto after = state();
    EXPECT_EQ(after.status, c.expected) << c.name;
    EXPECT_EQ(after.agenda.has_value(), c.agenda_kept) << c.name;
    if (c.expected == AgendaStatus::Ok) {
      EXPECT_GT(*after.updated_at, *good.updated_at) << c.name;
    } else {
      EXPECT_EQ(after.updated_at, good.updated_at) << c.name << ": a failure or a refusal keeps the time";
    }
    EXPECT_THAT(err.text(), StartsWith(c.logged)) << c.name;
    // An empty prefix matches any text, so silence needs this exact comparison.
    if (*c.logged == '\0') {
      EXPECT_EQ(err.text(), "") << c.name;
    }
    EXPECT_THAT(err.text(), Not(HasSubstr(token)));
    EXPECT_FALSE(after.fetching);
  }
}

TEST_F(Tray, TheSessionComesFromTheCookieStoreAndNothingIsSentWithoutOne) {
  install();
  EXPECT_THAT(http_.requests, IsEmpty());
  EXPECT_EQ(state().status, AgendaStatus::SignedOut);
  EXPECT_THAT(platform_.tray_labels(), Contains("Signed out of Tallowby"));
  EXPECT_THAT(platform_.tray_labels(), Contains("Sign in…"));

  // Both cookies have the same name, and the foreign one comes first: choosing by name alone would
  // send "wrong".
  platform_.cookies = {{"session", "other.example", "wrong"}, {"session", ".tallowby.com", "from-cookie"}};
  http_.answer(200, fixture("agenda_plain.json"));
  refresh();
  ASSERT_EQ(http_.requests.size(), 1u);
  EXPECT_EQ(http_.requests[0].headers[0].second, "Bearer from-cookie");
  EXPECT_TRUE(platform_.off_main_calls.empty()) << "the cookie store is read on the main thread";

  // A cookie store that never answers counts as signed out after five seconds.
  platform_.cookie_store_hangs = true;
  // Not refresh(): the fetch must be seen while it waits. The clock stands at 0 here, then at 4.9
  // s, still waiting, then at 5.1 s, past the limit of five.
  tray::start_refresh(shell());
  runtime_.run_until_idle();
  EXPECT_TRUE(state().fetching);
  runtime_.advance(milliseconds(4900));
  EXPECT_TRUE(state().fetching);
  runtime_.advance(milliseconds(200));
  EXPECT_FALSE(state().fetching);
  EXPECT_EQ(state().status, AgendaStatus::SignedOut);
  // Still the one request from before: giving up on the cookies sends nothing.
  EXPECT_EQ(http_.requests.size(), 1u);
}

TEST_F(Tray, OneFetchAtATime) {
  signed_in_by_override();
  http_.answer(200, fixture("agenda_plain.json"));
  // Builds the shell without install(), so no loop adds requests to those counted here.
  shell();
  tray::start_refresh(shell());
  // Asked for while the first is still under way, this one is dropped, not queued: after
  // everything has run there is one request.
  tray::start_refresh(shell());
  runtime_.run_until_idle();
  EXPECT_EQ(http_.requests.size(), 1u);
  refresh();
  EXPECT_EQ(http_.requests.size(), 2u) << "once the first is done, the next one runs";
}

TEST_F(Tray, AFetchThatThrowsDoesNotStopTheRefreshes) {
  signed_in_by_override();
  http_.exception = "the client broke";
  install();
  ASSERT_EQ(http_.requests.size(), 1u);
  EXPECT_THAT(runtime_.task_failures, ElementsAre("the client broke"));
  // The flag must be cleared even when the fetch throws; if it stayed set, the rule of one fetch
  // at a time would block every later one.
  EXPECT_FALSE(state().fetching);

  http_.exception.reset();
  http_.answer(200, fixture("agenda_plain.json"));
  runtime_.advance(milliseconds(60'000));
  EXPECT_EQ(http_.requests.size(), 2u) << "the loop's next fetch runs";
  EXPECT_EQ(state().status, AgendaStatus::Ok);
}

// The user travels: the zone in force at each rendering and each fetch counts, without a restart.
TEST_F(Tray, TimesAndTheQuerysDayFollowTheZoneInForce) {
  signed_in_by_override();
  http_.answer(200, fixture("agenda_plain.json"));
  // Counts the rows that contain the text, so a check can tell one matching row from none or
  // several.
  const auto labels_with = [&](const std::string& text) {
    int found = 0;
    for (const auto& label : platform_.tray_labels()) found += label.find(text) != std::string::npos;
    return found;
  };
  install();
  ASSERT_EQ(http_.requests.size(), 1u);
  // The offset +00:00 in its URL-encoded form, at the end of a time.
  EXPECT_THAT(http_.requests[0].url, HasSubstr("00.000%2B00%3A00"));
  EXPECT_EQ(labels_with("Today 2:12 PM"), 1) << "the next event, 14:12 UTC";

  zone_.name = "Asia/Kolkata";
  // Half a minute brings a redraw but no fetch. So 14:12 UTC becomes 7:42 PM at +05:30, and the
  // last fetch, at 12:00 UTC, reads 5:30 PM.
  runtime_.advance(milliseconds(30'000));
  EXPECT_EQ(labels_with("Today 2:12 PM"), 0);
  EXPECT_EQ(labels_with("Today 7:42 PM"), 1) << "redrawn in the new zone";
  EXPECT_EQ(labels_with("Refresh (updated 5:30 PM)"), 1);

  runtime_.advance(milliseconds(30'000));
  ASSERT_EQ(http_.requests.size(), 2u);
  EXPECT_THAT(http_.requests[1].url, HasSubstr("00.000%2B05%3A30")) << "the day's bounds of the new zone";
}

TEST_F(Tray, TheLoopFetchesEveryMinuteAndRedrawsEveryHalfMinute) {
  signed_in_by_override();
  http_.answer(200, fixture("agenda_plain.json"));
  install();
  EXPECT_EQ(http_.requests.size(), 1u);
  const auto menus = platform_.tray_menus.size();
  // One second short of the minute; the step after it shows that the second fetch comes at the
  // minute and not before.
  runtime_.advance(milliseconds(59'000));
  EXPECT_EQ(http_.requests.size(), 1u);
  runtime_.advance(milliseconds(1'000));
  EXPECT_EQ(http_.requests.size(), 2u);
  EXPECT_THAT(platform_.tray_title, Not(IsEmpty())) << "the next event's countdown";
  // The rows change only with the refresh time, once a minute: redraws in between keep the menu.
  EXPECT_LE(platform_.tray_menus.size(), menus + 2);
}

TEST_F(Tray, AnUnchangedMenuIsNotRebuiltAndAFailedOneIsTriedAgain) {
  install();
  const auto shown = platform_.tray_menus.size();
  ASSERT_GE(shown, 1u);
  tray::render(shell());
  tray::render(shell());
  EXPECT_EQ(platform_.tray_menus.size(), shown);

  // Makes the next menu fail to build, so the changed check row does not reach the tray.
  platform_.tray_menu_error = "no memory";
  events().menu_action("keep-running-after-quit");  // the check row changes
  EXPECT_EQ(platform_.tray_menus.size(), shown);
  platform_.tray_menu_error.reset();
  // Nothing has changed since the failure, so this builds a menu only if the rows are remembered
  // after a success and not before.
  tray::render(shell());
  EXPECT_EQ(platform_.tray_menus.size(), shown + 1) << "the failed rendering did not count as shown";
}

TEST_F(Tray, TheApplicationMenusAgendaShowsTheTraysRows) {
  install();
  ASSERT_FALSE(platform_.tray_menus.empty());
  EXPECT_EQ(platform_.app_menu_rows, platform_.tray_menus.back());
  events().menu_action("keep-running-after-quit");  // the check row changes
  EXPECT_EQ(platform_.app_menu_rows, platform_.tray_menus.back());
  // Equal lists could both be out of date; this makes sure the new check mark really arrived.
  EXPECT_NE(std::find_if(platform_.app_menu_rows.begin(), platform_.app_menu_rows.end(),
                         [](const auto& row) { return row.id == "keep-running-after-quit" && row.checked; }),
            platform_.app_menu_rows.end());
}

TEST_F(Tray, DisabledRowsAndUnknownIdsDoNothing) {
  install();
  // Cleared after install(), so that only what the disabled rows cause is left to be found.
  platform_.log.clear();
  for (const auto& item : platform_.tray_menus.back()) {
    if (item.type == menu::RenderedItem::Type::Normal && !item.enabled) events().menu_action(item.id);
  }
  runtime_.run_until_idle();
  EXPECT_THAT(platform_.log, IsEmpty());
}

TEST_F(Tray, RemindersArePostedOnceAndAgainAfterAFailure) {
  signed_in_by_override();
  http_.answer(200, fixture("agenda_plain.json"));
  // The first event starts at 14:12 UTC; 4 min 40 s before it.
  runtime_.set_system_time(at(14, 7, 20));
  // The first attempt to post fails. The event's key must then be taken out of the reminded ones,
  // or the next pass would skip it.
  notifier_.error = "Timeout was reached";
  CapturedStderr err;
  install();
  EXPECT_THAT(notifier_.shown, IsEmpty());
  EXPECT_THAT(err.text(), StartsWith("shell: could not post the reminder for Rehearsal with the band: Timeout was reached\n"));
  EXPECT_THAT(state().reminded, IsEmpty()) << "the failed key leaves again";
  EXPECT_TRUE(platform_.off_main_calls.empty());

  notifier_.error.reset();
  // It is now 14:07:50, still before the start, and the next pass tries again.
  runtime_.advance(milliseconds(30'000));
  EXPECT_THAT(notifier_.shown, ElementsAre(std::make_pair(std::string("Starting in 5 minutes: Rehearsal with the band"),
                                                          std::string("The Lanterns"))));
  runtime_.advance(milliseconds(60'000));
  EXPECT_EQ(notifier_.shown.size(), 1u) << "reminded once";
}

// A notification server that does not answer holds up the reminders alone: they wait in their
// own queue, in the agenda's order, while the workers go on with the refresh loop.
TEST_F(Tray, RemindersWaitInTheirOwnQueueAndKeepTheirOrder) {
  signed_in_by_override();
  auto answer = nlohmann::json::parse(fixture("agenda_plain.json"));
  auto& upcoming = answer["result"]["data"]["upcoming"];
  // A copy, which has to be taken before the array it comes from is replaced; upcoming itself is a
  // reference, so what is pushed to it lands in answer.
  const auto model = upcoming[0];
  upcoming = nlohmann::json::array();
  const char* const titles[] = {"Doors", "Support act", "Main set", "Encore"};
  for (int i = 0; i < 4; ++i) {
    auto event = model;
    event["eventId"] = "evt_" + std::to_string(i);
    event["title"] = titles[i];
    // Starts at 14:02, 14:03, 14:04 and 14:05: with the clock at 14:00, all four are due for a
    // reminder at once.
    event["startsAt"] = "2025-01-15T14:0" + std::to_string(2 + i) + ":00Z";
    upcoming.push_back(event);
  }
  http_.answer(200, answer.dump());
  runtime_.set_system_time(at(14, 0));
  // Holds back the serial queue alone, as a notification server that hangs would; workers and
  // timers go on.
  runtime_.serial_stuck = true;
  install();
  EXPECT_THAT(notifier_.shown, IsEmpty());
  EXPECT_EQ(runtime_.pending_serial(), 4u);
  EXPECT_EQ(runtime_.pending_workers(), 0u) << "no worker waits for the notification server";

  runtime_.advance(milliseconds(60'000));
  EXPECT_EQ(http_.requests.size(), 2u) << "the refresh loop goes on meanwhile";
  EXPECT_EQ(runtime_.pending_serial(), 4u) << "each reminder is queued once";

  runtime_.serial_stuck = false;
  runtime_.run_until_idle();
  ASSERT_EQ(notifier_.shown.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(notifier_.shown[i].first, std::string("Starting in 5 minutes: ") + titles[i]);
  }
  EXPECT_TRUE(platform_.off_main_calls.empty());
}

TEST_F(Tray, RefreshAfterAPageLoadUnlessFresh) {
  signed_in_by_override();
  http_.answer(200, fixture("agenda_plain.json"));
  install();
  ASSERT_EQ(http_.requests.size(), 1u);
  // The agenda is 30 seconds old here and 31 after the next step, which puts the limit between
  // them. The loop's own fetch at 60 seconds is not reached, so the page load alone explains the
  // added request.
  runtime_.advance(milliseconds(30'000));
  const auto before = http_.requests.size();
  tray::refresh_for_page_load(shell());
  runtime_.run_until_idle();
  EXPECT_EQ(http_.requests.size(), before) << "30 whole seconds old is fresh";
  runtime_.advance(milliseconds(1'000));
  tray::refresh_for_page_load(shell());
  runtime_.run_until_idle();
  EXPECT_EQ(http_.requests.size(), before + 1);
}

// Calls the dump directly, without a shell: the time, zone and session are handed in, and the
// result is the exit status and the two streams.
TEST_F(Tray, TheDumpPrintsTheDocumentOrTheFailure) {
  http_.answer(200, fixture("agenda_plain.json"));
  std::ostringstream out, err;
  const auto& zone = *date::locate_zone("America/Santiago");
  const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(at(12, 0));
  const auto origin = url::parse("https://tallowby.com").value();
  EXPECT_EQ(tray::dump(http_, origin, std::string(token), now, zone, true, out, err), 0);
  EXPECT_EQ(err.str(), "");
  const auto document = nlohmann::json::parse(out.str());
  EXPECT_EQ(document["status"], "Ok");
  EXPECT_EQ(document["iconLoad"], true);
  EXPECT_EQ(document["agenda"]["upcoming"].size(), 3u);
  EXPECT_THAT(out.str(), Not(HasSubstr(token)));

  http_.answers = {};
  http_.fail("Couldn't connect to server");
  std::ostringstream out2, err2;
  // A failure gives 1 and leaves the output stream empty, so whoever reads it never gets part of a
  // document.
  EXPECT_EQ(tray::dump(http_, origin, std::string(token), now, zone, true, out2, err2), 1);
  EXPECT_EQ(out2.str(), "");
  EXPECT_EQ(err2.str(), "agenda dump failed: Couldn't connect to server\n");

  std::ostringstream out3, err3;
  // Having no session is a result and not a failure: it gives 0 and a document that says so.
  EXPECT_EQ(tray::dump(http_, origin, std::nullopt, now, zone, true, out3, err3), 0);
  EXPECT_EQ(nlohmann::json::parse(out3.str())["status"], "SignedOut");
}

TEST_F(Tray, TheIconIsTheShippedPng) {
  install();
  ASSERT_TRUE(platform_.tray_spec.has_value());
  EXPECT_EQ(platform_.tray_spec->id, "tallowby-agenda");
  // The eight bytes with which every PNG file begins.
  EXPECT_EQ(platform_.tray_spec->icon_png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(platform_.tray_spec->icon_png.size(), tray::icon_png().size());
  EXPECT_EQ(platform_.tray_spec->icon_theme_path, (processes_.resources / "icons").string());
  EXPECT_EQ(platform_.tray_spec->icon_name, "tallowby-tray-symbolic");
}

}  // namespace
}  // namespace tallowby::desktop::testing
