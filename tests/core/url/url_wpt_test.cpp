// The web-platform-tests URL suites, run against the parser and the API getters:
// urltestdata.json (every getter of every case), percent-encoding.json (the UTF-8
// expectations, in a query and in a fragment) and toascii.json (through the host parser).

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/url/encoding.h"
#include "core/url/url.h"

namespace tallowby::url {
namespace {

using nlohmann::json;

std::string wpt_path(const char* name) { return std::string(TALLOWBY_SHARED_DIR) + "/wpt/" + name; }

struct Suite {
  bool present = false;
  std::vector<std::size_t> indices;  // positions of the case objects in the array
  json entries;
};

Suite load_suite(const char* name) {
  Suite suite;
  std::ifstream file(wpt_path(name), std::ios::binary);
  if (!file) return suite;
  std::stringstream text;
  text << file.rdbuf();
  suite.entries = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!suite.entries.is_array()) return suite;
  suite.present = true;
  for (std::size_t i = 0; i < suite.entries.size(); ++i) {
    if (suite.entries[i].is_object()) suite.indices.push_back(i);
  }
  return suite;
}

const Suite& url_test_data() {
  static const Suite suite = load_suite("urltestdata.json");
  return suite;
}

const Suite& percent_encoding_data() {
  static const Suite suite = load_suite("percent-encoding.json");
  return suite;
}

std::string case_name(const ::testing::TestParamInfo<std::size_t>& info) {
  return "entry_" + std::to_string(info.param);
}

// The URL constructor: a base that fails to parse makes the whole construction fail.
std::optional<Url> construct(const std::string& input, const json& base) {
  if (base.is_null()) return parse(input);
  return parse(input, base.get<std::string>());
}

TEST(UrlTestDataFile, IsPresent) {
  if (!url_test_data().present) {
    GTEST_SKIP() << "WPT data missing or unreadable: " << wpt_path("urltestdata.json");
  }
  EXPECT_GT(url_test_data().indices.size(), 800u);
}

class UrlTestData : public ::testing::TestWithParam<std::size_t> {};

TEST_P(UrlTestData, GettersMatch) {
  const json& expected = url_test_data().entries[GetParam()];
  const std::string input = expected.at("input").get<std::string>();
  const json& base = expected.at("base");
  SCOPED_TRACE("input <" + input + "> base <" + (base.is_null() ? std::string("null") : base.get<std::string>()) +
               ">");

  const auto url = construct(input, base);
  if (expected.value("failure", false)) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value()) << "failed to parse";
  EXPECT_EQ(url->href(), expected.at("href").get<std::string>()) << "href";
  EXPECT_EQ(url->protocol(), expected.at("protocol").get<std::string>()) << "protocol";
  EXPECT_EQ(url->username, expected.at("username").get<std::string>()) << "username";
  EXPECT_EQ(url->password, expected.at("password").get<std::string>()) << "password";
  EXPECT_EQ(url->host_and_port(), expected.at("host").get<std::string>()) << "host";
  EXPECT_EQ(url->hostname(), expected.at("hostname").get<std::string>()) << "hostname";
  EXPECT_EQ(url->port_text(), expected.at("port").get<std::string>()) << "port";
  EXPECT_EQ(url->pathname(), expected.at("pathname").get<std::string>()) << "pathname";
  EXPECT_EQ(url->search(), expected.at("search").get<std::string>()) << "search";
  EXPECT_EQ(url->hash(), expected.at("hash").get<std::string>()) << "hash";
  if (expected.contains("origin")) {
    EXPECT_EQ(url->origin(), expected.at("origin").get<std::string>()) << "origin";
  }
  if (expected.contains("searchParams")) {
    EXPECT_EQ(form_urlencode(form_urldecode(url->query.value_or(""))),
              expected.at("searchParams").get<std::string>())
        << "searchParams";
  }

  // Serializing and parsing again gives the same URL record.
  const auto reparsed = parse(url->href());
  ASSERT_TRUE(reparsed.has_value()) << "href does not parse again: " << url->href();
  EXPECT_EQ(*reparsed, *url) << "href round trip: " << url->href() << " -> " << reparsed->href();
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, ::testing::ValuesIn(url_test_data().indices), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlTestData);

TEST(PercentEncodingFile, IsPresent) {
  if (!percent_encoding_data().present) {
    GTEST_SKIP() << "WPT data missing or unreadable: " << wpt_path("percent-encoding.json");
  }
  EXPECT_GT(percent_encoding_data().indices.size(), 0u);
}

class PercentEncodingData : public ::testing::TestWithParam<std::size_t> {};

// Only the "utf-8" expectation applies: the other encodings come from a document's charset,
// and this engine always encodes queries as UTF-8. Fragments are UTF-8 in every case.
TEST_P(PercentEncodingData, Utf8QueryAndFragment) {
  const json& expected = percent_encoding_data().entries[GetParam()];
  const std::string input = expected.at("input").get<std::string>();
  SCOPED_TRACE("input <" + input + ">");
  ASSERT_TRUE(expected.at("output").contains("utf-8"));
  const std::string encoded = expected.at("output").at("utf-8").get<std::string>();

  const auto url = parse("https://doesnotmatter.invalid/?" + input + "#" + input);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->search(), "?" + encoded);
  EXPECT_EQ(url->hash(), "#" + encoded);
}

