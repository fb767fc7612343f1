// Properties of the pairing response reader on arbitrary response bodies, read as the service's
// JSON document: its outcome is the one the response's JSON pointers give: the first of
// /error/json/message and /error/message that exists, when it is a string, is the error; else the
// non-empty string "code" of /result/data, or of its member "json" when it has one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/bridge/pairing.h"
#include "core/document/json_document.h"
#include "fuzz/property.h"

namespace {

using nlohmann::json;
using tallowby::Error;
using tallowby::Result;
using tallowby::fuzz::require;

const json* at(const json& document, const char* pointer) {
  const json::json_pointer path(pointer);
  return document.contains(path) ? &document.at(path) : nullptr;
}

Result<std::string> expected_outcome(const json& document) {
  const json* message = at(document, "/error/json/message");
  if (!message) message = at(document, "/error/message");
  if (message && message->is_string()) return Error{message->get<std::string>()};

  const json* data = at(document, "/result/data");
  if (!data) return Error{"Unexpected pairing response"};
  const json* code = at(*data, "/json") ? at(*data, "/json/code") : at(*data, "/code");
  if (code && code->is_string() && !code->get<std::string>().empty()) return code->get<std::string>();
  return Error{"Tallowby did not return a pairing code"};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto document = tallowby::document::read_json_document(body);
  if (!document) return 0;
  const auto outcome = tallowby::bridge::parse_pairing_response(document->value);
  const auto expected = expected_outcome(document->value);
  require(outcome == expected, "the outcome follows the response's JSON pointers", body,
          outcome ? "code " + *outcome : "error " + outcome.error());
  return 0;
}
