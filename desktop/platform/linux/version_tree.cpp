/*
 * Carries out the disk steps of an update under one install root, returning a message on failure
 * and an empty optional on success. A new tree goes through sync_tree, then move_into_place, then
 * switch_current; that order puts the files and their directory name on the disk before `current`
 * points at them. None of these functions takes the lock, so the caller holds a RootLock around
 * the changes. What `current` names is read from the link again each time, not remembered.
 */
#include "desktop/platform/linux/version_tree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>

namespace tallowby::desktop::platform::os {
namespace {

namespace fs = std::filesystem;

// Lies in the root beside `current`, so the rename over it stays within one file system.
constexpr const char* new_link_name = ".current-update";

// Reads errno, so it must run before any other call that could change it.
std::string failure(const std::string& what, const fs::path& path) {
  return "could not install the update: " + what + " " + path.string() + ": " + std::strerror(errno);
}

// A new or renamed entry is sure to survive a power loss only once the directory holding it is
// synced.
std::optional<std::string> sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure("could not open", dir);
  const bool synced = ::fsync(fd) == 0;
  // close may overwrite errno, which the message below still needs from fsync.
  const int error = errno;
  ::close(fd);
  errno = error;
  if (!synced) return failure("could not write", dir);
  return std::nullopt;
}

std::optional<std::string> current_name(const fs::path& root) {
  std::error_code ec;
  const auto text = fs::read_symlink(root / "current", ec);
  if (ec) return std::nullopt;
  return updates::current_version_dir(text.string(), root);
}

}  // namespace

Result<RootLock> RootLock::take(const fs::path& root) {
  const auto file = root / ".lock";
  // Close-on-exec keeps a started program from inheriting the descriptor and holding the lock on
  // after this process lets go.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Error{failure("could not open", file)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return Error{"another install into " + root.string() + " is running"};
    errno = error;
    return Error{failure("could not lock", file)};
  }
  return RootLock(fd);
}

// The source gives up the descriptor; otherwise its destructor would close it and end the lock.
RootLock::RootLock(RootLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// Closing the descriptor releases the lock. The file itself stays, so later holders lock the same
// one.
RootLock::~RootLock() {
  if (fd_ >= 0) ::close(fd_);
}

// Entries are not filtered, so an unfinished {version}.partial is listed too. A missing versions/
// gives no names and no error.
updates::VersionsListing list_versions(const fs::path& root, const std::string& running) {
  updates::VersionsListing listing;
  listing.running = running;
  listing.current = current_name(root);
  std::error_code ec;
  for (fs::directory_iterator it(root / "versions", ec), end; !ec && it != end; it.increment(ec)) {
    listing.names.push_back(it->path().filename().string());
  }
  return listing;
}

namespace {

// The version directory below `versions` that `path` lies in.
std::optional<std::string> version_of_path(std::string_view path, std::string_view versions) {
  // With versions "/r/versions", the path "/r/versions/1.2/bin/app" gives "1.2", while
  // "/r/versions-old/app" fails the check for a slash after the prefix.
  if (!path.starts_with(versions) || path.size() <= versions.size() || path[versions.size()] != '/') {
    return std::nullopt;
  }
  const auto rest = path.substr(versions.size() + 1);
  const auto name = rest.substr(0, rest.find('/'));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::vector<std::string> versions_in_use(const fs::path& root) {
  std::error_code ec;
  // Processes see the version through the resolved root, as the kernel writes their paths.
  const auto resolved = fs::weakly_canonical(root / "versions", ec);
  const std::string versions = (ec ? root / "versions" : resolved).string();
  std::set<std::string> found;
  auto note = [&](std::string_view path) {
    if (auto name = version_of_path(path, versions)) found.insert(std::move(*name));
  };
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = it->path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_error;
    const auto exe = fs::read_symlink(it->path() / "exe", link_error);
    // A process that has ended or may not be read gives an error here and is passed over.
    if (!link_error) note(exe.string());
    std::ifstream maps(it->path() / "maps");
    for (std::string line; std::getline(maps, line);) {
      // The path is the sixth column; it may hold spaces.
      const auto slash = line.find(" /");
      // No column before the path holds a slash, so the first " /" starts it; adding 1 drops the
      // space.
      if (slash != std::string::npos) note(std::string_view(line).substr(slash + 1));
    }
  }
  return {found.begin(), found.end()};
}

void remove_versions(const fs::path& root, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    // A fresh error code for each name lets the rest be removed after one fails.
    std::error_code ec;
    fs::remove_all(root / "versions" / name, ec);
  }
}

std::optional<std::string> sync_tree(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The link test comes first because is_regular_file follows links, and O_NOFOLLOW would make
    // opening one fail. A link is stored as an entry of its directory, which is synced itself.
    if (it->is_symlink(ec) || !(it->is_regular_file(ec) || it->is_directory(ec))) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return failure("could not open", it->path());
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    if (!synced) return failure("could not write", it->path());
  }
  if (ec) return "could not install the update: " + dir.string() + ": " + ec.message();
  // The iterator yields what lies below `dir` but not `dir` itself.
  return sync_directory(dir);
}

std::optional<std::string> move_into_place(const fs::path& root, const std::string& from, const std::string& to) {
  const auto versions = root / "versions";
  const auto destination = versions / to;
  std::error_code ec;
  // A complete version that `current` does not name: what an earlier install left. Never the
  // version a start runs.
  if (fs::exists(fs::symlink_status(destination, ec)) && current_name(root) != to) {
    fs::remove_all(destination, ec);
    if (ec) return "could not install the update: could not remove " + destination.string() + ": " + ec.message();
  }
  // When `current` names `to`, the directory was kept, and rename refuses to replace one that is
  // not empty.
  if (::rename((versions / from).c_str(), destination.c_str()) != 0)
    return failure("could not rename", versions / from);
  return sync_directory(versions);
}

std::optional<std::string> switch_current(const fs::path& root, const std::string& version) {
  const auto link = root / new_link_name;
  // A switch that was cut short may have left its link behind, and symlink fails on an existing
  // name.
  if (::unlink(link.c_str()) != 0 && errno != ENOENT) return failure("could not remove", link);
  if (::symlink(updates::current_link_text(version).c_str(), link.c_str()) != 0) return failure("could not make", link);
  if (::rename(link.c_str(), (root / "current").c_str()) != 0) {
    // The message is built before the unlink, which could change errno.
    const auto error = failure("could not replace", root / "current");
    ::unlink(link.c_str());
    return error;
  }
  // An error from here comes after the switch: `current` already names the new version.
  return sync_directory(root);
}

}  // namespace tallowby::desktop::platform::os
