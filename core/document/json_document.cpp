#include "core/document/json_document.h"

#include <exception>
#include <vector>

namespace tallowby::document {
namespace {

using json = nlohmann::json;

// Builds the DOM like nlohmann's own SAX DOM builder, and notes repeated keys per object.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(JsonDocument& document) : document_(document) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
  bool string(json::string_t& value) { return put(std::move(value)); }
  bool binary(json::binary_t& value) { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& key) {
    Open& top = open_.back();
    if (!top.keys.insert(key).second) document_.duplicates.emplace(path_.to_string(), key);
    pending_key_ = key;
    slot_ = &(*top.value)[key];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    std::string_view what = error.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest describes the fault.
    if (const auto end = what.find("] "); !what.empty() && what.front() == '[' && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    error_ = std::string(what);
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Open {
    json* value;
    std::set<std::string> keys;  // only for objects
  };

  // Stores a value at the current place and returns where it went.
  json* place(json value) {
    if (open_.empty()) {
      document_.value = std::move(value);
      return &document_.value;
    }
    json& container = *open_.back().value;
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool put(json value) {
    place(std::move(value));
    return true;
  }

  bool open(json container) {
    if (!open_.empty()) {
      const json& parent = *open_.back().value;
      path_.push_back(parent.is_array() ? std::to_string(parent.size()) : pending_key_);
    }
    open_.push_back({place(std::move(container)), {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    if (!open_.empty()) path_.pop_back();
    return true;
  }

  JsonDocument& document_;
  std::vector<Open> open_;
  json::json_pointer path_;  // of the innermost open container
  std::string pending_key_;
  json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

bool JsonDocument::is_duplicate(const nlohmann::json::json_pointer& object, std::string_view key) const {
  return duplicates.contains({object.to_string(), std::string(key)});
}

bool JsonDocument::has_duplicate_in(const nlohmann::json::json_pointer& object) const {
  const std::string path = object.to_string();
  const auto first = duplicates.lower_bound({path, std::string()});
  return first != duplicates.end() && first->first == path;
}

Result<JsonDocument> read_json_document(std::string_view text) {
  JsonDocument document;
  DocumentBuilder builder(document);
  try {
    if (!json::sax_parse(text, &builder)) return Error{builder.error()};
  } catch (const std::exception& error) {
    return Error{error.what()};
  }
  return document;
}

std::string type_phrase(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "a number";
    case nlohmann::json::value_t::string:
      return "a string";
    case nlohmann::json::value_t::array:
      return "an array";
    case nlohmann::json::value_t::object:
      return "an object";
    default:
      return "an unexpected value";
  }
}

}  // namespace tallowby::document
