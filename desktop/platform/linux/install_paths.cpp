/*
 * Finds the running program and the per-user install root from /proc and the environment, and
 * combines them to choose what a restart starts.
 */
#include "desktop/platform/linux/install_paths.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "core/updates/install_root.h"

namespace tallowby::desktop::platform::os {
namespace {

namespace fs = std::filesystem;

// An unset variable gives nullopt, while one set to nothing gives an empty string.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

bool runs(const fs::path& program) { return ::access(program.c_str(), X_OK) == 0; }

}  // namespace

fs::path running_executable() {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : path;
}

std::optional<fs::path> root_of_process() {
  auto root = updates::install_root(environment("XDG_DATA_HOME"), environment("HOME"));
  std::error_code ec;
  if (root) {
    // Resolving fails when, for example, the directory does not exist yet; the root is then
    // returned unresolved.
    if (auto resolved = fs::canonical(*root, ec); !ec) return resolved;
  }
  return root;
}

fs::path program_to_restart(const fs::path& executable) {
  const auto root = root_of_process();
  // The program under the root is tested for execute permission only when there is a root.
  return updates::restart_program(executable, root, root && runs(updates::current_program(*root)));
}

}  // namespace tallowby::desktop::platform::os
