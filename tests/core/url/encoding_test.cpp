#include "core/url/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowby::url {
namespace {

// The printable ASCII members of each percent-encode set, as the URL Standard lists them.
// Every set also holds the C0 controls and every byte above U+007E.
struct SetCase {
  EncodeSet set;
  const char* name;
  std::string_view printable_members;
};

const SetCase kSets[] = {
    {EncodeSet::C0Control, "c0-control", ""},
    {EncodeSet::Fragment, "fragment", " \"<>`"},
    {EncodeSet::Query, "query", " \"#<>"},
    {EncodeSet::SpecialQuery, "special-query", " \"#'<>"},
    {EncodeSet::Path, "path", " \"#<>?^`{}"},
    {EncodeSet::Userinfo, "userinfo", " \"#/:;<=>?@[\\]^`{|}"},
    {EncodeSet::Component, "component", " \"#$%&+,/:;<=>?@[\\]^`{|}"},
    {EncodeSet::Form, "form", " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~"},
};

TEST(PercentEncodeSets, MembershipOfEveryByte) {
  for (const auto& c : kSets) {
    SCOPED_TRACE(c.name);
    for (unsigned byte = 0; byte < 256; ++byte) {
      const bool expected = byte < 0x20 || byte > 0x7E ||
                            c.printable_members.find(static_cast<char>(byte)) != std::string_view::npos;
      EXPECT_EQ(in_encode_set(static_cast<unsigned char>(byte), c.set), expected) << "byte " << byte;
    }
  }
}

struct EncodeCase {
  std::string_view input;
  EncodeSet set;
  bool space_as_plus;
  std::string_view expected;
};

TEST(PercentEncode, Cases) {
  const EncodeCase cases[] = {
      {"", EncodeSet::Path, false, ""},
      {"abc", EncodeSet::Form, true, "abc"},
      {"a b", EncodeSet::Path, false, "a%20b"},
      {"a b", EncodeSet::Form, true, "a+b"},
      {"a b", EncodeSet::Form, false, "a%20b"},
      {"a+b", EncodeSet::Form, true, "a%2Bb"},
      {"\xC3\xA9", EncodeSet::C0Control, false, "%C3%A9"},
      {"\xF0\x9F\x92\xA9", EncodeSet::Fragment, false, "%F0%9F%92%A9"},
      {"\x7F", EncodeSet::C0Control, false, "%7F"},
      {std::string_view("\0x", 2), EncodeSet::C0Control, false, "%00x"},
      {"100%", EncodeSet::Userinfo, false, "100%"},
      {"100%", EncodeSet::Component, false, "100%25"},
      // Invalid UTF-8 encodes as U+FFFD, one per maximal invalid subpart.
      {"\xFF", EncodeSet::Path, false, "%EF%BF%BD"},
      {"a\xC3", EncodeSet::Path, false, "a%EF%BF%BD"},
      {"\xE2\x82x", EncodeSet::Path, false, "%EF%BF%BDx"},
      {"\xED\xA0\x80", EncodeSet::Path, false, "%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"\xF0\x80\x80\x80", EncodeSet::Path, false, "%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"\xC0\xAF", EncodeSet::Path, false, "%EF%BF%BD%EF%BF%BD"},
      {"\xF4\x90\x80\x80", EncodeSet::Path, false, "%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(percent_encode(c.input, c.set, c.space_as_plus), c.expected);
    std::string appended = "x";
    percent_encode(c.input, c.set, appended, c.space_as_plus);
    EXPECT_EQ(appended, "x" + std::string(c.expected));
  }
}

TEST(PercentDecode, Cases) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"%41%42", "AB"},
      {"%e2%80%a0", "\xE2\x80\xA0"},
      {"%", "%"},
      {"%4", "%4"},
      {"%4g", "%4g"},
      {"%%41", "%A"},
      {"a%2", "a%2"},
      {"%00", std::string_view("\0", 1)},
      {"+", "+"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(percent_decode(input), expected) << input;
  }
}

TEST(FormUrlencode, Pairs) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(form_urlencode({}), "");
  EXPECT_EQ(form_urlencode(Pairs{{"a", "b"}}), "a=b");
  EXPECT_EQ(form_urlencode(Pairs{{"a", ""}, {"", "b"}}), "a=&=b");
  EXPECT_EQ(form_urlencode(Pairs{{"q", "A-Z a_z 0.9*~!'()"}}), "q=A-Z+a_z+0.9*%7E%21%27%28%29");
  EXPECT_EQ(form_urlencode(Pairs{{"k&=", "v&="}}), "k%26%3D=v%26%3D");
  // A JSON text with "+", a space and non-ASCII: the shape of the agenda's query values.
  EXPECT_EQ(form_urlencode(Pairs{{"input", R"({"tz":"Europe/Zürich","day":"+1 d"})"}, {"x", "1"}}),
            "input=%7B%22tz%22%3A%22Europe%2FZ%C3%BCrich%22%2C%22day%22%3A%22%2B1+d%22%7D&x=1");
  EXPECT_EQ(form_urlencode(Pairs{{"e", "\xF0\x9F\x8E\xB5"}}), "e=%F0%9F%8E%B5");
}

}  // namespace
}  // namespace tallowby::url
