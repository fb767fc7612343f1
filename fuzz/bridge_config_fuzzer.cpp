// Properties of the Bridge configuration reader on arbitrary file text: a pairing it finds has a
// server, names and a known access level; and it depends only on the JSON value, so the value
// written back compactly (no layout, no repeated keys) gives the same answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bridge/bridge_config.h"
#include "core/document/json_document.h"
#include "core/text/utf8.h"
#include "fuzz/property.h"

namespace {

using tallowby::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto computer = tallowby::bridge::parse_bridge_config_text(text);
  if (!computer) return 0;

  require(!computer->server.empty() && !computer->device_name.empty() && !computer->robot_name.empty(),
          "a pairing has a server and both names", text);
  require(computer->local_access == "off" || computer->local_access == "terminal" || computer->local_access == "full",
          "the access level is a known one", text, computer->local_access);
  for (const auto* field : {&computer->server, &computer->device_name, &computer->robot_name}) {
    require(tallowby::text::is_valid_utf8(*field), "every text is UTF-8", text, *field);
  }

  const auto document = tallowby::document::read_json_document(text);
  require(document.ok(), "a pairing comes from a JSON document", text);
  const std::string written = document->value.dump();
  require(tallowby::bridge::parse_bridge_config_text(written) == computer, "the written value gives the same pairing",
          text, written);
  return 0;
}
