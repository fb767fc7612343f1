#include "core/agenda/texts.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/text/utf8.h"

namespace tallowby::agenda {
namespace {

constexpr std::int64_t ms_per_minute = 60'000;
constexpr std::int64_t ms_per_day = 86'400'000;
constexpr std::string_view ellipsis = "\u2026";

// Byte length of the UTF-8 sequence starting at `text[at]`; a byte that starts no valid sequence
// counts as one character of its own, so that no input is lost or split.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

char32_t decode(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
  switch (sequence.size()) {
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    default:
      return byte(0);
  }
}

// Halves away from zero, as the menu's texts round.
std::int64_t round_div(std::int64_t value, std::int64_t divisor) { return (value + divisor / 2) / divisor; }

// A whole number, as digits without a decimal point.
std::string whole_number(double value) {
  const double rounded = std::round(value) + 0.0;  // + 0.0 turns -0 into 0
  char digits[400];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, rounded, std::chars_format::fixed, 0);
  if (error != std::errc{}) return "0";
  return std::string(digits, end);
}

}  // namespace

std::string truncate(std::string_view text, std::size_t limit) {
  std::vector<std::size_t> starts;  // byte offset of each character
  for (std::size_t at = 0; at < text.size(); at += sequence_length(text, at)) {
    starts.push_back(at);
    if (starts.size() > limit) break;
  }
  if (starts.size() <= limit) return std::string(text);
  if (limit == 0) return {};

  std::size_t keep = limit - 1;
  while (keep > 0) {
    const std::size_t from = starts[keep - 1];
    if (!text::is_white_space(decode(text.substr(from, starts[keep] - from)))) break;
    --keep;
  }
  std::string out(text.substr(0, starts[keep]));
  out += ellipsis;
  return out;
}

std::string format_relative(Instant start, Instant now, std::optional<Instant> end) {
  const std::int64_t d = whole_milliseconds_between(now, start);
  if (d <= 0) return end && now >= *end ? std::string() : std::string("now");
  const std::int64_t m = round_div(d, ms_per_minute);
  const std::int64_t shown = m < 1 ? 1 : m;
  if (m < 60) return "in " + std::to_string(shown) + "m";
  if (m > 1439) return "in " + std::to_string(round_div(d, ms_per_day)) + "d";
  const std::int64_t hours = shown / 60;
  const std::int64_t minutes = shown % 60;
  if (minutes == 0) return "in " + std::to_string(hours) + "h";
  return "in " + std::to_string(hours) + "h " + (minutes < 10 ? "0" : "") + std::to_string(minutes) + "m";
}

std::string replay_status_label(const AgendaReplay& replay) {
  if (replay.status == "processing") return "Processing\u2026";
  if (replay.status == "failed") return "Failed";
  if (replay.status != "ready") return "No recording";
  if (!replay.durationSeconds) return "Ready";
  const double seconds = *replay.durationSeconds;
  if (seconds < 60) return "Ready \u00B7 " + whole_number(seconds) + "s";
  return "Ready \u00B7 " + whole_number(seconds / 60) + " min";
}

}  // namespace tallowby::agenda
