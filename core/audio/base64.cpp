#include "core/audio/base64.h"

#include <sodium.h>

namespace tallowby::audio {

// The codec keeps no global state, so it needs no sodium_init.
void base64(std::span<const std::uint8_t> bytes, std::string& out) {
  const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size);  // includes the terminating NUL the codec writes
  sodium_bin2base64(out.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(size - 1);
}

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  base64(bytes, out);
  return out;
}

}  // namespace tallowby::audio
