#include "core/plan/plan.h"

#include <gtest/gtest.h>

namespace tallowby::plan {
namespace {

const urls::UrlPolicy policy{{"tallowby.com"}, ""};

TEST(DescribeLocation, LabelAndHost) {
  struct Case {
    const char* url;
    const char* title;
    const char* label;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"about:blank", "", "Tallowby", std::nullopt},
      {"about:blank", "   ", "Tallowby", std::nullopt},
      {"about:blank", "  Hello  ", "Hello", std::nullopt},
      {"tallowby://localhost/offline.html", "", "Tallowby", std::nullopt},
      {"file:///home/a/page.html", "", "Tallowby", std::nullopt},
      {"https://tallowby.com/events/42?tab=crew#top", "", "/events/42?tab=crew", std::nullopt},
      {"https://tallowby.com/events/42?", "", "/events/42?", std::nullopt},
      {"https://tallowby.com/dashboard", "\t Dashboard\u00a0\n", "Dashboard", std::nullopt},
      {"https://checkout.stripe.com/pay/cs_1", "", "/pay/cs_1", "checkout.stripe.com"},
      {"https://checkout.stripe.com/pay/cs_1", "Pay", "Pay", "checkout.stripe.com"},
      {"data:text/html,hello", "", "text/html,hello", std::nullopt},
      {"mailto:a@b.c", "", "a@b.c", std::nullopt},
      {"not a url", "", "", std::nullopt},
      {"not a url", "Kept", "Kept", std::nullopt},
      // Trimming is of Unicode white space only and leaves inner spaces and other scripts alone.
      {"https://tallowby.com/x", "\u3000Séance  du soir\u2029", "Séance  du soir", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto [label, host] = describe_location(c.url, c.title, policy);
    EXPECT_EQ(label, c.label) << c.url << " / " << c.title;
    EXPECT_EQ(host, c.host) << c.url;
  }
}

TEST(HeaderState, CopiesTheSnapshotAndSerializesInKeyOrder) {
  const PageSnapshot snapshot{"https://checkout.stripe.com/pay", "Pay \"now\"", true, true, false};
  const HeaderState state = header_state(snapshot, policy);
  EXPECT_EQ(state, (HeaderState{"Pay \"now\"", "checkout.stripe.com", snapshot.url, true, true, false}));
  EXPECT_EQ(to_json(state),
            R"({"title":"Pay \"now\"","host":"checkout.stripe.com","url":"https://checkout.stripe.com/pay",)"
            R"("loading":true,"canGoBack":true,"canGoForward":false})");
  EXPECT_EQ(to_json(header_state({"about:blank", "", false, false, true}, policy)),
            R"({"title":"Tallowby","host":null,"url":"about:blank","loading":false,"canGoBack":false,"canGoForward":true})");
}

// A blank document in a window a page opened shows what that page writes: never the service's
// own look without a host. A pop-up's title carries the same host.
TEST(HeaderState, ABlankDocumentAPageOpenedShowsWhoOpenedIt) {
  struct Case {
    const char* url;
    std::optional<std::string> opener;
    std::optional<std::string> host;
    const char* popup_title;
  };
  const Case cases[] = {
      {"about:blank", std::nullopt, std::nullopt, "Tallowby"},  // a window the user opened
      {"about:blank", "https://ads.example.org/frame", "ads.example.org", "ads.example.org"},
      {"about:blank", "https://ads.example.org:8443/frame", "ads.example.org", "ads.example.org"},
      // Before its first document the view has no address: it is not labelled yet.
      {"", "https://ads.example.org/frame", std::nullopt, "Tallowby"},
      {"about:blank", "https://tallowby.com/events/1", "about:blank", "about:blank"},
      {"about:blank", "http://tallowby.com/events/1", "tallowby.com", "tallowby.com"},
      {"about:blank", "", "about:blank", "about:blank"},
      {"about:blank", "data:text/html,x", "about:blank", "about:blank"},
      {"https://tallowby.com/dashboard", "https://ads.example.org/", std::nullopt, "Tallowby"},
      {"https://checkout.stripe.com/pay", "https://tallowby.com/", "checkout.stripe.com", "checkout.stripe.com"},
  };
  for (const auto& c : cases) {
    const HeaderState state = header_state({c.url, "Tallowby", false, false, false}, policy, c.opener);
    EXPECT_EQ(state.host, c.host) << c.url << " opened by " << c.opener.value_or("the user");
    if (c.opener) {
      EXPECT_EQ(popup_title(c.url, *c.opener, policy), c.popup_title) << c.url << " by " << *c.opener;
    }
  }
}

TEST(WindowOpenPlan, FirstRuleThatAppliesDecides) {
  struct Case {
    const char* url;
    bool sized;
    WindowOpenPlan plan;
  };
  const Case cases[] = {
      {"", false, WindowOpenPlan::NewTab},
      {"", true, WindowOpenPlan::Popup},
      {"about:blank", true, WindowOpenPlan::Popup},
      {"https://tallowby.com/e/1", true, WindowOpenPlan::Popup},
      {"https://tallowby.com/e/1", false, WindowOpenPlan::NewTab},
      {"https://accounts.google.com/signin", true, WindowOpenPlan::Popup},
      {"https://example.org/", false, WindowOpenPlan::OpenOutside},
      {"https://example.org/", true, WindowOpenPlan::OpenOutside},
      {"mailto:a@b.c", false, WindowOpenPlan::OpenOutside},
      {"file:///etc/passwd", false, WindowOpenPlan::Deny},
      {"javascript:alert(1)", true, WindowOpenPlan::Deny},
      {"not a url", false, WindowOpenPlan::Deny},
  };
  for (const auto& c : cases) EXPECT_EQ(window_open_plan(c.url, c.sized, policy), c.plan) << c.url << c.sized;
}

TEST(RestoredStartUrl, OnlyFirstPartyPagesOfTheStartHost) {
  const std::string start = "https://tallowby.com/dashboard";
  struct Case {
    std::optional<std::string> saved;
    std::string expected;
  };
  const Case cases[] = {
      {"https://tallowby.com/events/42?tab=crew#x", "https://tallowby.com/events/42?tab=crew#x"},
      {"https://tallowby.dev/events/42", start},
      {"https://tallowby.com/", start},
      {"https://tallowby.com", start},
      {"https://live.tallowby.com/x", start},
      {"https://example.org/x", start},
      {"garbage", start},
      {std::nullopt, start},
  };
  for (const auto& c : cases) EXPECT_EQ(restored_start_url(c.saved, start, policy), c.expected) << c.saved.value_or("(none)");
  // The start URL comes back in its standard form.
  EXPECT_EQ(restored_start_url(std::nullopt, "HTTPS://Tallowby.COM:443/dashboard", policy), start);
}

}  // namespace
}  // namespace tallowby::plan
