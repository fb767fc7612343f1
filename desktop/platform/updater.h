// Installing a newer version of this copy of the application: what the update logic asks of the
// operating system once it has read the feed. Both calls block (the network, the disk), so the
// logic makes them only from worker threads; desktop/platform/linux/ implements them for per-user
// installs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/updates/manifest.h"

namespace tallowby::desktop::platform {

// One received piece of the download: its length in bytes, and the size the server announced.
using DownloadProgress = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

class Updater {
 public:
  virtual ~Updater() = default;
  // The feed's name for builds of this machine ("linux-x86_64").
  virtual std::string platform_key() const = 0;
  // Readies one check: finds the install this copy runs from and tidies it (what an interrupted
  // update left, versions older than the running one). The error, when this copy cannot update
  // itself, is the text the user reads.
  virtual std::optional<std::string> prepare() = 0;
  // The version a start of this install runs (the one `current` names), when this copy is a
  // per-user install and `current` names a version.
  virtual std::optional<std::string> current_version() = 0;
  // Downloads `release`, reporting every piece in order; verifies it against the build's public key
  // and this platform; installs it so that the next start runs it. Nothing changes what a start
  // runs until the new version is complete, and it never changes to a lower version than it was:
  // when `current` names `release`'s version or a higher one by then, nothing is done. The error
  // says what failed.
  virtual std::optional<std::string> install(const updates::Release& release, const DownloadProgress& progress) = 0;
};

}  // namespace tallowby::desktop::platform
