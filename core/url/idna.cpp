// Domain to ASCII. Only the ASCII path for now; non-ASCII domains fail until the mapping
// table lands.
#include "core/url/idna.h"

namespace tallowby::url {

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;
  out.reserve(domain.size());
  for (char c : domain) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (be_strict && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return std::nullopt;
    out.push_back(c);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace tallowby::url
