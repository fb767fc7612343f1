// The web views' cookie database is SQLite's: one that SQLite cannot read or whose check fails
// would lose every sign-in at every start and stay damaged, so it is moved aside for a new one.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tallowby::desktop::platform::os {

// Why `file` is not a sound SQLite database (it cannot be opened, read or its quick check
// fails); nothing when it is, or when it does not exist or is empty (a new database).
std::optional<std::string> cookie_database_problem(const std::filesystem::path& file);

// Moves a damaged `file` to "{file}.damaged-{UTC time}"; returns the new name, or the error text.
struct MovedAside {
  std::optional<std::filesystem::path> moved_to;
  std::optional<std::string> error;
};
MovedAside move_damaged_database(const std::filesystem::path& file, std::chrono::system_clock::time_point now);

}  // namespace tallowby::desktop::platform::os