INSTANTIATE_TEST_SUITE_P(Wpt, PercentEncodingData, ::testing::ValuesIn(percent_encoding_data().indices),
                         case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PercentEncodingData);

const Suite& to_ascii_data() {
  static const Suite suite = load_suite("toascii.json");
  return suite;
}

class ToAsciiData : public ::testing::TestWithParam<std::size_t> {};

// The host parser end to end: percent-decoding, domain to ASCII, the forbidden domain code
// points and the IPv4 rule, as the WPT runs toascii.json through the URL constructor.
TEST_P(ToAsciiData, HostOfAnHttpsUrl) {
  const json& expected = to_ascii_data().entries[GetParam()];
  const std::string input = expected.at("input").get<std::string>();
  SCOPED_TRACE("host <" + input + ">");
  const auto url = parse("https://" + input + "/x");
  if (expected.at("output").is_null()) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  const std::string host = expected.at("output").get<std::string>();
  ASSERT_TRUE(url.has_value()) << "failed to parse";
  EXPECT_EQ(url->host_and_port(), host);
  EXPECT_EQ(url->hostname(), host);
  EXPECT_EQ(url->pathname(), "/x");
  EXPECT_EQ(url->href(), "https://" + host + "/x");
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiData, ::testing::ValuesIn(to_ascii_data().indices), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ToAsciiData);

// Cases the WPT data cannot express: its inputs are Unicode strings, while this parser takes
// bytes, which may be invalid UTF-8 or hold NUL.
struct ByteCase {
  std::string_view input;
  std::optional<std::string_view> href;  // nothing: parsing fails
};

TEST(ByteInput, InvalidUtf8IsDecodedToReplacementCharacters) {
  using namespace std::string_view_literals;
  const ByteCase cases[] = {
      {"http://example.com/\xFF", "http://example.com/%EF%BF%BD"},
      {"http://example.com/a\xC3(", "http://example.com/a%EF%BF%BD("},
      {"http://example.com/?\xE2\x82", "http://example.com/?%EF%BF%BD"},
      {"http://example.com/#\xED\xA0\x80", "http://example.com/#%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://u\xFF:p\xFE@example.com/", "http://u%EF%BF%BD:p%EF%BF%BD@example.com/"},
      {"sc://\xFF/", "sc://%EF%BF%BD/"},
      {"sc:\xC0x", "sc:%EF%BF%BDx"},
      {"http://ex\xFF" "ample.com/", std::nullopt},
      {"http://%FF.com/", std::nullopt},
      {"http://\xC3\xA9.com/", "http://xn--9ca.com/"},
      {"http://a/\0b"sv, "http://a/%00b"},
      {"\0http://a/\0"sv, "http://a/"},
      {"http://a\0b/"sv, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto url = parse(c.input);
    ASSERT_EQ(url.has_value(), c.href.has_value());
    if (url) {
      EXPECT_EQ(url->href(), *c.href);
    }
  }
}

TEST(DefaultPort, SpecialSchemesOnly) {
  const std::pair<std::string_view, std::optional<std::uint16_t>> cases[] = {
      {"http", 80}, {"https", 443}, {"ws", 80},          {"wss", 443},          {"ftp", 21},
      {"file", {}}, {"HTTP", {}},   {"gopher", {}},      {"", {}},              {"https ", {}},
  };
  for (const auto& [scheme, port] : cases) EXPECT_EQ(default_port(scheme), port) << scheme;
}

TEST(Parse, RecordFieldsOfAServiceUrl) {
  const auto url = parse("HTTPS://User:Pa%20ss@Tallowby.COM:8443/a/./b/../c?x=1&y=%2#frag");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "Pa%20ss");
  EXPECT_EQ(url->host, "tallowby.com");
  EXPECT_EQ(url->host_type, HostType::Domain);
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/c");
  EXPECT_EQ(url->query, "x=1&y=%2");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_EQ(url->href(true), "https://User:Pa%20ss@tallowby.com:8443/a/c?x=1&y=%2");

  const auto base = parse("https://tallowby.com/events/1?x#y");
  ASSERT_TRUE(base.has_value());
  const auto empty_query = parse("?", &*base);
  ASSERT_TRUE(empty_query.has_value());
  EXPECT_EQ(empty_query->query, "");
  EXPECT_EQ(empty_query->search(), "");
  EXPECT_FALSE(empty_query->fragment.has_value());
  EXPECT_EQ(empty_query->href(), "https://tallowby.com/events/1?");
  EXPECT_EQ(parse("https://tallowby.com:443/")->port, std::nullopt);
  EXPECT_EQ(parse("http://[0:0::1]/")->host_type, HostType::IPv6);
  EXPECT_EQ(parse("http://0x7f.1/")->host, "127.0.0.1");
  EXPECT_EQ(parse("http://0x7f.1/")->host_type, HostType::IPv4);
}

}  // namespace
}  // namespace tallowby::url
