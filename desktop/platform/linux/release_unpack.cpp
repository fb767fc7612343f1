/*
 * Turns a tar archive into a directory tree, one entry at a time and in archive order. For each
 * header unpack_release asks updates::place_entry for a path below the target, and place creates
 * the entry there, walking down from an open descriptor of the top directory. Links are created
 * unresolved and checked together after the last entry, since they may point at something that
 * comes later. check_program is a separate step for the finished tree. Failures come back as text,
 * and what was already created stays for the caller to remove.
 */
#include "desktop/platform/linux/release_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "core/build_config.h"
#include "core/updates/archive_entry.h"
#include "desktop/platform/linux/descriptor.h"

namespace tallowby::desktop::platform::os {
namespace {

namespace fs = std::filesystem;
using updates::EntryKind;

struct ArchiveCleanup {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ArchiveCleanup>;


// Reads errno, so nothing that could change it may run between the failed call and this one.
std::string system_error(const std::string& what, const std::string& path) {
  return "could not unpack the update: " + what + " " + path + ": " + std::strerror(errno);
}

EntryKind kind_of(archive_entry* entry) {
  // Asked first because a hard link entry can carry the file type of a regular file and would
  // otherwise pass as one.
  if (archive_entry_hardlink(entry) != nullptr) return EntryKind::Hardlink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      return EntryKind::File;
    case AE_IFDIR:
      return EntryKind::Directory;
    case AE_IFLNK:
      return EntryKind::Symlink;
    default:
      return EntryKind::Other;
  }
}

std::vector<std::string> components(const std::string& placed) {
  std::vector<std::string> parts;
  for (const auto& part : fs::path(placed)) parts.push_back(part.string());
  return parts;
}

// Opens (creating when missing) each directory on the way to `placed`'s last component, never
// through a symbolic link. `dir` is the tree's top and becomes the last component's directory.
std::optional<std::string> open_parent(Descriptor& dir, const std::vector<std::string>& parts,
                                       const std::string& placed) {
  // Stops before the last component: for "lib/tallowby/x" it opens lib and then tallowby, and
  // leaves x to the caller.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (::mkdirat(dir.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      return system_error("a directory for", placed);
    }
    // O_NOFOLLOW guards only the last component of a path. Opening one component at a time makes
    // each of them the last, so a link anywhere on the way is caught.
    Descriptor next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) {
      if (errno == ELOOP || errno == ENOTDIR)
        return "the update archive is refused: path through a link or file: " + placed;
      return system_error("a directory for", placed);
    }
    dir = std::move(next);
  }
  return std::nullopt;
}

std::optional<std::string> write_file(archive* reader, archive_entry* entry, int dir, const std::string& name,
                                      const std::string& placed, std::uint32_t mode) {
  // O_EXCL refuses a name that exists in any form, a link included, so an entry cannot overwrite
  // or write through an earlier one. The process umask still applies to mode.
  Descriptor file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file) {
    if (errno == EEXIST) return "the update archive is refused: it names " + placed + " twice";
    return system_error("the file", placed);
  }
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int read = archive_read_data_block(reader, &block, &size, &offset);
    if (read == ARCHIVE_EOF) break;
    // Warnings end the unpacking too, not only fatal errors.
    if (read != ARCHIVE_OK) {
      return "could not unpack the update: " + placed + ": " + (archive_error_string(reader) ?: "unreadable data");
    }
    const auto* bytes = static_cast<const char*>(block);
    for (std::size_t done = 0; done < size;) {
      // Blocks carry their own offset because a sparse entry skips its holes: a first block at
      // offset 8192 leaves the 8192 bytes before it to read as zeros.
      const ssize_t written = ::pwrite(file.get(), bytes + done, size - done, static_cast<off_t>(offset) + done);
      if (written < 0) {
        if (errno == EINTR) continue;
        return system_error("the file", placed);
      }
      done += static_cast<std::size_t>(written);
    }
  }
  // A sparse archive ends with a hole: the file still has the entry's size.
  if (archive_entry_size_is_set(entry) && ::ftruncate(file.get(), archive_entry_size(entry)) != 0) {
    return system_error("the file", placed);
  }
  if (file.close() != 0) return system_error("the file", placed);
  return std::nullopt;
}

