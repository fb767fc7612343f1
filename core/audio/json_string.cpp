#include "core/audio/json_string.h"

#include <array>

#include "core/audio/utf8.h"

namespace tallowby::audio {
namespace {

// Printable ASCII other than the two escaped characters: copied as it is.
constexpr auto plain = [] {
  std::array<bool, 256> table{};
  for (unsigned byte = 0x20; byte < 0x80; ++byte) table[byte] = byte != '"' && byte != '\\';
  return table;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && plain[static_cast<unsigned char>(text[end])]) ++end;
    if (end > at) {
      out.append(text.substr(at, end - at));
      at = end;
      if (at == text.size()) break;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      const Utf8Step step = next_code_point(text, at);
      if (!step.valid) {
        out.append(replacement_character);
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
