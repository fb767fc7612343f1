// What happens when a service page's main frame commits to a location: the tab remembers it, a
// location that does not belong in the window is left (to the browser, back, closed or home),
// and a sign-in page that needs passkeys gets the shell's help once per run.
#pragma once

#include <string>

namespace tallowby::desktop {
class Shell;
}

namespace tallowby::desktop::navigation {

// `view` is a tab's page ("tab-{n}") or a pop-up ("popup-{n}"); `url` the committed location.
void page_load(Shell& shell, const std::string& view, const std::string& url);
// Closes the pop-up, or the tab opened by a page, without asking the page; run from the runtime,
// it does its work on the main thread.
void step_back(Shell& shell, const std::string& label);
// Explains how to sign in with an emailed link and offers to paste it or to open the sign-in page
// in the browser.
void offer_sign_in_help(Shell& shell, const std::string& label);

}  // namespace tallowby::desktop::navigation
