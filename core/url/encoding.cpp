#include "core/url/encoding.h"

#include "core/url/character_sets.h"
#include "core/url/utf8.h"

namespace tallowby::url {

bool in_encode_set(unsigned char byte, EncodeSet set) { return charset::in_set(byte, set); }

namespace {

void append_percent_byte(unsigned char byte, std::string& out) {
  const char triplet[3] = {'%', charset::kUpperHex[byte >> 4], charset::kUpperHex[byte & 0xF]};
  out.append(triplet, 3);
}

}  // namespace

// Bytes of invalid UTF-8 are encoded as the U+FFFD that the Standard's decoder would have
// produced, so the output is always the percent-encoding of a scalar value string.
// @see https://url.spec.whatwg.org/#string-percent-encode-after-encoding
void percent_encode(std::string_view input, EncodeSet set, std::string& out, bool space_as_plus) {
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t n = input.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && !charset::in_set(p[run], set)) ++run;
    out.append(input.data() + i, run - i);
    if (run == n) break;
    i = run;
    const unsigned char byte = p[i];
    if (byte < 0x80) {
      if (space_as_plus && byte == ' ') {
        out.push_back('+');
      } else {
        append_percent_byte(byte, out);
      }
      ++i;
      continue;
    }
    const utf8::Step s = utf8::step(p + i, n - i);
    if (s.valid) {
      for (std::size_t k = 0; k < s.length; ++k) append_percent_byte(p[i + k], out);
    } else {
      out.append("%EF%BF%BD");
    }
    i += s.length;
  }
}

std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  percent_encode(input, set, out, space_as_plus);
  return out;
}

// @see https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t n = input.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '%' && i + 2 < n && charset::is_hex_digit(p[i + 1]) &&
        charset::is_hex_digit(p[i + 2])) {
      out.push_back(static_cast<char>(charset::hex_value(p[i + 1]) * 16 + charset::hex_value(p[i + 2])));
      i += 2;
    } else {
      out.push_back(static_cast<char>(p[i]));
    }
  }
  return out;
}

// @see https://url.spec.whatwg.org/#concept-urlencoded-serializer
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::size_t size = 0;
  for (const auto& [name, value] : pairs) size += name.size() + value.size() + 2;
  std::string out;
  out.reserve(size + size / 2);
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    percent_encode(name, EncodeSet::Form, out, true);
    out.push_back('=');
    percent_encode(value, EncodeSet::Form, out, true);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto decode = [](std::string_view bytes) {
    std::string plus_free(bytes);
    for (char& ch : plus_free) {
      if (ch == '+') ch = ' ';
    }
    std::string decoded = percent_decode(plus_free);
    if (utf8::find_invalid(decoded) == decoded.size()) return decoded;
    std::string replaced;
    utf8::append_replacing(decoded, replaced);
    return replaced;
  };
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t amp = input.find('&', start);
    if (amp == std::string_view::npos) amp = input.size();
    const std::string_view sequence = input.substr(start, amp - start);
    if (!sequence.empty()) {
      const std::size_t equals = sequence.find('=');
      const std::string_view name = sequence.substr(0, equals);
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : sequence.substr(equals + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    start = amp + 1;
  }
  return pairs;
}

}  // namespace tallowby::url
