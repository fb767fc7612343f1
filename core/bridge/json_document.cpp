#include "core/bridge/json_document.h"

namespace tallowby::bridge {

std::optional<nlohmann::json> parse_json_document(std::string_view text) {
  nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

}  // namespace tallowby::bridge
