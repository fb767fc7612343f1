#include "core/bridge/permissions.h"

namespace tallowby::bridge {
namespace {

constexpr std::string_view fallback_pane = "Privacy_Accessibility";
constexpr std::string_view security_pane_link = "x-apple.systempreferences:com.apple.preference.security";

}  // namespace

std::string permission_label(std::string_view id) {
  for (const Permission& permission : permissions) {
    if (permission.id == id) return std::string(permission.label);
  }
  return std::string(id);
}

std::string_view permission_pane(std::string_view id) {
  for (const Permission& permission : permissions) {
    if (permission.id == id) return permission.pane;
  }
  return fallback_pane;
}

std::string privacy_pane_url(std::string_view permission_id) {
  std::string url(security_pane_link);
  url += '?';
  url += permission_pane(permission_id);
  return url;
}

}  // namespace tallowby::bridge
