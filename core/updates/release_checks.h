// What ties an update to this install: which version `current` may move to, the file its
// signature was made for, and the processor its programs run on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tallowby::updates {

// What a check does with the feed's version.
struct InstallPlan {
  enum class Step : std::uint8_t {
    UpToDate,  // nothing newer than what runs and what `current` names
    Waiting,   // `current` names a newer version than the running one: it is ready, no download
    Install,   // the feed's version is newer than both
  };
  Step step = Step::UpToDate;
  std::string version;  // Waiting: current's; Install: the feed's
  bool operator==(const InstallPlan&) const = default;
};

// `current` never moves down: the feed's version is installed only when it orders above both the
// running version and the one `current` names (none outside a per-user install, or when it names
// no version). A version text that does not parse counts as no version.
InstallPlan plan_install(std::string_view running, const std::optional<std::string>& current, std::string_view offered);

// The name a release archive is published under: "tallowby-{version}-{platform key}.tar.gz".
std::string release_file_name(std::string_view version, std::string_view platform_key);

// A release's signature must have been made for the archive of this version and platform: its
// trusted comment holds the field "file:{name}" among its tab-separated fields, as minisign writes
// it by default when it signs a file of that name. The error says what it was made for instead.
std::optional<std::string> check_signed_file(std::string_view trusted_comment, std::string_view expected_name);

// The ELF machine number of the processor `uname -m` names, or nothing for one not known here.
std::optional<std::uint16_t> elf_machine_of(std::string_view machine);
// The machine number in an ELF file's header, or nothing when the bytes are no ELF header.
std::optional<std::uint16_t> elf_machine(std::span<const unsigned char> header);

}  // namespace tallowby::updates
