#include "desktop/platform/gtk/cookie_rule.h"

#include "core/urls/urls.h"

namespace tallowby::desktop::platform::gtk {

bool cookie_domain_matches(std::string_view cookie_domain, std::string_view host) {
  const auto first = cookie_domain.find_first_not_of('.');
  if (first == std::string_view::npos || host.empty()) return false;
  return urls::host_matches_domain(host, cookie_domain.substr(first));
}

std::optional<std::string> first_matching_cookie(const std::vector<StoredCookie>& cookies, std::string_view name,
                                                 std::string_view host) {
  for (const auto& cookie : cookies) {
    if (cookie.name == name && cookie_domain_matches(cookie.domain, host)) return cookie.value;
  }
  return std::nullopt;
}

}  // namespace tallowby::desktop::platform::gtk
