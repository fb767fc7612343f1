#include "core/url/host.h"

#include <array>

#include "core/url/character_sets.h"
#include "core/url/encoding.h"
#include "core/url/idna.h"
#include "core/url/utf8.h"

namespace tallowby::url {

namespace {

// An IPv4 number with its value clamped above 2^32, which every caller rejects anyway.
constexpr std::uint64_t kIpv4Overflow = std::uint64_t{1} << 33;

// @see https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16) {
      if (!charset::is_hex_digit(c)) return std::nullopt;
      digit = charset::hex_value(c);
    } else {
      if (c < '0' || c > (radix == 8 ? '7' : '9')) return std::nullopt;
      digit = c - '0';
    }
    value = value * radix + digit;
    if (value > kIpv4Overflow) value = kIpv4Overflow;
  }
  return value;
}

// Each byte of a domain as the ASCII fast path sees it: its lower-case form, or a mark.
constexpr std::uint8_t kNotPlain = 0x00;   // non-ASCII or "%": needs the full path
constexpr std::uint8_t kForbidden = 0xFF;  // a forbidden domain code point

constexpr std::array<std::uint8_t, 256> make_domain_byte_table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned c = 0; c < 0x80; ++c) {
    if (c == '%') {
      table[c] = kNotPlain;
    } else if (charset::is(static_cast<unsigned char>(c), charset::kForbiddenDomain)) {
      table[c] = kForbidden;
    } else {
      table[c] = static_cast<std::uint8_t>(charset::to_lower(static_cast<char>(c)));
    }
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kDomainByte = make_domain_byte_table();

bool has_punycode_label(std::string_view domain) {
  std::size_t start = 0;
  while (start <= domain.size()) {
    if (domain.size() - start >= 4 && charset::to_lower(domain[start]) == 'x' &&
        charset::to_lower(domain[start + 1]) == 'n' && domain[start + 2] == '-' &&
        domain[start + 3] == '-') {
      return true;
    }
    const std::size_t dot = domain.find('.', start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

std::optional<Host> finish_domain(std::string ascii_domain) {
  if (ascii_domain.empty()) return std::nullopt;
  for (const char ch : ascii_domain) {
    if (charset::is(static_cast<unsigned char>(ch), charset::kForbiddenDomain)) return std::nullopt;
  }
  if (ends_in_a_number(ascii_domain)) {
    const auto address = parse_ipv4(ascii_domain);
    if (!address) return std::nullopt;
    Host host{{}, HostType::IPv4};
    serialize_ipv4(*address, host.text);
    return host;
  }
  return Host{std::move(ascii_domain), HostType::Domain};
}

// Steps 4 to 9 of the host parser for special URLs.
std::optional<Host> parse_domain(std::string_view input) {
  // An ASCII domain without "%" or a Punycode label: domain to ASCII only lower-cases it.
  // In an ASCII domain nothing can remove a forbidden code point, so it fails at once (with
  // non-ASCII text it could: NFC turns "<" and U+0338 into U+226E).
  std::string lowered(input.size(), '\0');
  bool plain = true;
  bool forbidden = false;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const std::uint8_t mapped = kDomainByte[static_cast<unsigned char>(input[i])];
    if (mapped == kNotPlain) {
      plain = false;
      break;
    }
    if (mapped == kForbidden) {
      forbidden = true;
      continue;
    }
    lowered[i] = static_cast<char>(mapped);
  }
  if (plain && forbidden) return std::nullopt;
  if (plain && !has_punycode_label(lowered)) {
    if (lowered.empty()) return std::nullopt;
    if (ends_in_a_number(lowered)) return finish_domain(std::move(lowered));
    return Host{std::move(lowered), HostType::Domain};
  }

  std::string domain = percent_decode(input);
  if (utf8::find_invalid(domain) != domain.size()) {
    std::string replaced;
    replaced.reserve(domain.size() + 8);
    utf8::append_replacing(domain, replaced);
    domain = std::move(replaced);
  }
  bool ascii = true;
  for (const char ch : domain) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii && !has_punycode_label(domain)) {
    for (char& ch : domain) ch = charset::to_lower(ch);
    return finish_domain(std::move(domain));
  }
  auto ascii_domain = domain_to_ascii(domain, false);
  if (!ascii_domain) return std::nullopt;
  return finish_domain(std::move(*ascii_domain));
}

// @see https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<Host> parse_opaque_host(std::string_view input) {
  for (const char ch : input) {
    if (charset::is(static_cast<unsigned char>(ch), charset::kForbiddenHost)) return std::nullopt;
  }
  Host host{{}, input.empty() ? HostType::Empty : HostType::Opaque};
  percent_encode(input, EncodeSet::C0Control, host.text);
  return host;
}

}  // namespace

std::optional<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    Host host{{}, HostType::IPv6};
    host.text.reserve(41);
    host.text.push_back('[');
    serialize_ipv6(*address, host.text);
    host.text.push_back(']');
    return host;
  }
  if (is_opaque) return parse_opaque_host(input);
  return parse_domain(input);
}

bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (const char ch : last) digits = digits && charset::is_digit(static_cast<unsigned char>(ch));
  if (digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::uint64_t numbers[4];
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int {
    return i < n ? static_cast<unsigned char>(input[i]) : -1;
  };

  if (at(pointer) == ':') {
    if (at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(pointer) == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(pointer) != -1 &&
           charset::is_hex_digit(static_cast<unsigned char>(at(pointer)))) {
      value = value * 16 + charset::hex_value(static_cast<unsigned char>(at(pointer)));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(pointer) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (at(pointer) == -1 || !charset::is_digit(static_cast<unsigned char>(at(pointer)))) {
          return std::nullopt;
        }
        while (at(pointer) != -1 && charset::is_digit(static_cast<unsigned char>(at(pointer)))) {
          const int number = at(pointer) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (at(pointer) == -1) return std::nullopt;
    } else if (at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    const unsigned octet = (address >> (8 * i)) & 0xFF;
    if (octet >= 100) out.push_back(static_cast<char>('0' + octet / 100));
    if (octet >= 10) out.push_back(static_cast<char>('0' + octet / 10 % 10));
    out.push_back(static_cast<char>('0' + octet % 10));
    if (i != 0) out.push_back('.');
  }
}

void serialize_ipv6(const Ipv6Address& address, std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      out.append(i == 0 ? "::" : ":");
      i += best - 1;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (piece >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out.push_back(kHex[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

}  // namespace tallowby::url
