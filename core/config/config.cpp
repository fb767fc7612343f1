#include "core/config/config.h"

#include <algorithm>
#include <cassert>
#include <cctype>

#include "core/build_config.h"
#include "core/text/utf8.h"

namespace tallowby::config {

Environment without_secrets(Environment environment) {
  for (const auto name : secret_variables) {
    if (const auto found = environment.find(name); found != environment.end()) environment.erase(found);
  }
  return environment;
}

namespace {

constexpr std::string_view ua_head = "Mozilla/5.0 (";
constexpr std::string_view ua_middle = ") AppleWebKit/605.1.15 (KHTML, like Gecko) Version/";
constexpr std::string_view ua_tail = ".0 Safari/605.1.15";

std::string safari_user_agent(std::string_view platform, std::string_view version) {
  std::string ua;
  ua.append(ua_head).append(platform).append(ua_middle).append(version).append(ua_tail);
  return ua;
}

// A variable that is unset, empty or not valid UTF-8 counts as unset.
std::optional<std::string> variable(const Environment& env, std::string_view name) {
  auto it = env.find(name);
  if (it == env.end() || it->second.empty() || !text::is_valid_utf8(it->second)) return std::nullopt;
  return it->second;
}

std::optional<url::Url> url_variable(const Environment& env, std::string_view name) {
  auto text = variable(env, name);
  if (!text) return std::nullopt;
  return url::parse(*text);
}

}  // namespace

std::string macos_user_agent(unsigned macos_major) {
  const unsigned safari = macos_major > 25 ? macos_major : macos_major + 3;
  return safari_user_agent("Macintosh; Intel Mac OS X 10_15_7", std::to_string(safari));
}

std::string linux_user_agent(std::string_view engine_user_agent) {
  constexpr std::string_view marker = "Version/";
  const auto at = engine_user_agent.find(marker);
  if (at == std::string_view::npos) return std::string(engine_user_agent);
  const auto digits = engine_user_agent.substr(at + marker.size());
  const auto end = std::find_if(digits.begin(), digits.end(), [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); });
  if (end == digits.begin()) return std::string(engine_user_agent);
  return safari_user_agent("X11; Linux x86_64", std::string(digits.begin(), end));
}

ShellConfig ShellConfig::from_env(const Environment& env, const std::vector<std::string>& args,
                                  const SystemFacts& system) {
  ShellConfig config;

  // An origin must take a path: a data: or mailto: URL (an opaque path) has no pages to show.
  auto origin = url_variable(env, "TALLOWBY_DESKTOP_URL");
  if (origin && !origin->opaque_path) {
    config.origin = std::move(*origin);
  } else {
    if (const auto text = variable(env, "TALLOWBY_DESKTOP_URL")) {
      config.warnings.push_back("shell: TALLOWBY_DESKTOP_URL is not a service origin (" + *text + "); using " +
                                std::string(build::service_origin));
    }
    auto fallback = url::parse(build::service_origin);
    assert(fallback && "the default origin parses");
    config.origin = std::move(*fallback);
  }

  auto start = url::parse("/dashboard", &config.origin);
  config.start_url = start ? std::move(*start) : config.origin;

  // A file: URL has an empty host, which would match every name ending in a dot.
  if (config.origin.host && !config.origin.host->empty()) {
    config.policy.origin_hosts = {*config.origin.host};
    config.policy.origin = config.origin.origin();
  }

  config.agenda_dump = [&] {
    auto it = env.find(std::string_view("TALLOWBY_DESKTOP_AGENDA_DUMP"));
    return it != env.end() && it->second == "1";
  }();
  config.session = variable(env, "TALLOWBY_DESKTOP_SESSION");
  config.update_feed = url_variable(env, "TALLOWBY_DESKTOP_UPDATE_FEED");
  config.hidden = std::find(args.begin(), args.end(), "--hidden") != args.end();
  config.user_data = variable(env, "TALLOWBY_DESKTOP_USER_DATA");
  config.user_agent = linux_user_agent(system.engine_user_agent);
  config.passkeys = system.passkeys_available;
  return config;
}

}  // namespace tallowby::config
