// Where a URL may be shown: first-party pages, outside pages allowed inside a window, frame
// navigations, commits of the main frame, and the application's own built-in pages.
// Every function re-parses its input; nothing is cached.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowby::urls {

enum class FrameNavigation : unsigned char { Allow, OpenOutside, Block };
enum class CommitVerdict : unsigned char { Stay, OpenOutside, Leave };

// A host H matches a domain D when H equals D or ends with "." + D.
bool host_matches_domain(std::string_view host, std::string_view domain);

std::optional<std::string> scheme(std::string_view url);
// The host of an http or https URL.
std::optional<std::string> web_host(std::string_view url);
bool is_shell_url(std::string_view url);
bool is_shell_page(std::string_view url, std::string_view path);
bool is_offline_page(std::string_view url);
// The only navigation a header view allows.
bool header_navigation(std::string_view url);
// The service's sign-in and sign-up pages, by path, on any host.
bool is_login_url(std::string_view url);
bool is_marketing_root(std::string_view url);
FrameNavigation frame_navigation(std::string_view url);
bool may_open_outside(std::string_view url);

struct UrlPolicy {
  std::vector<std::string> origin_hosts;
  // The configured service origin as the URL Standard serializes it ("https://tallowby.com",
  // "http://127.0.0.1:8080"); empty when none.
  std::string origin;

  // A page of the service: an https page of one of its hosts, or a page of exactly the configured
  // origin (scheme, host and port), so that a service on plain http runs only where it was
  // configured (a loopback service in tests); an http page of a first-party domain elsewhere is an
  // outside page that a hostile network could have written.
  bool is_first_party(std::string_view url) const;
  bool may_render_in_window(std::string_view url) const;
  CommitVerdict main_frame_committed(std::string_view url) const;
  // `url` is the requesting document's address or its origin.
  bool grants_media_capture(std::string_view url, bool main_frame) const;
  // origin_hosts, then the first-party domains, then the in-window hosts; duplicates kept.
  std::vector<std::string> in_window_host_suffixes() const;
};

}  // namespace tallowby::urls
