#include "core/audio/json_string.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tallowby::audio {
namespace {

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

struct Case {
  std::string_view text;
  std::string_view expected;
};

TEST(JsonString, Escapes) {
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\nb\rc", R"("a\nb\rc")"},
      {"\t", R"("\u0009")"},
      {"\b\f", R"("\u0008\u000c")"},
      {"\x00"sv, R"("\u0000")"},
      {"\x1f", R"("\u001f")"},
      {"\x1b[0m", R"("\u001b[0m")"},
      {" ~\x7f/'<>&", "\" ~\x7f/'<>&\""},  // DEL, the slash and HTML characters stay
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},  // the neighbours of U+2028/9 stay
      {"caf\xC3\xA9 \xF0\x9F\x8E\xB5 \xE6\x97\xA5", "\"caf\xC3\xA9 \xF0\x9F\x8E\xB5 \xE6\x97\xA5\""},
      {"\xC2\x85\xC2\xA0", "\"\xC2\x85\xC2\xA0\""},  // C1 controls are not below U+0020
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string(c.text), c.expected) << "text: " << c.text;
  }
}

TEST(JsonString, IllFormedUtf8BecomesReplacementCharacters) {
  const Case cases[] = {
      {"\xFF", "\"\xEF\xBF\xBD\""},
      {"a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"\xE2\x80", "\"\xEF\xBF\xBD\""},                             // U+2028 cut short: one subpart
      {"\xE2\x80\xE2\x80\xA8", "\"\xEF\xBF\xBD\\u2028\""},          // the next character survives
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
      {"\xF0\x9F\x8E", "\"\xEF\xBF\xBD\""},
      {"\xF0\x9F\x8E\"", "\"\xEF\xBF\xBD\\\"\""},  // a quote after a cut sequence is still escaped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string(c.text), c.expected) << "text: " << c.text;
  }
}

// Each character that needs care, at every offset of a long plain run, so that it is found
// wherever it falls within the run.
TEST(JsonString, SpecialCharactersAtEveryOffset) {
  const std::pair<std::string_view, std::string_view> specials[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x01", "\\u0001"}, {"\x1f", "\\u001f"},
      {"\xE2\x80\xA8", "\\u2028"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"}, {"\x7f", "\x7f"},
  };
  const std::string run(40, 'a');
  for (const auto& [special, escaped] : specials) {
    for (std::size_t offset = 0; offset <= run.size(); ++offset) {
      std::string text = run.substr(0, offset);
      text.append(special).append(run, offset);
      std::string expected = "\"";
      expected.append(run, 0, offset).append(escaped).append(run, offset).append("\"");
      ASSERT_EQ(json_string(text), expected) << "offset " << offset << " of " << escaped;
    }
  }
}

TEST(JsonString, AppendsToWhatIsThere) {
  std::string out = "f(";
  append_json_string(out, "a\"b");
  EXPECT_EQ(out, R"(f("a\"b")");
}

// Every scalar value of the Basic Multilingual Plane and a spread of the others, in long runs:
// the literal is valid JSON that reads back as the text, and holds nothing that ends a
// JavaScript string literal early (a raw line terminator or control character).
TEST(JsonString, CodePointsRoundTripAndMakeValidScriptLiterals) {
  std::vector<std::string> runs(1);
  for (char32_t c = 0; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 61) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (runs.back().size() > 60000) runs.emplace_back();
    runs.back() += utf8(c);
  }
  runs.back() += utf8(0x10FFFF);
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const std::string literal = json_string(runs[run]);
    ASSERT_EQ(nlohmann::json::parse(literal).get<std::string>(), runs[run]) << "run " << run;
    for (unsigned char byte : literal) ASSERT_GE(byte, 0x20) << "run " << run;
    ASSERT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
    ASSERT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
  }
}

}  // namespace
}  // namespace tallowby::audio
