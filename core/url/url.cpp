#include "core/url/url.h"

#include <charconv>

namespace tallowby::url {

SchemeType scheme_type(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return SchemeType::Ws;
      break;
    case 3:
      if (scheme == "wss") return SchemeType::Wss;
      if (scheme == "ftp") return SchemeType::Ftp;
      break;
    case 4:
      if (scheme == "http") return SchemeType::Http;
      if (scheme == "file") return SchemeType::File;
      break;
    case 5:
      if (scheme == "https") return SchemeType::Https;
      break;
    default:
      break;
  }
  return SchemeType::NotSpecial;
}

std::optional<std::uint16_t> default_port(SchemeType type) {
  switch (type) {
    case SchemeType::Http:
    case SchemeType::Ws:
      return 80;
    case SchemeType::Https:
    case SchemeType::Wss:
      return 443;
    case SchemeType::Ftp:
      return 21;
    case SchemeType::File:
    case SchemeType::NotSpecial:
      break;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  return default_port(scheme_type(scheme));
}

namespace {

void append_port(std::uint16_t port, std::string& out) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, port).ptr;
  out.append(digits, end);
}

}  // namespace

std::string Url::href(bool exclude_fragment) const {
  std::string out;
  out.reserve(scheme.size() + username.size() + password.size() + (host ? host->size() : 0) +
              path.size() + (query ? query->size() : 0) + (fragment ? fragment->size() : 0) + 16);
  out.append(scheme);
  out.push_back(':');
  if (host) {
    out.append("//");
    if (has_credentials()) {
      out.append(username);
      if (!password.empty()) {
        out.push_back(':');
        out.append(password);
      }
      out.push_back('@');
    }
    out.append(*host);
    if (port) {
      out.push_back(':');
      append_port(*port, out);
    }
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without the "/." the path's empty first segment would read back as a host.
    out.append("/.");
  }
  out.append(path);
  if (query) {
    out.push_back('?');
    out.append(*query);
  }
  if (!exclude_fragment && fragment) {
    out.push_back('#');
    out.append(*fragment);
  }
  return out;
}

// @see https://url.spec.whatwg.org/#concept-url-origin
std::string Url::origin() const {
  switch (scheme_type(scheme)) {
    case SchemeType::Http:
    case SchemeType::Https:
    case SchemeType::Ws:
    case SchemeType::Wss:
    case SchemeType::Ftp: {
      std::string out = protocol();
      out.append("//");
      out.append(host_and_port());
      return out;
    }
    case SchemeType::File:
      return "null";
    case SchemeType::NotSpecial:
      break;
  }
  if (scheme == "blob") {
    const auto inner = parse(pathname());
    if (inner) {
      const SchemeType type = scheme_type(inner->scheme);
      if (type == SchemeType::Http || type == SchemeType::Https) return inner->origin();
    }
  }
  return "null";
}

std::string Url::protocol() const {
  std::string out;
  out.reserve(scheme.size() + 1);
  out.append(scheme);
  out.push_back(':');
  return out;
}

std::string Url::hostname() const { return host ? *host : std::string(); }

std::string Url::host_and_port() const {
  if (!host) return {};
  std::string out = *host;
  if (port) {
    out.push_back(':');
    append_port(*port, out);
  }
  return out;
}

std::string Url::port_text() const {
  std::string out;
  if (port) append_port(*port, out);
  return out;
}

std::string Url::pathname() const { return path; }

std::string Url::search() const {
  if (!query || query->empty()) return {};
  std::string out;
  out.reserve(query->size() + 1);
  out.push_back('?');
  out.append(*query);
  return out;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  std::string out;
  out.reserve(fragment->size() + 1);
  out.push_back('#');
  out.append(*fragment);
  return out;
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  const auto base_url = parse(base, nullptr);
  if (!base_url) return std::nullopt;
  return parse(input, &*base_url);
}

}  // namespace tallowby::url
