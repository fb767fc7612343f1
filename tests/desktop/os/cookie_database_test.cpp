// The cookie database's check on real files: a sound database, a new one, and damaged ones, and
// the damaged file moved aside with SQLite's companions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/platform/linux/cookie_database.h"

namespace tallowby::desktop::platform::os {
namespace {

// Makes real SQLite files, whole or damaged, and puts them to two functions: one tells a
// database's problem, or nothing if it has none, and the other moves a damaged file away. The
// directory's name holds the process id, so programs running at the same time do not share it. It
// is emptied before each test and removed afterwards.
class CookieDatabase : public ::testing::Test {
 protected:
  CookieDatabase() {
    dir_ = std::filesystem::temp_directory_path() / ("cookie-db-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~CookieDatabase() override { std::filesystem::remove_all(dir_); }

  // Closes the connection before returning, so the file is complete and unlocked when a test reads
  // or damages it.
  std::filesystem::path sound_database(const std::string& name) {
    const auto file = dir_ / name;
    sqlite3* db = nullptr;
    EXPECT_EQ(::sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(::sqlite3_exec(db,
                             "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT);"
                             "INSERT INTO moz_cookies (name, value) VALUES ('session', 's3cret');",
                             nullptr, nullptr, nullptr),
              SQLITE_OK);
    ::sqlite3_close(db);
    return file;
  }

  std::filesystem::path dir_;
};

TEST_F(CookieDatabase, OnlyADatabaseSqliteCannotReadIsDamaged) {
  EXPECT_EQ(cookie_database_problem(sound_database("sound.sqlite")), std::nullopt);
  EXPECT_EQ(cookie_database_problem(dir_ / "missing.sqlite"), std::nullopt);
  // A file of no bytes is a valid empty database to SQLite, so it counts as new, like a missing
  // one.
  std::ofstream(dir_ / "empty.sqlite");
  EXPECT_EQ(cookie_database_problem(dir_ / "empty.sqlite"), std::nullopt);

  std::ofstream(dir_ / "garbage.sqlite") << std::string(8192, 'x');
  EXPECT_NE(cookie_database_problem(dir_ / "garbage.sqlite"), std::nullopt);

  // A sound header over pages that were overwritten.
  const auto torn = sound_database("torn.sqlite");
  // Leaves 4196 bytes: the first 4096, with the header, stay intact, and the last 100 are
  // overwritten below.
  std::filesystem::resize_file(torn, 4096 + 100);
  {
    // Opening for reading as well as writing keeps the contents; writing alone would empty the
    // file.
    std::fstream file(torn, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    file << std::string(100, '\xff');
  }
  EXPECT_NE(cookie_database_problem(torn), std::nullopt);
}

TEST_F(CookieDatabase, ADamagedDatabaseIsMovedAsideWithItsCompanions) {
  const auto file = dir_ / "cookies.sqlite";
  std::ofstream(file) << "not a database";
  std::ofstream(dir_ / "cookies.sqlite-journal") << "journal";
  // The time is passed in, so the suffix of the new name can be checked exactly; it is written in
  // UTC.
  const auto moved = move_damaged_database(file, std::chrono::system_clock::from_time_t(1781784000));
  ASSERT_TRUE(moved.moved_to) << moved.error.value_or("");
  EXPECT_EQ(moved.moved_to->filename(), "cookies.sqlite.damaged-20260618T120000Z");
  EXPECT_TRUE(std::filesystem::exists(*moved.moved_to));
  EXPECT_FALSE(std::filesystem::exists(file));
  // A journal left under the old name could be taken by SQLite as belonging to the next database
  // created there.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cookies.sqlite-journal"));
}

}  // namespace
}  // namespace tallowby::desktop::platform::os
