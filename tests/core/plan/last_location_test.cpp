#include "core/plan/last_location.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tallowby::plan {
namespace {

TEST(LastLocation, ReadsTheUrlMember) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"url":"https://tallowby.com/events/2"})", "https://tallowby.com/events/2"},
      {" {\n  \"other\": [1, {}],\n  \"url\" : \"https://tallowby.com/x\"\n}\n", "https://tallowby.com/x"},
      {R"({"url":"https://tallowby.com/s\u00e9ance?q=\"a\\b\""})", "https://tallowby.com/s\u00e9ance?q=\"a\\b\""},
      {R"({"url":""})", ""},
      // Of a repeated member the last one counts, even after a value of the wrong type.
      {R"({"url":5,"url":"https://tallowby.com/b"})", "https://tallowby.com/b"},
      {R"({"url":"https://tallowby.com/a","url":null})", std::nullopt},
      {R"({"url":5})", std::nullopt},
      {R"({"url":["https://tallowby.com/"]})", std::nullopt},
      {R"({"URL":"https://tallowby.com/"})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["https://tallowby.com/"])", std::nullopt},
      {R"("https://tallowby.com/")", std::nullopt},
      {"", std::nullopt},
      {R"({"url":"https://tallowby.com/")", std::nullopt},
      {R"({"url":"https://tallowby.com/"} {})", std::nullopt},
      {"{\"url\":\"https://tallowby.com/\xFF\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_last_location(c.text), c.expected);
  }
}

TEST(LastLocation, WritesOneCompactObject) {
  struct Case {
    std::string location;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"https://tallowby.com/events/2", R"({"url":"https://tallowby.com/events/2"})"},
      {"https://tallowby.com/s\u00e9ance", "{\"url\":\"https://tallowby.com/s\u00e9ance\"}"},
      {"a\"b\\c\nd\x01", R"({"url":"a\"b\\c\nd\u0001"})"},
      {"", R"({"url":""})"},
      {"https://tallowby.com/\xFF", std::nullopt},
      {"https://tallowby.com/\xC3", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const auto text = last_location_text(c.location);
    EXPECT_EQ(text, c.expected);
    if (text) {
      EXPECT_EQ(read_last_location(*text), c.location);
    }
  }
}

}  // namespace
}  // namespace tallowby::plan
