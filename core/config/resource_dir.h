// Where the files that ship beside the executable (the Bridge program) are found.
#pragma once

#include <filesystem>

namespace tallowby::config {

// An installed executable, <prefix>/bin/tallowby, finds them in <prefix>/lib/tallowby; one that is
// not in a bin/ directory (a build tree) finds them in its own directory. Lexical only: the
// caller passes the executable's resolved path.
std::filesystem::path resource_dir_for(const std::filesystem::path& executable);

}  // namespace tallowby::config
