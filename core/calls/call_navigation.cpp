#include "core/calls/call_navigation.h"

namespace tallowby::calls {

CallNavigation call_window_navigation(const urls::UrlPolicy& policy, std::string_view url) {
  if (policy.is_first_party(url)) return CallNavigation::Stay;
  if (urls::may_open_outside(url)) return CallNavigation::OpenOutside;
  return CallNavigation::Block;
}

CallCommit call_window_commit(const urls::UrlPolicy& policy, std::string_view url, bool shown_service_page,
                              bool went_back) {
  if (policy.is_first_party(url)) return CallCommit::Keep;
  return shown_service_page && !went_back ? CallCommit::GoBack : CallCommit::Close;
}

}  // namespace tallowby::calls
