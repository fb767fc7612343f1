#include "core/bridge/waiver.h"

#include <cstddef>

#include <nlohmann/json.hpp>

#include "core/document/json_document.h"
#include "core/text/utf8.h"

namespace tallowby::bridge {
namespace {

using json = nlohmann::json;

constexpr std::string_view invalid_waiver = "The Bridge did not describe its waiver";

bool read_string(const json& document, const char* key, std::string& field) {
  const auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return false;
  field = found->get<std::string>();
  return true;
}

bool read_strings(const json& document, const char* key, std::vector<std::string>& field) {
  const auto found = document.find(key);
  if (found == document.end() || !found->is_array()) return false;
  for (const json& item : *found) {
    if (!item.is_string()) return false;
    field.push_back(item.get<std::string>());
  }
  return true;
}

bool read_optional_string(const json& document, const char* key, std::optional<std::string>& field) {
  const auto found = document.find(key);
  if (found == document.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  field = found->get<std::string>();
  return true;
}

std::optional<BridgeWaiver> read_waiver(std::string_view text) {
  const auto read = document::read_json_document(text);
  if (!read || !read->value.is_object() || read->has_duplicate_in(json::json_pointer())) return std::nullopt;
  const json* document = &read->value;
  BridgeWaiver waiver;
  if (!read_string(*document, "version", waiver.version) || !read_string(*document, "label", waiver.label) ||
      !read_string(*document, "description", waiver.description) ||
      !read_strings(*document, "points", waiver.points) ||
      !read_optional_string(*document, "unsupported", waiver.unsupported)) {
    return std::nullopt;
  }
  return waiver;
}

}  // namespace

Result<BridgeWaiver> parse_waiver(std::string_view text) {
  auto waiver = read_waiver(text::trim_white_space(text));
  if (!waiver) return Error{std::string(invalid_waiver)};
  return std::move(*waiver);
}

std::string waiver_dialog_text(const BridgeWaiver& waiver) {
  std::string text = waiver.label + ": " + waiver.description + "\n\n";
  for (std::size_t n = 0; n < waiver.points.size(); ++n) {
    if (n > 0) text += "\n\n";
    text += "\u2022 " + waiver.points[n];
  }
  text += "\n\nYou can pause it from this menu at any time.";
  return text;
}

}  // namespace tallowby::bridge
