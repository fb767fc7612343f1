#include "core/updates/manifest.h"

#include <gtest/gtest.h>

namespace tallowby::updates {
namespace {

const std::string platform = "linux-x86_64";

std::string feed(const std::string& top_fields, const std::string& entry_fields) {
  return "{" + top_fields + R"(, "platforms": {"darwin-aarch64": {"url": 1}, "linux-x86_64": {)" + entry_fields + "}}}";
}
const std::string top = R"("version": "1.4.0", "notes": "Faster start.", "pub_date": "2026-01-05T10:00:00Z")";
const std::string entry = R"("url": "https://releases.example/t.tar.gz", "signature": "c2lnbmF0dXJl")";

TEST(Manifest, AWholeFeedGivesThePlatformsRelease) {
  const auto release = read_manifest(feed(top, entry), platform);
  ASSERT_TRUE(release.ok()) << release.error();
  EXPECT_EQ(release.value(), (Release{"1.4.0", "Faster start.", "2026-01-05T10:00:00Z",
                                      "https://releases.example/t.tar.gz", "c2lnbmF0dXJl"}));
  // Notes and date may be missing or null; unknown fields are left alone.
  const auto bare = read_manifest(feed(R"("version": "1.4.0-rc.1", "notes": null, "extra": [1])", entry), platform);
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(bare->version, "1.4.0-rc.1");
  EXPECT_EQ(bare->notes, "");
  EXPECT_EQ(bare->pub_date, "");
}

TEST(Manifest, FaultsNameTheField) {
  struct Case {
    std::string body;
    std::string error;
  };
  const std::string p = "Unexpected update feed: ";
  const Case cases[] = {
      {"[]", p + "the document is an array, expected an object"},
      {feed(R"("notes": "x")", entry), p + "field `version` is missing"},
      {feed(R"("version": 140)", entry), p + "field `version` is a number, expected a string"},
      {feed(R"("version": "")", entry), p + "field `version` is empty"},
      {feed(R"("version": "1.4")", entry),
       p + "field `version`: \"1.4\" is not a semantic version (MAJOR.MINOR.PATCH)"},
      {feed(R"("version": "1.4.0", "notes": 3)", entry), p + "field `notes` is a number, expected a string or null"},
      {feed(R"("version": "1.4.0", "pub_date": {})", entry),
       p + "field `pub_date` is an object, expected a string or null"},
      {feed(R"("version": "1.4.0", "version": "9.9.9")", entry), p + "field `version` occurs more than once"},
      {R"({"version": "1.4.0"})", p + "field `platforms` is missing"},
      {R"({"version": "1.4.0", "platforms": []})", p + "field `platforms` is an array, expected an object"},
      {R"({"version": "1.4.0", "platforms": {"linux-aarch64": {}}})", p + "no release for linux-x86_64"},
      {R"({"version": "1.4.0", "platforms": {"linux-x86_64": "x"}})",
       p + "field `platforms.linux-x86_64` is a string, expected an object"},
      {feed(top, R"("signature": "c2ln")"), p + "field `platforms.linux-x86_64.url` is missing"},
      {feed(top, R"("url": null, "signature": "c2ln")"),
       p + "field `platforms.linux-x86_64.url` is null, expected a string"},
      {feed(top, R"("url": "https://a/b")"), p + "field `platforms.linux-x86_64.signature` is missing"},
      {feed(top, R"("url": "https://a/b", "signature": "")"), p + "field `platforms.linux-x86_64.signature` is empty"},
      {feed(top, R"("url": "https://a/b", "signature": ["x"])"),
       p + "field `platforms.linux-x86_64.signature` is an array, expected a string"},
      {feed(top, R"("url": "https://a/b", "url": "https://c/d", "signature": "c2ln")"),
       p + "field `platforms.linux-x86_64.url` occurs more than once"},
  };
  for (const auto& c : cases) {
    const auto release = read_manifest(c.body, platform);
    ASSERT_FALSE(release.ok()) << c.body;
    EXPECT_EQ(release.error(), c.error) << c.body;
  }
}

TEST(Manifest, ABodyThatIsNoJsonGivesTheReadersDescription) {
  for (const char* body : {"", "{\"version\": ", "<html>Not found</html>"}) {
    const auto release = read_manifest(body, platform);
    ASSERT_FALSE(release.ok()) << body;
    EXPECT_TRUE(release.error().starts_with("Unexpected update feed: not JSON (parse error at line 1"))
        << release.error();
  }
}

TEST(Manifest, ThePlatformKeyFollowsTheMachine) {
  EXPECT_EQ(platform_key("x86_64"), "linux-x86_64");
  EXPECT_EQ(platform_key("aarch64"), "linux-aarch64");
  const auto arm = read_manifest(
      R"({"version": "2.0.0", "platforms": {"linux-aarch64": {"url": "https://a/arm", "signature": "s"}}})",
      platform_key("aarch64"));
  ASSERT_TRUE(arm.ok()) << arm.error();
  EXPECT_EQ(arm->url, "https://a/arm");
}

}  // namespace
}  // namespace tallowby::updates
