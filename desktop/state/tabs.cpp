#include "desktop/state/tabs.h"

#include <algorithm>

#include "core/urls/urls.h"

namespace tallowby::desktop::state {
namespace {

constexpr std::string_view tab_prefix = "tab-";
constexpr std::string_view header_prefix = "header-";
constexpr std::string_view popup_prefix = "popup-";
constexpr std::string_view call_prefix = "call-";

std::string numbered(std::string_view prefix, std::uint32_t n) {
  std::string label(prefix);
  label += std::to_string(n);
  return label;
}

}  // namespace

TabRecord* Tabs::get(std::string_view label) {
  auto it = std::find_if(records.begin(), records.end(), [&](const TabRecord& r) { return r.label == label; });
  return it == records.end() ? nullptr : &*it;
}

const TabRecord* Tabs::get(std::string_view label) const { return const_cast<Tabs*>(this)->get(label); }

const TabRecord* Tabs::front() const {
  if (active) {
    if (const TabRecord* record = get(*active)) return record;
  }
  return records.empty() ? nullptr : &records.back();
}

std::optional<std::string> Tabs::tab_of_header(std::string_view header_label) const {
  const auto it = std::find_if(records.begin(), records.end(),
                               [&](const TabRecord& r) { return r.header_label == header_label; });
  if (it == records.end()) return std::nullopt;
  return it->label;
}

std::uint32_t Tabs::next_serial() { return ++serial; }

void Tabs::remove(std::string_view label) {
  std::erase_if(records, [&](const TabRecord& r) { return r.label == label; });
  if (active == label) active.reset();
}

std::string tab_label(std::uint32_t n) { return numbered(tab_prefix, n); }
std::string header_label(std::uint32_t n) { return numbered(header_prefix, n); }
std::string popup_label(std::uint32_t n) { return numbered(popup_prefix, n); }
std::string call_label(std::uint32_t n) { return numbered(call_prefix, n); }

bool is_web_location(std::string_view location) {
  return (location.starts_with("https://") || location.starts_with("http://")) && !urls::is_shell_url(location);
}

}  // namespace tallowby::desktop::state
