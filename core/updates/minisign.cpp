#include "core/updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tallowby::updates::minisign {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Far above anything minisign writes; keeps a hostile feed from making us decode megabytes.
constexpr std::size_t max_file_text = 16 * 1024;

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, const char* ignore) {
  std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), ignore, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The file's lines without their line breaks; a last line break is optional, "\r\n" counts as one.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Result<std::string> decode_file(std::string_view base64_file, const char* what) {
  if (base64_file.size() > max_file_text) return Error{std::string(what) + " is too long"};
  const auto bytes = decode_base64(base64_file, " \t\r\n");
  if (!bytes || bytes->empty()) return Error{std::string(what) + " is not Base64 text"};
  return std::string(bytes->begin(), bytes->end());
}

template <std::size_t N>
void copy_into(std::array<unsigned char, N>& field, const std::vector<unsigned char>& bytes, std::size_t from) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), N, field.begin());
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view base64_file) {
  constexpr const char* what = "the update public key";
  auto file = decode_file(base64_file, what);
  if (!file) return Error{file.error()};
  const auto lines = lines_of(file.value());
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
    return Error{std::string(what) + " is not a minisign public-key file"};
  }
  const auto bytes = decode_base64(lines[1], nullptr);
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return Error{std::string(what) + " is not a minisign Ed25519 key"};
  }
  PublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

Result<Signature> read_signature(std::string_view base64_file) {
  constexpr const char* what = "the update signature";
  auto file = decode_file(base64_file, what);
  if (!file) return Error{file.error()};
  const auto lines = lines_of(file.value());
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
    return Error{std::string(what) + " is not a minisign signature file"};
  }
  const auto line = decode_base64(lines[1], nullptr);
  if (!line || line->size() != 74 || (*line)[0] != 'E' || ((*line)[1] != 'D' && (*line)[1] != 'd')) {
    return Error{std::string(what) + " is not a minisign Ed25519 signature"};
  }
  const auto global = decode_base64(lines[3], nullptr);
  if (!global || global->size() != 64) return Error{std::string(what) + " has no readable global signature"};
  Signature signature;
  signature.algorithm = (*line)[1] == 'D' ? Algorithm::Prehashed : Algorithm::Legacy;
  copy_into(signature.key_id, *line, 2);
  copy_into(signature.signature, *line, 10);
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_into(signature.global_signature, *global, 0);
  return signature;
}

Result<std::string> verify(const PublicKey& key, const Signature& signature, std::span<const unsigned char> file) {
  if (signature.key_id != key.key_id) {
    return Error{"the update was signed with another key (key id " + key_id_text(signature.key_id) +
                 "; this build trusts " + key_id_text(key.key_id) + ")"};
  }
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  std::span<const unsigned char> message = file;
  if (signature.algorithm == Algorithm::Prehashed) {
    crypto_generichash(digest.data(), digest.size(), file.data(), file.size(), nullptr, 0);
    message = digest;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0) {
    return Error{"the update's signature does not match the downloaded file"};
  }
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return Error{"the update signature's trusted comment does not verify"};
  }
  return signature.trusted_comment;
}

std::string key_id_text(const KeyId& id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    text += digits[*byte >> 4];
    text += digits[*byte & 0xF];
  }
  return text;
}

}  // namespace tallowby::updates::minisign
