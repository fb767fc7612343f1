#include "core/plan/plan.h"

#include <nlohmann/json.hpp>

#include "core/build_config.h"
#include "core/url/url.h"

namespace tallowby::plan {
namespace {

bool is_white_space(char32_t c) {
  // Unicode White_Space.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

constexpr char32_t invalid = 0xFFFFFFFF;

// Decodes the UTF-8 sequence at `i`; bad input decodes as `invalid` with length 1.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  length = 1;
  if (b0 < 0x80) return b0;
  const std::size_t extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + extra >= s.size()) return invalid;
  char32_t c = b0 & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return invalid;
    c = (c << 6) | (b & 0x3F);
  }
  length = extra + 1;
  return c;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(s, begin, length))) break;
    begin += length;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    std::size_t length = 0;
    const char32_t c = decode_at(s, i, length);
    i += length;
    if (!is_white_space(c)) end = i;
  }
  return s.substr(begin, end - begin);
}

bool is_own_page(std::string_view text, const std::optional<url::Url>& parsed) {
  if (text == "about:blank" || urls::is_shell_url(text)) return true;
  return parsed && (parsed->scheme == "file" || parsed->scheme == build::shell_scheme);
}

}  // namespace

std::pair<std::string, std::optional<std::string>> describe_location(std::string_view text, std::string_view title,
                                                                     const urls::UrlPolicy& policy) {
  const auto parsed = url::parse(text);
  const bool own = is_own_page(text, parsed);

  std::string label(trim_white_space(title));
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

HeaderState header_state(const PageSnapshot& snapshot, const urls::UrlPolicy& policy) {
  auto [title, host] = describe_location(snapshot.url, snapshot.title, policy);
  return {std::move(title), std::move(host), snapshot.url, snapshot.loading, snapshot.can_go_back,
          snapshot.can_go_forward};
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
