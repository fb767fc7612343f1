#include "core/audio/consent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallowby::audio {
namespace {

TEST(Consent, APageAsksForItsOriginAndOnlyWebOriginsCanBeRemembered) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"https://tallowby.com/events/7/call?x=1#y", "https://tallowby.com"},
      {"https://APP.Tallowby.dev:443/a", "https://app.tallowby.dev"},
      {"http://127.0.0.1:8123/call/audio", "http://127.0.0.1:8123"},
      {"https://[::1]:9000/", "https://[::1]:9000"},
      {"data:text/html,<p>hi", std::nullopt},
      {"about:blank", std::nullopt},
      {"file:///home/a/call.html", std::nullopt},
      {"tallowby://localhost/header.html", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(consent_origin(c.url), c.origin) << c.url;

  EXPECT_EQ(consent_question("https://tallowby.com"), "Allow tallowby.com to capture your computer's audio?");
  EXPECT_EQ(consent_question("http://127.0.0.1:8123"), "Allow 127.0.0.1 to capture your computer's audio?");
}

TEST(Consent, TheFileAllowsOnlyWhatItListsAsOrigins) {
  struct Case {
    const char* text;
    std::vector<std::string> allowed;
  };
  const Case cases[] = {
      {R"({"allowed":["https://tallowby.com","http://127.0.0.1:8123"]})", {"https://tallowby.com", "http://127.0.0.1:8123"}},
      {R"({"allowed":["https://tallowby.com","https://tallowby.com"]})", {"https://tallowby.com"}},
      // Not origins: a path, a page, another scheme, something else than a string.
      {R"({"allowed":["https://tallowby.com/","https://tallowby.com/call","data:x",7,null,"https://a.tallowby.dev"]})",
       {"https://a.tallowby.dev"}},
      {R"({"allowed":"https://tallowby.com"})", {}},
      {R"(["https://tallowby.com"])", {}},
      {R"({"allowed":["https://tallowby.com")", {}},  // cut short
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_allowed_origins(c.text), c.allowed) << c.text;

  const std::vector<std::string> origins = {"https://tallowby.com", "http://127.0.0.1:8123"};
  EXPECT_EQ(allowed_origins_text(origins), "{\"allowed\":[\"https://tallowby.com\",\"http://127.0.0.1:8123\"]}\n");
  EXPECT_EQ(read_allowed_origins(allowed_origins_text(origins)), origins);
  EXPECT_EQ(allowed_origins_text({}), "{\"allowed\":[]}\n");
}

TEST(Consent, TheTraySaysSoWhileACaptureRuns) {
  EXPECT_EQ(sharing_tooltip("Next: Rehearsal at 18:00"), "Sharing computer audio · Next: Rehearsal at 18:00");
  EXPECT_EQ(sharing_tooltip(""), "Sharing computer audio");
  EXPECT_TRUE(sharing_rows(false).empty());
  const auto rows = sharing_rows(true);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], menu::MenuRow(menu::Item{"Sharing computer audio", std::nullopt}));
  const auto rendered = menu::render(rows);
  EXPECT_EQ(rendered[1].id, "stop-computer-audio");
  EXPECT_EQ(rendered[1].text, "Stop Sharing Computer Audio");
  EXPECT_TRUE(rendered[1].enabled);
  EXPECT_EQ(rendered[2].type, menu::RenderedItem::Type::Separator);
}

}  // namespace
}  // namespace tallowby::audio
