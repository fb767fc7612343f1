#include "core/bridge/bridge_config.h"

#include "core/document/json_document.h"

namespace tallowby::bridge {
namespace {

const std::string* non_empty_string(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  const auto* text = found->get_ptr<const std::string*>();
  return text->empty() ? nullptr : text;
}

std::string string_or(const nlohmann::json& object, const char* key, const char* fallback) {
  const std::string* text = non_empty_string(object, key);
  return text ? *text : std::string(fallback);
}

std::string access_level_or_off(const nlohmann::json& object) {
  const std::string* level = non_empty_string(object, "localAccess");
  if (level && (*level == "off" || *level == "terminal" || *level == "full")) return *level;
  return "off";
}

}  // namespace

std::optional<PairedComputer> parse_bridge_config(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const std::string* server = non_empty_string(document, "server");
  if (!server || !non_empty_string(document, "token") || !non_empty_string(document, "deviceId")) {
    return std::nullopt;
  }
  return PairedComputer{
      .server = *server,
      .device_name = string_or(document, "deviceName", "This computer"),
      .robot_name = string_or(document, "robotName", "Your robot"),
      .local_access = access_level_or_off(document),
  };
}

std::optional<PairedComputer> parse_bridge_config_text(std::string_view text) {
  // A repeated key keeps its last value.
  const auto read = document::read_json_document(text);
  return read ? parse_bridge_config(read->value) : std::nullopt;
}

}  // namespace tallowby::bridge
