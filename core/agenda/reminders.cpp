#include "core/agenda/reminders.h"

namespace tallowby::agenda {

std::string reminder_key(const AgendaEvent& event) {
  return event.eventId + "@" + format_rfc3339_utc_millis(event.startsAt);
}

std::vector<const AgendaEvent*> due_reminders(const DesktopAgenda* agenda, Instant now,
                                              const std::set<std::string>& reminded) {
  std::vector<const AgendaEvent*> due;
  if (!agenda) return due;
  for (const AgendaEvent& event : agenda->upcoming) {
    const std::int64_t d = whole_milliseconds_between(now, event.startsAt);
    if (d >= 1 && d <= reminder_lead_ms && !reminded.contains(reminder_key(event))) due.push_back(&event);
  }
  return due;
}

}  // namespace tallowby::agenda
