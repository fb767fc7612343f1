// Version texts as Semantic Versioning 2.0.0 writes them, and their precedence.
// @see https://semver.org/spec/v2.0.0.html
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallowby::updates {

struct Version {
  // Decimal digits without leading zeros, kept as text so that no size overflows.
  std::string major, minor, patch;
  std::vector<std::string> prerelease;  // the dot-separated identifiers after "-"
  std::string build;                    // after "+"; no part of the order
};

// The whole text must be one version; the error quotes it (shortened when long).
Result<Version> parse_version(std::string_view text);

// Precedence: numbers compare numerically, a pre-release orders below its release, identifiers
// compare one by one (numeric below alphanumeric, alphanumeric in ASCII order, a shorter list
// below a longer one it begins); build metadata is ignored.
std::strong_ordering compare_versions(const Version& a, const Version& b);

}  // namespace tallowby::updates
