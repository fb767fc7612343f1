// The agenda as the service sends it: the signed-in user's live sessions, upcoming events, today's
// replays and managed artists. Each field carries the name of its JSON key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agenda/instant.h"

namespace tallowby::agenda {

struct AgendaEvent {
  std::string artistId;
  std::string artistName;
  std::string eventId;
  std::string title;
  Instant startsAt;
  Instant endsAt;
  std::string adminUrl;                // the event's page
  std::optional<std::string> joinUrl;  // the page that joins the event's call

  bool operator==(const AgendaEvent&) const = default;
};

struct AgendaArtist {
  std::string id;  // used in page paths
  std::string name;

  bool operator==(const AgendaArtist&) const = default;
};

struct AgendaReplay {
  std::string artistName;
  std::string title;
  std::string status;  // "processing", "failed" and "ready" are told apart; anything else is kept
  std::optional<double> durationSeconds;
  std::optional<std::string> watchUrl;
  std::optional<std::string> settingsUrl;

  bool operator==(const AgendaReplay&) const = default;
};

struct AgendaLiveSession {
  std::string artistName;
  std::string eventId;
  std::string eventName;
  std::string adminUrl;

  bool operator==(const AgendaLiveSession&) const = default;
};

struct DesktopAgenda {
  std::vector<AgendaArtist> artists;
  std::vector<AgendaLiveSession> liveNow;
  std::vector<AgendaEvent> upcoming;  // earliest first, as the service orders it; never re-sorted
  std::vector<AgendaReplay> todaysReplays;

  bool operator==(const DesktopAgenda&) const = default;
};

// How many days ahead the service lists upcoming events.
inline constexpr std::uint32_t agenda_horizon_days = 7;

// The query input for one local day.
struct AgendaInput {
  std::string dayStart;  // first instant of today, local, as `to_offset_iso` writes it
  std::string dayEnd;    // first instant of tomorrow, likewise
  std::uint32_t horizonDays = agenda_horizon_days;

  bool operator==(const AgendaInput&) const = default;
};

// What the menu-bar item last learned about the agenda.
enum class AgendaStatus : unsigned char {
  Loading,    // nothing fetched yet
  Ok,         // the last fetch succeeded
  SignedOut,  // no session, or the service refused it
  Error,      // the last fetch failed
};

// "Loading", "Ok", "SignedOut" or "Error".
std::string_view status_text(AgendaStatus status);

}  // namespace tallowby::agenda
