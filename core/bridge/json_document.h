// Reading a whole file's text as one JSON document.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tallowby::bridge {

// The document the text holds; nothing when it is not one JSON document of valid UTF-8. A key
// repeated in an object keeps its last value.
std::optional<nlohmann::json> parse_json_document(std::string_view text);

}  // namespace tallowby::bridge
