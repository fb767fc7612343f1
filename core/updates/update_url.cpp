#include "core/updates/update_url.h"

#include "core/url/url.h"

namespace tallowby::updates {
namespace {

bool loopback(const url::Url& address) {
  if (address.host_type == url::HostType::IPv4) return address.host->starts_with("127.");
  return address.host_type == url::HostType::IPv6 && address.host == "[::1]";
}

}  // namespace

std::optional<std::string> check_update_url(std::string_view url, std::string_view what) {
  const auto parsed = url::parse(url);
  if (!parsed) return std::string(what) + " is not a URL: " + std::string(url);
  if (parsed->has_credentials()) return std::string(what) + " must not carry a user name or password";
  if (parsed->scheme == "https") return std::nullopt;
  if (parsed->scheme == "http" && loopback(*parsed)) return std::nullopt;
  return std::string(what) + " must be an HTTPS address: " + parsed->href();
}

}  // namespace tallowby::updates
