// Reminders five minutes before an event starts.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/agenda/instant.h"
#include "core/agenda/records.h"

namespace tallowby::agenda {

inline constexpr std::int64_t reminder_lead_ms = 300'000;

// "{eventId}@{startsAt}", the start in UTC with three fractional digits: "E1@2025-01-15T17:00:00.000Z".
// A moved event gets a new key and so a new reminder.
std::string reminder_key(const AgendaEvent& event);

// The events of `agenda.upcoming` (all of them, live or not) that start between 1 ms and 5 minutes
// after `now` and whose key is not in `reminded`, in the agenda's order. Empty without an agenda.
std::vector<const AgendaEvent*> due_reminders(const DesktopAgenda* agenda, Instant now,
                                              const std::set<std::string>& reminded);

}  // namespace tallowby::agenda
