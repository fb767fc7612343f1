#include "core/plan/last_location.h"

#include <nlohmann/json.hpp>

namespace tallowby::plan {

std::optional<std::string> read_last_location(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto url = json.find("url");
  if (url == json.end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

std::optional<std::string> last_location_text(std::string_view location) {
  const nlohmann::json content = {{"url", location}};
  try {
    return content.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace tallowby::plan
