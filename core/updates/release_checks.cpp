#include "core/updates/release_checks.h"

#include <array>
#include <utility>

#include "core/updates/version.h"

namespace tallowby::updates {
namespace {

bool above(const Version& a, const std::optional<Version>& b) { return !b || compare_versions(a, *b) > 0; }

std::optional<Version> version_of(std::string_view text) {
  auto parsed = parse_version(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace

InstallPlan plan_install(std::string_view running, const std::optional<std::string>& current, std::string_view offered) {
  const auto running_version = version_of(running);
  const auto current_version = current ? version_of(*current) : std::nullopt;
  const auto offered_version = version_of(offered);
  if (offered_version && above(*offered_version, running_version) && above(*offered_version, current_version)) {
    return {InstallPlan::Step::Install, std::string(offered)};
  }
  if (current_version && running_version && compare_versions(*current_version, *running_version) > 0) {
    return {InstallPlan::Step::Waiting, *current};
  }
  return {};
}

std::string release_file_name(std::string_view version, std::string_view platform_key) {
  return "tallowby-" + std::string(version) + "-" + std::string(platform_key) + ".tar.gz";
}

std::optional<std::string> check_signed_file(std::string_view trusted_comment, std::string_view expected_name) {
  constexpr std::string_view file_field = "file:";
  std::optional<std::string_view> named;
  for (std::size_t start = 0; start <= trusted_comment.size();) {
    auto end = trusted_comment.find('\t', start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const auto field = trusted_comment.substr(start, end - start);
    if (field.starts_with(file_field)) {
      if (named) return "the update's signature names more than one file";
      named = field.substr(file_field.size());
    }
    start = end + 1;
  }
  if (!named) {
    return "the update's signature names no file; it must be made for " + std::string(expected_name);
  }
  if (*named != expected_name) {
    return "the update's signature was made for " + std::string(*named) + ", not " + std::string(expected_name);
  }
  return std::nullopt;
}

std::optional<std::uint16_t> elf_machine_of(std::string_view machine) {
  static constexpr std::array<std::pair<std::string_view, std::uint16_t>, 12> machines = {{
      {"x86_64", 62}, {"amd64", 62}, {"aarch64", 183}, {"arm64", 183}, {"i386", 3}, {"i486", 3},
      {"i586", 3}, {"i686", 3}, {"armv7l", 40}, {"riscv64", 243}, {"ppc64le", 21}, {"s390x", 22},
  }};
  for (const auto& [name, number] : machines) {
    if (name == machine) return number;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> elf_machine(std::span<const unsigned char> header) {
  // e_ident: the magic, the class (1 or 2), the data encoding (1 little-endian, 2 big-endian);
  // e_machine is the two bytes at offset 18 in either class.
  if (header.size() < 20 || header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') {
    return std::nullopt;
  }
  if (header[4] != 1 && header[4] != 2) return std::nullopt;
  if (header[5] != 1 && header[5] != 2) return std::nullopt;
  const unsigned low = header[5] == 1 ? header[18] : header[19];
  const unsigned high = header[5] == 1 ? header[19] : header[18];
  return static_cast<std::uint16_t>(low | (high << 8));
}

}  // namespace tallowby::updates
