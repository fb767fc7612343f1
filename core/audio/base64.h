// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4), as pages decode it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tallowby::audio {

// Replaces the contents of `out` with the encoding of `bytes`, reusing its storage. Table-driven:
// audio samples are not secret, and a constant-time codec is several times too slow for them.
void base64(std::span<const std::uint8_t> bytes, std::string& out);

std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace tallowby::audio
