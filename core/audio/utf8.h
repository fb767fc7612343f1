// Decoding of UTF-8 text one code point at a time, with ill-formed input split into maximal
// subparts as the Unicode Standard (section 3.9, U+FFFD substitution) recommends.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallowby::audio {

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct Utf8Step {
  char32_t code_point = 0;  // meaningful only when `valid`
  std::size_t length = 1;   // bytes taken, at least 1 when `at` is inside the text
  bool valid = false;
};

// The code point starting at byte `at` of `text` (which must be below its size), or the maximal
// ill-formed subpart starting there.
Utf8Step next_code_point(std::string_view text, std::size_t at);

// Unicode White_Space.
bool is_white_space(char32_t code_point);

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace tallowby::audio
