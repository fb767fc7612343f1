#include "core/updates/archive_entry.h"

#include <gtest/gtest.h>

namespace tallowby::updates {
namespace {

const std::string top = "tallowby-1.4.0";

TEST(ArchiveEntry, EntriesOfTheTopDirectoryArePlacedBelowIt) {
  struct Case {
    ArchiveEntry entry;
    std::string placed;
  };
  const Case cases[] = {
      {{"tallowby-1.4.0/", EntryKind::Directory, ""}, ""},
      {{"tallowby-1.4.0", EntryKind::Directory, ""}, ""},
      {{"tallowby-1.4.0/bin/tallowby", EntryKind::File, ""}, "bin/tallowby"},
      {{"./tallowby-1.4.0/./share//icons/", EntryKind::Directory, ""}, "share/icons"},
      {{"tallowby-1.4.0/lib/libx.so", EntryKind::Symlink, "libx.so.1"}, "lib/libx.so"},
      {{"tallowby-1.4.0/lib/a/b/link", EntryKind::Symlink, "../../../bin/tallowby"}, "lib/a/b/link"},
      {{"tallowby-1.4.0/bin/here", EntryKind::Symlink, "."}, "bin/here"},
      {{"tallowby-1.4.0/up", EntryKind::Symlink, "./bin/../share"}, "up"},
  };
  for (const auto& c : cases) {
    const auto placed = place_entry(c.entry, top);
    ASSERT_TRUE(placed.ok()) << c.entry.path << ": " << placed.error();
    EXPECT_EQ(placed.value(), c.placed) << c.entry.path;
  }
}

TEST(ArchiveEntry, EachRefusedKindSaysWhy) {
  struct Case {
    ArchiveEntry entry;
    std::string error;
  };
  const Case cases[] = {
      {{"", EntryKind::File, ""}, "an archive entry has no name"},
      {{"/etc/passwd", EntryKind::File, ""}, "absolute path: /etc/passwd"},
      {{"/tallowby-1.4.0/bin/tallowby", EntryKind::File, ""}, "absolute path: /tallowby-1.4.0/bin/tallowby"},
      {{"tallowby-1.4.0/../x", EntryKind::File, ""}, "path with '..': tallowby-1.4.0/../x"},
      {{"tallowby-1.4.0/bin/..", EntryKind::Directory, ""}, "path with '..': tallowby-1.4.0/bin/.."},
      {{"tallowby-1.3.0/bin/tallowby", EntryKind::File, ""},
       "outside the top directory tallowby-1.4.0/: tallowby-1.3.0/bin/tallowby"},
      {{"bin/tallowby", EntryKind::File, ""}, "outside the top directory tallowby-1.4.0/: bin/tallowby"},
      {{"./", EntryKind::Directory, ""}, "outside the top directory tallowby-1.4.0/: ./"},
      {{"tallowby-1.4.0/dev/sda", EntryKind::Other, ""},
       "not a file, directory or symbolic link: tallowby-1.4.0/dev/sda"},
      {{"tallowby-1.4.0/bin/copy", EntryKind::Hardlink, "tallowby-1.4.0/bin/tallowby"},
       "hard links are not accepted: tallowby-1.4.0/bin/copy"},
      {{"tallowby-1.4.0/passwd", EntryKind::Symlink, "/etc/passwd"},
       "symbolic link to an absolute path: tallowby-1.4.0/passwd"},
      {{"tallowby-1.4.0/out", EntryKind::Symlink, "../elsewhere"},
       "symbolic link leading outside tallowby-1.4.0/: tallowby-1.4.0/out"},
      {{"tallowby-1.4.0/lib/out", EntryKind::Symlink, "a/../../../x"},
       "symbolic link leading outside tallowby-1.4.0/: tallowby-1.4.0/lib/out"},
      {{"tallowby-1.4.0/empty", EntryKind::Symlink, ""}, "symbolic link without a target: tallowby-1.4.0/empty"},
      {{"tallowby-1.4.0", EntryKind::File, ""}, "the top entry is not a directory: tallowby-1.4.0"},
      {{"tallowby-1.4.0", EntryKind::Symlink, "/"}, "the top entry is not a directory: tallowby-1.4.0"},
  };
  for (const auto& c : cases) {
    const auto placed = place_entry(c.entry, top);
    ASSERT_FALSE(placed.ok()) << c.entry.path;
    EXPECT_EQ(placed.error(), c.error) << c.entry.path;
  }
}

TEST(ArchiveEntry, ModesKeepOnlyTheExecuteBit) {
  EXPECT_EQ(unpacked_mode(EntryKind::File, 0100755), 0755U);
  EXPECT_EQ(unpacked_mode(EntryKind::File, 0104755), 0755U);  // set-user-id dropped
  EXPECT_EQ(unpacked_mode(EntryKind::File, 0100100), 0755U);
  EXPECT_EQ(unpacked_mode(EntryKind::File, 0100666), 0644U);  // world-writable dropped
  EXPECT_EQ(unpacked_mode(EntryKind::File, 0100600), 0644U);
  EXPECT_EQ(unpacked_mode(EntryKind::Directory, 041777), 0755U);
  EXPECT_EQ(unpacked_mode(EntryKind::Directory, 040700), 0755U);
  EXPECT_EQ(release_top_directory("1.4.0-rc.1"), "tallowby-1.4.0-rc.1");
}

}  // namespace
}  // namespace tallowby::updates
