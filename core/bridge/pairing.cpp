#include "core/bridge/pairing.h"

#include <initializer_list>

namespace tallowby::bridge {
namespace {

using json = nlohmann::json;

constexpr std::string_view pairing_path = "/trpc/user.agent.devices.startPairing";

// The value at a path of object members; nothing when any step is missing.
const json* member_at(const json& document, std::initializer_list<const char*> path) {
  const json* value = &document;
  for (const char* name : path) {
    if (!value->is_object()) return nullptr;
    const auto found = value->find(name);
    if (found == value->end()) return nullptr;
    value = &*found;
  }
  return value;
}

}  // namespace

std::optional<url::Url> pairing_url(const url::Url& origin) { return url::parse(pairing_path, &origin); }

std::string setup_server_argument(const url::Url& origin) {
  std::string server = origin.href();
  while (server.ends_with('/')) server.pop_back();
  return server;
}

json pairing_request_body(std::string_view access, std::string_view waiver_version) {
  json arguments = json::object();
  arguments["access"] = access;
  arguments["acceptedWaiverVersion"] = access == "off" ? json(nullptr) : json(waiver_version);
  return json{{"json", std::move(arguments)}};
}

Result<std::string> parse_pairing_response(const json& document) {
  const json* message = member_at(document, {"error", "json", "message"});
  if (!message) message = member_at(document, {"error", "message"});
  if (message && message->is_string()) return Error{message->get<std::string>()};

  const json* data = member_at(document, {"result", "data"});
  if (!data) return Error{"Unexpected pairing response"};
  const json* container = data;
  if (data->is_object()) {
    if (const auto wrapped = data->find("json"); wrapped != data->end()) container = &*wrapped;
  }
  const json* code = member_at(*container, {"code"});
  if (code && code->is_string() && !code->get_ref<const std::string&>().empty()) {
    return code->get<std::string>();
  }
  return Error{"Tallowby did not return a pairing code"};
}

}  // namespace tallowby::bridge
