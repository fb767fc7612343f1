// Properties of the JSON document reader on arbitrary text: it accepts exactly what nlohmann's own
// parser accepts and builds the same value; it reports a repeated key exactly when the text has
// one; what the writer makes of the value reads back as the same value. And the JSON string
// writer of the page scripts: any bytes it quotes read back as those bytes, or, for ill-formed
// UTF-8, as the same text with U+FFFD in place of each maximal ill-formed subpart.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/audio/json_string.h"
#include "core/document/json_document.h"
#include "core/text/utf8.h"
#include "fuzz/property.h"

namespace {

using nlohmann::json;
using tallowby::fuzz::require;

std::size_t member_count(const json& value) {
  std::size_t count = value.is_object() ? value.size() : 0;
  if (value.is_structured()) {
    for (const json& item : value) count += member_count(item);
  }
  return count;
}

// The writer turns an infinite number (what a literal such as 1e400 reads as) into null.
bool all_finite(const json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_structured()) {
    for (const json& item : value) {
      if (!all_finite(item)) return false;
    }
  }
  return true;
}

void check_reader(std::string_view input) {
  const auto read = tallowby::document::read_json_document(input);

  // nlohmann's DOM parser keeps the last value of a repeated key, as the reader does; its callback
  // sees every key as it occurs.
  std::size_t keys = 0;
  const json expected = json::parse(
      input,
      [&keys](int, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::key) ++keys;
        return true;
      },
      false);
  require(read.ok() == !expected.is_discarded(), "accepts exactly what nlohmann's parser accepts", input,
          read ? "accepted" : read.error());
  if (!read) {
    require(!read.error().empty(), "a refusal says why", input);
    return;
  }
  const auto& document = read.value();
  require(document.value == expected, "the same value as nlohmann's parser", input, document.value.dump());

  // Every key that occurs in the text is a member of the value unless a later one replaced it.
  const bool repeated = keys != member_count(document.value);
  require(document.duplicates.empty() != repeated, "a repeated key is reported exactly when there is one", input);
  for (const auto& [object, key] : document.duplicates) {
    require(document.is_duplicate(json::json_pointer(object), key), "each reported repetition is found again",
            input, object + " " + key);
    require(document.has_duplicate_in(json::json_pointer(object)), "an object with a repetition is found again",
            input, object);
  }

  if (!all_finite(document.value)) return;
  for (const int indent : {-1, 2}) {
    const std::string written = document.value.dump(indent);
    const auto again = tallowby::document::read_json_document(written);
    require(again && again->value == document.value && again->duplicates.empty(),
            "the written value reads back the same, without repetitions", input, written);
  }
}

std::string with_replacements(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const auto step = tallowby::text::next_code_point(text, at);
    if (step.valid) {
      out.append(text.substr(at, step.length));
    } else {
      out.append(tallowby::text::replacement_character);
    }
    at += step.length;
  }
  return out;
}

void check_string_writer(std::string_view input) {
  const std::string literal = tallowby::audio::json_string(input);
  // JavaScript source cannot hold a raw line separator, paragraph separator or control character.
  for (const char c : literal) {
    require(static_cast<unsigned char>(c) >= 0x20, "no control character in the literal", input, literal);
  }
  require(literal.find("\xE2\x80\xA8") == std::string::npos && literal.find("\xE2\x80\xA9") == std::string::npos,
          "no raw U+2028 or U+2029 in the literal", input, literal);

  const auto read = tallowby::document::read_json_document(literal);
  require(read && read->value.is_string(), "the literal reads as a JSON string", input, literal);
  require(read->value.get_ref<const std::string&>() == with_replacements(input),
          "the literal reads back as the text, ill-formed parts replaced", input, literal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_reader(input);
  check_string_writer(input);
  return 0;
}
