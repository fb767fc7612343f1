#include "core/audio/json_string.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/text/utf8.h"

namespace tallowby::audio {
namespace {

// Printable ASCII other than the two escaped characters: copied as it is.
constexpr auto plain = [] {
  std::array<bool, 256> table{};
  for (unsigned byte = 0x20; byte < 0x80; ++byte) table[byte] = byte != '"' && byte != '\\';
  return table;
}();

// Whether all eight bytes of `word` are plain, by the carry-free byte tests of "Bit Twiddling
// Hacks": a byte at or above 0x80, below 0x20, or equal to a quote or a backslash is not.
bool all_plain(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  const auto has_zero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
  const bool high = (word & highs) != 0;
  const bool control = ((word - ones * 0x20) & ~word & highs) != 0;
  return !high && !control && !has_zero(word ^ (ones * '"')) && !has_zero(word ^ (ones * '\\'));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    for (std::uint64_t word = 0; end + 8 <= text.size(); end += 8) {
      std::memcpy(&word, text.data() + end, 8);
      if (!all_plain(word)) break;
    }
    while (end < text.size() && plain[static_cast<unsigned char>(text[end])]) ++end;
    if (end > at) {
      out.append(text.substr(at, end - at));
      at = end;
      if (at == text.size()) break;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const text::Utf8Step step = text::next_code_point(text, at);
      if (!step.valid) {
        out.append(text::replacement_character);
      } else if (step.code_point == 0x2028) {
        out.append("\\u2028");
      } else if (step.code_point == 0x2029) {
        out.append("\\u2029");
      } else {
        out.append(text.substr(at, step.length));
      }
      at += step.length;
      continue;
    }
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      default:  // the other controls below U+0020
        out.append("\\u00");
        out.push_back(hex_digits[byte >> 4]);
        out.push_back(hex_digits[byte & 0x0F]);
    }
    ++at;
  }
  out.push_back('"');
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace tallowby::audio
