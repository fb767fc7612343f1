#include "desktop/outside/open_outside.h"

#include "desktop/state/shell.h"

namespace tallowby::desktop::outside {

void open_outside(Shell& shell, const std::string& url) {
  if (auto error = shell.platform().open_outside(url)) {
    shell.report("shell: could not open " + url + " in the browser: " + *error);
  }
}

}  // namespace tallowby::desktop::outside
