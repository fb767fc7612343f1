#include "core/downloads/file_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tallowby::downloads {
namespace {

TEST(SafeFileName, KeepsOnlyAPlainName) {
  struct Case {
    std::string suggested;
    std::string name;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Setlist – Nova Lane.txt", "Setlist – Nova Lane.txt"},
      {"live_at_5.mp3", "live_at_5.mp3"},
      // A path from the server is cut to its last component, whichever separator it uses.
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\Windows\\evil.exe", "evil.exe"},
      {"dir/", "download"},
      {"a/b\\c", "c"},
      // No hidden files, no names that are only dots, no white space at the ends.
      {".profile", "profile"},
      {"...", "download"},
      {". .hidden", "hidden"},
      {"  spaced name.txt \t", "spaced name.txt"},
      {"", "download"},
      {"   ", "download"},
      // Control characters and marks that reorder the text are dropped.
      {"line\nbreak\r.txt", "linebreak.txt"},
      {std::string("nul\0byte.bin", 12), "nulbyte.bin"},
      {"tab\there.txt", "tabhere.txt"},
      {"del\x7f.txt", "del.txt"},
      {"c1\xc2\x85.txt", "c1.txt"},
      {"photo\xe2\x80\xaegpj.exe", "photogpj.exe"},
      {"x\xe2\x81\xa6y\xe2\x80\x8f.txt", "xy.txt"},
      // Ill-formed UTF-8 is replaced, never passed on.
      {"caf\xe9.txt", "caf\xef\xbf\xbd.txt"},
      {"\xff", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.name) << c.suggested;
}

TEST(SafeFileName, LongNamesAreCutKeepingTheirExtension) {
  const std::string stem(300, 'a');
  const auto name = safe_file_name(stem + ".tar.gz");
  EXPECT_EQ(name, std::string(max_file_name_bytes - 7, 'a') + ".tar.gz");

  // Cut between characters, never inside one: "é" is two bytes.
  std::string accented = "x";
  for (int i = 0; i < 150; ++i) accented += "\xc3\xa9";
  const auto cut = safe_file_name(accented + ".txt");
  EXPECT_EQ(cut.size(), max_file_name_bytes - 1);
  EXPECT_TRUE(cut.ends_with("\xc3\xa9.txt"));

  // A tail that is no extension is cut with the rest.
  EXPECT_EQ(safe_file_name(std::string(250, 'b') + ".no extension here"), std::string(max_file_name_bytes, 'b'));
  EXPECT_EQ(safe_file_name(std::string(max_file_name_bytes, 'c')), std::string(max_file_name_bytes, 'c'));
}

TEST(UniqueFileName, NumbersTheNameBeforeItsExtension) {
  struct Case {
    std::string name;
    std::set<std::string> taken;
    std::string unique;
  };
  const Case cases[] = {
      {"report.pdf", {}, "report.pdf"},
      {"report.pdf", {"report.pdf"}, "report (2).pdf"},
      {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (3).pdf"},
      {"report.pdf", {"report (2).pdf"}, "report.pdf"},
      {"README", {"README"}, "README (2)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive (2).tar.gz"},
      {"photo.JPEG", {"photo.JPEG"}, "photo (2).JPEG"},
      {"v1.2 final", {"v1.2 final"}, "v1.2 final (2)"},
      {"notes.", {"notes."}, "notes. (2)"},
      {"a.verylongextensionname", {"a.verylongextensionname"}, "a.verylongextensionname (2)"},
      {".tar.gz", {".tar.gz"}, ".tar (2).gz"},
  };
  for (const auto& c : cases) {
    const auto unique = unique_file_name(c.name, [&](const std::string& n) { return c.taken.contains(n); });
    EXPECT_EQ(unique, c.unique) << c.name;
  }
}

TEST(UniqueFileName, GivesUpWhenEveryNumberIsTaken) {
  int asked = 0;
  const auto unique = unique_file_name("busy.txt", [&](const std::string&) {
    ++asked;
    return true;
  });
  EXPECT_EQ(unique, std::nullopt);
  EXPECT_EQ(asked, 9999);
}

}  // namespace
}  // namespace tallowby::downloads
