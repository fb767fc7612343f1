#include "core/updates/install_root.h"

#include <algorithm>

#include "core/updates/version.h"

namespace tallowby::updates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view partial_suffix = ".partial";

std::optional<fs::path> absolute(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->front() != '/') return std::nullopt;
  return fs::path(*text);
}

// The version directory `executable` is the program of: {root}/versions/{name}/bin/tallowby.
std::optional<std::string> version_dir_of(const fs::path& executable, const fs::path& root) {
  const auto program = executable.lexically_normal();
  const auto relative = program.lexically_relative(root.lexically_normal());
  std::vector<std::string> parts;
  for (const auto& part : relative) parts.push_back(part.string());
  if (parts.size() != 4 || parts[0] != "versions" || parts[2] != "bin" || parts[3] != "tallowby") return std::nullopt;
  if (parts[1] == "." || parts[1] == ".." || parts[1].empty()) return std::nullopt;
  return parts[1];
}

bool is_version_dir_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

std::optional<fs::path> install_root(const std::optional<std::string>& xdg_data_home,
                                     const std::optional<std::string>& home) {
  if (auto data_home = absolute(xdg_data_home)) return *data_home / "tallowby";
  if (auto home_dir = absolute(home)) return *home_dir / ".local" / "share" / "tallowby";
  return std::nullopt;
}

Result<InstalledCopy> installed_copy(const CopyFacts& facts) {
  if (facts.packaged) {
    return Error{"Tallowby was installed by the system's package manager: update it there"};
  }
  const auto executable = without_deleted_mark(facts.executable);
  const auto installed = facts.root ? version_dir_of(executable, *facts.root) : std::nullopt;
  // A CMakeCache.txt above a per-user install (a home that holds a build tree) is not this copy's.
  if (facts.build_tree && !installed) {
    return Error{
        "this copy of Tallowby runs from its build tree, which is never updated; install it with "
        "scripts/install-user to have it update itself"};
  }
  if (!facts.root) {
    return Error{"this copy of Tallowby cannot update itself: there is no per-user install root (HOME is not set)"};
  }
  const auto& version_dir = installed;
  if (!version_dir) {
    return Error{"this copy of Tallowby is not installed in " + facts.root->string() + ", so it cannot update itself"};
  }
  if (!facts.has_public_key) {
    return Error{"this build of Tallowby has no public key for update signatures, so it cannot update itself"};
  }
  return InstalledCopy{*facts.root, *version_dir};
}

std::optional<std::string> current_version_dir(std::string_view link_text, const fs::path& root) {
  fs::path target(link_text);
  if (target.is_absolute()) target = target.lexically_normal().lexically_relative(root.lexically_normal());
  std::vector<std::string> parts;
  for (const auto& part : target) parts.push_back(part.string());
  if (parts.size() != 2 || parts[0] != "versions" || !is_version_dir_name(parts[1])) return std::nullopt;
  return parts[1];
}

std::string partial_dir_name(std::string_view version) { return std::string(version) + std::string(partial_suffix); }
std::string download_file_name(std::string_view version) {
  return std::string(version) + ".tar.gz" + std::string(partial_suffix);
}
std::string current_link_text(std::string_view version) { return "versions/" + std::string(version); }

std::vector<std::string> leftovers(const VersionsListing& listing) {
  std::vector<std::string> found;
  for (const auto& name : listing.names) {
    if (!name.ends_with(partial_suffix) || name == listing.running || name == listing.current) continue;
    found.push_back(name);
  }
  return found;
}

std::vector<std::string> prunable_versions(const VersionsListing& listing) {
  std::vector<std::string> found;
  if (listing.current != listing.running) return found;
  const auto running = parse_version(listing.running);
  if (!running) return found;
  for (const auto& name : listing.names) {
    if (name == listing.running || name == listing.current) continue;
    if (std::find(listing.in_use.begin(), listing.in_use.end(), name) != listing.in_use.end()) continue;
    const auto version = parse_version(name);
    if (version && compare_versions(*version, *running) < 0) found.push_back(name);
  }
  return found;
}

fs::path current_program(const fs::path& root) { return root / "current" / "bin" / "tallowby"; }

fs::path without_deleted_mark(const fs::path& executable) {
  constexpr std::string_view mark = " (deleted)";
  const auto text = executable.string();
  if (!text.ends_with(mark)) return executable;
  return fs::path(text.substr(0, text.size() - mark.size()));
}

fs::path restart_program(const fs::path& executable, const std::optional<fs::path>& root, bool current_program_runs) {
  const auto program = without_deleted_mark(executable);
  if (root && current_program_runs && version_dir_of(program, *root)) return current_program(*root);
  return program;
}

}  // namespace tallowby::updates
