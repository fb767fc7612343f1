#include "core/urls/urls.h"

#include <gtest/gtest.h>

namespace tallowby::urls {
namespace {

const UrlPolicy policy{{"app.example.test"}};

TEST(DomainRule, EqualOrDotSuffixOnly) {
  EXPECT_TRUE(host_matches_domain("tallowby.com", "tallowby.com"));
  EXPECT_TRUE(host_matches_domain("a.b.tallowby.com", "tallowby.com"));
  EXPECT_FALSE(host_matches_domain("eviltallowby.com", "tallowby.com"));
  EXPECT_FALSE(host_matches_domain("tallowby.com.evil.net", "tallowby.com"));
  EXPECT_FALSE(host_matches_domain("com", "tallowby.com"));
  EXPECT_FALSE(host_matches_domain(".tallowby.com", "tallowby.com.x"));
}

TEST(Parts, SchemeAndWebHost) {
  EXPECT_EQ(scheme("HTTPS://Tallowby.com/x"), "https");
  EXPECT_EQ(scheme("not a url"), std::nullopt);
  EXPECT_EQ(web_host("https://TALLOWBY.com:8443/x"), "tallowby.com");
  EXPECT_EQ(web_host("wss://tallowby.com/socket"), std::nullopt);
  EXPECT_EQ(web_host("mailto:a@tallowby.com"), std::nullopt);
  EXPECT_EQ(web_host("file:///etc/passwd"), std::nullopt);
}

TEST(FirstParty, ByTheDomainRuleOnWebHostsOnly) {
  struct Case {
    const char* url;
    bool first_party;
    bool in_window;
  };
  const Case cases[] = {
      {"https://tallowby.com/dashboard", true, true},
      {"https://live.tallowby.com/x", true, true},
      // Plain http is no first party's: anyone on the network could have written the page.
      {"http://tallowby.dev:3000/", false, false},
      {"http://tallowby.com/dashboard", false, false},
      {"https://tallowby.dev:3000/", true, true},
      {"https://app.example.test/a", true, true},
      {"https://sub.app.example.test/a", true, true},
      {"https://example.test/a", false, false},
      {"https://eviltallowby.com/", false, false},
      {"wss://tallowby.com/", false, false},
      {"https://stripe.com/pay", false, true},
      {"https://checkout.stripe.com/pay", false, true},
      {"https://accounts.google.com/o/oauth2", false, true},
      {"https://mail.google.com/", false, false},
      {"https://www.facebook.com/", false, true},
      {"https://x.livekit.cloud/rtc", false, true},
      {"data:text/html,hi", false, false},
      {"garbage", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(policy.is_first_party(c.url), c.first_party) << c.url;
    EXPECT_EQ(policy.may_render_in_window(c.url), c.in_window) << c.url;
  }
}

TEST(FirstParty, PlainHttpOnlyForExactlyTheConfiguredOrigin) {
  const UrlPolicy loopback{{"127.0.0.1"}, "http://127.0.0.1:8080"};
  const struct {
    const char* url;
    bool first_party;
  } cases[] = {
      {"http://127.0.0.1:8080/dashboard", true},
      {"http://127.0.0.1:8080", true},
      {"http://127.0.0.1:8081/dashboard", false},  // another port: another service
      {"http://127.0.0.1/dashboard", false},
      {"https://127.0.0.1:8443/", true},
      {"http://localhost:8080/", false},
      {"https://tallowby.com/", true},
      {"http://tallowby.com/", false},
      {"ws://127.0.0.1:8080/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(loopback.is_first_party(c.url), c.first_party) << c.url;
  EXPECT_TRUE(loopback.grants_media_capture("http://127.0.0.1:8080", true));
  EXPECT_FALSE(loopback.grants_media_capture("http://127.0.0.1:9090", true));
  EXPECT_FALSE(loopback.grants_media_capture("http://tallowby.com/call", true));
}

TEST(ShellPages, OriginAndPathAreCompared) {
  EXPECT_TRUE(is_shell_url("tallowby://localhost/anything?x#y"));
  EXPECT_FALSE(is_shell_url("tallowby://otherhost/offline.html"));
  EXPECT_FALSE(is_shell_url("http://localhost/offline.html"));
  EXPECT_FALSE(is_shell_url("tallowby://localhost:8080/"));
  EXPECT_TRUE(is_offline_page("tallowby://localhost/offline.html?retry=https%3A%2F%2Ftallowby.com%2F"));
  EXPECT_FALSE(is_offline_page("tallowby://localhost/offline.htm"));
  EXPECT_TRUE(header_navigation("tallowby://localhost/header.html"));
  EXPECT_FALSE(header_navigation("tallowby://localhost/offline.html"));
  EXPECT_FALSE(header_navigation("https://tallowby.com/header.html"));
}

TEST(LoginPages, ByPathOnAnyHost) {
  for (const char* url : {"https://tallowby.com/login", "https://x.test/login/sso", "https://tallowby.com/signup",
                          "https://tallowby.com/signup/invite?code=1", "http://localhost:8000/login?next=/x"}) {
    EXPECT_TRUE(is_login_url(url)) << url;
  }
  for (const char* url : {"https://tallowby.com/loginx", "https://tallowby.com/signups", "https://tallowby.com/log-in",
                          "https://tallowby.com/account/login", "login", ""}) {
    EXPECT_FALSE(is_login_url(url)) << url;
  }
  EXPECT_TRUE(is_marketing_root("https://tallowby.com"));
  EXPECT_TRUE(is_marketing_root("https://tallowby.com/?ref=x"));
  EXPECT_FALSE(is_marketing_root("https://tallowby.com/dashboard"));
}

TEST(FrameNavigation, FirstRuleThatAppliesDecides) {
  const std::pair<const char*, FrameNavigation> cases[] = {
      {"tallowby://localhost/offline.html?retry=x", FrameNavigation::Allow},
      {"tallowby://localhost/header.html", FrameNavigation::Block},
      {"not a url", FrameNavigation::Block},
      {"tel:+15551234", FrameNavigation::OpenOutside},
      {"sms:+15551234", FrameNavigation::OpenOutside},
      {"mailto:hi@tallowby.com", FrameNavigation::OpenOutside},
      {"https://anywhere.example/", FrameNavigation::Allow},
      {"http://tallowby.com/", FrameNavigation::Allow},
      {"blob:https://tallowby.com/1234", FrameNavigation::Allow},
      {"data:text/plain,x", FrameNavigation::Allow},
      {"about:blank", FrameNavigation::Allow},
      {"about:srcdoc", FrameNavigation::Allow},
      {"file:///etc/passwd", FrameNavigation::Block},
      {"javascript:alert(1)", FrameNavigation::Block},
      {"ftp://tallowby.com/", FrameNavigation::Block},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(frame_navigation(url), expected) << url;

  EXPECT_TRUE(may_open_outside("https://example.com"));
  EXPECT_TRUE(may_open_outside("mailto:x@y.z"));
  EXPECT_FALSE(may_open_outside("file:///tmp/x"));
  EXPECT_FALSE(may_open_outside("javascript:1"));
  EXPECT_FALSE(may_open_outside("::"));
}

TEST(MainFrameCommitted, StayOpenOutsideOrLeave) {
  const std::pair<const char*, CommitVerdict> cases[] = {
      {"about:blank", CommitVerdict::Stay},
      {"tallowby://localhost/offline.html", CommitVerdict::Stay},
      {"https://tallowby.com/x", CommitVerdict::Stay},
      {"https://checkout.stripe.com/x", CommitVerdict::Stay},
      {"https://news.example.org/", CommitVerdict::OpenOutside},
      {"data:text/html,hi", CommitVerdict::Leave},
      {"about:srcdoc", CommitVerdict::Leave},
      {"tallowby://localhost/header.html", CommitVerdict::Leave},
      {"%%%", CommitVerdict::Leave},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(policy.main_frame_committed(url), expected) << url;
}

TEST(MediaCapture, OnlyFirstPartyMainFrames) {
  EXPECT_TRUE(policy.grants_media_capture("https://tallowby.com", true));
  EXPECT_TRUE(policy.grants_media_capture("https://app.example.test/call", true));
  EXPECT_FALSE(policy.grants_media_capture("https://tallowby.com", false));
  EXPECT_FALSE(policy.grants_media_capture("https://checkout.stripe.com", true));
  EXPECT_FALSE(policy.grants_media_capture("wss://tallowby.com", true));
  EXPECT_FALSE(policy.grants_media_capture("http://tallowby.com", true));
  EXPECT_FALSE(policy.grants_media_capture("https://tallowby.com.evil.net", true));
  // An address that smuggles another authority is judged on what it parses to.
  EXPECT_FALSE(policy.grants_media_capture("https://evil.net/.tallowby.com", true));
}

TEST(InWindowHostSuffixes, OriginThenFirstPartyThenInWindow) {
  const UrlPolicy twice{{"tallowby.com"}};
  EXPECT_EQ(twice.in_window_host_suffixes(),
            (std::vector<std::string>{"tallowby.com", "tallowby.com", "tallowby.dev", "stripe.com",
                                      "accounts.google.com", "facebook.com", "livekit.cloud"}));
  EXPECT_EQ(UrlPolicy{}.in_window_host_suffixes().size(), 6u);
}

}  // namespace
}  // namespace tallowby::urls
