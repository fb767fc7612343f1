#include "desktop/platform/gtk/cookie_rule.h"

#include <gtest/gtest.h>

namespace tallowby::desktop::platform::gtk {
namespace {

TEST(CookieDomain, LeadingDotCoversTheDomainAndItsSubdomains) {
  EXPECT_TRUE(cookie_domain_matches(".tallowby.com", "tallowby.com"));
  EXPECT_TRUE(cookie_domain_matches(".tallowby.com", "app.tallowby.com"));
  EXPECT_TRUE(cookie_domain_matches("..tallowby.com", "app.tallowby.com"));
}

TEST(CookieDomain, HostOnlyDomainCoversItsSubdomainsButNotSiblings) {
  EXPECT_TRUE(cookie_domain_matches("tallowby.com", "a.tallowby.com"));
  EXPECT_TRUE(cookie_domain_matches("a.tallowby.com", "a.tallowby.com"));
  EXPECT_FALSE(cookie_domain_matches("a.tallowby.com", "b.tallowby.com"));
  EXPECT_FALSE(cookie_domain_matches("a.tallowby.com", "tallowby.com"));
}

TEST(CookieDomain, SuffixWithoutDotBoundaryDoesNotMatch) {
  EXPECT_FALSE(cookie_domain_matches("tallowby.com", "eviltallowby.com"));
  EXPECT_FALSE(cookie_domain_matches(".tallowby.com", "eviltallowby.com"));
}

TEST(CookieDomain, EmptyOrDotsOnlyDomainMatchesNothing) {
  EXPECT_FALSE(cookie_domain_matches("", "tallowby.com"));
  EXPECT_FALSE(cookie_domain_matches("...", "tallowby.com"));
  EXPECT_FALSE(cookie_domain_matches("...", "tallowby.com."));
  EXPECT_FALSE(cookie_domain_matches("tallowby.com", ""));
}

TEST(FirstMatchingCookie, TakesTheFirstMatchInStoreOrder) {
  const std::vector<StoredCookie> cookies = {
      {"other", ".tallowby.com", "x"},
      {"session", "b.tallowby.com", "sibling"},
      {"session", ".tallowby.com", "first"},
      {"session", "a.tallowby.com", "second"},
  };
  EXPECT_EQ(first_matching_cookie(cookies, "session", "a.tallowby.com"), "first");
  EXPECT_EQ(first_matching_cookie(cookies, "other", "tallowby.com"), "x");
}

TEST(FirstMatchingCookie, NameMustMatchExactly) {
  const std::vector<StoredCookie> cookies = {{"Session", ".tallowby.com", "a"}, {"session2", ".tallowby.com", "b"}};
  EXPECT_EQ(first_matching_cookie(cookies, "session", "tallowby.com"), std::nullopt);
}

TEST(FirstMatchingCookie, NoneForAnotherHost) {
  const std::vector<StoredCookie> cookies = {{"session", ".tallowby.dev", "a"}};
  EXPECT_EQ(first_matching_cookie(cookies, "session", "tallowby.com"), std::nullopt);
}

}  // namespace
}  // namespace tallowby::desktop::platform::gtk
