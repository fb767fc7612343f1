/*
 * Tests a SQLite file through a read-only connection and, as a separate step, renames a damaged
 * one out of the way. Neither function calls the other, and the check closes its own connection
 * before it returns.
 */
#include "desktop/platform/linux/cookie_database.h"

#include <sqlite3.h>

#include <ctime>
#include <system_error>

namespace tallowby::desktop::platform::os {

std::optional<std::string> cookie_database_problem(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size == 0) return std::nullopt;
  sqlite3* db = nullptr;
  const int opened = ::sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::optional<std::string> problem;
  if (opened != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails; without one, only the result
    // code can be turned into text.
    problem = db ? ::sqlite3_errmsg(db) : ::sqlite3_errstr(opened);
  } else {
    sqlite3_stmt* check = nullptr;
    if (::sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK) {
      problem = ::sqlite3_errmsg(db);
    } else {
      const int step = ::sqlite3_step(check);
      if (step != SQLITE_ROW) {
        problem = ::sqlite3_errmsg(db);
      } else {
        const auto* text = reinterpret_cast<const char*>(::sqlite3_column_text(check, 0));
        // A sound file yields the single row "ok"; otherwise the first row, a description of the
        // damage, is copied before finalize frees it.
        if (!text || std::string_view(text) != "ok") problem = text ? text : "the check gave no answer";
      }
    }
    ::sqlite3_finalize(check);
  }
  ::sqlite3_close(db);
  return problem;
}

MovedAside move_damaged_database(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  auto target = file;
  // Appended to the file name itself, so the rename stays within one directory.
  target += std::string(".damaged-") + stamp;
  std::error_code error;
  std::filesystem::rename(file, target, error);
  if (error) return {std::nullopt, error.message()};
  // What SQLite kept beside it belongs to the damaged file.
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    auto companion = file;
    companion += suffix;
    // A companion that does not exist is no error here.
    std::filesystem::remove(companion, error);
  }
  return {target, std::nullopt};
}

}  // namespace tallowby::desktop::platform::os
