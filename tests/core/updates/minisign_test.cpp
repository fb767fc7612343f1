#include "core/updates/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "minisign_signer.h"

namespace tallowby::updates::minisign {
namespace {

using testing::base64;
using testing::TestKey;

const std::string archive = "tallowby-1.4.0/bin/tallowby and the rest of a release archive\n";

std::span<const unsigned char> bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The verdict on `file` with a signature given as the Base64 of its file, from the start: both
// readers and the check.
Result<std::string> check(const TestKey& key, const std::string& signature_base64, const std::string& file) {
  auto public_key = read_public_key(key.public_file_base64());
  if (!public_key) return Error{public_key.error()};
  auto signature = read_signature(signature_base64);
  if (!signature) return Error{signature.error()};
  return verify(*public_key, *signature, bytes(file));
}

TEST(Minisign, BothFormsOfAGoodSignatureVerifyAndGiveTheTrustedComment) {
  const TestKey key;
  for (const bool prehashed : {true, false}) {
    const auto verdict = check(key, key.sign(archive, prehashed, "timestamp:1\tfile:a.tar.gz").file_base64(), archive);
    ASSERT_TRUE(verdict.ok()) << verdict.error();
    EXPECT_EQ(verdict.value(), "timestamp:1\tfile:a.tar.gz");
    const auto signature = read_signature(key.sign(archive, prehashed).file_base64());
    ASSERT_TRUE(signature.ok());
    EXPECT_EQ(signature->algorithm, prehashed ? Algorithm::Prehashed : Algorithm::Legacy);
  }
}

TEST(Minisign, EveryFaultOfTheFileTheKeyOrTheCommentIsRefused) {
  const TestKey key;
  const TestKey other;
  TestKey same_id_other_key;
  same_id_other_key.set_key_id(key.key_id());

  std::string flipped = archive;
  flipped[flipped.size() / 2] ^= 0x01;
  auto tampered_comment = key.sign(archive);
  tampered_comment.trusted = "trusted comment: timestamp:2\tfile:other.tar.gz";
  auto swapped_global = key.sign(archive);
  swapped_global.global = key.sign(archive, true, "another comment").global;

  const std::string mismatch = "the update's signature does not match the downloaded file";
  const std::string comment = "the update signature's trusted comment does not verify";
  struct Case {
    const char* what;
    std::string signature;
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      {"one flipped byte, prehashed", key.sign(archive).file_base64(), flipped, mismatch},
      {"one flipped byte, legacy", key.sign(archive, false).file_base64(), flipped, mismatch},
      {"a byte added", key.sign(archive).file_base64(), archive + "x", mismatch},
      {"signed by a key with the same id", same_id_other_key.sign(archive).file_base64(), archive, mismatch},
      {"tampered trusted comment", tampered_comment.file_base64(), archive, comment},
      {"global signature of another comment", swapped_global.file_base64(), archive, comment},
      {"wrong key id", other.sign(archive).file_base64(), archive,
       "the update was signed with another key (key id " + key_id_text(other.key_id()) + "; this build trusts " +
           key_id_text(key.key_id()) + ")"},
  };
  for (const auto& c : cases) {
    const auto verdict = check(key, c.signature, c.file);
    ASSERT_FALSE(verdict.ok()) << c.what;
    EXPECT_EQ(verdict.error(), c.error) << c.what;
  }
}

TEST(Minisign, UnreadableSignatureFilesAreRefusedBeforeAnyCheck) {
  const TestKey key;
  const auto good = key.sign(archive);
  auto replace = [&](auto change) {
    auto lines = good;
    change(lines);
    return lines.file_base64();
  };
  std::string long_line(74, '\0');
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const std::string not_minisign = "the update signature is not a minisign signature file";
  const std::string not_ed25519 = "the update signature is not a minisign Ed25519 signature";
  const Case cases[] = {
      {"empty", "", "the update signature is not Base64 text"},
      {"not Base64", "not*base64!", "the update signature is not Base64 text"},
      {"Base64 of garbage", base64("garbage"), not_minisign},
      {"three lines", base64(good.untrusted + "\n" + good.signature + "\n" + good.trusted + "\n"), not_minisign},
      {"no untrusted comment prefix", replace([](auto& l) { l.untrusted = "comment: x"; }), not_minisign},
      {"no trusted comment prefix", replace([](auto& l) { l.trusted = "timestamp:1"; }), not_minisign},
      {"signature line not Base64", replace([](auto& l) { l.signature = "RUQ*"; }), not_ed25519},
      {"signature line too short", replace([](auto& l) { l.signature = l.signature.substr(0, 96); }), not_ed25519},
      {"unknown algorithm", replace([&](auto& l) { l.signature = base64("EX" + long_line.substr(2)); }), not_ed25519},
      {"global signature cut", replace([](auto& l) { l.global = l.global.substr(0, 44); }),
       "the update signature has no readable global signature"},
      {"far too long", std::string(20000, 'A'), "the update signature is too long"},
  };
  for (const auto& c : cases) {
    const auto read = read_signature(c.text);
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what;
  }
  // Line breaks around the Base64 text, and "\r\n" line ends inside the file, are read.
  EXPECT_TRUE(read_signature("\n" + good.file_base64() + "\n").ok());
  std::string crlf = good.file();
  for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
  const auto read = read_signature(base64(crlf));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->trusted_comment, "timestamp:1767225600\tfile:tallowby.tar.gz");
}

TEST(Minisign, UnreadablePublicKeysAreRefused) {
  const TestKey key;
  const std::string comment = "untrusted comment: minisign public key 0\n";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const std::string not_file = "the update public key is not a minisign public-key file";
  const std::string not_key = "the update public key is not a minisign Ed25519 key";
  const Case cases[] = {
      {"empty", "", "the update public key is not Base64 text"},
      {"the key line alone", base64(base64(key.key_line_bytes())), not_file},
      {"three lines", base64(key.public_file() + "extra\n"), not_file},
      {"key line of a signature", base64(comment + key.sign(archive).signature), not_key},
      {"wrong algorithm", base64(comment + base64("Ex" + key.key_line_bytes().substr(2))), not_key},
      {"short key", base64(comment + base64(key.key_line_bytes().substr(0, 41))), not_key},
  };
  for (const auto& c : cases) {
    const auto read = read_public_key(c.text);
    ASSERT_FALSE(read.ok()) << c.what;
    EXPECT_EQ(read.error(), c.error) << c.what;
  }
  const auto read = read_public_key(key.public_file_base64());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->key_id, key.key_id());
  // The form the build carries: 152 characters for the two 56-character lines.
  EXPECT_EQ(base64(key.public_file().substr(0, key.public_file().size() - 1)).size(), 152U);
}

