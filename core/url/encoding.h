// Percent-encoding, percent-decoding and the application/x-www-form-urlencoded serializer.
// @see https://url.spec.whatwg.org/#percent-encoded-bytes
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowby::url {

// The Standard's percent-encode sets. Each extends the one before it, except that
// `Path` extends `Query` rather than `SpecialQuery`.
enum class EncodeSet : unsigned char {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  Form,  // application/x-www-form-urlencoded
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// UTF-8 percent-encodes `input` (UTF-8) using `set`, appending to `out`. An invalid UTF-8
// sequence is encoded as U+FFFD ("%EF%BF%BD"), as decoding it first would give.
// With space_as_plus a 0x20 byte becomes "+" (the form serializer's rule).
void percent_encode(std::string_view input, EncodeSet set, std::string& out, bool space_as_plus = false);
std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);

// Percent-decodes bytes; invalid sequences are kept as they are.
std::string percent_decode(std::string_view input);

// application/x-www-form-urlencoded serializer over name/value pairs.
// @see https://url.spec.whatwg.org/#concept-urlencoded-serializer
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// application/x-www-form-urlencoded parser ("+" becomes a space; invalid UTF-8 after
// percent-decoding becomes U+FFFD). @see https://url.spec.whatwg.org/#concept-urlencoded-parser
std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view input);

}  // namespace tallowby::url
