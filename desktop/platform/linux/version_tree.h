// The file operations on a per-user install root: its lock, the listing of versions/, removing
// what a check tidies away, and the two steps that make a new version the one a start runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/updates/install_root.h"

namespace tallowby::desktop::platform::os {

// The lock every change of the root holds, the one scripts/install-user takes too ({root}/.lock).
class RootLock {
 public:
  // Fails at once, without waiting, when another holder has it.
  static Result<RootLock> take(const std::filesystem::path& root);
  RootLock(RootLock&& other) noexcept;
  RootLock& operator=(RootLock&&) = delete;
  ~RootLock();

 private:
  explicit RootLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The names in {root}/versions with the version `current` names.
updates::VersionsListing list_versions(const std::filesystem::path& root, const std::string& running);
// Removes each name from {root}/versions; failures are left for the next check.
// The names under versions/ whose files a process this one may look at (this user's) executes or
// has mapped: /proc/PID/exe and /proc/PID/maps, a removed file's " (deleted)" mark included.
std::vector<std::string> versions_in_use(const std::filesystem::path& root);
void remove_versions(const std::filesystem::path& root, const std::vector<std::string>& names);

// Writes every file and directory of the tree at `dir` to the disk.
std::optional<std::string> sync_tree(const std::filesystem::path& dir);
// Renames {root}/versions/{from} to {root}/versions/{to}, replacing a directory there that
// `current` does not name, and writes the rename to the disk.
std::optional<std::string> move_into_place(const std::filesystem::path& root, const std::string& from,
                                           const std::string& to);
// Points {root}/current at versions/{version} in one step: a new link renamed over the old one.
std::optional<std::string> switch_current(const std::filesystem::path& root, const std::string& version);

}  // namespace tallowby::desktop::platform::os
