// Downloading a release archive into a file with libcurl: TLS verified, redirects followed only to
// HTTPS, no limit on the whole transfer (a slow line must finish) but one on a stall.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/platform/updater.h"

namespace tallowby::desktop::platform::os {

struct DownloadLimits {
  // The transfer fails when no byte arrived for this long.
  std::chrono::seconds stall{30};
  std::chrono::seconds connect{20};
  std::uint64_t max_size = std::uint64_t{1} << 30;
};

// Writes the body of a 200 answer for `url` into `file` (created or truncated, mode 0600), calling
// `progress` for every piece written. The transfer ends early once `cancelled` is set. The error
// says what failed; the file may then hold a part of the body.
std::optional<std::string> download_release(const std::string& url, const std::filesystem::path& file,
                                            const DownloadProgress& progress, const DownloadLimits& limits,
                                            const std::atomic<bool>& cancelled);

}  // namespace tallowby::desktop::platform::os
