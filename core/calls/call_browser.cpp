#include "core/calls/call_browser.h"

#include <cstdio>

#include "core/text/markup.h"

namespace tallowby::calls {

std::optional<CallBrowser> find_call_browser(std::string_view path_variable,
                                             const std::function<bool(const std::string&)>& is_executable) {
  std::vector<std::string_view> directories;
  for (std::size_t start = 0; start <= path_variable.size();) {
    auto end = path_variable.find(':', start);
    if (end == std::string_view::npos) end = path_variable.size();
    const auto directory = path_variable.substr(start, end - start);
    if (directory.starts_with('/')) directories.push_back(directory);
    start = end + 1;
  }
  for (const bool snaps : {false, true}) {
    for (const auto program : call_browser_programs) {
      for (const auto directory : directories) {
        std::string candidate(directory);
        if (!candidate.ends_with('/')) candidate.push_back('/');
        candidate.append(program);
        if (snap_name(candidate).has_value() != snaps) continue;
        if (is_executable(candidate)) return CallBrowser{std::move(candidate), browser_name(program)};
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> snap_name(std::string_view program) {
  constexpr std::string_view commands = "/snap/bin/", snaps = "/snap/";
  std::string_view name;
  if (program.starts_with(commands)) {
    // A snap's command is "{snap}" or "{snap}.{app}".
    name = program.substr(commands.size());
    name = name.substr(0, name.find('.'));
  } else if (program.starts_with(snaps)) {
    name = program.substr(snaps.size());
    name = name.substr(0, name.find('/'));
  }
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return std::nullopt;
  return std::string(name);
}

std::string call_profile_dir(std::string_view program, std::string_view home, std::string_view data_dir) {
  std::string dir;
  if (const auto snap = snap_name(program); snap && !home.empty()) {
    dir.append(home);
    if (!dir.ends_with('/')) dir.push_back('/');
    return dir + "snap/" + *snap + "/common/tallowby-call-window";
  }
  dir.append(data_dir);
  if (!dir.ends_with('/')) dir.push_back('/');
  return dir + "call-window";
}

std::string browser_name(std::string_view program) {
  if (program == "chromium") return "Chromium";
  if (program == "google-chrome" || program == "google-chrome-stable") return "Google Chrome";
  if (program == "brave-browser") return "Brave";
  if (program == "microsoft-edge") return "Microsoft Edge";
  if (program == "vivaldi") return "Vivaldi";
  return std::string(program);
}

std::vector<std::string> call_browser_arguments(const CallBrowserLaunch& launch) {
  std::vector<std::string> arguments = {
      "--app=" + launch.start_page,
      "--remote-debugging-pipe",
      "--user-data-dir=" + launch.profile_dir,
      "--crash-dumps-dir=" + launch.profile_dir + "/Crash Reports",
      "--no-first-run",
  };
  if (launch.as_root) arguments.emplace_back("--no-sandbox");
  return arguments;
}

std::vector<std::pair<std::string, std::string>> call_browser_environment(std::string_view profile_dir) {
  return {{"CHROME_CONFIG_HOME", std::string(profile_dir) + "/config"}};
}

std::string opening_page(std::string_view title) {
  std::string html =
      "<!DOCTYPE html><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"dark\"><title>";
  html += text::escape_markup(title);
  html += "</title><body style=\"background:#141414\"></body>";
  // Everything but unreserved characters percent-encoded, so the URL holds no space, quote or "#".
  std::string url = "data:text/html;charset=utf-8,";
  for (const unsigned char c : html) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      url.push_back(static_cast<char>(c));
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

}  // namespace tallowby::calls
