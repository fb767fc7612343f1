// The per-user install root and the decisions made on it. A per-user install lives in
//   {root}/versions/{version}/   one directory per installed version (bin/tallowby, lib/, share/)
//   {root}/current               a link to versions/{version}, the version a start runs
// with {root} = ${XDG_DATA_HOME:-~/.local/share}/tallowby. An update unpacks into
// versions/{version}.partial, renames it to versions/{version} and then replaces `current` by a
// new link renamed over it, so that every moment leaves a complete version behind `current`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallowby::updates {

// Nothing when neither XDG_DATA_HOME nor HOME is an absolute path (relative or empty ones count
// as unset, as the XDG rules say).
std::optional<std::filesystem::path> install_root(const std::optional<std::string>& xdg_data_home,
                                                  const std::optional<std::string>& home);

// What the platform found out about the running copy.
struct CopyFacts {
  std::filesystem::path executable;  // the running program's resolved path
  std::optional<std::filesystem::path> root;
  bool packaged = false;    // the system's package manager lists the executable as one of its files
  bool build_tree = false;  // a directory above the executable holds a CMakeCache.txt
  bool has_public_key = false;
};

struct InstalledCopy {
  std::filesystem::path root;
  std::string version_dir;  // the directory under versions/ that the program runs from
  bool operator==(const InstalledCopy&) const = default;
};

// The per-user install this copy runs from, or why it cannot update itself (the text the user
// reads): a copy of the system's package manager, a build tree, any other place, or a build
// without a key for update signatures.
Result<InstalledCopy> installed_copy(const CopyFacts& facts);

// The version directory that the text of the `current` link names ("versions/1.4.0", or the same
// under the root written out in full), or nothing.
std::optional<std::string> current_version_dir(std::string_view link_text, const std::filesystem::path& root);

std::string partial_dir_name(std::string_view version);    // "{version}.partial": the tree being unpacked
std::string download_file_name(std::string_view version);  // "{version}.tar.gz.partial": the archive
std::string current_link_text(std::string_view version);   // "versions/{version}"

// The names under versions/ with the running version's and current's.
struct VersionsListing {
  std::vector<std::string> names;
  std::string running;
  std::optional<std::string> current;
  // Versions whose files a running process of this user executes or has mapped (another session's
  // shell, one that has not restarted since an install): never removed.
  std::vector<std::string> in_use;
};
// What an interrupted update left behind: names ending in ".partial", never the running or the
// current version.
std::vector<std::string> leftovers(const VersionsListing& listing);
// Versions older than the running one, once the running one is the current one (it started
// after it was installed): never the running, the current or a version in use, nor a name that
// is no version.
std::vector<std::string> prunable_versions(const VersionsListing& listing);

// What a restart starts: the program behind `current` when the running one is a per-user install
// and that program can run, otherwise the running program itself. `executable` may carry the
// " (deleted)" the system adds to a program whose file was removed.
std::filesystem::path restart_program(const std::filesystem::path& executable,
                                      const std::optional<std::filesystem::path>& root, bool current_program_runs);
// The program's path without the " (deleted)" the system adds once its file is removed.
std::filesystem::path without_deleted_mark(const std::filesystem::path& executable);
// {root}/current/bin/tallowby
std::filesystem::path current_program(const std::filesystem::path& root);

}  // namespace tallowby::updates
