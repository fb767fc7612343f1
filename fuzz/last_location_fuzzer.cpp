// Properties of the last-location file on arbitrary file text and arbitrary locations: the saved
// location is the "url" the JSON document reader finds in the text; a location is written exactly
// when it is UTF-8, as one compact object, and the written text reads back as that location.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/json_document.h"
#include "core/plan/last_location.h"
#include "core/text/utf8.h"
#include "fuzz/property.h"

namespace {

using tallowby::fuzz::require;
using tallowby::plan::last_location_text;
using tallowby::plan::read_last_location;

std::optional<std::string> url_member(std::string_view text) {
  const auto document = tallowby::document::read_json_document(text);
  if (!document || !document->value.is_object()) return std::nullopt;
  const auto url = document->value.find("url");
  if (url == document->value.end() || !url->is_string()) return std::nullopt;
  return url->get<std::string>();
}

void check_write(std::string_view location, std::string_view input) {
  const auto text = last_location_text(location);
  require(text.has_value() == tallowby::text::is_valid_utf8(location), "a location is written exactly when it is UTF-8",
          input);
  if (!text) return;
  require(text->starts_with("{\"url\":\"") && text->ends_with("\"}"), "the file is one compact object", input, *text);
  require(read_last_location(*text) == location, "the written file reads back as the location", input, *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input as the file's text.
  const auto saved = read_last_location(input);
  require(saved == url_member(input), "the saved location is the document's \"url\"", input, saved.value_or("(none)"));
  if (saved) check_write(*saved, input);

  // The input as a location to save.
  check_write(input, input);
  return 0;
}