std::optional<std::string> place(archive* reader, archive_entry* entry, int top_dir, const std::string& placed,
                                 EntryKind kind) {
  if (placed.empty()) return std::nullopt;  // the top directory itself: `into`
  const auto parts = components(placed);
  // A duplicate, because open_parent replaces dir on its way down while top_dir must stay open for
  // the next entries.
  Descriptor dir(::dup(top_dir));
  if (!dir) return system_error("the directory of", placed);
  if (auto error = open_parent(dir, parts, placed)) return error;
  const std::string& name = parts.back();
  const auto mode = updates::unpacked_mode(kind, archive_entry_perm(entry));
  switch (kind) {
    case EntryKind::Directory:
      // An existing directory is no duplicate: open_parent may have made it for an earlier entry,
      // with mode 0755, which it then keeps.
      if (::mkdirat(dir.get(), name.c_str(), mode) != 0) {
        struct stat existing {};
        if (errno != EEXIST || ::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(existing.st_mode)) {
          // errno is still EEXIST when fstatat worked but found something other than a directory;
          // if fstatat itself failed, it holds that failure.
          return errno == EEXIST ? "the update archive is refused: it names " + placed + " twice"
                                 : system_error("the directory", placed);
        }
      }
      return std::nullopt;
    case EntryKind::Symlink:
      if (::symlinkat(archive_entry_symlink(entry), dir.get(), name.c_str()) != 0) {
        if (errno == EEXIST) return "the update archive is refused: it names " + placed + " twice";
        return system_error("the link", placed);
      }
      return std::nullopt;
    case EntryKind::File:
      return write_file(reader, entry, dir.get(), name, placed, mode);
    case EntryKind::Hardlink:
    case EntryKind::Other:
      break;
  }
  return "the update archive is refused: " + placed;
}

// Where every symbolic link of the tree really leads, through any other link.
std::optional<std::string> check_links(const fs::path& into) {
  std::error_code ec;
  // Resolved first, so that links in the path to the tree itself do not make its content look
  // foreign.
  const auto top = fs::canonical(into, ec);
  if (ec) return "could not unpack the update: " + into.string() + ": " + ec.message();
  for (auto it = fs::recursive_directory_iterator(into, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The walk does not enter linked directories, so it stays inside the tree and a link to a
    // parent cannot make it endless.
    if (!it->is_symlink(ec)) continue;
    const auto resolved = fs::weakly_canonical(it->path(), ec);
    if (ec) return "could not unpack the update: " + it->path().string() + ": " + ec.message();
    const auto relative = resolved.lexically_relative(top);
    // Compared by component: with top /v/p, a link to /v/p/lib/a gives "lib/a" and passes, while
    // /v/p2 gives "../p2" and is refused.
    if (relative.empty() || *relative.begin() == "..") {
      return "the update archive is refused: symbolic link leading outside the release: " +
             it->path().lexically_relative(into).string();
    }
  }
  // An error also ends the loop, so without this a walk that broke off would count as complete.
  if (ec) return "could not unpack the update: " + into.string() + ": " + ec.message();
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unpack_release(const fs::path& archive_file, std::string_view top, const fs::path& into,
                                          const std::atomic<bool>& cancelled) {
  Reader reader(archive_read_new());
  if (!reader) return "could not unpack the update: out of memory";
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_filename(reader.get(), archive_file.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return "could not unpack the update: " + std::string(archive_error_string(reader.get()) ?: "unreadable archive");
  }
  Descriptor top_dir(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!top_dir) return system_error("the directory", into.string());

  bool any = false;
  for (;;) {
    // Looked at between entries only, so a cancellation waits until the current file is written.
    if (cancelled) return "the update was interrupted";
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK) {
      return "could not unpack the update: " + std::string(archive_error_string(reader.get()) ?: "unreadable archive");
    }
    const char* name = archive_entry_pathname(entry);
    const char* target = archive_entry_symlink(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    const updates::ArchiveEntry judged{name ? name : "", kind_of(entry), target ? target : (hardlink ? hardlink : "")};
    const auto placed = updates::place_entry(judged, top);
    if (!placed) return "the update archive is refused: " + placed.error();
    // Must finish before the next header is read, because the reader moves past the entry's data
    // then.
    if (auto error = place(reader.get(), entry, top_dir.get(), placed.value(), judged.kind)) return error;
    // The top directory's own entry counts as well; a release holding nothing else is left to
    // check_program.
    any = true;
  }
  if (!any) return "the update archive is refused: it is empty";
  return check_links(into);
}

std::optional<std::string> check_program(const fs::path& tree) {
  const auto program = tree / "bin" / "tallowby";
  struct stat info {};
  // lstat does not follow links, so a link in the program's place fails the regular file test
  // below, wherever it leads.
  if (::lstat(program.c_str(), &info) != 0) return "the update holds no bin/tallowby";
  if (!S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
    return "the update's bin/tallowby is not an executable file";
  }
  // The program runs nothing without the shell module beside it, and the shell fetches, notifies
  // and updates nothing without its services module.
  for (const auto module : {build::shell_module, build::services_module}) {
    const auto module_name = "lib/tallowby/" + std::string(module);
    if (::lstat((tree / module_name).c_str(), &info) != 0) return "the update holds no " + module_name;
    if (!S_ISREG(info.st_mode)) return "the update's " + module_name + " is not a file";
  }
  return std::nullopt;
}

}  // namespace tallowby::desktop::platform::os
