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
  // The address shown: during a load, the one being loaded.
  std::string url;
  std::string title;
  bool loading = false;
  bool can_go_back = false;
  bool can_go_forward = false;
  // The address of the document the view holds, from its last commit; empty before the first.
  // What the page itself does (downloads, questions, messages) is judged by this one.
  std::string committed_url = {};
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
// A window that a page opened holds, while its document is blank, whatever that page writes into
// it: it shows the opener's host when the opener (`opener_url`, what it showed when it asked) is
// another site, else "about:blank". Nothing for any other document or a window the user opened.
std::optional<std::string> blank_document_host(std::string_view url, const std::optional<std::string>& opener_url,
                                               const urls::UrlPolicy& policy);
// `opener_url` as above: set for a window a page opened.
HeaderState header_state(const PageSnapshot& snapshot, const urls::UrlPolicy& policy,
                         const std::optional<std::string>& opener_url = std::nullopt);
// A pop-up has no header: its title is the product's name for the service's own documents, else
// the host it would show.
std::string popup_title(std::string_view url, const std::string& opener_url, const urls::UrlPolicy& policy);
WindowOpenPlan window_open_plan(std::string_view url, bool sized, const urls::UrlPolicy& policy);
std::string restored_start_url(const std::optional<std::string>& saved, std::string_view start_url,
                               const urls::UrlPolicy& policy);

}  // namespace tallowby::plan
