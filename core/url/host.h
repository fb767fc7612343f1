// The host parser and host serializer: domains (through domain to ASCII), IPv4 addresses in
// their numeric forms, IPv6 addresses and opaque hosts.
// @see https://url.spec.whatwg.org/#host-parsing
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace tallowby::url {

struct Host {
  std::string text;  // the serialized host ("[...]" for IPv6)
  HostType type = HostType::Domain;
};

using Ipv6Address = std::array<std::uint16_t, 8>;

// The host parser. `input` is UTF-8; `is_opaque` is true for non-special URLs.
// @see https://url.spec.whatwg.org/#concept-host-parser
std::optional<Host> parse_host(std::string_view input, bool is_opaque);

// @see https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

// @see https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

// `input` is the text between the brackets.
// @see https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

// @see https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out);

// Without the brackets. @see https://url.spec.whatwg.org/#concept-ipv6-serializer
void serialize_ipv6(const Ipv6Address& address, std::string& out);

}  // namespace tallowby::url
