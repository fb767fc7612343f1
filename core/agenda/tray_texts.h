// The text beside the menu-bar icon and the icon's tooltip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/agenda/instant.h"
#include "core/agenda/records.h"

namespace tallowby::agenda {

// What the menu-bar item is about: a live session, or an event starting within 24 hours.
struct TraySubject {
  std::string name;
  std::string tag;  // "LIVE" or a countdown
  bool operator==(const TraySubject&) const = default;
};

inline constexpr std::int64_t tray_countdown_window_ms = 86'400'000;

// `agenda` may be null (nothing read yet, or signed out).
std::optional<TraySubject> tray_subject(const DesktopAgenda* agenda, Instant now);

// The subject's tag, or the empty text, which shows the icon alone.
std::string tray_title(const DesktopAgenda* agenda, Instant now);

// "Tallowby", "LIVE · {name}" or "{name} · {countdown}".
std::string tray_tooltip(const DesktopAgenda* agenda, Instant now);

}  // namespace tallowby::agenda
