#include "core/bridge/waiver.h"

#include <cstddef>

#include <nlohmann/json.hpp>

#include "core/document/fields.h"
#include "core/document/json_document.h"
#include "core/text/utf8.h"

namespace tallowby::bridge {
namespace {

using json = nlohmann::json;
using document::read_optional_string;
using document::read_string;
using document::read_strings;

constexpr std::string_view invalid_waiver = "The Bridge did not describe its waiver";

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
