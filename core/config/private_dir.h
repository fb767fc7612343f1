// Whether a directory may hold the shell's own files, the web session's cookies among them: a
// directory of this user's that no other user can write into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tallowby::config {

struct DirectoryFacts {
  bool directory = false;
  std::uint32_t owner = 0;  // its owner's user id
  std::uint32_t user = 0;   // this process's effective user id
  std::uint32_t mode = 0;   // its permission bits
};

// Why `dir` must not be the data directory, as the user reads it; nothing when it may be.
std::optional<std::string> private_directory_problem(std::string_view dir, const DirectoryFacts& facts);

}  // namespace tallowby::config
