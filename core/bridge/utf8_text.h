// Character-level helpers over UTF-8 text. A byte that does not start a valid sequence counts as
// one character of its own, so malformed text is measured and cut without splitting anything.
#pragma once

#include <cstddef>
#include <string_view>

namespace tallowby::bridge {

// Unicode White_Space, the set that "white space" means in the Bridge's texts.
bool is_white_space(char32_t c);

std::string_view trim_white_space(std::string_view text);
std::string_view trim_end_white_space(std::string_view text);
bool is_blank(std::string_view text);

std::size_t char_count(std::string_view text);
// The first `count` characters (all of the text when it is shorter).
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace tallowby::bridge
