// Domain to ASCII against the WPT toascii.json suite, Punycode against RFC 3492, and the UTS #46
// rules that the suite does not reach.
#include "core/url/idna.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/url/idna_table.h"
#include "core/url/url.h"

namespace tallowby::url {
namespace {

struct ToAsciiCase {
  std::string input;
  std::optional<std::string> output;  // nothing: the URL parser must fail
};

// Strings in the file are comments; objects are cases.
std::optional<std::vector<ToAsciiCase>> load_toascii_cases() {
  std::ifstream file(std::string(TALLOWBY_SHARED_DIR) + "/wpt/toascii.json");
  if (!file) return std::nullopt;
  const auto json = nlohmann::json::parse(file);
  std::vector<ToAsciiCase> cases;
  for (const auto& entry : json) {
    if (!entry.is_object()) continue;
    ToAsciiCase c{entry.at("input").get<std::string>(), std::nullopt};
    if (!entry.at("output").is_null()) c.output = entry.at("output").get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

// The WPT form: new URL("https://" + input + "/x") has host == output, or throws for null.
TEST(ToAsciiWpt, HttpsUrlHost) {
  const auto cases = load_toascii_cases();
  if (!cases) GTEST_SKIP() << "no " << TALLOWBY_SHARED_DIR << "/wpt/toascii.json";
  ASSERT_FALSE(cases->empty());
  int passed = 0;
  for (const auto& c : *cases) {
    SCOPED_TRACE("input: " + c.input);
    const auto url = parse("https://" + c.input + "/x");
    const std::optional<std::string> host =
        url ? std::optional<std::string>(url->host_and_port()) : std::nullopt;
    EXPECT_EQ(host, c.output);
    if (host == c.output) ++passed;
  }
  std::cout << "toascii.json: " << passed << "/" << cases->size() << " passed\n";
}

// Where the suite expects a host, domain to ASCII itself must produce it. (Some null outputs come
// from the host parser's forbidden domain code points, so failures are only checked above.)
TEST(ToAsciiWpt, DomainToAsciiOfValidHosts) {
  const auto cases = load_toascii_cases();
  if (!cases) GTEST_SKIP() << "no " << TALLOWBY_SHARED_DIR << "/wpt/toascii.json";
  for (const auto& c : *cases) {
    if (!c.output) continue;
    SCOPED_TRACE("input: " + c.input);
    EXPECT_EQ(domain_to_ascii(c.input, false), c.output);
  }
}

// The committed table says for every code point what the Unicode data says (a stale table or a
// generator fault shows here). Deviations keep their mapping; the engine ignores it.
TEST(IdnaTable, MatchesUnicodeMappingData) {
  std::ifstream file(std::string(TALLOWBY_SHARED_DIR) + "/unicode/idna-mapping.json");
  if (!file) GTEST_SKIP() << "no " << TALLOWBY_SHARED_DIR << "/unicode/idna-mapping.json";
  const auto rows = nlohmann::json::parse(file);
  const auto& ranges = idna_table::kRanges;
  auto lookup = [&](char32_t c) -> const idna_table::Range& {
    return *(std::upper_bound(std::begin(ranges), std::end(ranges), c,
                              [](char32_t v, const idna_table::Range& r) { return v < r.first; }) -
             1);
  };
  char32_t expected_first = 0;
  for (const auto& row : rows) {
    const auto first =
        static_cast<char32_t>(row[0].is_array() ? row[0][0].get<int>() : row[0].get<int>());
    const auto last =
        static_cast<char32_t>(row[0].is_array() ? row[0][1].get<int>() : row[0].get<int>());
    ASSERT_EQ(first, expected_first);
    expected_first = last + 1;
    const int status = row[1].get<int>();
    std::u32string mapping;
    if (row.size() > 2) {
      const std::string utf8 = row[2].get<std::string>();
      for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k)
          c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        mapping.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
      }
    }
    for (char32_t c = first; c <= last; ++c) {
      const idna_table::Range& range = lookup(c);
      ASSERT_EQ(range.status, status) << "U+" << std::hex << static_cast<std::uint32_t>(c);
      const std::u32string_view got(&idna_table::kMappingPool[range.offset], range.length);
      ASSERT_EQ(got, mapping) << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  EXPECT_EQ(expected_first, char32_t{0x110000});
}

struct DomainCase {
  const char* input;
  bool be_strict;
  std::optional<std::string> output;

  friend void PrintTo(const DomainCase& c, std::ostream* os) {
    *os << '"' << c.input << '"' << (c.be_strict ? " strict" : "");
  }
};

// Inputs are UTF-8; malformed ones spell their bytes with \x escapes.
const DomainCase kDomainCases[] = {
    {"", false, std::nullopt},
    {".", false, "."},
    {"\u00AD", false, std::nullopt},  // only an ignored code point: empty result
    {"EXAMPLE.Com", false, "example.com"},
    {"a_b=c", false, "a_b=c"},  // UseSTD3ASCIIRules is off unless strict
    // Mapping: compatibility forms, the ideographic full stop, a mapping to several letters.
    {"\uFF21\uFF22\u3002com", false, "ab.com"},
    {"\u2121.com", false, "tel.com"},
    {"\u03C2", false, "xn--3xa"},  // final sigma is a deviation, kept
    // A fullwidth "xn--" becomes a Punycode label after mapping.
    {"\uFF58\uFF4E--zca", false, "xn--zca"},
    {"XN--ZCA.com", false, "xn--zca.com"},
    // Malformed UTF-8 decodes to U+FFFD, which is disallowed.
    {"a\xFF", false, std::nullopt},
    {"\xC0\xAF", false, std::nullopt},
    {"\xED\xA0\x80", false, std::nullopt},
    // An ASCII domain is only lower-cased, Punycode labels included; the host parser judges it.
    {"xn--a", false, "xn--a"},
    {"XN--A.xn--", false, "xn--a.xn--"},
    // Once the domain holds non-ASCII, Punycode labels are decoded and checked: invalid Punycode,
    // and decoded labels that break the validity criteria.
    {"xn--a.\u00FC", false, std::nullopt},  // invalid Punycode is an error: IgnoreInvalidPunycode=false
    {"xn--.\u00FC", false, std::nullopt},          // decodes to nothing
    {"xn--abc-.\u00FC", false, std::nullopt},      // decodes to ASCII only
    {"xn--a-ccb.\u00FC", false, std::nullopt},     // "a" U+0308: not NFC
    {"xn--7ba.\u00FC", false, std::nullopt},       // U+00C4: mapped, not valid
    {"xn--a-bcb.\u00FC", false, std::nullopt},     // U+0308 "a": leading combining mark
    {"xn--xn---ooa.\u00FC", false, std::nullopt},  // decodes to "xn--" U+00E4
    {"xn--ib9b.\u00FC", false, std::nullopt},      // decodes to a surrogate
    {"xn--en32g.\u00FC", false, std::nullopt},     // decodes past U+10FFFF
    {"xn--dn32g.\u00FC", false, std::nullopt},     // U+10FFFF: disallowed
    {"xn--mgba3gch31f060k.\u00FC", false, "xn--mgba3gch31f060k.xn--tda"},
    {"xn--a", true, std::nullopt},  // strict processing always decodes
    // CheckJoiners (RFC 5892 Appendix A).
    {"a\u200Cb", false, std::nullopt},
    {"xn--ab-j1t.\u00FC", false, std::nullopt},
    {"\u0915\u094D\u200C\u0937", false, "xn--11b2ezcs70k"},  // after a virama
    {"\u0915\u200D", false, std::nullopt},                   // ZWJ without a virama
    // CheckBidi (RFC 5893 section 2) once any label is right-to-left.
    {"\u064A.", false, "xn--mhb."},
    {"1.\u064A", false, std::nullopt},  // every label of a Bidi domain name: "1" breaks rule 1
    {"\u064A.1", false, std::nullopt},  // rule 1 again, for the last label
    {"xn--mhb.1.\u00FC", false, std::nullopt},
    {"\u05D0\u05D1.a", false, "xn--4dbc.a"},
    {"\u05D0a", false, std::nullopt},        // L in an RTL label
    {"a\u05D0", false, std::nullopt},        // R in an LTR label
    {"\u05D01", false, "xn--1-zhc"},         // RTL label may end in EN
    {"\u05D0\u06611", false, std::nullopt},  // EN and AN together
    {"\u05D0-", false, std::nullopt},        // RTL label ending in ES
    {"a-.\u05D0", false, std::nullopt},      // LTR label ending in ES
    // Strict: STD3 rules, CheckHyphens and DNS lengths.
    {"EXAMPLE.com", true, "example.com"},
    {"a.b.", true, "a.b."},
    {"a_b.com", true, std::nullopt},
    {"-x.com", true, std::nullopt},
    {"x-.com", true, std::nullopt},
    {"ab--c.com", true, std::nullopt},
    {"a..b", true, std::nullopt},
    {".", true, std::nullopt},
    {"b\u00FCcher.de", true, "xn--bcher-kva.de"},
};

class DomainToAscii : public testing::TestWithParam<DomainCase> {};

TEST_P(DomainToAscii, Converts) {
  const DomainCase& c = GetParam();
  EXPECT_EQ(domain_to_ascii(c.input, c.be_strict), c.output);
}

INSTANTIATE_TEST_SUITE_P(Cases, DomainToAscii, testing::ValuesIn(kDomainCases));

TEST(DomainToAsciiLength, StrictCountsLabelsAndDomainAfterPunycode) {
  const std::string label63(63, 'a');
  EXPECT_EQ(domain_to_ascii(label63, true), label63);
  EXPECT_EQ(domain_to_ascii(label63 + "a", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii(label63 + "a", false), label63 + "a");
  // 60 code points become a 67-character ACE label.
  const std::string unicode_label = std::string(56, 'a') + "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";
  EXPECT_EQ(domain_to_ascii(unicode_label, false), "xn--" + std::string(56, 'a') + "-t2faaa");
  EXPECT_EQ(domain_to_ascii(unicode_label, true), std::nullopt);

  std::string domain;  // 4 * 63 + 3 dots = 255; one label of 61 gives 253
  for (int i = 0; i < 4; ++i) domain += (i ? "." : "") + std::string(i == 3 ? 61 : 63, 'a');
  ASSERT_EQ(domain.size(), 253u);
  EXPECT_EQ(domain_to_ascii(domain, true), domain);
  EXPECT_EQ(domain_to_ascii(domain + ".", true), domain + ".");
  EXPECT_EQ(domain_to_ascii(domain + "a", true), std::nullopt);
}

// RFC 3492 section 7.1 samples (A), (B), (I), (L) and (S).
struct PunycodeCase {
  std::u32string decoded;
  std::string encoded;
};

const PunycodeCase kPunycodeCases[] = {
    {U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628"
     U"\u064A\u061F",
     "egbpdaj6bu4bxfgehfvwxn"},
    {U"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
    {U"\u043F\u043E\u0447\u0435\u043C\u0443\u0436\u0435\u043E\u043D\u0438\u043D\u0435\u0433"
     U"\u043E\u0432\u043E\u0440\u044F\u0442\u043F\u043E\u0440\u0443\u0441\u0441\u043A\u0438",
     "b1abfaaepdrnnbgefbadotcwatmq2g4l"},
    {U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
    {U"-> $1.00 <-", "-> $1.00 <--"},
    {U"\U0010FFFF", "dn32g"},
    {U"", ""},
};

class Punycode : public testing::TestWithParam<PunycodeCase> {};

TEST_P(Punycode, EncodesAndDecodes) {
  const PunycodeCase& c = GetParam();
  EXPECT_EQ(punycode_encode(c.decoded), c.encoded);
  EXPECT_EQ(punycode_decode(c.encoded), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(Rfc3492, Punycode, testing::ValuesIn(kPunycodeCases));

TEST(PunycodeDecode, AcceptsUpperCaseDigits) {
  // Sample (I) as the RFC prints it, with a mixed-case annotation.
  EXPECT_EQ(punycode_decode("b1abfaaepdrnnbgefbaDotcwatmq2g4l"), kPunycodeCases[2].decoded);
}

TEST(PunycodeDecode, RejectsBadInput) {
  const char* const kBad[] = {
      "a-b",           // ends inside a variable-length integer
      "a-*",           // not a digit
      "-",             // a lone delimiter is not consumed, and is no digit
      "\xC3\xA4-zca",  // non-basic code point before the delimiter
      "99999999999",   // overflow of the variable-length integer
      "k0902716a",     // 2^32 - 1 as a delta: overflow of the code point
      "en32g",         // past U+10FFFF
      "ib9b",          // a surrogate
  };
  for (const char* input : kBad) {
    EXPECT_EQ(punycode_decode(input), std::nullopt) << input;
  }
}

TEST(PunycodeEncode, RejectsOverflowAndNonScalarValues) {
  // delta = (U+10FFFF - 0x80) * (basic + 1) passes 2^32 between 3,000 and 4,000 basic letters.
  std::u32string fits(3000, U'a');
  fits.push_back(U'\U0010FFFF');
  const auto encoded = punycode_encode(fits);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(punycode_decode(*encoded), fits);

  std::u32string overflows(4000, U'a');
  overflows.push_back(U'\U0010FFFF');
  EXPECT_EQ(punycode_encode(overflows), std::nullopt);

  EXPECT_EQ(punycode_encode(std::u32string(1, char32_t{0xD800})), std::nullopt);
  EXPECT_EQ(punycode_encode(std::u32string(1, char32_t{0x110000})), std::nullopt);
}

}  // namespace
}  // namespace tallowby::url
