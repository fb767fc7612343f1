#include "core/audio/page_protocol.h"

#include "core/audio/json_string.h"
#include "core/text/utf8.h"

namespace tallowby::audio {

std::optional<PageRequest> parse_page_request(std::string_view body) {
  using Kind = PageRequest::Kind;
  if (body == "stop") return PageRequest{Kind::Stop, std::nullopt};
  if (body == "sources") return PageRequest{Kind::Sources, std::nullopt};
  if (body == "start") return PageRequest{Kind::Start, std::nullopt};
  constexpr std::string_view app_prefix = "start-app:";
  if (!body.starts_with(app_prefix)) return std::nullopt;
  const std::string_view id = text::trim_white_space(body.substr(app_prefix.size()));
  if (id.empty()) return std::nullopt;
  return PageRequest{Kind::Start, std::string(id)};
}

std::string_view message_kind(PageMessage kind) {
  switch (kind) {
    case PageMessage::Sources: return "sources";
    case PageMessage::Started: return "started";
    case PageMessage::Failed: return "failed";
    case PageMessage::Samples: return "samples";
    case PageMessage::Ended: return "ended";
  }
  return {};
}

std::string receive_script(PageMessage kind, std::string_view payload) {
  constexpr std::string_view head = "window.tallowbyDesktop?.systemAudio?._receive(";
  std::string script;
  script.reserve(head.size() + payload.size() + 32);
  script.append(head);
  append_json_string(script, message_kind(kind));
  script.append(", ");
  append_json_string(script, payload);
  script.push_back(')');
  return script;
}

Delivery plan_delivery(PageMessage kind, std::uint64_t result_generation, std::uint64_t current_generation,
                       bool owner_alive) {
  const bool ended = kind == PageMessage::Ended;
  if (result_generation == current_generation) {
    return {owner_alive ? Delivery::Action::Send : Delivery::Action::Stop, ended};
  }
  // The owner still learns that a capture it had has ended; every other stale result is dropped.
  return {ended && owner_alive ? Delivery::Action::Send : Delivery::Action::Drop, false};
}

}  // namespace tallowby::audio
