/*
 * Checks how the link router script is assembled and handed to a site. The embedded text is
 * compared with the shipped asset, the script made from a URL policy is searched for its filled-in
 * values, and the site spec must carry that same script beside the user agent.
 */
#include "desktop/tabs/site.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tallowby::desktop::tabs {
namespace {

// Binary mode keeps the bytes unchanged. A file that can't be opened gives an empty string, hence
// the emptiness assertion in the caller.
std::string read_source(const char* relative) {
  std::ifstream in(std::string(TALLOWBY_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LinkRouter, TheShippedScriptIsEmbeddedByteForByte) {
  const std::string source = read_source("desktop/assets/link-router.js");
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(link_router_source(), source);
}

TEST(LinkRouter, TheHostSuffixesAreWrittenAsAJsonArrayAndTheOriginAsAString) {
  // The policy's own host comes first in the array, ahead of the built-in ones.
  const urls::UrlPolicy policy{{"stage.example.org"}, "http://stage.example.org:8080"};
  const std::string script = link_router_script(policy);
  EXPECT_NE(script.find(
                R"(const IN_WINDOW_HOST_SUFFIXES = ["stage.example.org","tallowby.com","tallowby.dev","stripe.com",)"
                R"("accounts.google.com","facebook.com","livekit.cloud"];)"),
            std::string::npos);
  // The placeholder's comment must be gone, not merely followed by the list.
  EXPECT_EQ(script.find("IN_WINDOW_HOST_SUFFIXES*/"), std::string::npos);
  EXPECT_NE(script.find(R"(const SERVICE_ORIGIN = "http://stage.example.org:8080";)"), std::string::npos);
  // Everything else is the shipped text.
  EXPECT_EQ(script.size() - link_router_source().size(),
            std::string(R"(["stage.example.org","tallowby.com","tallowby.dev","stripe.com",)"
                        R"("accounts.google.com","facebook.com","livekit.cloud"])")
                        .size() -
                std::string("/*IN_WINDOW_HOST_SUFFIXES*/[]").size() +
                std::string(R"("http://stage.example.org:8080")").size() - std::string(R"(/*SERVICE_ORIGIN*/"")").size());
}

TEST(LinkRouter, SuffixesThatAreNoTextBecomeAnEmptyArray) {
  // The byte 0xff never occurs in UTF-8, so the list can't be written as JSON, and the built-in
  // suffixes go with it.
  const urls::UrlPolicy policy{{"bad\xff"}, ""};
  EXPECT_NE(link_router_script(policy).find("const IN_WINDOW_HOST_SUFFIXES = [];"), std::string::npos);
}

TEST(SiteSpec, UserAgentAndRouter) {
  const auto config = config::ShellConfig::from_env(
      {}, {},
      {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15"});
  const auto site = site_spec(config);
  // The engine's Version/17.4 is reported as 17.0; the rest is unchanged.
  EXPECT_EQ(site.user_agent,
            "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15");
  EXPECT_EQ(site.link_router_script, link_router_script(config.policy));
}

}  // namespace
}  // namespace tallowby::desktop::tabs
