// minisign's public-key and signature files, and the check of a file against a signature.
// A public-key file is a comment line and a line holding the Base64 of "Ed", the 8-byte key id
// and the 32-byte Ed25519 key. A signature file is four lines: a comment, the Base64 of the
// algorithm ("ED": the signature covers the file's BLAKE2b-512 digest; "Ed", the older form: the
// file itself), the key id and the 64-byte signature; "trusted comment: " and its text; the
// Base64 of the global signature over the signature and the trusted comment's text.
// Both come as the Base64 text of the whole file, as the update feed and the build carry them.
// @see https://jedisct1.github.io/minisign/
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tallowby::updates::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

enum class Algorithm : unsigned char { Prehashed, Legacy };

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

Result<PublicKey> read_public_key(std::string_view base64_file);
Result<Signature> read_signature(std::string_view base64_file);

// Checks `file` against `signature` made by `key`: the key ids must match, the signature must
// cover the file, and the global signature must cover the signature and its trusted comment.
// Returns the trusted comment. Uses only libsodium's pure functions; the program initialises the
// library once at start.
Result<std::string> verify(const PublicKey& key, const Signature& signature, std::span<const unsigned char> file);

// The key id as minisign prints it: the 8 bytes read as a little-endian number, in upper-case hex.
std::string key_id_text(const KeyId& id);

}  // namespace tallowby::updates::minisign
