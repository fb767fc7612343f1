#include "core/document/fields.h"

namespace tallowby::document {
namespace {

using json = nlohmann::json;

// The strings of an array, or nothing when it holds anything else.
std::optional<std::vector<std::string>> strings_of(const json& array) {
  std::vector<std::string> items;
  items.reserve(array.size());
  for (const json& item : array) {
    if (!item.is_string()) return std::nullopt;
    items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace

bool read_string(const json& object, const char* key, std::string& field) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return false;
  field = found->get<std::string>();
  return true;
}

bool read_strings(const json& object, const char* key, std::vector<std::string>& field) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return false;
  auto items = strings_of(*found);
  if (!items) return false;
  field = std::move(*items);
  return true;
}

bool read_optional_string(const json& object, const char* key, std::optional<std::string>& field) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_string()) return false;
  field = found->get<std::string>();
  return true;
}

bool read_optional_strings(const json& object, const char* key, std::optional<std::vector<std::string>>& field) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return true;
  if (!found->is_array()) return false;
  auto items = strings_of(*found);
  if (!items) return false;
  field = std::move(items);
  return true;
}

}  // namespace tallowby::document
