// Updates of a per-user install (scripts/install-user's layout, see core/updates/install_root.h):
// the release archive is downloaded into versions/, checked against the build's minisign key,
// unpacked into versions/{version}.partial, written to the disk, renamed to versions/{version},
// and `current` is switched to it. Other copies (the system package's, a build tree) refuse.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/updates/install_root.h"
#include "desktop/platform/linux/release_download.h"
#include "desktop/platform/updater.h"

namespace tallowby::desktop::platform::os {

struct SelfUpdaterSetup {
  std::filesystem::path executable;  // the running program, resolved
  std::optional<std::filesystem::path> root;
  std::string public_key;  // Base64 text of a minisign public-key file; empty: updates are off
  std::string machine;     // as uname reports it: "x86_64"
  // The package manager's list of the package's files.
  std::filesystem::path package_files = "/var/lib/dpkg/info/tallowby.list";
  DownloadLimits limits;
};

// The running process's: /proc/self/exe, XDG_DATA_HOME and HOME, uname, and `public_key`.
SelfUpdaterSetup self_updater_setup(std::string public_key);

class SelfUpdater final : public Updater {
 public:
  explicit SelfUpdater(SelfUpdaterSetup setup);

  std::string platform_key() const override;
  std::optional<std::string> prepare() override;
  std::optional<std::string> current_version() override;
  std::optional<std::string> install(const updates::Release& release, const DownloadProgress& progress) override;

  // Ends a download or unpacking under way soon, with an error; for the end of the process.
  void cancel() { cancelled_ = true; }

 private:
  Result<updates::InstalledCopy> installed_copy() const;

  SelfUpdaterSetup setup_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace tallowby::desktop::platform::os
