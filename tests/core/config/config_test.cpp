#include "core/config/config.h"

#include <gtest/gtest.h>

namespace tallowby::config {
namespace {

const SystemFacts facts{
    "Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15",
    false};

ShellConfig with(Environment env, std::vector<std::string> args = {"/usr/bin/tallowby"}) {
  return ShellConfig::from_env(env, args, facts);
}

TEST(FromEnv, DefaultsToTheServiceOrigin) {
  const auto config = with({});
  EXPECT_EQ(config.origin.href(), "https://tallowby.com/");
  EXPECT_EQ(config.start_url.href(), "https://tallowby.com/dashboard");
  EXPECT_EQ(config.policy.origin_hosts, std::vector<std::string>{"tallowby.com"});
  EXPECT_EQ(config.session, std::nullopt);
  EXPECT_EQ(config.update_feed, std::nullopt);
  EXPECT_EQ(config.user_data, std::nullopt);
  EXPECT_FALSE(config.agenda_dump);
  EXPECT_FALSE(config.hidden);
  EXPECT_FALSE(config.passkeys);
}

TEST(FromEnv, ServiceOriginOverride) {
  struct Case {
    const char* value;
    const char* origin;
    const char* start;
    std::vector<std::string> hosts;
    bool warned = false;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765/", "http://127.0.0.1:8765/dashboard", {"127.0.0.1"}},
      {"https://staging.tallowby.dev/app", "https://staging.tallowby.dev/app", "https://staging.tallowby.dev/dashboard",
       {"staging.tallowby.dev"}},
      {"not a url", "https://tallowby.com/", "https://tallowby.com/dashboard", {"tallowby.com"}, true},
      {"/relative/path", "https://tallowby.com/", "https://tallowby.com/dashboard", {"tallowby.com"}, true},
      {"", "https://tallowby.com/", "https://tallowby.com/dashboard", {"tallowby.com"}},
      // An opaque path takes no pages: such an origin would only ever reload itself.
      {"data:text/html,hi", "https://tallowby.com/", "https://tallowby.com/dashboard", {"tallowby.com"}, true},
      {"mailto:someone@example.org", "https://tallowby.com/", "https://tallowby.com/dashboard", {"tallowby.com"}, true},
      // No host: only the built-in first-party domains count.
      {"file:///srv/site/", "file:///srv/site/", "file:///dashboard", {}},
  };
  for (const auto& c : cases) {
    const auto config = with({{"TALLOWBY_DESKTOP_URL", c.value}});
    EXPECT_EQ(config.origin.href(), c.origin) << c.value;
    EXPECT_EQ(config.start_url.href(), c.start) << c.value;
    EXPECT_EQ(config.policy.origin_hosts, c.hosts) << c.value;
    EXPECT_EQ(config.warnings.size(), c.warned ? 1u : 0u) << c.value;
  }
}

TEST(FromEnv, VariablesThatAreEmptyOrNotUtf8CountAsUnset) {
  const auto config = with({{"TALLOWBY_DESKTOP_SESSION", ""},
                            {"TALLOWBY_DESKTOP_USER_DATA", "/tmp/\xff\xfe"},
                            {"TALLOWBY_DESKTOP_UPDATE_FEED", "feed.json"}});
  EXPECT_EQ(config.session, std::nullopt);
  EXPECT_EQ(config.user_data, std::nullopt);
  EXPECT_EQ(config.update_feed, std::nullopt);

  const auto set = with({{"TALLOWBY_DESKTOP_SESSION", "s3cr3t"},
                         {"TALLOWBY_DESKTOP_USER_DATA", "/tmp/données"},
                         {"TALLOWBY_DESKTOP_UPDATE_FEED", "http://127.0.0.1:9/latest.json"},
                         {"TALLOWBY_DESKTOP_URL", "https://tallowby.com/\xc3"}});
  EXPECT_EQ(set.session, "s3cr3t");
  EXPECT_EQ(set.user_data, "/tmp/données");
  ASSERT_TRUE(set.update_feed);
  EXPECT_EQ(set.update_feed->href(), "http://127.0.0.1:9/latest.json");
  EXPECT_EQ(set.origin.href(), "https://tallowby.com/");
}

TEST(FromEnv, AgendaDumpIsExactlyTheTextOne) {
  const std::pair<const char*, bool> cases[] = {{"1", true}, {"true", false}, {"yes", false},
                                                {"01", false}, {"1 ", false},  {"", false}};
  for (const auto& [value, on] : cases) EXPECT_EQ(with({{"TALLOWBY_DESKTOP_AGENDA_DUMP", value}}).agenda_dump, on) << value;
}

TEST(FromEnv, HiddenIsAnyWholeArgument) {
  EXPECT_TRUE(with({}, {"tallowby", "--verbose", "--hidden"}).hidden);
  EXPECT_TRUE(with({}, {"--hidden"}).hidden);
  EXPECT_FALSE(with({}, {"tallowby", "--hidden=1", "-hidden", "--Hidden"}).hidden);
  EXPECT_FALSE(with({}, {}).hidden);
}

TEST(UserAgent, MacosVersionRuleAndLinuxForm) {
  EXPECT_EQ(macos_user_agent(14),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
            "Safari/605.1.15");
  EXPECT_NE(macos_user_agent(15).find("Version/18.0 "), std::string::npos);
  EXPECT_NE(macos_user_agent(25).find("Version/28.0 "), std::string::npos);
  EXPECT_NE(macos_user_agent(26).find("Version/26.0 "), std::string::npos);
  EXPECT_NE(macos_user_agent(27).find("Version/27.0 "), std::string::npos);

  EXPECT_EQ(with({}).user_agent,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15");
  EXPECT_EQ(linux_user_agent("Mozilla/5.0 (X11) Version/17.4.1 Safari"),
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15");
  EXPECT_EQ(linux_user_agent("SomeEngine/1.0"), "SomeEngine/1.0");
  EXPECT_EQ(linux_user_agent("Version/x"), "Version/x");
}

}  // namespace
}  // namespace tallowby::config
