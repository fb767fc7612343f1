// Handing a URL to the user's default handler for it: the browser, the mail program, …
#pragma once

#include <string>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::outside {

// Does not judge the URL: the callers decide what may leave the shell. A failure is reported on
// the standard error stream only.
void open_outside(Shell& shell, const std::string& url);

}  // namespace tallowby::desktop::outside
