// UTF-8 validation with the Encoding Standard's error handling: each maximal invalid subpart
// becomes one U+FFFD, so that byte input turns into the scalar value string the URL parser
// works on.
// @see https://encoding.spec.whatwg.org/#utf-8-decoder
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tallowby::url::utf8 {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Step {
  std::size_t length;  // bytes consumed
  bool valid;          // false: the consumed bytes decode to one U+FFFD
};

// Decodes the sequence starting at p[0] (p[0] >= 0x80 is the interesting case).
constexpr Step step(const unsigned char* p, std::size_t n) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {1, true};
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (i >= n || p[i] < lower || p[i] > upper) return {i, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {needed + 1, true};
}

// Index of the first byte of the first invalid sequence, or text.size() when valid.
inline std::size_t find_invalid(std::string_view text, std::size_t from = 0) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = from;
  const std::size_t n = text.size();
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Step s = step(p + i, n - i);
    if (!s.valid) return i;
    i += s.length;
  }
  return n;
}

// Appends `text` to `out` with every invalid sequence replaced by U+FFFD.
inline void append_replacing(std::string_view text, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const std::size_t bad = find_invalid(text, i);
    out.append(text.data() + i, bad - i);
    if (bad == n) break;
    const Step s = step(p + bad, n - bad);
    out.append(kReplacement);
    i = bad + s.length;
  }
}

}  // namespace tallowby::url::utf8
