#include "core/downloads/permission.h"

namespace tallowby::downloads {

bool may_download(const urls::UrlPolicy& policy, const DownloadSource& source) {
  // A pop-up is never opened for a download, and any site may fill one: only its page decides.
  if (source.in_popup) return policy.is_first_party(source.page_url);
  if (source.page_url.empty() || source.page_url == "about:blank") return policy.is_first_party(source.download_url);
  return policy.is_first_party(source.page_url);
}

}  // namespace tallowby::downloads
