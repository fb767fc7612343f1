// The status file a running Bridge writes about itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallowby::bridge {

struct BridgeStatusFile {
  std::uint32_t pid = 0;
  bool service = false;  // runs as a background service rather than in a terminal
  std::optional<std::string> host{};  // "Tallowby" for a Bridge this application started
  std::optional<std::vector<std::string>> missing_permissions{};  // permission ids
  std::optional<std::string> permission_app{};  // where the system files the Bridge's permissions
  bool operator==(const BridgeStatusFile&) const = default;
};

// Nothing when the document is not an object, "pid" is missing or not an integer from 0 to
// 4294967295, or a known key holds a value of the wrong type.
std::optional<BridgeStatusFile> parse_bridge_status(const nlohmann::json& document);
// The same over the file's text; of a repeated key the last occurrence counts.
std::optional<BridgeStatusFile> parse_bridge_status_text(std::string_view text);

// The status file's "pid" as a process id that names exactly one process when signalled. Ids 0
// and above 2147483647 turn into "the caller's process group" or "every process" once converted
// for kill(), so they name no process here.
std::optional<std::int32_t> signalable_pid(std::uint32_t pid);

}  // namespace tallowby::bridge
