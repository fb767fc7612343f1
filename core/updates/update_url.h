// Where the update feed and the release archives may come from: HTTPS anywhere, plain HTTP only
// from this machine's loopback addresses (a feed served by tests).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallowby::updates {

// Nothing when `url` may be fetched; otherwise the reason, naming `what` ("the update feed").
std::optional<std::string> check_update_url(std::string_view url, std::string_view what);

}  // namespace tallowby::updates
