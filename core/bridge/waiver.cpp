#include "core/bridge/waiver.h"

#include <cstddef>
#include <set>

#include <nlohmann/json.hpp>

#include "core/bridge/json_document.h"
#include "core/text/utf8.h"

namespace tallowby::bridge {
namespace {

using json = nlohmann::json;

constexpr std::string_view invalid_waiver = "The Bridge did not describe its waiver";

// A parse that only watches the keys of the outermost object. The document reader keeps one of
// two values under the same key without a word, so a repetition has to be caught here.
class TopLevelKeyRepetition {
 public:
  bool found() const { return repeated_; }

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return enter(); }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() { return leave(); }
  bool key(std::string& key) {
    if (depth_ == 1 && !keys_.insert(key).second) repeated_ = true;
    return !repeated_;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool enter() {
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  std::set<std::string, std::less<>> keys_;
  bool repeated_ = false;
};

bool has_repeated_top_level_key(std::string_view text) {
  TopLevelKeyRepetition watcher;
  json::sax_parse(text, &watcher);
  return watcher.found();
}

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
  const auto document = parse_json_document(text);
  if (!document || !document->is_object() || has_repeated_top_level_key(text)) return std::nullopt;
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
