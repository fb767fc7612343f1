// Unpacking a verified release archive (.tar.gz) into a new directory. Every entry is judged by
// the release rules first; entries are then created below the directory without ever following a
// symbolic link on the way, and every link the tree holds must lead inside it.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tallowby::desktop::platform::os {

// Unpacks the content of the archive's top directory `top` into `into`, which must exist and be
// empty. The error names the refused entry or what failed; `into` may then hold a part.
std::optional<std::string> unpack_release(const std::filesystem::path& archive, std::string_view top,
                                          const std::filesystem::path& into, const std::atomic<bool>& cancelled);

// Whether `tree`/bin/tallowby is an executable regular file with the shell module, a regular file,
// in `tree`/lib/tallowby; the error says what is missing or what it is instead.
std::optional<std::string> check_program(const std::filesystem::path& tree);

}  // namespace tallowby::desktop::platform::os
