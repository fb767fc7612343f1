// Zero-padded decimal numbers for the fixed-width date and time texts.
#pragma once

#include <cstdint>
#include <string>

namespace tallowby::agenda::detail {

inline void append_padded(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace tallowby::agenda::detail
