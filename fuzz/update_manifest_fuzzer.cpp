// Properties of the update feed reader and of version texts on arbitrary input: a release read
// from the feed carries a semantic version and non-empty addresses, and writing it back as a feed
// reads the same release; a version text that parses orders equal to itself and consistently
// against another.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/updates/manifest.h"
#include "core/updates/version.h"
#include "fuzz/property.h"

namespace {

using tallowby::fuzz::require;
namespace updates = tallowby::updates;

void check_release(const updates::Release& release, std::string_view input) {
  require(updates::parse_version(release.version).ok(), "a release's version is a semantic version", input,
          release.version);
  require(!release.url.empty() && !release.signature.empty(), "a release has an address and a signature", input);
  nlohmann::json feed = {{"version", release.version},
                         {"notes", release.notes},
                         {"pub_date", release.pub_date},
                         {"platforms", {{"linux-x86_64", {{"url", release.url}, {"signature", release.signature}}}}}};
  // Texts that are not UTF-8 cannot be written as JSON; the reader only passes on what it read.
  std::string text;
  try {
    text = feed.dump();
  } catch (const nlohmann::json::exception&) {
    return;
  }
  const auto again = updates::read_manifest(text, "linux-x86_64");
  require(again.ok() && again.value() == release, "a release written as a feed reads back the same", input, text);
}

void check_version(std::string_view text, std::string_view input) {
  const auto version = updates::parse_version(text);
  if (!version) return;
  require(updates::compare_versions(*version, *version) == 0, "a version orders equal to itself", input);
  const auto other = updates::parse_version("0.3.5-rc.1");
  const auto forward = updates::compare_versions(*version, *other);
  const auto backward = updates::compare_versions(*other, *version);
  require((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0), "the order is antisymmetric", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const char* platform : {"linux-x86_64", "linux-aarch64"}) {
    const auto release = updates::read_manifest(input, platform);
    if (release) check_release(*release, input);
  }
  check_version(input, input);
  return 0;
}
