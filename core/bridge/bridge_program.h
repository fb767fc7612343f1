// Recognising the Bridge executable by its path.
#pragma once

#include <string_view>

namespace tallowby::bridge {

// True when the last component of `path` (split at "/" and "\") equals `program_name`, ASCII
// letters compared without regard to case and every other byte exactly.
bool is_bridge_program(std::string_view path, std::string_view program_name);

}  // namespace tallowby::bridge
