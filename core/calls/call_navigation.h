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

}  // namespace tallowby::calls
