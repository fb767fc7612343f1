#include "core/plan/plan.h"

#include <nlohmann/json.hpp>

#include "core/build_config.h"
#include "core/text/utf8.h"
#include "core/url/url.h"

namespace tallowby::plan {
namespace {

bool is_own_page(std::string_view text, const std::optional<url::Url>& parsed) {
  if (text == "about:blank" || urls::is_shell_url(text)) return true;
  return parsed && (parsed->scheme == "file" || parsed->scheme == build::shell_scheme);
}

}  // namespace

std::pair<std::string, std::optional<std::string>> describe_location(std::string_view text, std::string_view title,
                                                                     const urls::UrlPolicy& policy) {
  const auto parsed = url::parse(text);
  const bool own = is_own_page(text, parsed);

  std::string label(text::trim_white_space(title));
  if (label.empty()) {
    if (own) {
      label = build::product_name;
    } else if (parsed) {
      label = parsed->pathname();
      if (parsed->query) label.append("?").append(*parsed->query);
    }
  }

  std::optional<std::string> host;
  if (!own && parsed && !policy.is_first_party(text)) host = parsed->host;
  return {std::move(label), std::move(host)};
}

std::optional<std::string> blank_document_host(std::string_view url, const std::optional<std::string>& opener_url,
                                               const urls::UrlPolicy& policy) {
  if (!opener_url || url != "about:blank") return std::nullopt;
  const auto opener = url::parse(*opener_url);
  const bool web = opener && (opener->scheme == "https" || opener->scheme == "http") && opener->host &&
                   !opener->host->empty();
  if (web && !policy.is_first_party(*opener_url)) return *opener->host;
  return std::string("about:blank");
}

HeaderState header_state(const PageSnapshot& snapshot, const urls::UrlPolicy& policy,
                         const std::optional<std::string>& opener_url) {
  auto [title, host] = describe_location(snapshot.url, snapshot.title, policy);
  if (!host) host = blank_document_host(snapshot.url, opener_url, policy);
  return {std::move(title), std::move(host), snapshot.url, snapshot.loading, snapshot.can_go_back,
          snapshot.can_go_forward};
}

std::string popup_title(std::string_view url, const std::string& opener_url, const urls::UrlPolicy& policy) {
  auto host = describe_location(url, "", policy).second;
  if (!host) host = blank_document_host(url, opener_url, policy);
  return host ? *host : std::string(build::product_name);
}

std::string to_json(const HeaderState& state) {
  nlohmann::ordered_json json;
  json["title"] = state.title;
  json["host"] = state.host ? nlohmann::ordered_json(*state.host) : nlohmann::ordered_json(nullptr);
  json["url"] = state.url;
  json["loading"] = state.loading;
  json["canGoBack"] = state.can_go_back;
  json["canGoForward"] = state.can_go_forward;
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

WindowOpenPlan window_open_plan(std::string_view url, bool sized, const urls::UrlPolicy& policy) {
  if (url.empty() || url == "about:blank" || policy.may_render_in_window(url)) {
    return sized ? WindowOpenPlan::Popup : WindowOpenPlan::NewTab;
  }
  if (urls::may_open_outside(url)) return WindowOpenPlan::OpenOutside;
  return WindowOpenPlan::Deny;
}

std::string restored_start_url(const std::optional<std::string>& saved, std::string_view start_url,
                               const urls::UrlPolicy& policy) {
  const auto start = url::parse(start_url);
  if (saved && !urls::is_marketing_root(*saved) && policy.is_first_party(*saved)) {
    const auto location = url::parse(*saved);
    if (location && start && location->host == start->host) return *saved;
  }
  return start ? start->href() : std::string(start_url);
}

}  // namespace tallowby::plan
