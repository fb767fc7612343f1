// The runtime configuration, read once at start from the environment and the arguments.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.h"
#include "core/urls/urls.h"

namespace tallowby::config {

using Environment = std::map<std::string, std::string, std::less<>>;

// Variables that hold the user's secrets: read by the shell, never handed to a program it starts.
inline constexpr std::array<std::string_view, 1> secret_variables = {"TALLOWBY_DESKTOP_SESSION"};

// `environment` without `secret_variables`.
Environment without_secrets(Environment environment);

// What the running system reports, gathered by the desktop layer.
struct SystemFacts {
  std::string engine_user_agent;  // the web engine's own default user agent
  bool passkeys_available = false;
};

struct ShellConfig {
  url::Url origin;
  url::Url start_url;
  urls::UrlPolicy policy;
  std::optional<std::string> session;  // a secret: never print it
  std::optional<url::Url> update_feed;
  std::optional<std::string> user_data;
  std::string user_agent;
  bool agenda_dump = false;
  bool hidden = false;
  // Lines for standard error about values that were set but could not be used.
  std::vector<std::string> warnings;
  bool passkeys = false;

  // Never fails: malformed or empty variables count as unset, silently.
  static ShellConfig from_env(const Environment& env, const std::vector<std::string>& args,
                              const SystemFacts& system);
};

// The Safari-compatible user agent of the macOS build, from the system's major version.
std::string macos_user_agent(unsigned macos_major);
// The same form with the Linux platform token and the Safari version the engine reports in its
// own user agent ("Version/N.x"); the engine's text itself when it names no version.
std::string linux_user_agent(std::string_view engine_user_agent);

}  // namespace tallowby::config
