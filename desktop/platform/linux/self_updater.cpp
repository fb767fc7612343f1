/*
 * Installs a signed release under the versions directory of the install root and then makes it the
 * current one. install settles what needs no network first, takes the root lock, and then
 * downloads, verifies, unpacks under a partial name, checks, moves and switches; each step relies
 * on the one before, and the first failure ends the run with its text. prepare tests whether this
 * copy can update itself at all and tidies old versions under the same lock. Both judge the copy
 * anew through installed_copy, from the facts in setup_.
 */
#include "desktop/platform/linux/self_updater.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>
#include <utility>

#include "core/build_config.h"
#include "core/updates/archive_entry.h"
#include "core/updates/install_root.h"
#include "core/updates/manifest.h"
#include "core/updates/minisign.h"
#include "core/updates/release_checks.h"
#include "core/updates/version.h"
#include "desktop/platform/linux/install_paths.h"
#include "desktop/platform/linux/release_unpack.h"
#include "desktop/platform/linux/version_tree.h"

namespace tallowby::desktop::platform::os {
namespace {

namespace fs = std::filesystem;

// A line must equal the whole path. A list that is missing or unreadable gives false, as if the
// program were not packaged.
bool listed_by_package_manager(const fs::path& list, const fs::path& executable) {
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    if (line == executable.string()) return true;
  }
  return false;
}

bool in_build_tree(const fs::path& executable) {
  std::error_code ec;
  // Climbs from the program's directory: for /src/build/bin/tallowby it looks in /src/build/bin,
  // /src/build, /src and /.
  for (auto dir = executable.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "CMakeCache.txt", ec)) return true;
    // The root is its own parent, so the loop would not end without this; a relative path ends at
    // the empty one.
    if (dir == dir.parent_path()) break;
  }
  return false;
}

// The downloaded archive, mapped for the signature check and unmapped when it goes.
class MappedFile {
 public:
  static Result<MappedFile> open(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error{"could not read the update download: " + std::string(std::strerror(errno))};
    struct stat info {};
    // mmap refuses a length of zero, so an empty file is turned away before it.
    if (::fstat(fd, &info) != 0 || info.st_size == 0) {
      ::close(fd);
      return Error{"the update download is empty"};
    }
    void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) return Error{"could not read the update download: " + std::string(std::strerror(errno))};
    return MappedFile(data, static_cast<std::size_t>(info.st_size));
  }
  // The source gives up its pointer, otherwise both destructors would unmap the same memory.
  MappedFile(MappedFile&& other) noexcept : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile() {
    if (data_) ::munmap(data_, size_);
  }
  // The view is valid only as long as this object lives.
  std::span<const unsigned char> bytes() const { return {static_cast<const unsigned char*>(data_), size_}; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  void* data_;
  std::size_t size_;
};

// The signature must cover the download and name the archive of this version and platform.
std::optional<std::string> verify_download(const fs::path& file, const updates::minisign::PublicKey& key,
                                           const updates::minisign::Signature& signature,
                                           const std::string& expected_name) {
  auto mapped = MappedFile::open(file);
  if (!mapped) return mapped.error();
  auto trusted_comment = updates::minisign::verify(key, signature, mapped->bytes());
  if (!trusted_comment) return trusted_comment.error();
  // A valid signature alone is not enough: one made for another version or platform would verify
  // just as well with its own archive. The comment is read only after verify has accepted it.
  return updates::check_signed_file(trusted_comment.value(), expected_name);
}

// The program and its modules must run on this processor; files that are no ELF binary are left
// to the program check.
std::optional<std::string> check_machine(const fs::path& tree, const std::string& machine) {
  const auto expected = updates::elf_machine_of(machine);
  // A processor without a known ELF number skips the check instead of blocking the update.
  if (!expected) return std::nullopt;
  for (const std::string& name : {std::string("bin/tallowby"), "lib/tallowby/" + std::string(build::shell_module),
                                 "lib/tallowby/" + std::string(build::services_module),
                                 "lib/tallowby/web-extensions/" + std::string(build::page_channels_module)}) {
    std::ifstream in(tree / name, std::ios::binary);
    std::array<unsigned char, 64> header{};
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    // Only the bytes really read are passed on, so a short file is not judged by the zeros behind
    // it and a missing one gives an empty span.
    const auto found = updates::elf_machine(std::span<const unsigned char>(header.data(), static_cast<std::size_t>(in.gcount())));
    if (found && *found != *expected) {
      return "the update's " + name + " is built for another processor (ELF machine " + std::to_string(*found) +
             "; this " + machine + " computer is " + std::to_string(*expected) + ")";
    }
  }
  return std::nullopt;
}

// Whether `current` names `version` or a higher one.
bool current_at_or_above(const std::optional<std::string>& current, const std::string& version) {
  // With 1.4.0 current, an offered 1.3.9 or 1.4.0 gives true and 1.5.0 false. A missing or
  // unparsable version gives false, so the install goes on.
  if (!current) return false;
  const auto named = updates::parse_version(*current);
  const auto offered = updates::parse_version(version);
  return named && offered && updates::compare_versions(*named, *offered) >= 0;
}

