// Where this process runs from: its program and the per-user install root (see
// core/updates/install_root.h). No library beyond the C++ runtime, so that the shell can ask before
// the update services are loaded.
#pragma once

#include <filesystem>
#include <optional>

namespace tallowby::desktop::platform::os {

// /proc/self/exe; empty when it cannot be read.
std::filesystem::path running_executable();

// The per-user install root of this user, with its links resolved as /proc/self/exe names the
// running program: a home reached through a link still holds the install.
std::optional<std::filesystem::path> root_of_process();

// What a restart starts: the program behind the install root's `current` link when this process
// runs a per-user install, otherwise `executable`.
std::filesystem::path program_to_restart(const std::filesystem::path& executable);

}  // namespace tallowby::desktop::platform::os
