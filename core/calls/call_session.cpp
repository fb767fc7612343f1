#include "core/calls/call_session.h"

#include "core/build_config.h"
#include "core/urls/urls.h"

namespace tallowby::calls {

std::vector<SessionCookie> call_session_cookies(const url::Url& origin, std::string_view session) {
  const bool https = origin.scheme == "https";
  if (!origin.host || (!https && origin.scheme != "http")) return {};
  const auto& host = *origin.host;
  if (https) {
    for (const auto domain : build::first_party_domains) {
      if (!urls::host_matches_domain(host, domain)) continue;
      return {{"session", std::string(session), "https://" + std::string(domain) + "/", std::string(domain), true}};
    }
  }
  return {{"session", std::string(session), origin.origin() + "/", "", https}};
}

}  // namespace tallowby::calls
