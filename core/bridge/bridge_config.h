// The Bridge's configuration file: whether, and to what, this computer is paired.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallowby::bridge {

// The pairing as the configuration file describes it. The Bridge's credential is deliberately not
// part of it: the application only checks that one is present.
struct PairedComputer {
  std::string server;
  std::string device_name;
  std::string robot_name;
  std::string local_access;  // an access-level id
  bool operator==(const PairedComputer&) const = default;
};

// Nothing means not paired: not an object, or "server", "token" or "deviceId" missing, not a
// string or empty.
std::optional<PairedComputer> parse_bridge_config(const nlohmann::json& document);
// The same over the file's text; text that is not a JSON document means not paired.
std::optional<PairedComputer> parse_bridge_config_text(std::string_view text);

}  // namespace tallowby::bridge