TEST(Minisign, KeyIdsReadAsLittleEndianNumbers) {
  EXPECT_EQ(key_id_text({0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}), "0123456789ABCDEF");
}

// Files the minisign tool made in the build directory just before this test (a CTest fixture).
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Minisign, SignaturesOfTheMinisignToolVerify) {
  const char* dir = std::getenv("TALLOWBY_MINISIGN_FILES");
  if (dir == nullptr || !std::filesystem::exists(std::filesystem::path(dir) / "key.pub")) {
    GTEST_SKIP() << "no files of the minisign tool (TALLOWBY_MINISIGN_FILES; install minisign)";
  }
  const std::filesystem::path files(dir);
  const auto key = read_public_key(base64(read_file(files / "key.pub")));
  ASSERT_TRUE(key.ok()) << key.error();
  const auto file = read_file(files / "release.tar.gz");
  for (const char* name : {"release.tar.gz.minisig", "release.tar.gz.legacy.minisig"}) {
    const auto signature = read_signature(base64(read_file(files / name)));
    ASSERT_TRUE(signature.ok()) << name << ": " << signature.error();
    const auto verdict = verify(*key, *signature, bytes(file));
    ASSERT_TRUE(verdict.ok()) << name << ": " << verdict.error();
    EXPECT_EQ(verdict.value(), "made by the minisign tool") << name;
    EXPECT_FALSE(verify(*key, *signature, bytes(file + "\n")).ok()) << name;
  }
  EXPECT_EQ(read_signature(base64(read_file(files / "release.tar.gz.legacy.minisig")))->algorithm, Algorithm::Legacy);
}

}  // namespace
}  // namespace tallowby::updates::minisign
