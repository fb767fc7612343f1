#include "core/downloads/permission.h"

namespace tallowby::downloads {

bool may_download(const urls::UrlPolicy& policy, const DownloadSource& source) {
  if (source.in_popup) return true;
  if (source.page_url.empty() || source.page_url == "about:blank") return policy.is_first_party(source.download_url);
  return policy.is_first_party(source.page_url);
}

}  // namespace tallowby::downloads
