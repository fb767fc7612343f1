// Which of the agenda's upcoming events are still to come, and which is next.
#pragma once

#include <vector>

#include "core/agenda/instant.h"
#include "core/agenda/records.h"

namespace tallowby::agenda {

// The events of `agenda.upcoming` that have not ended at `now` and are not live (no `liveNow`
// session has their `eventId`), in the agenda's order. The pointers point into `agenda`.
std::vector<const AgendaEvent*> pending_events(const DesktopAgenda& agenda, Instant now);

// The first pending event, or null.
const AgendaEvent* next_event(const DesktopAgenda& agenda, Instant now);

}  // namespace tallowby::agenda
