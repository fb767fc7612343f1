/*
 * Builds the bundle of user agent and page scripts for service web views. The audio and WebRTC
 * scripts go out as they are, while the link router first has two placeholders filled in from the
 * URL policy.
 */
#include "desktop/tabs/site.h"

#include <nlohmann/json.hpp>

#include "desktop/assets/link_router_js.h"
#include "desktop/assets/system_audio_js.h"
#include "desktop/assets/webrtc_stand_in_js.h"

namespace tallowby::desktop::tabs {
namespace {

// The placeholder covers the default value after the comment, so an unfilled script is still valid
// JavaScript and a filled one has no stray [] left behind.
constexpr std::string_view suffixes_placeholder = "/*IN_WINDOW_HOST_SUFFIXES*/[]";
constexpr std::string_view origin_placeholder = "/*SERVICE_ORIGIN*/\"\"";

std::string suffixes_json(const urls::UrlPolicy& policy) {
  try {
    // With its default settings dump throws on text that is not UTF-8; the catch turns that into
    // an empty list.
    return nlohmann::json(policy.in_window_host_suffixes()).dump();
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

}  // namespace

// The asset must stay an array: sizeof on a pointer would give the pointer's size. The subtraction
// drops the array's last byte.
std::string_view link_router_source() { return {assets::link_router_js, sizeof assets::link_router_js - 1}; }

std::string link_router_script(const urls::UrlPolicy& policy) {
  std::string script(link_router_source());
  const auto at = script.find(suffixes_placeholder);
  if (at != std::string::npos) script.replace(at, suffixes_placeholder.size(), suffixes_json(policy));
  // Searched for after the first replacement, which may have changed the script's length and moved
  // this position.
  const auto origin_at = script.find(origin_placeholder);
  if (origin_at != std::string::npos) {
    // Here invalid UTF-8 is replaced instead of throwing, so no catch is needed.
    script.replace(origin_at, origin_placeholder.size(),
                   nlohmann::json(policy.origin).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return script;
}

std::string_view system_audio_source() { return {assets::system_audio_js, sizeof assets::system_audio_js - 1}; }

std::string_view webrtc_stand_in_source() { return {assets::webrtc_stand_in_js, sizeof assets::webrtc_stand_in_js - 1}; }

platform::SiteSpec site_spec(const config::ShellConfig& config) {
  return {config.user_agent, link_router_script(config.policy), std::string(system_audio_source()),
          std::string(webrtc_stand_in_source())};
}

}  // namespace tallowby::desktop::tabs
