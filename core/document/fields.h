// Reading typed fields of a JSON object. Each returns false when the field has the wrong type (or,
// for the required forms, is missing), and leaves `field` alone then.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallowby::document {

bool read_string(const nlohmann::json& object, const char* key, std::string& field);
bool read_strings(const nlohmann::json& object, const char* key, std::vector<std::string>& field);
// An absent key or null leaves `field` absent.
bool read_optional_string(const nlohmann::json& object, const char* key, std::optional<std::string>& field);
bool read_optional_strings(const nlohmann::json& object, const char* key,
                           std::optional<std::vector<std::string>>& field);

}  // namespace tallowby::document
