#include "desktop/navigation/load_timeout.h"

#include "desktop/state/shell.h"
#include "desktop/tabs/offline.h"

namespace tallowby::desktop::navigation {

void load_started(Shell& shell, const std::string& view, const std::string& url) {
  std::uint64_t load = 0;
  {
    auto tabs = shell.tabs();
    load = ++tabs->last_load;
    tabs->pending_loads[view] = load;
  }
  shell.runtime().after(load_timeout, [&shell, view, url, load] {
    shell.runtime().post_to_main([&shell, view, url, load] {
      {
        auto tabs = shell.tabs();
        const auto found = tabs->pending_loads.find(view);
        if (found == tabs->pending_loads.end() || found->second != load) return;
        tabs->pending_loads.erase(found);
      }
      if (!shell.platform().has_view(view)) return;
      shell.report("shell: " + url + " did not load within " + std::to_string(load_timeout.count()) +
                   " seconds; showing the offline page");
      // Loading the offline page stops the load that hangs.
      tabs::show_offline_page(shell, view, url);
    });
  });
}

void load_settled(Shell& shell, const std::string& view) { shell.tabs()->pending_loads.erase(view); }

}  // namespace tallowby::desktop::navigation
