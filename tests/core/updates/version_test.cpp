#include "core/updates/version.h"

#include <gtest/gtest.h>

namespace tallowby::updates {
namespace {

std::strong_ordering order(const char* a, const char* b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  EXPECT_TRUE(x.ok()) << a;
  EXPECT_TRUE(y.ok()) << b;
  return compare_versions(*x, *y);
}

TEST(Version, TheSemanticVersioningExampleOrdersAscending) {
  // The precedence example of Semantic Versioning 2.0.0, item 11, plus numbers of unequal width.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "1.9.0",         "1.10.0",
                             "2.0.0",       "10.0.0",        "18446744073709551616.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_EQ(order(ascending[i], ascending[i + 1]), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(order(ascending[i + 1], ascending[i]), std::strong_ordering::greater) << ascending[i + 1];
  }
}

TEST(Version, BuildMetadataIsNoPartOfTheOrder) {
  EXPECT_EQ(order("1.4.0+build.7", "1.4.0"), std::strong_ordering::equal);
  EXPECT_EQ(order("1.4.0-rc.1+a", "1.4.0-rc.1+b"), std::strong_ordering::equal);
  EXPECT_EQ(order("0.3.5", "0.3.5"), std::strong_ordering::equal);
  // A numeric identifier ranks below an alphanumeric one, whatever its digits.
  EXPECT_EQ(order("1.0.0-999", "1.0.0-a"), std::strong_ordering::less);
  EXPECT_EQ(order("1.0.0-A", "1.0.0-a"), std::strong_ordering::less);
}

TEST(Version, PartsAreKept) {
  const auto version = parse_version("1.20.3-rc.1-x+exp.sha.5114f85");
  ASSERT_TRUE(version.ok());
  EXPECT_EQ(version->major, "1");
  EXPECT_EQ(version->minor, "20");
  EXPECT_EQ(version->patch, "3");
  EXPECT_EQ(version->prerelease, (std::vector<std::string>{"rc", "1-x"}));
  EXPECT_EQ(version->build, "exp.sha.5114f85");
}

TEST(Version, TextsThatAreNoVersionAreRefused) {
  for (const char* text :
       {"",       "1",        "1.2",        "1.2.3.4",  "v1.2.3",     "01.2.3",    "1.02.3", "1.2.03",
        "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",   "1.2.3+a..b", "1.2.3-a_b", "1.2.3 ", " 1.2.3",
        "1.2.x",  "-1.2.3",   "1.2.3+a+b",  "../1.2.3", "1.2.3/..",   "１.2.3"}) {
    const auto version = parse_version(text);
    ASSERT_FALSE(version.ok()) << text;
    EXPECT_EQ(version.error(), "\"" + std::string(text) + "\" is not a semantic version (MAJOR.MINOR.PATCH)");
  }
  const std::string long_text(100, '9');
  EXPECT_EQ(parse_version(long_text).error(),
            "\"" + long_text.substr(0, 40) + "…\" is not a semantic version (MAJOR.MINOR.PATCH)");
  // Leading zeros are allowed inside alphanumeric identifiers and in build metadata.
  EXPECT_TRUE(parse_version("1.2.3-0a").ok());
  EXPECT_TRUE(parse_version("1.2.3+001").ok());
  EXPECT_TRUE(parse_version("0.0.0").ok());
}

}  // namespace
}  // namespace tallowby::updates
