// Which stored cookie answers a read of the session cookie: the first one, in the store's order,
// with the asked name whose domain, leading dots removed, is the host or one of its parents.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowby::desktop::platform::gtk {

struct StoredCookie {
  std::string name;
  std::string domain;
  std::string value;
};

bool cookie_domain_matches(std::string_view cookie_domain, std::string_view host);
std::optional<std::string> first_matching_cookie(const std::vector<StoredCookie>& cookies, std::string_view name,
                                                 std::string_view host);

}  // namespace tallowby::desktop::platform::gtk
