// Where the call window's page may go: it shows the service's own pages only.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/urls/urls.h"

namespace tallowby::calls {

enum class CallNavigation : std::uint8_t {
  Stay,         // a first-party page: it loads in the call window
  OpenOutside,  // another site, or a mail or phone link: the default handler gets it, the call stays
  Block,        // anything else: nothing happens
};

// A navigation of the call window's main frame to `url`.
CallNavigation call_window_navigation(const urls::UrlPolicy& policy, std::string_view url);

enum class CallCommit : std::uint8_t {
  Keep,    // a page of the service: the call window shows it
  GoBack,  // anything else, once: the window loads the service page it showed last
  Close,   // anything else again, or before any service page: the window closes
};

// The call window's main frame committed `url` (navigations that make no request, such as the
// browser's own and error pages, are only seen here). `shown_service_page` tells whether a page
// of the service committed in this call, `went_back` whether the window already went back to it
// since.
CallCommit call_window_commit(const urls::UrlPolicy& policy, std::string_view url, bool shown_service_page,
                              bool went_back);

}  // namespace tallowby::calls
