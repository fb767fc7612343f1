// Domain to ASCII: UTS #46 processing with the URL Standard's flags, and Punycode.
// @see https://url.spec.whatwg.org/#concept-domain-to-ascii
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowby::url {

// `domain` is UTF-8 (the percent-decoded host). Returns the lower-case ASCII domain, or nothing
// on failure. CheckHyphens=false, CheckBidi=true, CheckJoiners=true,
// UseSTD3ASCIIRules=be_strict, Transitional_Processing=false, VerifyDnsLength=be_strict,
// IgnoreInvalidPunycode=false.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// RFC 3492 Punycode over code points. Return nothing on overflow or bad input.
std::optional<std::string> punycode_encode(std::u32string_view input);
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace tallowby::url
