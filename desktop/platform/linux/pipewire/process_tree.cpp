#include "desktop/platform/linux/pipewire/process_tree.h"

#include <fstream>
#include <ios>
#include <iterator>
#include <string>

namespace tallowby::desktop::platform::pipewire {
namespace {

// The parent id from /proc/PID/stat: the field after the state, which follows the last ')' (the
// command name in parentheses may itself hold spaces and parentheses).
std::int32_t parent_of(std::int32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  try {
    text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // The process ended between the open and the read (ESRCH): it is no one's child any more.
    return 0;
  }
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 4 >= text.size()) return 0;
  try {
    return static_cast<std::int32_t>(std::stol(text.substr(close + 4)));
  } catch (...) {
    return 0;
  }
}

}  // namespace

bool in_process_tree(std::int32_t pid, std::int32_t root) {
  // Deep enough for any real tree; a cycle cannot occur, but a bound costs nothing.
  for (int depth = 0; pid > 1 && depth < 256; ++depth) {
    if (pid == root) return true;
    pid = parent_of(pid);
  }
  return false;
}

}  // namespace tallowby::desktop::platform::pipewire
