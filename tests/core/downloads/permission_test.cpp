#include "core/downloads/permission.h"

#include <gtest/gtest.h>

namespace tallowby::downloads {
namespace {

TEST(MayDownload, OnlyServicePagesInTabsAndPopUps) {
  const urls::UrlPolicy policy{{"127.0.0.1"}, "http://127.0.0.1:8000"};
  struct Case {
    bool in_popup;
    const char* page;
    const char* file;
    bool allowed;
  };
  const Case cases[] = {
      {false, "https://tallowby.com/replays/7", "https://cdn.example.net/replay.mp4", true},
      {false, "https://studio.tallowby.com/", "blob:https://studio.tallowby.com/1234", true},
      {false, "http://127.0.0.1:8000/files", "http://127.0.0.1:8000/files/report.bin", true},
      // Plain http elsewhere is any network's page, not the service's.
      {false, "http://tallowby.com/replays/7", "https://tallowby.com/replay.mp4", false},
      {false, "http://127.0.0.1:9000/files", "http://127.0.0.1:9000/files/report.bin", false},
      {false, "https://accounts.google.com/o/oauth2", "https://accounts.google.com/file", false},
      {false, "https://example.org/", "https://tallowby.com/report.pdf", false},
      {false, "tallowby://localhost/offline.html?retry=x", "https://tallowby.com/a", false},
      {false, "https://tallowby.com.example.org/", "https://tallowby.com/a", false},
      // A tab opened for the download itself has shown no page: the file decides.
      {false, "", "https://tallowby.com/report.pdf", true},
      {false, "about:blank", "https://tallowby.com/report.pdf", true},
      {false, "about:blank", "https://example.org/report.pdf", false},
      // In a pop-up only a service page downloads: another site's, or one not loaded yet, does not.
      {true, "https://tallowby.com/receipts/7", "https://cdn.example.net/receipt.pdf", true},
      {true, "https://checkout.example.com/receipt", "https://checkout.example.com/receipt.pdf", false},
      {true, "", "https://example.org/report.pdf", false},
      {true, "about:blank", "https://tallowby.com/report.pdf", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_download(policy, {c.in_popup, c.page, c.file}), c.allowed)
        << (c.in_popup ? "pop-up " : "tab ") << c.page << " " << c.file;
  }
}

}  // namespace
}  // namespace tallowby::downloads
