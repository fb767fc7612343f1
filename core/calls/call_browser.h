// The browser that shows a call when the web engine cannot: an installed Chromium-family browser,
// started by the shell with a profile of its own and driven over its DevTools pipe.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowby::calls {

// The programs that can run a call window, in the order they are looked for.
inline constexpr std::array<std::string_view, 6> call_browser_programs = {
    "chromium", "google-chrome", "google-chrome-stable", "brave-browser", "microsoft-edge", "vivaldi"};

struct CallBrowser {
  std::string path;  // absolute
  std::string name;  // what the user knows it as: "Chromium", "Google Chrome", …
  bool operator==(const CallBrowser&) const = default;
};

// The first of `call_browser_programs` found in a directory of `path_variable` (the PATH
// variable's text), each program looked for in every directory before the next program; a
// browser that runs confined as a snap only when no other is installed. Only absolute directories
// count: a relative one would name a different program in every working directory.
// `is_executable` tells whether a file exists and may be run.
std::optional<CallBrowser> find_call_browser(std::string_view path_variable,
                                             const std::function<bool(const std::string&)>& is_executable);

// The name the user knows a browser program by; the program's own name when not one of ours.
std::string browser_name(std::string_view program);

// The snap a browser program runs in ("/snap/bin/chromium" → "chromium"); nothing for a program
// installed otherwise.
std::optional<std::string> snap_name(std::string_view program);

// The call window's profile: `{data_dir}/call-window`, or for a browser in a snap, whose
// confinement denies the hidden directories of the home, `{home}/snap/{name}/common/tallowby-call-window`.
std::string call_profile_dir(std::string_view program, std::string_view home, std::string_view data_dir);

struct CallBrowserLaunch {
  std::string profile_dir;   // the call window's own profile, never the user's
  std::string start_page;    // what the window shows until the call's page loads
  bool as_root = false;      // the browser refuses to start its sandbox as root
};

// The browser's arguments (after its program name): an application window on the start page,
// DevTools over the pipe on descriptors 3 and 4 only (never a port another process could reach),
// the profile, its crash dumps kept in it, no first-run questions, and the sandbox on unless the
// shell runs as root.
std::vector<std::string> call_browser_arguments(const CallBrowserLaunch& launch);

// What the browser's environment changes: the per-user directory it would otherwise share with
// the user's own browser of the same name (its crash reports, its "first run" marks) goes into
// the profile.
std::vector<std::pair<std::string, std::string>> call_browser_environment(std::string_view profile_dir);

// The page the call window shows while it signs in and loads the call: a dark empty page titled
// `title`, as a data: URL (an application window cannot start empty).
std::string opening_page(std::string_view title);

}  // namespace tallowby::calls
