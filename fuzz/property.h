// The one way a fuzz target reports a broken property: it names the property, shows the input
// and what was found, and aborts, so that libFuzzer stops with a failure and keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace tallowby::fuzz {

// `text` with every byte outside printable ASCII, and the backslash, as \xNN: inputs are often
// not text, and the report must survive a terminal.
inline std::string shown(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out.push_back(c);
    } else {
      out.append("\\x");
      out.push_back(hex[byte >> 4]);
      out.push_back(hex[byte & 0x0F]);
    }
  }
  return out;
}

[[noreturn]] inline void violated(std::string_view property, std::string_view input, std::string_view found = {}) {
  std::fprintf(stderr, "property broken: %.*s\n input: %s\n", static_cast<int>(property.size()), property.data(),
               shown(input).c_str());
  if (!found.empty()) std::fprintf(stderr, " found: %s\n", shown(found).c_str());
  std::abort();
}

inline void require(bool holds, std::string_view property, std::string_view input, std::string_view found = {}) {
  if (!holds) violated(property, input, found);
}

}  // namespace tallowby::fuzz
