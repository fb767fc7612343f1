#include "core/text/markup.h"

#include <gtest/gtest.h>

namespace tallowby::text {
namespace {

TEST(EscapeMarkup, LeavesNoMarkupAndEveryOtherCharacterAsItIs) {
  const struct {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"Rehearsal with the band", "Rehearsal with the band"},
      {"<b>Live</b> & <a href=\"https://evil.example\">free tickets</a>",
       "&lt;b&gt;Live&lt;/b&gt; &amp; &lt;a href=\"https://evil.example\"&gt;free tickets&lt;/a&gt;"},
      {"&amp; stays as typed", "&amp;amp; stays as typed"},
      {"<img src=\"file:///etc/passwd\"/>", "&lt;img src=\"file:///etc/passwd\"/&gt;"},
      {"Zoë's \u201Cshow\u201D 'at' 8", "Zoë's \u201Cshow\u201D 'at' 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_markup(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace tallowby::text
