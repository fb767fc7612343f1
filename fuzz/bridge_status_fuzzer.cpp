// Properties of the Bridge status file reader on arbitrary file text: a status it reads names a
// process id that is either refused for signalling or signals exactly that process; and it depends
// only on the JSON value, so the value written back compactly gives the same status.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bridge/bridge_status.h"
#include "core/document/json_document.h"
#include "fuzz/property.h"

namespace {

using tallowby::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto status = tallowby::bridge::parse_bridge_status_text(text);
  if (!status) return 0;

  if (const auto pid = tallowby::bridge::signalable_pid(status->pid)) {
    require(*pid > 0 && static_cast<std::uint32_t>(*pid) == status->pid, "a signalable id is the same process",
            text);
  }

  const auto document = tallowby::document::read_json_document(text);
  require(document.ok(), "a status comes from a JSON document", text);
  const std::string written = document->value.dump();
  require(tallowby::bridge::parse_bridge_status_text(written) == status, "the written value gives the same status",
          text, written);
  return 0;
}
