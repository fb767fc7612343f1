#include "core/agenda/tray_texts.h"

#include "core/agenda/events.h"
#include "core/agenda/texts.h"

namespace tallowby::agenda {

std::optional<TraySubject> tray_subject(const DesktopAgenda* agenda, Instant now) {
  if (!agenda) return std::nullopt;
  if (!agenda->liveNow.empty()) return TraySubject{agenda->liveNow.front().eventName, "LIVE"};
  const AgendaEvent* next = next_event(*agenda, now);
  if (next && whole_milliseconds_between(now, next->startsAt) < tray_countdown_window_ms) {
    return TraySubject{next->title, format_relative(next->startsAt, now, next->endsAt)};
  }
  return std::nullopt;
}

std::string tray_title(const DesktopAgenda* agenda, Instant now) {
  const auto subject = tray_subject(agenda, now);
  return subject ? subject->tag : std::string();
}

std::string tray_tooltip(const DesktopAgenda* agenda, Instant now) {
  const auto subject = tray_subject(agenda, now);
  if (!subject) return "Tallowby";
  if (subject->tag == "LIVE") return "LIVE \u00B7 " + subject->name;
  return subject->name + " \u00B7 " + subject->tag;
}

}  // namespace tallowby::agenda
