// The update feed: a JSON release manifest naming the newest version and, per platform, where
// its archive is and the archive's minisign signature.
//   {"version": "1.4.0", "notes": "…", "pub_date": "2026-01-05T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/tallowby-1.4.0-linux-x86_64.tar.gz",
//                                   "signature": "<Base64 of the .minisig file>"}}}
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "core/updates/version.h"

namespace tallowby::updates {

// The newest release for one platform.
struct Release {
  std::string version;   // as the feed writes it: a semantic version, also the name of its directory
  std::string notes;     // empty when the feed has none
  std::string pub_date;  // as the feed writes it; empty when absent
  std::string url;
  std::string signature;  // Base64 text of a minisign signature file
  bool operator==(const Release&) const = default;
};

// Reads the feed's body for `platform` ("linux-x86_64"). `version`, `platforms` and the platform's
// non-empty `url` and `signature` strings are required; `notes` and `pub_date` may be absent or
// null. A field read twice in one object, or of the wrong type, makes the feed unreadable.
Result<Release> read_manifest(std::string_view body, std::string_view platform);

// The feed's name for builds of this machine: "linux-" and the machine name uname reports
// ("x86_64", "aarch64").
std::string platform_key(std::string_view machine);

}  // namespace tallowby::updates
