// The risks the Bridge describes for an access level, and the dialog that shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tallowby::bridge {

struct BridgeWaiver {
  std::string version;  // sent back to the service when the user accepts
  std::string label;
  std::string description;
  std::vector<std::string> points;
  std::optional<std::string> unsupported;  // why the level cannot be granted on this computer
  bool operator==(const BridgeWaiver&) const = default;
};

// The waiver the Bridge printed. White space around the document is ignored; a repeated key, a
// missing required key or a value of the wrong type makes it invalid, and every failure gives the
// same message.
Result<BridgeWaiver> parse_waiver(std::string_view text);

std::string waiver_dialog_text(const BridgeWaiver& waiver);

}  // namespace tallowby::bridge
