#include "core/text/utf8.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tallowby::text {
namespace {

TEST(Utf8, NextCodePoint) {
  struct Case {
    std::string_view text;
    char32_t code_point;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9", U'\u00E9', 2, true},
      {"\xE2\x80\xA8", U'\u2028', 3, true},
      {"\xEF\xBF\xBF", U'\uFFFF', 3, true},
      {"\xF0\x9F\x8E\xB5", U'\U0001F3B5', 4, true},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
      {"\x80", 0, 1, false},
      {"\xC1\xBF", 0, 1, false},      // overlong lead
      {"\xE0\x9F\x80", 0, 1, false},  // overlong three-byte form
      {"\xED\xA0\x80", 0, 1, false},  // surrogate
      {"\xF0\x8F\xBF\xBF", 0, 1, false},
      {"\xF4\x90\x80\x80", 0, 1, false},
      {"\xF5\x80\x80\x80", 0, 1, false},
      {"\xE2\x80", 0, 2, false},  // cut at the end of the text
      {"\xE2\x80Z", 0, 2, false},
      {"\xF0\x9F\x8EZ", 0, 3, false},
  };
  for (const auto& c : cases) {
    const Utf8Step step = next_code_point(c.text, 0);
    EXPECT_EQ(step.valid, c.valid) << c.text;
    EXPECT_EQ(step.length, c.length) << c.text;
    if (c.valid) {
      EXPECT_EQ(step.code_point, c.code_point) << c.text;
    }
  }
}

TEST(Utf8, TrimWhiteSpace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", "abc"},
      {" \t\n\r\v\fabc\t ", "abc"},
      {"a b", "a b"},
      {" a b ", "a b"},
      {"\xC2\xA0x\xE2\x80\x83", "x"},                    // no-break space, em space
      {"\xE3\x80\x80\xE2\x80\xA8x\xC2\x85", "x"},        // ideographic space, U+2028, NEL
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},                // zero-width space is not white space
      {"\xC2\xA0\xFF\xC2\xA0", "\xFF"},                  // ill-formed bytes are kept
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(trim_white_space(text), expected) << text;
  }
}

}  // namespace
}  // namespace tallowby::text
