#include "core/audio/consent.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/url/url.h"

namespace tallowby::audio {

std::optional<std::string> consent_origin(std::string_view page_url) {
  const auto url = url::parse(page_url);
  if (!url) return std::nullopt;
  const auto type = url::scheme_type(url->scheme);
  if (type != url::SchemeType::Http && type != url::SchemeType::Https) return std::nullopt;
  return url->origin();
}

std::string consent_question(std::string_view origin) {
  const auto url = url::parse(origin);
  const std::string host = url ? url->hostname() : std::string(origin);
  return "Allow " + host + " to capture your computer's audio?";
}

std::vector<std::string> read_allowed_origins(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return {};
  const auto allowed = json.find("allowed");
  if (allowed == json.end() || !allowed->is_array()) return {};
  std::vector<std::string> origins;
  for (const auto& entry : *allowed) {
    if (!entry.is_string()) continue;
    const auto& text = entry.get_ref<const std::string&>();
    // Only what `consent_origin` gives can ever match a page; anything else is not kept.
    if (consent_origin(text) != text) continue;
    if (std::find(origins.begin(), origins.end(), text) == origins.end()) origins.push_back(text);
  }
  return origins;
}

std::string allowed_origins_text(const std::vector<std::string>& origins) {
  nlohmann::json document = {{"allowed", origins}};
  return document.dump() + "\n";
}

std::string sharing_tooltip(std::string_view tooltip) {
  std::string text(sharing_text);
  if (!tooltip.empty()) text += " · " + std::string(tooltip);
  return text;
}

menu::MenuRows sharing_rows(bool sharing) {
  if (!sharing) return {};
  return {menu::Item{std::string(sharing_text), std::nullopt},
          menu::Item{std::string(stop_sharing_text), menu::MenuAction{menu::MenuAction::Kind::StopComputerAudio, {}}},
          menu::Separator{}};
}

}  // namespace tallowby::audio
