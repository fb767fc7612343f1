// Properties of the page-request reader of the computer-audio protocol on arbitrary message
// bodies: a request is one of the three words or "start-app:" with a trimmed, non-empty id taken
// from the body, and the canonical body of a request reads as that request. And the script that
// answers a page: its arguments are a JSON array of the kind and the payload, whatever the payload.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/audio/page_protocol.h"
#include "core/document/json_document.h"
#include "core/text/utf8.h"
#include "fuzz/property.h"

namespace {

using tallowby::audio::PageMessage;
using tallowby::audio::PageRequest;
using tallowby::fuzz::require;
using Kind = PageRequest::Kind;

constexpr std::string_view app_prefix = "start-app:";

std::string canonical_body(const PageRequest& request) {
  switch (request.kind) {
    case Kind::Stop: return "stop";
    case Kind::Sources: return "sources";
    case Kind::Start: return request.source ? std::string(app_prefix) + *request.source : "start";
  }
  return {};
}

void check_request(std::string_view body) {
  const auto request = tallowby::audio::parse_page_request(body);
  const bool word = body == "stop" || body == "sources" || body == "start";
  if (!body.starts_with(app_prefix)) {
    require(request.has_value() == word, "only the three words and start-app: are requests", body);
  }
  if (!request) return;
  if (request->source) {
    const std::string& id = *request->source;
    require(request->kind == Kind::Start && body.starts_with(app_prefix), "an id comes with start-app:", body);
    require(!id.empty() && tallowby::text::trim_white_space(id) == id, "the id is trimmed and not empty", body, id);
    require(body.substr(app_prefix.size()).find(id) != std::string_view::npos, "the id is taken from the body", body,
            id);
  }
  const std::string canonical = canonical_body(*request);
  require(tallowby::audio::parse_page_request(canonical) == request, "the canonical body reads as the request", body,
          canonical);
}

void check_script(std::string_view payload) {
  constexpr std::string_view head = "window.tallowbyDesktop?.systemAudio?._receive(";
  const std::string script = tallowby::audio::receive_script(PageMessage::Failed, payload);
  require(script.starts_with(head) && script.ends_with(")"), "the script is one call", payload, script);
  const std::string arguments =
      "[" + script.substr(head.size(), script.size() - head.size() - 1) + "]";
  const auto read = tallowby::document::read_json_document(arguments);
  require(read && read->value.is_array() && read->value.size() == 2, "the arguments are two JSON values", payload,
          script);
  // Ill-formed UTF-8 is replaced; the document reader's own properties cover how.
  require(read->value[0] == "failed" && (read->value[1] == payload || !tallowby::text::is_valid_utf8(payload)),
          "the arguments are the kind and the payload", payload, script);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check_request(body);
  check_script(body);
  return 0;
}
