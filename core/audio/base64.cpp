#include "core/audio/base64.h"

#include <array>
#include <bit>
#include <cstring>

namespace tallowby::audio {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so that three bytes take two look-ups.
constexpr auto pairs = [] {
  std::array<std::array<char, 2>, 4096> table{};
  for (std::size_t value = 0; value < table.size(); ++value) table[value] = {alphabet[value >> 6], alphabet[value & 0x3F]};
  return table;
}();

}  // namespace

void base64(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::size_t whole = bytes.size() / 3;
  const std::size_t rest = bytes.size() % 3;
  const std::size_t size = (whole + (rest != 0 ? 1 : 0)) * 4;
  // Slack for the slightly larger inputs that follow in a stream of blocks, so that the string
  // grows once rather than at each new largest block.
  if (out.capacity() < size) out.reserve(size + size / 4);
  out.resize(size);

  const std::uint8_t* in = bytes.data();
  char* to = out.data();
  std::size_t group = 0;
  // Two groups at a time from one 8-byte load, while 8 bytes remain to read.
  for (; group + 2 < whole; group += 2, in += 6, to += 8) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, in, 8);
    if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
    std::memcpy(to, pairs[(bits >> 52) & 0xFFF].data(), 2);
    std::memcpy(to + 2, pairs[(bits >> 40) & 0xFFF].data(), 2);
    std::memcpy(to + 4, pairs[(bits >> 28) & 0xFFF].data(), 2);
    std::memcpy(to + 6, pairs[(bits >> 16) & 0xFFF].data(), 2);
  }
  for (; group < whole; ++group, in += 3, to += 4) {
    const std::uint32_t bits = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    std::memcpy(to, pairs[bits >> 12].data(), 2);
    std::memcpy(to + 2, pairs[bits & 0xFFF].data(), 2);
  }
  if (rest != 0) {
    const std::uint32_t bits = (std::uint32_t{in[0]} << 16) | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
    to[0] = alphabet[bits >> 18];
    to[1] = alphabet[(bits >> 12) & 0x3F];
    to[2] = rest == 2 ? alphabet[(bits >> 6) & 0x3F] : '=';
    to[3] = '=';
  }
}

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  base64(bytes, out);
  return out;
}

}  // namespace tallowby::audio
