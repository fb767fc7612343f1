// This application's process tree, read from /proc.
#pragma once

#include <cstdint>

namespace tallowby::desktop::platform::pipewire {

// Whether `pid` is `root` or one of its descendants, by walking the parents in /proc. A process
// that has gone, or whose parents cannot be read, is not in the tree.
bool in_process_tree(std::int32_t pid, std::int32_t root);

}  // namespace tallowby::desktop::platform::pipewire
