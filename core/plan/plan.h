// What a page is called in its header, what a request for a new window becomes, and where the
// first window of a run starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/urls/urls.h"

namespace tallowby::plan {

// Height of the header view above every page, in logical pixels.
inline constexpr double HEADER_HEIGHT = 38.0;

struct PageSnapshot {
  std::string url;
  std::string title;
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool operator==(const PageSnapshot&) const = default;
};

struct HeaderState {
  std::string title;
  std::optional<std::string> host;
  std::string url;
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool operator==(const HeaderState&) const = default;
};

// The compact JSON object the header page receives, keys in declaration order:
// {"title":…,"host":…|null,"url":…,"loading":…,"canGoBack":…,"canGoForward":…}.
std::string to_json(const HeaderState& state);

enum class WindowOpenPlan : unsigned char { Deny, OpenOutside, Popup, NewTab };

// The label for a page and the host to show beside it (only for pages of other sites).
std::pair<std::string, std::optional<std::string>> describe_location(std::string_view url, std::string_view title,
                                                                     const urls::UrlPolicy& policy);
HeaderState header_state(const PageSnapshot& snapshot, const urls::UrlPolicy& policy);
WindowOpenPlan window_open_plan(std::string_view url, bool sized, const urls::UrlPolicy& policy);
std::string restored_start_url(const std::optional<std::string>& saved, std::string_view start_url,
                               const urls::UrlPolicy& policy);

}  // namespace tallowby::plan
