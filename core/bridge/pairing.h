// The service call that gives a pairing code for this computer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/url/url.h"

namespace tallowby::bridge {

// The pairing endpoint on the service origin; the origin's own path, query and fragment are
// dropped. Nothing when the origin cannot take a path (a URL with an opaque path, such as a
// "data:" URL given as the service address).
std::optional<url::Url> pairing_url(const url::Url& origin);

// The request body. The object's keys serialize in byte order ("acceptedWaiverVersion" before
// "access"); the accepted version is null for the access level "off". The arguments must be valid
// UTF-8, as every string `parse_waiver` returns is.
nlohmann::json pairing_request_body(std::string_view access, std::string_view waiver_version);

// The service address handed to the Bridge's "setup" command: the origin's text with every
// trailing "/" removed.
std::string setup_server_argument(const url::Url& origin);

// The pairing code, or the service's error message unchanged, or a fixed message when the
// answer carries neither.
Result<std::string> parse_pairing_response(const nlohmann::json& document);

}  // namespace tallowby::bridge