// Removes what it names unless released: the parts of an install that did not finish.
class Scratch {
 public:
  explicit Scratch(fs::path path) : path_(std::move(path)) {}
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ec;
    // A path that does not exist is no error here, so a Scratch can be set up before its file is
    // created. Other failures are dropped, as a destructor has nobody to tell.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

SelfUpdaterSetup self_updater_setup(std::string public_key) {
  SelfUpdaterSetup setup;
  setup.executable = running_executable();
  setup.root = root_of_process();
  setup.public_key = std::move(public_key);
  struct utsname system {};
  if (::uname(&system) == 0) setup.machine = system.machine;
  return setup;
}

SelfUpdater::SelfUpdater(SelfUpdaterSetup setup) : setup_(std::move(setup)) {
  // Idempotent and thread-safe; the signature check needs the library set up. It fails only
  // without a source of randomness, which checking a signature does not use.
  [[maybe_unused]] const int initialised = sodium_init();
}

std::string SelfUpdater::platform_key() const { return updates::platform_key(setup_.machine); }

Result<updates::InstalledCopy> SelfUpdater::installed_copy() const {
  updates::CopyFacts facts;
  facts.executable = setup_.executable;
  facts.root = setup_.root;
  facts.packaged = listed_by_package_manager(setup_.package_files, setup_.executable);
  facts.build_tree = in_build_tree(setup_.executable);
  facts.has_public_key = !setup_.public_key.empty();
  return updates::installed_copy(facts);
}

std::optional<std::string> SelfUpdater::prepare() {
  const auto copy = installed_copy();
  if (!copy) return copy.error();
  // Only whether the key can be read matters here; install reads it again for use.
  if (auto key = updates::minisign::read_public_key(setup_.public_key); !key) return key.error();
  // Tidying waits for the next check when an install holds the root.
  if (auto lock = RootLock::take(copy->root)) {
    auto listing = list_versions(copy->root, copy->version_dir);
    // Has to be filled in before the two calls below, which choose from this listing what may be
    // removed.
    listing.in_use = versions_in_use(copy->root);
    remove_versions(copy->root, updates::leftovers(listing));
    remove_versions(copy->root, updates::prunable_versions(listing));
  }
  return std::nullopt;
}

std::optional<std::string> SelfUpdater::current_version() {
  const auto copy = installed_copy();
  if (!copy) return std::nullopt;
  return list_versions(copy->root, copy->version_dir).current;
}

std::optional<std::string> SelfUpdater::install(const updates::Release& release, const DownloadProgress& progress) {
  const auto copy = installed_copy();
  if (!copy) return copy.error();
  const auto key = updates::minisign::read_public_key(setup_.public_key);
  if (!key) return key.error();
  const auto signature = updates::minisign::read_signature(release.signature);
  if (!signature) return signature.error();
  // The version becomes part of file and directory names below, so it must parse before any path
  // is built from it.
  if (!updates::parse_version(release.version)) return "the update's version is not a semantic version";

  const auto& root = copy->root;
  // Held until install returns. Being declared before both Scratch objects it is destroyed after
  // them, so their cleanup still happens under the lock.
  const auto lock = RootLock::take(root);
  if (!lock) return lock.error();
  const auto versions = root / "versions";
  std::error_code ec;
  fs::create_directories(versions, ec);
  if (ec) return "could not install the update: " + versions.string() + ": " + ec.message();
  // Read under the lock, since another install may have switched versions before this one got it.
  const auto current = list_versions(root, copy->version_dir).current;
  // check_program returns nothing when all is well, so a current version with missing parts is not
  // skipped but installed again.
  if (current == release.version && !check_program(versions / release.version)) {
    return std::nullopt;  // already installed and current, by an earlier run
  }
  // Another run (install-user, a session whose feed was newer) got there first: never back.
  if (current != release.version && current_at_or_above(current, release.version)) return std::nullopt;

  const Scratch download(versions / updates::download_file_name(release.version));
  if (auto error = download_release(release.url, download.path(), progress, setup_.limits, cancelled_)) return error;
  // Comes before unpacking, so the archive reader sees only bytes the signature covers.
  if (auto error = verify_download(download.path(), *key, *signature,
                                   updates::release_file_name(release.version, platform_key()))) {
    return error;
  }

  const auto partial_name = updates::partial_dir_name(release.version);
  const Scratch partial(versions / partial_name);
  // An interrupted run may have left this directory, and unpack_release needs an empty one. If the
  // removal fails, mkdir finds the name taken and reports it.
  fs::remove_all(partial.path(), ec);
  if (::mkdir(partial.path().c_str(), 0755) != 0) {
    return "could not install the update: " + partial.path().string() + ": " + std::strerror(errno);
  }
  if (auto error = unpack_release(download.path(), updates::release_top_directory(release.version), partial.path(),
                                  cancelled_)) {
    return error;
  }
  if (auto error = check_program(partial.path())) return error;
  if (auto error = check_machine(partial.path(), setup_.machine)) return error;
  // From here the order matters: checks and sync work on the partial name, so the version gets its
  // final name only after they pass, and current is switched last, when the tree is in place.
  if (auto error = sync_tree(partial.path())) return error;
  if (auto error = move_into_place(root, partial_name, release.version)) return error;
  return switch_current(root, release.version);
}

}  // namespace tallowby::desktop::platform::os
