#include "core/updates/install_root.h"

#include <gtest/gtest.h>

#include "core/updates/update_url.h"

namespace tallowby::updates {
namespace {

namespace fs = std::filesystem;

const fs::path root = "/home/ana/.local/share/tallowby";

TEST(InstallRoot, FollowsXdgDataHomeThenHome) {
  EXPECT_EQ(install_root("/data", "/home/ana"), fs::path("/data/tallowby"));
  EXPECT_EQ(install_root(std::nullopt, "/home/ana"), fs::path("/home/ana/.local/share/tallowby"));
  EXPECT_EQ(install_root("", "/home/ana"), fs::path("/home/ana/.local/share/tallowby"));
  EXPECT_EQ(install_root("relative/data", "/home/ana"), fs::path("/home/ana/.local/share/tallowby"));
  EXPECT_EQ(install_root(std::nullopt, "relative"), std::nullopt);
  EXPECT_EQ(install_root(std::nullopt, std::nullopt), std::nullopt);
}

TEST(InstallRoot, OnlyAPerUserInstallWithAKeyUpdatesItself) {
  const fs::path installed = root / "versions/0.3.5/bin/tallowby";
  struct Case {
    const char* what;
    CopyFacts facts;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"per-user install", {installed, root, false, false, true}, std::nullopt},
      {"per-user install, path not normal",
       {root / "versions/./0.3.5/bin/../bin/tallowby", root, false, false, true},
       std::nullopt},
      {"package manager's copy",
       {"/usr/bin/tallowby", root, true, false, true},
       "Tallowby was installed by the system's package manager: update it there"},
      {"build tree",
       {"/work/build/desktop/tallowby", root, false, true, true},
       "this copy of Tallowby runs from its build tree, which is never updated; install it with scripts/install-user "
       "to have it update itself"},
      // A CMakeCache.txt somewhere above the home does not make a per-user install a build tree.
      {"per-user install below a build tree", {installed, root, false, true, true}, std::nullopt},
      {"per-user install whose file was replaced",
       {fs::path(installed.string() + " (deleted)"), root, false, false, true},
       std::nullopt},
      {"elsewhere",
       {"/opt/tallowby/bin/tallowby", root, false, false, true},
       "this copy of Tallowby is not installed in /home/ana/.local/share/tallowby, so it cannot update itself"},
      {"through the current link",
       {root / "current/bin/tallowby", root, false, false, true},
       "this copy of Tallowby is not installed in /home/ana/.local/share/tallowby, so it cannot update itself"},
      {"another program in a version",
       {root / "versions/0.3.5/bin/other", root, false, false, true},
       "this copy of Tallowby is not installed in /home/ana/.local/share/tallowby, so it cannot update itself"},
      {"no root",
       {installed, std::nullopt, false, false, true},
       "this copy of Tallowby cannot update itself: there is no per-user install root (HOME is not set)"},
      {"no key",
       {installed, root, false, false, false},
       "this build of Tallowby has no public key for update signatures, so it cannot update itself"},
  };
  for (const auto& c : cases) {
    const auto copy = installed_copy(c.facts);
    if (c.error) {
      ASSERT_FALSE(copy.ok()) << c.what;
      EXPECT_EQ(copy.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(copy.ok()) << c.what << ": " << copy.error();
      EXPECT_EQ(copy.value(), (InstalledCopy{root, "0.3.5"})) << c.what;
    }
  }
}

TEST(InstallRoot, TheCurrentLinkNamesAVersionDirectory) {
  EXPECT_EQ(current_version_dir("versions/1.4.0", root), "1.4.0");
  EXPECT_EQ(current_version_dir(root.string() + "/versions/1.4.0", root), "1.4.0");
  EXPECT_EQ(current_version_dir("versions/1.4.0/", root), std::nullopt);
  EXPECT_EQ(current_version_dir("versions/..", root), std::nullopt);
  EXPECT_EQ(current_version_dir("elsewhere/1.4.0", root), std::nullopt);
  EXPECT_EQ(current_version_dir("/opt/tallowby/versions/1.4.0", root), std::nullopt);
  EXPECT_EQ(current_version_dir("", root), std::nullopt);
  EXPECT_EQ(current_link_text("1.4.0"), "versions/1.4.0");
  EXPECT_EQ(partial_dir_name("1.4.0"), "1.4.0.partial");
  EXPECT_EQ(download_file_name("1.4.0"), "1.4.0.tar.gz.partial");
}

TEST(InstallRoot, LeftoversAreThePartialNamesButNeverTheRunningOrCurrentVersion) {
  const VersionsListing listing{
      {"0.3.5", "1.4.0.partial", "1.4.0.tar.gz.partial", "1.5.0-a.partial", "notes"}, "0.3.5", "1.5.0-a.partial"};
  EXPECT_EQ(leftovers(listing), (std::vector<std::string>{"1.4.0.partial", "1.4.0.tar.gz.partial"}));
  const VersionsListing running_partial{{"1.0.0-x.partial", "2.0.0.partial"}, "1.0.0-x.partial", std::nullopt};
  EXPECT_EQ(leftovers(running_partial), (std::vector<std::string>{"2.0.0.partial"}));
}

TEST(InstallRoot, OlderVersionsArePrunedOnceTheRunningOneIsCurrent) {
  const std::vector<std::string> names{"0.3.4", "0.3.5",         "1.4.0-rc.1",  "1.4.0",
                                       "1.5.0", "1.4.0.partial", ".incoming-x", "custom"};
  EXPECT_EQ(prunable_versions({names, "1.4.0", "1.4.0"}), (std::vector<std::string>{"0.3.4", "0.3.5", "1.4.0-rc.1"}));
  // Started before `current` moved on, or while it points elsewhere: nothing goes.
  EXPECT_EQ(prunable_versions({names, "0.3.5", "1.4.0"}), (std::vector<std::string>{}));
  EXPECT_EQ(prunable_versions({names, "1.4.0", std::nullopt}), (std::vector<std::string>{}));
  // A running directory that is no version cannot be ordered against.
  EXPECT_EQ(prunable_versions({names, "custom", "custom"}), (std::vector<std::string>{}));
  // Another session's shell still runs 0.3.4: its files stay.
  EXPECT_EQ(prunable_versions({names, "1.4.0", "1.4.0", {"0.3.4", "custom"}}),
            (std::vector<std::string>{"0.3.5", "1.4.0-rc.1"}));
}

TEST(InstallRoot, ARestartRunsTheCurrentVersionOfAPerUserInstall) {
  const fs::path installed = root / "versions/0.3.5/bin/tallowby";
  EXPECT_EQ(restart_program(installed, root, true), root / "current/bin/tallowby");
  EXPECT_EQ(restart_program(installed, root, false), installed);
  EXPECT_EQ(restart_program("/usr/bin/tallowby", root, true), fs::path("/usr/bin/tallowby"));
  EXPECT_EQ(restart_program("/work/build/desktop/tallowby", root, true), fs::path("/work/build/desktop/tallowby"));
  EXPECT_EQ(restart_program(installed, std::nullopt, true), installed);
  // The running version's files were removed: the system marks the path, the restart takes
  // `current`, or the path without the mark.
  const fs::path deleted = installed.string() + " (deleted)";
  EXPECT_EQ(restart_program(deleted, root, true), root / "current/bin/tallowby");
  EXPECT_EQ(restart_program(deleted, root, false), installed);
  EXPECT_EQ(restart_program("/work/build/desktop/tallowby (deleted)", root, true),
            fs::path("/work/build/desktop/tallowby"));
}

TEST(UpdateUrl, HttpsAnywhereAndPlainHttpOnlyOnLoopback) {
  for (const char* url : {"https://releases.tallowby.com/desktop/latest.json", "http://127.0.0.1:8080/latest.json",
                          "http://127.1.2.3/x", "http://[::1]:9/x", "HTTPS://EXAMPLE.ORG/x"}) {
    EXPECT_EQ(check_update_url(url, "the update feed"), std::nullopt) << url;
  }
  struct Case {
    const char* url;
    std::string error;
  };
  const Case cases[] = {
      {"http://releases.tallowby.com/latest.json",
       "the update feed must be an HTTPS address: http://releases.tallowby.com/latest.json"},
      {"http://localhost:8080/x", "the update feed must be an HTTPS address: http://localhost:8080/x"},
      {"http://128.0.0.1/x", "the update feed must be an HTTPS address: http://128.0.0.1/x"},
      {"http://[::2]/x", "the update feed must be an HTTPS address: http://[::2]/x"},
      {"ftp://127.0.0.1/x", "the update feed must be an HTTPS address: ftp://127.0.0.1/x"},
      {"file:///tmp/latest.json", "the update feed must be an HTTPS address: file:///tmp/latest.json"},
      {"https://user:secret@example.org/x", "the update feed must not carry a user name or password"},
      {"not a url", "the update feed is not a URL: not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_update_url(c.url, "the update feed"), c.error) << c.url;
}

}  // namespace
}  // namespace tallowby::updates
