// The files pages download: whether a page may, where the file goes and under which name, and the
// notifications that tell the user a download started, finished or failed.
#pragma once

#include <optional>
#include <string>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::downloads {

// The page in `view` starts downloading `url`. Returns the file to write: in the download
// directory, under the suggested name made safe and unique. Nothing when the page may not download
// or the directory cannot be made.
std::optional<std::string> start_download(Shell& shell, const std::string& view, const std::string& url,
                                          const std::string& suggested_name);
void download_finished(Shell& shell, const std::string& destination);
void download_failed(Shell& shell, const std::string& destination, const std::string& error);

}  // namespace tallowby::desktop::downloads
