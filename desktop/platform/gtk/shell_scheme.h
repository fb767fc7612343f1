// The application's own URI scheme, "tallowby": the built-in pages compiled into the executable,
// served at tallowby://localhost/<name> with the build's Content-Security-Policy, and nothing else.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace tallowby::desktop::platform::gtk {

// Registers the scheme on `context` and marks it secure (so that its pages are a secure context)
// and local (so that no web page may load or link to them).
void register_shell_scheme(WebKitWebContext* context);

// The content type served for an asset name, or empty when the name is not servable.
std::string_view asset_content_type(std::string_view name);

}  // namespace tallowby::desktop::platform::gtk
