#include "desktop/platform/gtk/shell_scheme.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>

#include "core/build_config.h"
#include "desktop/platform/gtk/object_ref.h"

extern "C" {
#include "desktop/assets/resources.h"  // generated at build time
}

namespace tallowby::desktop::platform::gtk {
namespace {

constexpr std::string_view resource_prefix = "/app/tallowby/desktop/assets/";

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// The asset name of a request, or empty when the request is not for a file of the shell origin.
std::string asset_name(WebKitURISchemeRequest* request) {
  const std::string prefix = std::string(build::shell_origin) + "/";
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri.starts_with(prefix)) return {};
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view name = path ? path : "";
  if (!name.starts_with('/')) return {};
  name.remove_prefix(1);
  // Only the top-level files; nothing that could step outside the asset folder.
  if (name.empty() || name.starts_with('.') || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos) {
    return {};
  }
  return std::string(name);
}

void finish(WebKitURISchemeRequest* request, GBytes* body, unsigned status, const char* reason,
            std::string_view content_type) {
  auto stream = ObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body));
  auto response = ObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(build::content_security_policy).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const std::string name = asset_name(request);
  const auto content_type = asset_content_type(name);
  GBytes* data = nullptr;
  if ((!method || std::string_view(method) == "GET") && !content_type.empty()) {
    const std::string path = std::string(resource_prefix) + name;
    data = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  }
  if (!data) {
    static constexpr char not_found[] = "Not found";
    const GBytesPtr body(g_bytes_new_static(not_found, sizeof not_found - 1));
    finish(request, body.get(), 404, "Not Found", "text/plain; charset=utf-8");
    return;
  }
  const GBytesPtr body(data);
  finish(request, body.get(), 200, "OK", content_type);
}

}  // namespace

std::string_view asset_content_type(std::string_view name) {
  if (ends_with(name, ".html")) return "text/html; charset=utf-8";
  if (ends_with(name, ".js")) return "text/javascript; charset=utf-8";
  if (ends_with(name, ".css")) return "text/css; charset=utf-8";
  if (ends_with(name, ".svg")) return "image/svg+xml";
  if (ends_with(name, ".png")) return "image/png";
  return {};
}

void register_shell_scheme(WebKitWebContext* context) {
  static const bool registered = [] {
    tallowby_assets_register_resource();
    return true;
  }();
  (void)registered;
  const std::string scheme(build::shell_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
}

}  // namespace tallowby::desktop::platform::gtk
