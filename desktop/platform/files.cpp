#include "desktop/platform/files.h"

#include <pwd.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/config/private_dir.h"

namespace tallowby::desktop::files {
namespace {

std::string describe(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

bool write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

Error create_private_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return std::nullopt;
  if (dir.has_parent_path()) {
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return dir.parent_path().string() + ": " + ec.message();
  }
  // Made private from the start: the directory also holds the web session's cookies.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return describe(dir, errno);
  if (!std::filesystem::is_directory(dir, ec)) return dir.string() + ": not a directory";
  return std::nullopt;
}

Error write_atomically(const std::filesystem::path& file, std::string_view contents) {
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return describe(file, errno);
  const bool written = write_all(fd, contents) && ::fsync(fd) == 0;
  const int write_error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temp.c_str());
    return describe(file, written ? errno : write_error);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int rename_error = errno;
    ::unlink(temp.c_str());
    return describe(file, rename_error);
  }
  return std::nullopt;
}

std::optional<std::string> read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::optional<std::filesystem::path> temp_directory() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec || dir.empty()) return std::nullopt;
  return dir;
}

std::optional<std::string> private_directory_problem(const std::filesystem::path& dir) {
  struct stat info {};
  config::DirectoryFacts facts;
  facts.user = ::geteuid();
  if (::stat(dir.c_str(), &info) == 0) {
    facts.directory = S_ISDIR(info.st_mode);
    facts.owner = info.st_uid;
    facts.mode = info.st_mode & 07777;
  }
  return config::private_directory_problem(dir.string(), facts);
}

std::optional<std::filesystem::path> fresh_private_directory() {
  auto temp = temp_directory();
  if (!temp) return std::nullopt;
  std::string pattern = (*temp / "tallowby-data-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;  // made 0700
  return std::filesystem::path(pattern);
}

std::optional<std::string> account_home() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

void make_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  ::close(fd);
}

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

Error create_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return std::nullopt;
  std::filesystem::create_directories(dir, ec);
  if (ec) return dir.string() + ": " + ec.message();
  return std::nullopt;
}

bool exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

Error remove_tree(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return error.message();
  return std::nullopt;
}

}  // namespace tallowby::desktop::files
