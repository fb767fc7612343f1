#include "core/calls/call_navigation.h"

namespace tallowby::calls {

CallNavigation call_window_navigation(const urls::UrlPolicy& policy, std::string_view url) {
  if (policy.is_first_party(url)) return CallNavigation::Stay;
  if (urls::may_open_outside(url)) return CallNavigation::OpenOutside;
  return CallNavigation::Block;
}

}  // namespace tallowby::calls
