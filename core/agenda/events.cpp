#include "core/agenda/events.h"

#include <algorithm>

namespace tallowby::agenda {
namespace {

bool is_live(const DesktopAgenda& agenda, const AgendaEvent& event) {
  return std::any_of(agenda.liveNow.begin(), agenda.liveNow.end(),
                     [&](const AgendaLiveSession& session) { return session.eventId == event.eventId; });
}

bool is_pending(const DesktopAgenda& agenda, const AgendaEvent& event, Instant now) {
  return event.endsAt > now && !is_live(agenda, event);
}

}  // namespace

std::vector<const AgendaEvent*> pending_events(const DesktopAgenda& agenda, Instant now) {
  std::vector<const AgendaEvent*> pending;
  for (const AgendaEvent& event : agenda.upcoming) {
    if (is_pending(agenda, event, now)) pending.push_back(&event);
  }
  return pending;
}

const AgendaEvent* next_event(const DesktopAgenda& agenda, Instant now) {
  for (const AgendaEvent& event : agenda.upcoming) {
    if (is_pending(agenda, event, now)) return &event;
  }
  return nullptr;
}

}  // namespace tallowby::agenda
