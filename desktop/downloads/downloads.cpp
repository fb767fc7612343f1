#include "desktop/downloads/downloads.h"

#include <filesystem>
#include <utility>

#include "core/downloads/file_name.h"
#include "core/downloads/permission.h"
#include "desktop/platform/files.h"
#include "desktop/state/shell.h"

namespace tallowby::desktop::downloads {
namespace {

// The notification server may take its time: the notice goes out from a worker.
void notify(Shell& shell, std::string summary, std::string body) {
  shell.runtime().spawn([&shell, summary = std::move(summary), body = std::move(body)] {
    if (auto error = shell.services().notifier.show(summary, body)) {
      shell.report("shell: could not show the notification \"" + summary + "\": " + *error);
    }
  });
}

std::string page_url_of(Shell& shell, const std::string& view) {
  const auto page = shell.page(view);
  return page ? page->committed_url() : std::string();
}

std::string file_name_of(const std::string& destination) {
  return std::filesystem::path(destination).filename().string();
}

bool finish(Shell& shell, const std::string& destination) {
  return shell.downloads()->writing.erase(destination) > 0;
}

}  // namespace

std::optional<std::string> start_download(Shell& shell, const std::string& view, const std::string& url,
                                          const std::string& suggested_name) {
  bool in_popup = false, in_tab = false;
  {
    auto tabs = shell.tabs();
    in_popup = tabs->is_popup(view);
    in_tab = tabs->is_tab(view);
  }
  if (!in_popup && !in_tab) return std::nullopt;
  const std::string page_url = page_url_of(shell, view);
  if (!::tallowby::downloads::may_download(shell.config().policy, {in_popup, page_url, url})) {
    shell.report("shell: refused the download of " + url + " from " + page_url);
    return std::nullopt;
  }

  const std::filesystem::path directory = shell.platform().download_directory();
  const std::string safe_name = ::tallowby::downloads::safe_file_name(suggested_name);
  if (auto error = files::create_directories(directory)) {
    shell.report("shell: could not save " + safe_name + ": " + *error);
    notify(shell, "Download failed: " + safe_name, *error);
    return std::nullopt;
  }
  std::optional<std::string> destination;
  {
    auto downloads = shell.downloads();
    const auto name = ::tallowby::downloads::unique_file_name(safe_name, [&](const std::string& candidate) {
      const auto path = directory / candidate;
      return downloads->writing.contains(path.string()) || files::exists(path);
    });
    if (name) {
      destination = (directory / *name).string();
      downloads->writing.insert(*destination);
    }
  }
  if (!destination) {
    shell.report("shell: could not save " + safe_name + ": every name for it is taken in " + directory.string());
    notify(shell, "Download failed: " + safe_name, "Every name for it is taken in " + directory.string() + ".");
    return std::nullopt;
  }
  notify(shell, "Downloading " + file_name_of(*destination), "Saving to " + directory.string());
  return destination;
}

void download_finished(Shell& shell, const std::string& destination) {
  if (!finish(shell, destination)) return;
  notify(shell, "Downloaded " + file_name_of(destination), destination);
}

void download_failed(Shell& shell, const std::string& destination, const std::string& error) {
  if (!finish(shell, destination)) return;
  shell.report("shell: the download of " + destination + " failed: " + error);
  notify(shell, "Download failed: " + file_name_of(destination), error);
}

}  // namespace tallowby::desktop::downloads
