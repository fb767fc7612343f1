#include "core/urls/urls.h"

#include <algorithm>
#include <cassert>

#include "core/build_config.h"
#include "core/url/url.h"

namespace tallowby::urls {
namespace {

const url::Url& shell_origin() {
  static const url::Url origin = [] {
    auto parsed = url::parse(build::shell_origin);
    assert(parsed && "the shell origin parses");
    return *parsed;
  }();
  return origin;
}

bool same_shell_origin(const url::Url& u) {
  const url::Url& shell = shell_origin();
  return u.scheme == shell.scheme && u.host == shell.host && u.port == shell.port;
}

bool scheme_in(std::string_view scheme, std::initializer_list<std::string_view> schemes) {
  return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

template <typename Domains>
bool matches_any(std::string_view host, const Domains& domains) {
  return std::any_of(domains.begin(), domains.end(),
                     [&](const auto& domain) { return host_matches_domain(host, domain); });
}

}  // namespace

bool host_matches_domain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

std::optional<std::string> scheme(std::string_view text) {
  auto u = url::parse(text);
  if (!u) return std::nullopt;
  return u->scheme;
}

std::optional<std::string> web_host(std::string_view text) {
  auto u = url::parse(text);
  if (!u || !u->host || (u->scheme != "http" && u->scheme != "https")) return std::nullopt;
  return u->host;
}

bool is_shell_url(std::string_view text) {
  auto u = url::parse(text);
  return u && same_shell_origin(*u);
}

bool is_shell_page(std::string_view text, std::string_view path) {
  auto u = url::parse(text);
  return u && same_shell_origin(*u) && u->pathname() == path;
}

bool is_offline_page(std::string_view url) { return is_shell_page(url, "/offline.html"); }

bool header_navigation(std::string_view url) { return is_shell_page(url, "/header.html"); }

bool is_login_url(std::string_view text) {
  auto u = url::parse(text);
  if (!u) return false;
  const std::string path = u->pathname();
  for (std::string_view page : {"/login", "/signup"}) {
    if (path == page) return true;
    if (path.size() > page.size() && path.starts_with(page) && path[page.size()] == '/') return true;
  }
  return false;
}

bool is_marketing_root(std::string_view text) {
  auto u = url::parse(text);
  return u && u->pathname() == "/";
}

FrameNavigation frame_navigation(std::string_view text) {
  auto u = url::parse(text);
  if (!u) return FrameNavigation::Block;
  if (same_shell_origin(*u)) {
    return u->pathname() == "/offline.html" ? FrameNavigation::Allow : FrameNavigation::Block;
  }
  if (scheme_in(u->scheme, {"tel", "sms", "mailto"})) return FrameNavigation::OpenOutside;
  if (scheme_in(u->scheme, {"http", "https", "blob", "data", "about"})) return FrameNavigation::Allow;
  return FrameNavigation::Block;
}

bool may_open_outside(std::string_view text) {
  auto u = url::parse(text);
  return u && scheme_in(u->scheme, {"tel", "sms", "http", "https", "mailto"});
}

bool UrlPolicy::is_first_party(std::string_view url) const {
  const auto parsed = url::parse(url);
  if (!parsed || !parsed->host || !scheme_in(parsed->scheme, {"http", "https"})) return false;
  if (!origin.empty() && parsed->origin() == origin) return true;
  if (parsed->scheme != "https") return false;
  const auto& host = *parsed->host;
  return matches_any(host, origin_hosts) || matches_any(host, build::first_party_domains);
}

bool UrlPolicy::may_render_in_window(std::string_view url) const {
  if (is_first_party(url)) return true;
  auto host = web_host(url);
  return host && matches_any(*host, build::in_window_hosts);
}

CommitVerdict UrlPolicy::main_frame_committed(std::string_view url) const {
  if (url == "about:blank" || is_offline_page(url) || may_render_in_window(url)) return CommitVerdict::Stay;
  if (web_host(url)) return CommitVerdict::OpenOutside;
  return CommitVerdict::Leave;
}

bool UrlPolicy::grants_media_capture(std::string_view url, bool main_frame) const {
  return main_frame && is_first_party(url);
}

std::vector<std::string> UrlPolicy::in_window_host_suffixes() const {
  std::vector<std::string> out(origin_hosts);
  out.insert(out.end(), build::first_party_domains.begin(), build::first_party_domains.end());
  out.insert(out.end(), build::in_window_hosts.begin(), build::in_window_hosts.end());
  return out;
}

}  // namespace tallowby::urls
