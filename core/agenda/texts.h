// Short texts of the agenda menu: cut labels, countdowns and replay states.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/agenda/instant.h"
#include "core/agenda/records.h"

namespace tallowby::agenda {

// `text` when it has at most `limit` characters (Unicode scalar values); otherwise its first
// `limit` - 1 characters with trailing white space removed, and "…". Never longer than `limit`:
// with a limit of 0 a non-empty text becomes empty.
std::string truncate(std::string_view text, std::size_t limit);

// The countdown to `start`: "now" once it has begun (the empty text once `end` has passed),
// "in 12m", "in 1h 05m", "in 3h", "in 2d".
std::string format_relative(Instant start, Instant now, std::optional<Instant> end = std::nullopt);

// "Processing…", "Failed", "Ready", "Ready · 42s", "Ready · 3 min" or "No recording".
std::string replay_status_label(const AgendaReplay& replay);

}  // namespace tallowby::agenda
