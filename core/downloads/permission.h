// Which pages may save files on the user's computer.
#pragma once

#include <string_view>

#include "core/urls/urls.h"

namespace tallowby::downloads {

struct DownloadSource {
  bool in_popup = false;          // the page is in a pop-up window, not a tab
  std::string_view page_url;      // what the view shows; empty or "about:blank" before its first page
  std::string_view download_url;  // what is downloaded
};

// A service page may download, in a tab or a pop-up; another site's page may not, also in a
// pop-up, where any frame with a click could have put it. A tab that has shown no page yet (opened
// for the download itself) may fetch a service file.
bool may_download(const urls::UrlPolicy& policy, const DownloadSource& source);

}  // namespace tallowby::downloads
