#include "core/agenda/menu_rows.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/agenda/events.h"
#include "core/agenda/local_time.h"
#include "core/agenda/texts.h"

namespace tallowby::agenda {
namespace {

using menu::Check;
using menu::Item;
using menu::MenuAction;
using menu::MenuRows;
using menu::Separator;
using Kind = MenuAction::Kind;

constexpr std::string_view dot = " \u00B7 ";

Item info(std::string label) { return Item{std::move(label), std::nullopt}; }
Item open(std::string label, std::string url) { return Item{std::move(label), MenuAction::open(std::move(url))}; }
Item act(std::string label, Kind kind) { return Item{std::move(label), MenuAction{kind, {}}}; }

// The parts with " · " between them.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (const std::string_view part : parts) {
    if (!first) out += dot;
    out += part;
    first = false;
  }
  return out;
}

// Whether the agenda rows (B to D) follow the status rows.
bool append_status_rows(MenuRows& rows, AgendaStatus status, bool has_agenda) {
  switch (status) {
    case AgendaStatus::Loading:
      if (!has_agenda) rows.push_back(info("Loading your agenda\u2026"));
      break;
    case AgendaStatus::Ok:
      break;
    case AgendaStatus::SignedOut:
      rows.push_back(info("Signed out of Tallowby"));
      rows.push_back(open("Sign in\u2026", "/login"));
      break;
    case AgendaStatus::Error:
      // An agenda kept from an earlier fetch is shown as it was, without an error line.
      if (!has_agenda) {
        rows.push_back(info("Could not reach Tallowby"));
        rows.push_back(act("Try Again", Kind::AgendaRefresh));
      }
      break;
  }
  return has_agenda;
}

void append_live_and_next(MenuRows& rows, const DesktopAgenda& agenda, const AgendaEvent* next, Instant now,
                          TimeZone zone) {
  for (const AgendaLiveSession& session : agenda.liveNow) {
    rows.push_back(open(truncate(join({"\u25CF LIVE", session.eventName, session.artistName}), live_label_limit),
                        session.adminUrl));
  }
  if (!agenda.liveNow.empty()) rows.push_back(Separator{});
  if (next) {
    const std::string countdown = format_relative(next->startsAt, now, next->endsAt);
    rows.push_back(open(truncate("Next: " + join({next->title, countdown}), live_label_limit),
                        next->joinUrl.value_or(next->adminUrl)));
    rows.push_back(info(join({format_when(next->startsAt, now, zone), next->artistName})));
    if (next->joinUrl) rows.push_back(open("Join Call", *next->joinUrl));
    rows.push_back(open("Event Details", next->adminUrl));
  } else if (agenda.liveNow.empty()) {
    rows.push_back(info("Nothing scheduled in the next " + std::to_string(agenda_horizon_days) + " days"));
  }
  rows.push_back(Separator{});
}

void append_upcoming(MenuRows& rows, const DesktopAgenda& agenda, const AgendaEvent* next, Instant now,
                     TimeZone zone) {
  std::vector<const AgendaEvent*> later = pending_events(agenda, now);
  if (next) std::erase_if(later, [&](const AgendaEvent* event) { return *event == *next; });
  if (later.size() > upcoming_row_limit) later.resize(upcoming_row_limit);
  if (later.empty()) return;
  rows.push_back(info("Upcoming"));
  for (const AgendaEvent* event : later) {
    rows.push_back(open(truncate(join({format_when(event->startsAt, now, zone), event->title, event->artistName}),
                                 upcoming_label_limit),
                        event->adminUrl));
  }
  rows.push_back(Separator{});
}

void append_replays(MenuRows& rows, const DesktopAgenda& agenda) {
  rows.push_back(info("Today's Replays"));
  if (agenda.todaysReplays.empty()) rows.push_back(info("No replays yet today"));
  const std::size_t shown = std::min(agenda.todaysReplays.size(), replay_row_limit);
  for (std::size_t i = 0; i < shown; ++i) {
    const AgendaReplay& replay = agenda.todaysReplays[i];
    std::string label =
        truncate(join({replay.title, replay.artistName, replay_status_label(replay)}), upcoming_label_limit);
    const std::optional<std::string>& target = replay.watchUrl ? replay.watchUrl : replay.settingsUrl;
    rows.push_back(target ? open(std::move(label), *target) : info(std::move(label)));
  }
  if (!agenda.artists.empty()) {
    rows.push_back(open("All Replays", "/artist/" + agenda.artists.front().id + "/live/replays"));
  }
  rows.push_back(Separator{});
}

void append_fixed_rows(MenuRows& rows, const AgendaMenuInput& input, TimeZone zone) {
  rows.insert(rows.end(), input.bridge_rows.begin(), input.bridge_rows.end());
  rows.push_back(act("Open Tallowby", Kind::ShowWindow));
  rows.push_back(act(input.updated_at ? "Refresh (updated " + clock_time(*input.updated_at, zone) + ")" : "Refresh",
                     Kind::AgendaRefresh));
  rows.push_back(Separator{});
  rows.insert(rows.end(), input.update_rows.begin(), input.update_rows.end());
  rows.push_back(Check{"Open at Login", MenuAction{Kind::ToggleLogin, {}}, input.open_at_login});
  if (input.keep_running) {
    rows.push_back(
        Check{"Keep Running After Quitting Tallowby", MenuAction{Kind::KeepRunningAfterQuit, {}}, *input.keep_running});
  }
  rows.push_back(act(input.keep_running.value_or(false) ? "Quit Tallowby Completely" : "Quit Tallowby",
                     Kind::QuitCompletely));
}

}  // namespace

MenuRows build_menu(const AgendaMenuInput& input, TimeZone zone) {
  MenuRows rows;
  if (append_status_rows(rows, input.status, input.agenda != nullptr)) {
    const DesktopAgenda& agenda = *input.agenda;
    const AgendaEvent* next = next_event(agenda, input.now);
    append_live_and_next(rows, agenda, next, input.now, zone);
    append_upcoming(rows, agenda, next, input.now, zone);
    append_replays(rows, agenda);
  }
  append_fixed_rows(rows, input, zone);
  return rows;
}

}  // namespace tallowby::agenda
