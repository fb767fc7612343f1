// Properties of the waiver reader on arbitrary Bridge output: every refusal is the one fixed
// message; white space around the output changes nothing; a waiver it reads depends only on the
// JSON value, so the value written back gives the same waiver; and its dialog text can be made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bridge/waiver.h"
#include "core/document/json_document.h"
#include "core/text/utf8.h"
#include "fuzz/property.h"

namespace {

using tallowby::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto waiver = tallowby::bridge::parse_waiver(text);

  // What a terminal or a shell may put around the output: blanks, line ends, a no-break space.
  const std::string padded = " \t\r\n\u00A0" + std::string(text) + "\r\n\u3000";
  require(tallowby::bridge::parse_waiver(padded) == waiver, "white space around the output changes nothing", text);

  if (!waiver) {
    require(waiver.error() == "The Bridge did not describe its waiver", "every refusal is the fixed message", text,
            waiver.error());
    return 0;
  }

  const auto document = tallowby::document::read_json_document(tallowby::text::trim_white_space(text));
  require(document.ok(), "a waiver comes from a JSON document", text);
  const std::string written = document->value.dump(2);
  require(tallowby::bridge::parse_waiver(written) == waiver, "the written value gives the same waiver", text, written);

  const std::string dialog = tallowby::bridge::waiver_dialog_text(*waiver);
  require(tallowby::text::is_valid_utf8(dialog), "the dialog text is UTF-8", text, dialog);
  return 0;
}
