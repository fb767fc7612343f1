// The URL record, the basic URL parser and the URL API's getters.
// @see https://url.spec.whatwg.org/#url-class
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowby::url {

enum class HostType : std::uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

// The special schemes, so that hot code compares a byte instead of a string.
// @see https://url.spec.whatwg.org/#special-scheme
enum class SchemeType : std::uint8_t { NotSpecial, Http, Https, Ws, Wss, Ftp, File };
SchemeType scheme_type(std::string_view scheme);

// A parsed URL. Field names follow the Standard's URL record; strings hold the already
// percent-encoded ASCII forms the parser produced.
// @see https://url.spec.whatwg.org/#concept-url
struct Url {
  std::string scheme;                  // lower-case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;     // serialized host; "[...]" for IPv6; absent = null host
  HostType host_type = HostType::None;
  std::optional<std::uint16_t> port;   // absent when null or the scheme's default
  bool opaque_path = false;            // true: `path` holds the opaque path text
  std::string path;                    // serialized path ("/a/b") or the opaque path
  std::optional<std::string> query;    // without "?"
  std::optional<std::string> fragment; // without "#"

  bool is_special() const { return scheme_type(scheme) != SchemeType::NotSpecial; }
  bool has_credentials() const { return !username.empty() || !password.empty(); }

  // The URL serializer. @see https://url.spec.whatwg.org/#concept-url-serializer
  std::string href(bool exclude_fragment = false) const;
  // ASCII serialization of the URL's origin ("null" for opaque origins).
  std::string origin() const;
  std::string protocol() const;  // scheme + ":"
  std::string hostname() const;  // host or ""
  std::string host_and_port() const;  // the API's `host` getter
  std::string port_text() const;      // the API's `port` getter
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query (empty query gives "")
  std::string hash() const;    // "" or "#" + fragment (empty fragment gives "")

  bool operator==(const Url&) const = default;
};

// The basic URL parser without state override. Returns nothing on failure. `input` is UTF-8;
// invalid sequences are decoded to U+FFFD first, as the Standard parses scalar values.
// @see https://url.spec.whatwg.org/#concept-basic-url-parser
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
// Parses `base` first; fails when the base fails.
std::optional<Url> parse(std::string_view input, std::string_view base);

// The scheme's default port, or nothing for non-special schemes (and "file").
std::optional<std::uint16_t> default_port(std::string_view scheme);
std::optional<std::uint16_t> default_port(SchemeType type);

}  // namespace tallowby::url
