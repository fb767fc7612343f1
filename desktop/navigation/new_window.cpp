#include "desktop/navigation/new_window.h"

#include "core/build_config.h"
#include "core/plan/plan.h"
#include "desktop/outside/open_outside.h"
#include "desktop/state/shell.h"
#include "desktop/tabs/create.h"
#include "desktop/tabs/site.h"

namespace tallowby::desktop::navigation {
namespace {

std::optional<std::string> open_popup(Shell& shell, const std::string& opener, const std::string& url,
                                      const platform::WindowFeatures& features) {
  std::uint32_t n;
  {
    auto tabs = shell.tabs();
    n = tabs->next_serial();
  }
  platform::PopupSpec spec;
  spec.label = state::popup_label(n);
  spec.title = std::string(build::product_name);
  spec.site = tabs::site_spec(shell.config());
  spec.features = features;
  // Held before the engine makes it, as a tab is, so that its first events find it.
  shell.tabs()->popups[spec.label] = state::PopupRecord{features.opener_url, opener, spec.title};
  if (auto error = shell.platform().create_popup_window(spec)) {
    shell.tabs()->popups.erase(spec.label);
    shell.report("shell: could not open a window for " + url + ": " + *error);
    return std::nullopt;
  }
  // Shown once the engine holds the new view, after this request has been answered.
  shell.runtime().post_to_main([&shell, label = spec.label] {
    if (shell.platform().has_window(label)) shell.platform().present_window(label);
  });
  return spec.label;
}

}  // namespace

std::optional<std::string> new_window(Shell& shell, const std::string& opener, const std::string& url,
                                      const platform::WindowFeatures& requested) {
  // Any frame, another site's included, could otherwise open windows and the browser on its own,
  // as often as it likes.
  if (!requested.user_gesture) return std::nullopt;
  platform::WindowFeatures features = requested;
  if (const auto page = shell.platform().page_snapshot(opener)) features.opener_url = page->url;
  switch (plan::window_open_plan(url, features.sized(), shell.config().policy)) {
    case plan::WindowOpenPlan::Deny:
      return std::nullopt;
    case plan::WindowOpenPlan::OpenOutside:
      outside::open_outside(shell, url);
      return std::nullopt;
    case plan::WindowOpenPlan::Popup:
      return open_popup(shell, opener, url, features);
    case plan::WindowOpenPlan::NewTab: {
      auto created = tabs::create_tab(shell, url, features);
      if (!created) {
        shell.report("shell: could not open a window for " + url + ": " + created.error());
        return std::nullopt;
      }
      return created.value();
    }
  }
  return std::nullopt;
}

void open_in_new_window(Shell& shell, const std::string& url) {
  switch (plan::window_open_plan(url, false, shell.config().policy)) {
    case plan::WindowOpenPlan::NewTab:
    case plan::WindowOpenPlan::Popup:
      if (auto created = tabs::create_tab(shell, url, std::nullopt); !created) {
        shell.report("shell: could not open a window for " + url + ": " + created.error());
      }
      break;
    case plan::WindowOpenPlan::OpenOutside:
      outside::open_outside(shell, url);
      break;
    case plan::WindowOpenPlan::Deny:
      break;
  }
}

}  // namespace tallowby::desktop::navigation
