// Downloads: which pages may, the file each one gets, and what the user is told.
#include <filesystem>
#include <fstream>

#include "shell_fixture.h"

namespace tallowby::desktop::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class Downloads : public ShellTest {
 protected:
  Downloads() { platform_.downloads_dir = (temp_root_ / "Downloads").string(); }
  std::string in_downloads(const std::string& name) const { return (temp_root_ / "Downloads" / name).string(); }
};

TEST_F(Downloads, FilesGoIntoTheDownloadDirectoryUnderSafeNamesThatNameNoOtherFile) {
  open_tab("https://tallowby.com/replays/7");
  ASSERT_FALSE(std::filesystem::exists(platform_.downloads_dir));
  const std::string file = "https://cdn.tallowby.com/replay.pdf";

  const auto first = events().download_requested("tab-1", file, "../../report.pdf");
  EXPECT_EQ(first, in_downloads("report.pdf"));
  EXPECT_TRUE(std::filesystem::is_directory(platform_.downloads_dir));
  // The first has not written its file yet; the second still gets a name of its own.
  EXPECT_EQ(events().download_requested("tab-1", file, "report.pdf"), in_downloads("report (2).pdf"));
  std::ofstream(in_downloads(".hidden notes.txt")) << "kept";
  std::ofstream(in_downloads("hidden notes.txt")) << "kept";
  EXPECT_EQ(events().download_requested("tab-1", file, ".hidden notes.txt"), in_downloads("hidden notes (2).txt"));
  EXPECT_EQ(events().download_requested("tab-1", file, ""), in_downloads("download"));
  runtime_.run_until_idle();
  const std::string saving = "Saving to " + platform_.downloads_dir;
  EXPECT_THAT(notifier_.shown, ElementsAre(Pair("Downloading report.pdf", saving),
                                           Pair("Downloading report (2).pdf", saving),
                                           Pair("Downloading hidden notes (2).txt", saving),
                                           Pair("Downloading download", saving)));

  notifier_.shown.clear();
  CapturedStderr err;
  events().download_finished(in_downloads("report.pdf"));
  events().download_failed(in_downloads("report (2).pdf"), "Connection reset");
  events().download_finished(in_downloads("report.pdf"));
  events().download_failed(in_downloads("elsewhere.pdf"), "Connection reset");
  runtime_.run_until_idle();
  EXPECT_THAT(notifier_.shown, ElementsAre(Pair("Downloaded report.pdf", in_downloads("report.pdf")),
                                           Pair("Download failed: report (2).pdf", "Connection reset")));
  EXPECT_EQ(err.text(), "shell: the download of " + in_downloads("report (2).pdf") + " failed: Connection reset\n");
  // An ended download no longer holds its name.
  EXPECT_EQ(events().download_requested("tab-1", file, "report (2).pdf"), in_downloads("report (2).pdf"));
}

TEST_F(Downloads, OnlyServicePagesMayDownloadInTabsAndPopUps) {
  open_tab("https://tallowby.com/dashboard");
  platform::WindowFeatures request;
  request.width = 480;
  request.height = 640;
  request.user_gesture = true;
  ASSERT_EQ(events().new_window_requested("tab-1", "https://checkout.stripe.com/pay", request), "popup-2");
  open_tab("https://tallowby.com/dashboard");
  struct Case {
    const char* view;
    const char* page;  // the document the view holds
    bool allowed;
    const char* loading = nullptr;  // what the view loads meanwhile, when anything
  };
  const Case cases[] = {
      {"tab-1", "https://tallowby.com/replays/7", true},
      {"tab-1", "https://accounts.google.com/o/oauth2", false},
      {"tab-1", "tallowby://localhost/offline.html?retry=x", false},
      // Another site's page in a pop-up saves nothing; the service's own page there does.
      {"popup-2", "https://checkout.stripe.com/receipt", false},
      {"popup-2", "https://tallowby.com/receipts/7", true},
      // The document that asks is the one the pop-up holds, not the service page it is loading.
      {"popup-2", "https://checkout.stripe.com/receipt", false, "https://tallowby.com/receipts/7"},
      {"header-1", "tallowby://localhost/header.html", false},
      {"tab-9", "https://tallowby.com/", false},
  };
  for (const auto& c : cases) {
    platform_.page_state(c.view).committed_url = c.page;
    platform_.page_state(c.view).url = c.loading ? c.loading : c.page;
    CapturedStderr err;
    const auto destination = events().download_requested(c.view, "https://files.example.net/a.pdf", "a.pdf");
    EXPECT_EQ(destination.has_value(), c.allowed) << c.view << " " << c.page;
    if (destination) events().download_finished(*destination);
    // A view the shell holds no tab or pop-up for (a header, a tab that is gone) has no downloads.
    const bool held = c.view == std::string("tab-1") || c.view == std::string("popup-2");
    EXPECT_EQ(err.text(), c.allowed || !held ? std::string()
                                             : std::string("shell: refused the download of "
                                                           "https://files.example.net/a.pdf from ") + c.page + "\n")
        << c.view << " " << c.page;
  }
}

TEST_F(Downloads, ADownloadDirectoryThatCannotBeMadeFailsTheDownload) {
  std::ofstream(temp_root_ / "file") << "not a directory";
  platform_.downloads_dir = (temp_root_ / "file" / "Downloads").string();
  open_tab("https://tallowby.com/replays/7");
  CapturedStderr err;
  EXPECT_EQ(events().download_requested("tab-1", "https://tallowby.com/a.pdf", "a.pdf"), std::nullopt);
  runtime_.run_until_idle();
  ASSERT_EQ(notifier_.shown.size(), 1u);
  EXPECT_EQ(notifier_.shown[0].first, "Download failed: a.pdf");
  EXPECT_THAT(err.text(), ::testing::StartsWith("shell: could not save a.pdf: " + platform_.downloads_dir + ": "));
}

}  // namespace
}  // namespace tallowby::desktop::testing
