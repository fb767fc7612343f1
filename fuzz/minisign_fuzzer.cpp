// Properties of the minisign key and signature readers on arbitrary input, taken both as the
// Base64 text the feed carries and as the file itself: what reads is the file's parts, whose file
// written again reads the same; a signature never verifies a file with a key it was not made by.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/updates/minisign.h"
#include "fuzz/property.h"

namespace {

using tallowby::fuzz::require;
namespace minisign = tallowby::updates::minisign;

std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

template <std::size_t N>
std::string bytes_of(const std::array<unsigned char, N>& array) {
  return std::string(reinterpret_cast<const char*>(array.data()), N);
}

void check_signature(std::string_view text, std::string_view input) {
  const auto signature = minisign::read_signature(text);
  if (!signature) return;
  require(signature->trusted_comment.find('\n') == std::string::npos, "a trusted comment is one line", input);
  const std::string line = std::string(signature->algorithm == minisign::Algorithm::Prehashed ? "ED" : "Ed") +
                           bytes_of(signature->key_id) + bytes_of(signature->signature);
  const std::string file = "untrusted comment: x\n" + base64(line) +
                           "\ntrusted comment: " + signature->trusted_comment + "\n" +
                           base64(bytes_of(signature->global_signature)) + "\n";
  const auto again = minisign::read_signature(base64(file));
  require(again.ok() && again->algorithm == signature->algorithm && again->key_id == signature->key_id &&
              again->signature == signature->signature && again->trusted_comment == signature->trusted_comment &&
              again->global_signature == signature->global_signature,
          "a signature written again reads the same", input);

  // A key of our own, with the signature's key id: the signature was not made by it.
  minisign::PublicKey key;
  key.key_id = signature->key_id;
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(key.key.data(), secret);
  const std::string_view signed_file = input;
  const auto verdict = minisign::verify(
      key, *signature, {reinterpret_cast<const unsigned char*>(signed_file.data()), signed_file.size()});
  require(!verdict.ok(), "no signature verifies with a key that did not make it", input);
}

void check_public_key(std::string_view text, std::string_view input) {
  const auto key = minisign::read_public_key(text);
  if (!key) return;
  const std::string file = "untrusted comment: x\n" + base64("Ed" + bytes_of(key->key_id) + bytes_of(key->key)) + "\n";
  const auto again = minisign::read_public_key(base64(file));
  require(again.ok() && again->key_id == key->key_id && again->key == key->key, "a key written again reads the same",
          input);
  require(minisign::key_id_text(key->key_id).size() == 16, "a key id shows as 16 digits", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (sodium_init() < 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string encoded = base64(input);
  for (const std::string_view text : {input, std::string_view(encoded)}) {
    check_signature(text, input);
    check_public_key(text, input);
  }
  return 0;
}
