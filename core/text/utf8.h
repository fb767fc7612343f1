// UTF-8 text one code point at a time, with ill-formed input split into maximal subparts as the
// Unicode Standard (section 3.9, U+FFFD substitution) recommends; and the White_Space property.
// Malformed text is measured, trimmed and cut without ever splitting a sequence.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallowby::text {

inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

struct Utf8Step {
  char32_t code_point = 0;  // meaningful only when `valid`
  std::size_t length = 1;   // bytes taken, at least 1 when `at` is inside the text
  bool valid = false;
};

// The code point starting at byte `at` of `text` (which must be below its size), or the maximal
// ill-formed subpart starting there.
Utf8Step next_code_point(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// Characters: code points, an ill-formed subpart counting as one.
std::size_t char_count(std::string_view text);
// The first `count` characters (all of the text when it is shorter).
std::string_view first_chars(std::string_view text, std::size_t count);

// Unicode White_Space.
bool is_white_space(char32_t code_point);
std::string_view trim_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
bool is_blank(std::string_view text);

}  // namespace tallowby::text
