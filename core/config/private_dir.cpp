#include "core/config/private_dir.h"

#include <cstdio>

namespace tallowby::config {

std::optional<std::string> private_directory_problem(std::string_view dir, const DirectoryFacts& facts) {
  const std::string name(dir);
  if (!facts.directory) return "the data directory " + name + " is not a directory";
  if (facts.owner != facts.user) {
    return "the data directory " + name + " belongs to another user (user id " + std::to_string(facts.owner) +
           "), who could read or replace the session kept there; set TALLOWBY_DESKTOP_USER_DATA to a directory of "
           "your own";
  }
  if ((facts.mode & 022) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", facts.mode & 0777);
    return "the data directory " + name + " can be written by other users (mode " + mode +
           "), who could plant a session there; make it private with: chmod 700 " + name;
  }
  return std::nullopt;
}

}  // namespace tallowby::config
