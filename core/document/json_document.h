// A JSON document read from text together with the keys that occurred more than once in an object.
// nlohmann's own DOM keeps only one value per key and so hides such duplicates; readers that must
// treat a duplicated field as unreadable (either value could be the one the writer meant) ask here.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tallowby::document {

struct JsonDocument {
  nlohmann::json value;  // for a duplicated key, the last value is kept
  // (JSON pointer of the object, key) for every key that occurs more than once in that object.
  std::set<std::pair<std::string, std::string>> duplicates;

  bool is_duplicate(const nlohmann::json::json_pointer& object, std::string_view key) const;
  // Whether any key of the object at `object` occurs more than once.
  bool has_duplicate_in(const nlohmann::json::json_pointer& object) const;
};

// Reads one JSON text (RFC 8259, UTF-8). The error is the reader's description of the syntax fault,
// such as "parse error at line 1, column 1: syntax error while parsing value - invalid literal;
// last read: 'x'".
Result<JsonDocument> read_json_document(std::string_view text);

// How a reader's message names the kind of a value it did not expect: "null", "a boolean",
// "a number", "a string", "an array" or "an object".
std::string type_phrase(const nlohmann::json& value);

}  // namespace tallowby::document
