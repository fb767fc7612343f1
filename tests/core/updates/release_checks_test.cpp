#include "core/updates/release_checks.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace tallowby::updates {
namespace {

using Step = InstallPlan::Step;

TEST(PlanInstall, CurrentNeverMovesDown) {
  const struct {
    const char* running;
    std::optional<std::string> current;
    const char* offered;
    InstallPlan expected;
  } cases[] = {
      {"1.0.0", "1.0.0", "1.1.0", {Step::Install, "1.1.0"}},
      {"1.0.0", "1.0.0", "1.0.0", {}},
      {"1.0.0", "1.0.0", "0.9.0", {}},
      // 2.0.0 installed by hand while 1.0.0 runs: a lagging feed's 1.5.0 is not installed over it,
      // and 2.0.0 waits for the restart.
      {"1.0.0", "2.0.0", "1.5.0", {Step::Waiting, "2.0.0"}},
      {"1.0.0", "2.0.0", "2.0.0", {Step::Waiting, "2.0.0"}},
      {"1.0.0", "2.0.0", "2.1.0", {Step::Install, "2.1.0"}},
      // A newer shell than `current` (it was switched back by hand): nothing below the running one.
      {"2.0.0", "1.0.0", "1.5.0", {}},
      {"2.0.0", "1.0.0", "2.0.1", {Step::Install, "2.0.1"}},
      {"1.0.0", "1.1.0-rc.1", "1.1.0", {Step::Install, "1.1.0"}},
      {"1.0.0", "1.1.0", "1.1.0-rc.2", {Step::Waiting, "1.1.0"}},
      // Not a per-user install, or `current` naming no version: only the running version counts.
      {"1.0.0", std::nullopt, "1.0.1", {Step::Install, "1.0.1"}},
      {"1.0.0", "custom", "1.0.1", {Step::Install, "1.0.1"}},
      {"1.0.0", std::nullopt, "1.0.0+build.7", {}},
      {"1.0.0", "1.0.0", "not a version", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_install(c.running, c.current, c.offered), c.expected)
        << c.running << " running, current " << c.current.value_or("(none)") << ", feed " << c.offered;
  }
}

TEST(SignedFile, TheSignatureMustBeForThisVersionAndPlatform) {
  const auto name = release_file_name("1.4.0", "linux-aarch64");
  EXPECT_EQ(name, "tallowby-1.4.0-linux-aarch64.tar.gz");
  EXPECT_EQ(check_signed_file("timestamp:1767600000\tfile:tallowby-1.4.0-linux-aarch64.tar.gz", name), std::nullopt);
  EXPECT_EQ(check_signed_file("timestamp:1767600000\tfile:tallowby-1.4.0-linux-aarch64.tar.gz\thashed", name),
            std::nullopt);
  EXPECT_EQ(check_signed_file("timestamp:1767600000\tfile:tallowby-1.4.0-linux-x86_64.tar.gz", name),
            "the update's signature was made for tallowby-1.4.0-linux-x86_64.tar.gz, not "
            "tallowby-1.4.0-linux-aarch64.tar.gz");
  EXPECT_EQ(check_signed_file("timestamp:1767600000\tfile:tallowby-1.3.0-linux-aarch64.tar.gz", name),
            "the update's signature was made for tallowby-1.3.0-linux-aarch64.tar.gz, not "
            "tallowby-1.4.0-linux-aarch64.tar.gz");
  EXPECT_EQ(check_signed_file("timestamp:1767600000", name),
            "the update's signature names no file; it must be made for tallowby-1.4.0-linux-aarch64.tar.gz");
  // Only a whole field counts, and only one.
  EXPECT_NE(check_signed_file("release file:tallowby-1.4.0-linux-aarch64.tar.gz", name), std::nullopt);
  EXPECT_NE(check_signed_file("file:tallowby-1.4.0-linux-aarch64.tar.gz.evil", name), std::nullopt);
  EXPECT_NE(check_signed_file("file:tallowby-1.4.0-linux-aarch64.tar.gz\tfile:other.tar.gz", name), std::nullopt);
}

std::array<unsigned char, 20> header(unsigned char elf_class, unsigned char encoding, unsigned char b18,
                                     unsigned char b19) {
  std::array<unsigned char, 20> bytes{0x7f, 'E', 'L', 'F', elf_class, encoding};
  bytes[18] = b18;
  bytes[19] = b19;
  return bytes;
}

TEST(ElfMachine, ReadsTheHeaderInEitherByteOrderAndKnowsTheProcessors) {
  EXPECT_EQ(elf_machine(header(2, 1, 62, 0)), 62);     // x86-64
  EXPECT_EQ(elf_machine(header(2, 1, 183, 0)), 183);   // AArch64
  EXPECT_EQ(elf_machine(header(2, 2, 0, 22)), 22);     // s390x, big-endian
  EXPECT_EQ(elf_machine(header(1, 1, 3, 0)), 3);       // i386, 32-bit
  EXPECT_EQ(elf_machine(header(3, 1, 62, 0)), std::nullopt);
  EXPECT_EQ(elf_machine(header(2, 0, 62, 0)), std::nullopt);
  const std::array<unsigned char, 20> script{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h'};
  EXPECT_EQ(elf_machine(script), std::nullopt);
  const auto cut = header(2, 1, 62, 0);
  EXPECT_EQ(elf_machine(std::span<const unsigned char>(cut).first(19)), std::nullopt);

  EXPECT_EQ(elf_machine_of("x86_64"), 62);
  EXPECT_EQ(elf_machine_of("aarch64"), 183);
  EXPECT_EQ(elf_machine_of("riscv64"), 243);
  EXPECT_EQ(elf_machine_of("pdp11"), std::nullopt);
}

}  // namespace
}  // namespace tallowby::updates
