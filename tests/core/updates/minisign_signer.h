// Key pairs and signature files in minisign's format, made by the test with libsodium, so that no
// secret key is ever stored. The files come as the Base64 text the feed and the build carry.
#pragma once

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tallowby::updates::testing {

inline std::string base64(std::string_view bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

inline std::string bytes_of(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

class TestKey {
 public:
  TestKey() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not initialise");
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  const std::array<unsigned char, 8>& key_id() const { return key_id_; }
  void set_key_id(const std::array<unsigned char, 8>& id) { key_id_ = id; }

  // The key line's bytes: "Ed", the key id, the key.
  std::string key_line_bytes() const {
    return "Ed" + bytes_of(key_id_.data(), key_id_.size()) + bytes_of(public_key_.data(), public_key_.size());
  }
  // The public-key file as minisign writes it.
  std::string public_file() const {
    return "untrusted comment: minisign public key " + hex_id() + "\n" + base64(key_line_bytes()) + "\n";
  }
  std::string public_file_base64() const { return base64(public_file()); }

  // The lines of a signature file; `prehashed` false makes the legacy form.
  struct SignatureLines {
    std::string untrusted = "untrusted comment: signature from minisign secret key";
    std::string signature;  // Base64
    std::string trusted;    // with its "trusted comment: " prefix
    std::string global;     // Base64
    std::string file() const { return untrusted + "\n" + signature + "\n" + trusted + "\n" + global + "\n"; }
    std::string file_base64() const { return base64(file()); }
  };
  SignatureLines sign(std::string_view file, bool prehashed = true,
                      std::string_view trusted_comment = "timestamp:1767225600\tfile:tallowby.tar.gz") const {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    std::string message(file);
    if (prehashed) {
      crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                         nullptr, 0);
      message = bytes_of(digest.data(), digest.size());
    }
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), secret_key_.data());
    std::string global_message = bytes_of(signature.data(), signature.size()) + std::string(trusted_comment);
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key_.data());
    SignatureLines lines;
    lines.signature = base64(std::string(prehashed ? "ED" : "Ed") + bytes_of(key_id_.data(), key_id_.size()) +
                             bytes_of(signature.data(), signature.size()));
    lines.trusted = "trusted comment: " + std::string(trusted_comment);
    lines.global = base64(bytes_of(global.data(), global.size()));
    return lines;
  }

 private:
  std::string hex_id() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto byte = key_id_.rbegin(); byte != key_id_.rend(); ++byte) {
      text += digits[*byte >> 4];
      text += digits[*byte & 0xF];
    }
    return text;
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

}  // namespace tallowby::updates::testing
