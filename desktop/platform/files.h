// The shell's own small files in its data directory. Every operation reports failure as a value;
// the callers decide whether it matters (for the shell's own files it mostly does not).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/platform.h"

namespace tallowby::desktop::files {

using platform::Error;

// Creates `dir` with permissions 0700 (its missing parents with the usual ones). An existing
// directory is left as it is.
Error create_private_directory(const std::filesystem::path& dir);
// Replaces `file` with `contents` in one step: a reader sees the old file or the new one whole,
// never a partial write.
Error write_atomically(const std::filesystem::path& file, std::string_view contents);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_text(const std::filesystem::path& file);
// The system's temporary directory, or nothing when it cannot be determined.
std::optional<std::filesystem::path> temp_directory();
// Creates `dir` and its missing parents with the usual permissions; an existing one is kept.
Error create_directories(const std::filesystem::path& dir);
// Why `dir` must not hold the shell's files (another user's, or others may write into it);
// nothing when it may. Links are followed.
std::optional<std::string> private_directory_problem(const std::filesystem::path& dir);
// A new directory, 0700, under the temporary directory, for a user without any home.
std::optional<std::filesystem::path> fresh_private_directory();
// The home directory the password database gives this process's user.
std::optional<std::string> account_home();
// Creates `file` empty and 0600 when missing, and takes every permission but the owner's from it
// when present.
void make_private_file(const std::filesystem::path& file);
// Whether `path` is a regular file (after links) that this process may run.
bool is_executable_file(const std::filesystem::path& path);
// Whether anything (a file, a directory, a dangling link) has this name.
bool exists(const std::filesystem::path& path);
// Removes `path` and, for a directory, everything in it (links are removed, never followed);
// nothing to remove is no error.
Error remove_tree(const std::filesystem::path& path);

}  // namespace tallowby::desktop::files
