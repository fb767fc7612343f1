// Domain to ASCII: UTS #46 processing and ToASCII with the URL Standard's flags.
// @see https://url.spec.whatwg.org/#concept-domain-to-ascii
// @see https://www.unicode.org/reports/tr46/#ToASCII
#include "core/url/idna.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/url/idna_table.h"

namespace tallowby::url {
namespace {

using idna_table::Status;

constexpr std::size_t kMaxDomainLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

struct Options {
  bool check_hyphens;
  bool use_std3_ascii_rules;
  bool verify_dns_length;
};

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool is_ldh(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// "xn--" in any case, over bytes or code points.
template <typename Text>
bool has_ace_prefix(const Text& label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
         (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

// ---- The mapping table ----

static_assert(idna_table::kRanges[0].first == 0, "the table must start at U+0000");

const idna_table::Range& find_range(char32_t c) {
  const auto* it =
      std::upper_bound(std::begin(idna_table::kRanges), std::end(idna_table::kRanges), c,
                       [](char32_t v, const idna_table::Range& r) { return v < r.first; });
  return *(it - 1);
}

// The generator guarantees that ASCII maps A-Z to a-z and keeps everything else.
Status status_of(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? Status::kMapped : Status::kValid;
  return static_cast<Status>(find_range(c).status);
}

// ---- UTF-8 and UTF-16 ----

// Strict decoding; a malformed sequence would become U+FFFD, which the table disallows, so it
// fails here at once.
bool decode_utf8(std::string_view in, std::size_t& i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(in[i]);
  int extra;
  char32_t c;
  char32_t min;
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (in.size() - i <= static_cast<std::size_t>(extra)) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(in[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  out = c;
  i += static_cast<std::size_t>(extra) + 1;
  return true;
}

std::u16string to_utf16(std::u32string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::u32string to_utf32(const char16_t* s, std::int32_t length) {
  std::u32string out;
  out.reserve(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(s, i, length, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// ---- NFC ----

// Below U+0300 nothing decomposes into a different NFC form or composes with a neighbour.
bool trivially_nfc(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x300; });
}

const UNormalizer2* nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* n = unorm2_getNFCInstance(&status);
  return U_SUCCESS(status) ? n : nullptr;
}

bool is_nfc(std::u32string_view s) {
  if (trivially_nfc(s)) return true;
  const UNormalizer2* n = nfc();
  if (n == nullptr) return false;
  const std::u16string text = to_utf16(s);
  UErrorCode status = U_ZERO_ERROR;
  const UBool normalized =
      unorm2_isNormalized(n, text.data(), static_cast<std::int32_t>(text.size()), &status);
  return U_SUCCESS(status) && normalized;
}

bool normalize_nfc(std::u32string& s) {
  if (trivially_nfc(s)) return true;
  const UNormalizer2* n = nfc();
  if (n == nullptr) return false;
  const std::u16string text = to_utf16(s);
  const auto length = static_cast<std::int32_t>(text.size());
  UErrorCode status = U_ZERO_ERROR;
  if (unorm2_quickCheck(n, text.data(), length, &status) == UNORM_YES && U_SUCCESS(status)) {
    return true;
  }
  // NFC output may grow (singleton expansions); three times the input always suffices.
  std::u16string out(text.size() * 3 + 16, u'\0');
  status = U_ZERO_ERROR;
  const std::int32_t written = unorm2_normalize(n, text.data(), length, out.data(),
                                                static_cast<std::int32_t>(out.size()), &status);
  if (U_FAILURE(status)) return false;
  s = to_utf32(out.data(), written);
  return true;
}

// ---- Validity criteria (UTS #46 section 4.1) ----

bool is_combining_mark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// RFC 5892 Appendix A.1 and A.2 (CONTEXTJ).
bool joiners_allowed(std::u32string_view label) {
  constexpr std::uint8_t kVirama = 9;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != 0x200C && c != 0x200D) continue;
    if (i > 0 && u_getCombiningClass(static_cast<UChar32>(label[i - 1])) == kVirama) continue;
    if (c == 0x200D) return false;
    auto joining_type = [](char32_t v) {
      return u_getIntPropertyValue(static_cast<UChar32>(v), UCHAR_JOINING_TYPE);
    };
    // (Joining_Type:{L,D})(Joining_Type:T)* ZWNJ (Joining_Type:T)*(Joining_Type:{R,D})
    std::size_t before = i;
    while (before > 0 && joining_type(label[before - 1]) == U_JT_TRANSPARENT) --before;
    if (before == 0) return false;
    const auto left = joining_type(label[before - 1]);
    if (left != U_JT_LEFT_JOINING && left != U_JT_DUAL_JOINING) return false;
    std::size_t after = i + 1;
    while (after < label.size() && joining_type(label[after]) == U_JT_TRANSPARENT) ++after;
    if (after == label.size()) return false;
    const auto right = joining_type(label[after]);
    if (right != U_JT_RIGHT_JOINING && right != U_JT_DUAL_JOINING) return false;
  }
  return true;
}

bool label_is_valid(std::u32string_view label, const Options& options, bool from_punycode) {
  if (label.empty()) return true;
  // Mapping and NFC already normalized the labels that did not come from Punycode.
  if (from_punycode && !is_nfc(label)) return false;
  if (options.check_hyphens) {
    if (label.size() >= 4 && label[2] == '-' && label[3] == '-') return false;
    if (label.front() == '-' || label.back() == '-') return false;
  } else if (has_ace_prefix(label)) {
    return false;
  }
  if (is_combining_mark(label.front())) return false;
  for (char32_t c : label) {
    if (c == '.') return false;
    const Status status = status_of(c);
    if (status != Status::kValid && status != Status::kDeviation) return false;
    if (c < 0x80 && options.use_std3_ascii_rules && !is_ldh(c)) return false;
  }
  return joiners_allowed(label);
}

// ---- Bidi (RFC 5893 section 2) ----

bool is_rtl_character(char32_t c) {
  if (c < 0x80) return false;  // ASCII has no R, AL or AN
  const UCharDirection d = u_charDirection(static_cast<UChar32>(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
}

bool satisfies_bidi_rule(std::u32string_view label) {
  if (label.empty()) return true;
  auto direction = [](char32_t c) { return u_charDirection(static_cast<UChar32>(c)); };
  const UCharDirection first = direction(label.front());
  // Rule 1.
  const bool rtl = first == U_RIGHT_TO_LEFT || first == U_RIGHT_TO_LEFT_ARABIC;
  if (!rtl && first != U_LEFT_TO_RIGHT) return false;

  // The last character that is not NSM, for rules 3 and 6.
  std::size_t end = label.size();
  while (end > 0 && direction(label[end - 1]) == U_DIR_NON_SPACING_MARK) --end;
  if (end == 0) return false;
  const UCharDirection last = direction(label[end - 1]);

  bool has_en = false;
  bool has_an = false;
  for (char32_t c : label) {
    const UCharDirection d = direction(c);
    switch (d) {
      case U_EUROPEAN_NUMBER:
        has_en = true;
        break;
      case U_ARABIC_NUMBER:
        if (!rtl) return false;  // Rule 5.
        has_an = true;
        break;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        if (!rtl) return false;  // Rule 5.
        break;
      case U_LEFT_TO_RIGHT:
        if (rtl) return false;  // Rule 2.
        break;
      case U_EUROPEAN_NUMBER_SEPARATOR:
      case U_COMMON_NUMBER_SEPARATOR:
      case U_EUROPEAN_NUMBER_TERMINATOR:
      case U_OTHER_NEUTRAL:
      case U_BOUNDARY_NEUTRAL:
      case U_DIR_NON_SPACING_MARK:
        break;
      default:
        return false;  // Rules 2 and 5.
    }
  }
  if (rtl) {
    // Rules 3 and 4.
    if (last != U_RIGHT_TO_LEFT && last != U_RIGHT_TO_LEFT_ARABIC && last != U_EUROPEAN_NUMBER &&
        last != U_ARABIC_NUMBER) {
      return false;
    }
    return !(has_en && has_an);
  }
  // Rule 6.
  return last == U_LEFT_TO_RIGHT || last == U_EUROPEAN_NUMBER;
}

// ---- Processing and ToASCII ----

// An ASCII domain is only lower-cased, "xn--" labels included: the URL Standard leaves ASCII
// domains to the host parser's own checks. Returns false when the domain holds non-ASCII and
// needs the full processing. Eight bytes at a time: the fast path carries most hosts.
bool ascii_fast_path(std::string_view domain, std::string& out) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  const std::size_t n = domain.size();
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, domain.data() + i, 8);
    seen |= word;
  }
  for (; i < n; ++i) seen |= static_cast<unsigned char>(domain[i]);
  if ((seen & kHighBits) != 0) return false;
  out.assign(domain);
  char* p = out.data();
  for (i = 0; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    // Per byte (all below 0x80, so no carries): bit 7 of b + 0x3F is b >= 'A', of b + 0x25 is
    // b > 'Z'; where they differ the byte is upper case and gains 0x20.
    const std::uint64_t upper =
        ((word + 0x3F3F3F3F3F3F3F3F) ^ (word + 0x2525252525252525)) & kHighBits;
    word |= upper >> 2;
    std::memcpy(p + i, &word, 8);
  }
  for (; i < n; ++i) p[i] = ascii_lower(p[i]);
  return true;
}

// UTS #46 section 4 steps 1 (map) and 2 (normalize). Disallowed code points stay and fail in the
// validity check, as the standard orders it.
std::optional<std::u32string> map_and_normalize(std::string_view domain) {
  std::u32string mapped;
  mapped.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    char32_t c;
    if (!decode_utf8(domain, i, c)) return std::nullopt;
    if (c < 0x80) {
      mapped.push_back(static_cast<char32_t>(ascii_lower(static_cast<char>(c))));
      continue;
    }
    const idna_table::Range& range = find_range(c);
    switch (static_cast<Status>(range.status)) {
      case Status::kMapped:
        mapped.append(&idna_table::kMappingPool[range.offset], range.length);
        break;
      case Status::kIgnored:
        break;
      case Status::kValid:
      case Status::kDeviation:
      case Status::kDisallowed:
        mapped.push_back(c);
        break;
    }
  }
  if (!normalize_nfc(mapped)) return std::nullopt;
  return mapped;
}

// UTS #46 section 4 steps 3 (break) and 4 (convert and validate), then CheckBidi over the whole
// domain.
std::optional<std::vector<std::u32string>> split_and_validate(std::u32string_view domain,
                                                              const Options& options) {
  std::vector<std::u32string> labels;
  bool bidi_domain = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find(U'.', start);
    std::u32string label(
        domain.substr(start, dot == std::u32string_view::npos ? dot : dot - start));
    bool from_punycode = false;
    if (has_ace_prefix(label)) {
      std::string ascii;
      ascii.reserve(label.size() - 4);
      for (std::size_t i = 4; i < label.size(); ++i) {
        if (label[i] >= 0x80) return std::nullopt;
        ascii.push_back(static_cast<char>(label[i]));
      }
      auto decoded = punycode_decode(ascii);
      if (!decoded || decoded->empty()) return std::nullopt;
      if (std::all_of(decoded->begin(), decoded->end(), [](char32_t c) { return c < 0x80; })) {
        return std::nullopt;
      }
      label = std::move(*decoded);
      from_punycode = true;
    }
    if (!label_is_valid(label, options, from_punycode)) return std::nullopt;
    bidi_domain = bidi_domain || std::any_of(label.begin(), label.end(), is_rtl_character);
    labels.push_back(std::move(label));
    if (dot == std::u32string_view::npos) break;
    start = dot + 1;
  }
  if (bidi_domain && !std::all_of(labels.begin(), labels.end(),
                                  [](const std::u32string& l) { return satisfies_bidi_rule(l); })) {
    return std::nullopt;
  }
  return labels;
}

bool dns_length_ok(std::string_view domain) {
  // The root label (a trailing dot) does not count.
  if (domain.size() > 1 && domain.back() == '.') domain.remove_suffix(1);
  if (domain.empty() || domain.size() > kMaxDomainLength) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    const std::size_t length = (dot == std::string_view::npos ? domain.size() : dot) - start;
    if (length == 0 || length > kMaxLabelLength) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  const Options options{be_strict, be_strict, be_strict};
  std::string result;
  if (!be_strict && ascii_fast_path(domain, result)) {
    if (result.empty()) return std::nullopt;
    return result;
  }

  const auto mapped = map_and_normalize(domain);
  if (!mapped) return std::nullopt;
  const auto labels = split_and_validate(*mapped, options);
  if (!labels) return std::nullopt;

  result.clear();
  for (std::size_t i = 0; i < labels->size(); ++i) {
    if (i > 0) result.push_back('.');
    const std::u32string& label = (*labels)[i];
    if (std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; })) {
      for (char32_t c : label) result.push_back(static_cast<char>(c));
      continue;
    }
    const auto encoded = punycode_encode(label);
    if (!encoded) return std::nullopt;
    result += "xn--";
    result += *encoded;
  }
  if (options.verify_dns_length && !dns_length_ok(result)) return std::nullopt;
  if (result.empty()) return std::nullopt;
  return result;
}

}  // namespace tallowby::url
