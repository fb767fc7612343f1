// Domain to ASCII: UTS #46 processing with the URL Standard's flags, and Punycode (RFC 3492).
// @see https://url.spec.whatwg.org/#concept-domain-to-ascii
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowby::url {

// `domain` is UTF-8 (the percent-decoded host); malformed UTF-8 fails, as the U+FFFD it would
// decode to is disallowed. Returns the lower-case ASCII domain, or nothing on failure (including
// an empty result). UTS #46 ToASCII with CheckHyphens=be_strict, CheckBidi=true,
// CheckJoiners=true, UseSTD3ASCIIRules=be_strict, Transitional_Processing=false,
// VerifyDnsLength=be_strict, IgnoreInvalidPunycode=false. Forbidden domain code points are the
// host parser's business, not checked here.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// RFC 3492 Punycode over Unicode scalar values, without the "xn--" prefix. The encoder writes
// lower-case digits; the decoder accepts either case. Both return nothing on overflow of 32-bit
// arithmetic, on bad input, or when a code point is not a scalar value.
std::optional<std::string> punycode_encode(std::u32string_view input);
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace tallowby::url
