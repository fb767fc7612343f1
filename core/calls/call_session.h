// What a call window is given of the shell's sign-in: nothing when the shell is signed out, else
// the session cookie for every service host the call may load.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.h"

namespace tallowby::calls {

struct SessionCookie {
  std::string name;
  std::string value;
  std::string url;     // set as this address's server would set it
  std::string domain;  // empty: for the address's host only; else the domain and its subdomains
  bool secure = false;
  bool operator==(const SessionCookie&) const = default;
};

// The "session" cookie for the service at `origin`: over https on a host of a first-party domain,
// for that whole domain (every first-party host under it); otherwise for the origin's host only,
// so that a session of a test or staging service never reaches another one. Nothing for an origin
// that is not http(s).
std::vector<SessionCookie> call_session_cookies(const url::Url& origin, std::string_view session);

}  // namespace tallowby::calls
