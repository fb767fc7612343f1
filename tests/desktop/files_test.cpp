/*
 * Checks how the desktop app picks its data directory and how its file helpers behave on a real
 * file system. The directory choice is tested as a pure table of sources and expected paths, with
 * no disk access in the test itself. The file tests each get a fresh temporary root from their
 * fixture, act below it and then inspect modes, contents and directory listings. An empty optional
 * means success from the create and write helpers, but a missing file from the read helper.
 */
#include "desktop/platform/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "desktop/tabs/data_dir.h"

namespace tallowby::desktop {
namespace {

using ::testing::ElementsAre;

TEST(DataDir, OverrideThenXdgDataHomeThenHomeThenTheAccountsHome) {
  using Path = std::filesystem::path;
  struct Case {
    // Rows fill this by position: override, XDG data home, HOME, then the account's home.
    tabs::DataDirSources sources;
    Path dir;
  };
  // An override counts even when relative, but the other sources must be absolute: "x/data" is
  // skipped and "/home/a" gives the result. With no usable source the result is an empty path.
  const Case cases[] = {
      {{"/srv/t", "/x/data", "/home/a", "/home/b"}, "/srv/t"},
      {{"relative/dir", "/x/data", "/home/a", "/home/b"}, "relative/dir"},
      {{std::nullopt, "/x/data", "/home/a", "/home/b"}, "/x/data/app.tallowby.desktop"},
      {{"", "/x/data", "/home/a", "/home/b"}, "/x/data/app.tallowby.desktop"},
      {{std::nullopt, "", "/home/a", "/home/b"}, "/home/a/.local/share/app.tallowby.desktop"},
      {{std::nullopt, "x/data", "/home/a", "/home/b"}, "/home/a/.local/share/app.tallowby.desktop"},
      {{std::nullopt, std::nullopt, "/home/a", "/home/b"}, "/home/a/.local/share/app.tallowby.desktop"},
      // HOME unusable: the password database's home, never the temporary directory itself.
      {{std::nullopt, std::nullopt, "", "/home/b"}, "/home/b/.local/share/app.tallowby.desktop"},
      {{std::nullopt, std::nullopt, "home", "/home/b"}, "/home/b/.local/share/app.tallowby.desktop"},
      {{std::nullopt, std::nullopt, std::nullopt, "relative"}, ""},
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tabs::resolve_data_dir(c.sources), c.dir) << c.dir;
}

class Files : public ::testing::Test {
 protected:
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowby-files-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    root_ = pattern;
  }
  ~Files() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor, which
    // would end the test run.
    std::filesystem::remove_all(root_, ec);
  }
  std::vector<std::string> names(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) found.push_back(entry.path().filename());
    // Directory iteration has no fixed order, and ElementsAre compares in order.
    std::sort(found.begin(), found.end());
    return found;
  }
  std::filesystem::path root_;
};

TEST_F(Files, PrivateDirectoriesAreMadeWithTheirParents) {
  const auto dir = root_ / "a" / "b" / "data";
  EXPECT_EQ(files::create_private_directory(dir), std::nullopt);
  struct stat info {};
  ASSERT_EQ(::stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // An existing directory is left as it is.
  std::filesystem::create_directory(root_ / "shared");
  // Set explicitly, since the umask may narrow the mode of a new directory.
  std::filesystem::permissions(root_ / "shared", std::filesystem::perms(0755));
  EXPECT_EQ(files::create_private_directory(root_ / "shared"), std::nullopt);
  ASSERT_EQ(::stat((root_ / "shared").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // A file in the way is an error.
  std::ofstream(root_ / "file") << "x";
  EXPECT_NE(files::create_private_directory(root_ / "file"), std::nullopt);
  EXPECT_NE(files::create_private_directory(root_ / "file" / "data"), std::nullopt);
}

TEST_F(Files, AtomicWritesReplaceTheWholeFileAndLeaveNothingBehind) {
  const auto file = root_ / "last-url.json";
  EXPECT_EQ(files::read_text(file), std::nullopt);
  EXPECT_EQ(files::write_atomically(file, "a longer first version"), std::nullopt);
  // The explicit length 7 keeps the NUL and the x after it. Being shorter than the first text's 22
  // bytes, it would expose a leftover tail.
  EXPECT_EQ(files::write_atomically(file, std::string("short\0x", 7)), std::nullopt);
  EXPECT_EQ(files::read_text(file), std::string("short\0x", 7));
  EXPECT_THAT(names(root_), ElementsAre("last-url.json"));

  // The target is a directory: an error, the directory stays, and no temporary file is left.
  std::filesystem::create_directories(root_ / "taken" / "inside");
  EXPECT_NE(files::write_atomically(root_ / "taken", "new"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "taken" / "inside"));
  EXPECT_THAT(names(root_), ElementsAre("last-url.json", "taken"));
  // No directory to write in.
  EXPECT_NE(files::write_atomically(root_ / "missing" / "x.json", "new"), std::nullopt);
  // The unchanged listing also shows that the failed write did not create the missing parent.
  EXPECT_THAT(names(root_), ElementsAre("last-url.json", "taken"));
}

}  // namespace
}  // namespace tallowby::desktop
