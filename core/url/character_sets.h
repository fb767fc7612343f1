// Constexpr byte-class tables: the percent-encode sets and the code point classes the parser
// and host parser test on every byte.
// @see https://url.spec.whatwg.org/#percent-encoded-bytes
// @see https://url.spec.whatwg.org/#forbidden-host-code-point
#pragma once

#include <array>
#include <cstdint>

#include "core/url/encoding.h"

namespace tallowby::url::charset {

namespace detail {

constexpr bool in_c0_control_set(unsigned c) { return c < 0x20 || c > 0x7E; }
constexpr bool in_fragment_set(unsigned c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
constexpr bool in_query_set(unsigned c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
constexpr bool in_special_query_set(unsigned c) { return in_query_set(c) || c == '\''; }
constexpr bool in_path_set(unsigned c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
constexpr bool in_userinfo_set(unsigned c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= '^') || c == '|';
}
constexpr bool in_component_set(unsigned c) {
  return in_userinfo_set(c) || (c >= '$' && c <= '&') || c == '+' || c == ',';
}
constexpr bool in_form_set(unsigned c) {
  return in_component_set(c) || c == '!' || (c >= '\'' && c <= ')') || c == '~';
}

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    auto set = [&bits](EncodeSet s, bool member) {
      if (member) bits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(s));
    };
    set(EncodeSet::C0Control, in_c0_control_set(c));
    set(EncodeSet::Fragment, in_fragment_set(c));
    set(EncodeSet::Query, in_query_set(c));
    set(EncodeSet::SpecialQuery, in_special_query_set(c));
    set(EncodeSet::Path, in_path_set(c));
    set(EncodeSet::Userinfo, in_userinfo_set(c));
    set(EncodeSet::Component, in_component_set(c));
    set(EncodeSet::Form, in_form_set(c));
    table[c] = bits;
  }
  return table;
}

}  // namespace detail

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = detail::make_encode_table();

constexpr bool in_set(unsigned char c, EncodeSet set) {
  return (kEncodeTable[c] >> static_cast<unsigned>(set)) & 1u;
}

// Code point classes of ASCII bytes; bytes >= 0x80 belong to none.
enum Class : std::uint8_t {
  kAlpha = 1 << 0,
  kDigit = 1 << 1,
  kHexDigit = 1 << 2,
  kSchemeTail = 1 << 3,       // ASCII alphanumeric, "+", "-", "."
  kForbiddenHost = 1 << 4,    // forbidden host code point
  kForbiddenDomain = 1 << 5,  // forbidden domain code point
  kUpper = 1 << 6,
};

namespace detail {

constexpr bool forbidden_host(unsigned c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

constexpr std::array<std::uint8_t, 256> make_class_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 0x80; ++c) {
    std::uint8_t bits = 0;
    const bool upper = c >= 'A' && c <= 'Z';
    const bool alpha = upper || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (alpha) bits |= kAlpha;
    if (upper) bits |= kUpper;
    if (digit) bits |= kDigit;
    if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= kHexDigit;
    if (alpha || digit || c == '+' || c == '-' || c == '.') bits |= kSchemeTail;
    if (forbidden_host(c)) bits |= kForbiddenHost;
    if (forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F) bits |= kForbiddenDomain;
    table[c] = bits;
  }
  return table;
}

}  // namespace detail

inline constexpr std::array<std::uint8_t, 256> kClassTable = detail::make_class_table();

constexpr bool is(unsigned char c, Class k) { return (kClassTable[c] & k) != 0; }
constexpr bool is_alpha(unsigned char c) { return is(c, kAlpha); }
constexpr bool is_digit(unsigned char c) { return is(c, kDigit); }
constexpr bool is_hex_digit(unsigned char c) { return is(c, kHexDigit); }
constexpr bool is_upper(unsigned char c) { return is(c, kUpper); }
constexpr char to_lower(char c) {
  return is_upper(static_cast<unsigned char>(c)) ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr unsigned hex_value(unsigned char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

inline constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace tallowby::url::charset
