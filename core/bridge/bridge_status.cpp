#include "core/bridge/bridge_status.h"

#include <limits>

#include "core/document/fields.h"
#include "core/document/json_document.h"

namespace tallowby::bridge {
namespace {

using json = nlohmann::json;

std::optional<std::uint32_t> process_id(const json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto pid = value.get<json::number_unsigned_t>();
  if (pid > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

}  // namespace

std::optional<BridgeStatusFile> parse_bridge_status(const json& document) {
  if (!document.is_object()) return std::nullopt;
  BridgeStatusFile status;

  const auto pid = document.find("pid");
  if (pid == document.end()) return std::nullopt;
  const auto pid_value = process_id(*pid);
  if (!pid_value) return std::nullopt;
  status.pid = *pid_value;

  if (const auto service = document.find("service"); service != document.end()) {
    if (!service->is_boolean()) return std::nullopt;
    status.service = service->get<bool>();
  }
  if (!document::read_optional_string(document, "host", status.host) ||
      !document::read_optional_strings(document, "missingPermissions", status.missing_permissions) ||
      !document::read_optional_string(document, "permissionApp", status.permission_app)) {
    return std::nullopt;
  }
  return status;
}

std::optional<BridgeStatusFile> parse_bridge_status_text(std::string_view text) {
  // A repeated key keeps its last value.
  const auto read = document::read_json_document(text);
  return read ? parse_bridge_status(read->value) : std::nullopt;
}

std::optional<std::int32_t> signalable_pid(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  return static_cast<std::int32_t>(pid);
}

}  // namespace tallowby::bridge
