#include "core/audio/base64.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <string_view>
#include <vector>

namespace tallowby::audio {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// RFC 4648, section 10, and the two characters that differ from the URL-safe alphabet.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
      {"\xFB\xFF", "+/8="},
      {std::string_view("\x00\x00\x00\x00", 4), "AAAAAA=="},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(base64(bytes(input)), expected) << input;
  }
}

TEST(Base64, ReplacesTheOutput) {
  std::string out = "previous content that is longer";
  base64(bytes("foob"), out);
  EXPECT_EQ(out, "Zm9vYg==");
  base64(bytes(""), out);
  EXPECT_EQ(out, "");
}

// libsodium's codec, constant-time and independent of ours, is the reference for every length
// up to a few blocks and every byte value.
TEST(Base64, MatchesLibsodium) {
  std::uint32_t seed = 2024;
  std::string ours;
  for (std::size_t length = 0; length < 600; ++length) {
    std::vector<std::uint8_t> input(length);
    for (auto& byte : input) {
      seed = seed * 1664525u + 1013904223u;
      byte = static_cast<std::uint8_t>(seed >> 24);
    }
    std::string reference(sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(reference.data(), reference.size(), input.data(), input.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    reference.pop_back();
    base64(input, ours);  // one string reused across lengths, as a capture does
    ASSERT_EQ(ours, reference) << "length " << length;
  }
  std::vector<std::uint8_t> every_byte(256);
  for (std::size_t i = 0; i < 256; ++i) every_byte[i] = static_cast<std::uint8_t>(i);
  std::string reference(sodium_base64_ENCODED_LEN(256, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(reference.data(), reference.size(), every_byte.data(), 256, sodium_base64_VARIANT_ORIGINAL);
  reference.pop_back();
  EXPECT_EQ(base64(every_byte), reference);
}

}  // namespace
}  // namespace tallowby::audio
